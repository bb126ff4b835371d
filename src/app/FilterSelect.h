// The filter editor: builds the condition text of a filter file from column,
// operator and value choices over KV_SITES and KV_SITESENSORS, previews the
// stations and sensors it selects, and opens and saves filter files.
#pragma once

#include <QDialog>
#include <QMetaType>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <vector>

#include "data/FilterReading.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

namespace kvq {

// One column a filter can test: "KV_SITES.BASIN", its data type and its
// distinct non-null values as text, in the order first met (duplicates found
// without regard to case).
struct TFilterColumn {
  QString Item;
  QString Name;  // the column's name as the database spells it
  QMetaType::Type Type = QMetaType::QString;
  QStringList Values;
};

// The six operators, in the order the editor offers them.
const QStringList& FilterConditions();

// The columns of KV_SITES, then those of KV_SITESENSORS, in table order with
// their values. False with the database's message in `error` when a table
// cannot be read (the columns read so far stay in `columns`).
bool ReadFilterColumns(const QSqlDatabase& db, std::vector<TFilterColumn>& columns, QString* error);

// Whether values of `type` stand in the condition as bare numbers.
bool IsNumericFilterType(QMetaType::Type type);

// The condition line: item, a space, the operator, then the value quoted
// (text, date and time columns; single quotes doubled, and for LIKE on
// PostgreSQL backslashes too, its escape character) or bare (numbers).
// False with the reason in `error` when the value does not fit the column
// (a numeric column takes a whole number such as 12 or 1.5, nothing else)
// or when the line would not be accepted by ReadFilter for `dialect` (a
// value ending in a backslash for an ODBC source, a NUL character): the
// editor never builds a condition its own Execute refuses. A column named
// by an SQL key word (OFFSET) stands quoted as the database spells it.
// `value` is used trimmed.
bool FilterConditionLine(const TFilterColumn& column, const QString& condition, const QString& value,
                         TSqlDialect dialect, QString* line, QString* error);

// Appends `line` to the condition text: the last line gets " AND ", the new
// line follows it. A blank text becomes just `line`.
QString AppendFilterLine(const QString& text, const QString& line);

// What the column list shows for a column: "Station: Reporting interval
// (KV_SITES.REPORTING_INTERVAL)"; the item itself is the entry's data.
QString FilterColumnCaption(const QString& item);

// The preview statement for a condition ReadFilter accepted and gave back
// (empty: no condition); enabled stations and sensors only unless
// `showDisabled`.
QString FilterPreviewSql(const QString& condition, bool showDisabled = false);

// The rows (station, sensor) the preview statement selects for the text
// `text`: read with ReadFilter for the database of `db` (a refused text is
// not run), then run read-only (RunReadOnly). False with a message for the
// user in `error`: the refusal or the database's message.
// Disabled stations and sensors are listed only with `showDisabled`, as the
// tree shows them.
bool RunFilterPreview(const QSqlDatabase& db, const QString& text, std::vector<std::pair<QString, QString>>& rows,
                      QString* error, bool showDisabled = false);

class TfrmFilterSelect : public QDialog {
  Q_OBJECT

 public:
  // Reads the columns and their values from the program's connection (none
  // when it cannot connect).
  explicit TfrmFilterSelect(QWidget* parent = nullptr);
  // Execute lists disabled stations and sensors too (the tree's option).
  void SetShowDisabled(bool on) { showDisabled_ = on; }
  ~TfrmFilterSelect() override;
  TfrmFilterSelect(const TfrmFilterSelect&) = delete;
  TfrmFilterSelect& operator=(const TfrmFilterSelect&) = delete;

  // The filter file; empty unless the text is saved to it (or read from it).
  QString FileName() const;
  bool Saved() const { return saved_; }
  const std::vector<TFilterColumn>& Columns() const { return columns_; }

 public slots:
  void cboFilterItemChange();
  void btnAddClick();
  void btnNewClick();
  void btnOpenClick();
  void btnSaveClick();
  void btnSaveAsClick();
  void btnExecuteClick();
  void btnOKClick();

 private:
  bool WriteTo(const QString& path);
  bool showDisabled_ = false;
  void SetText(const QString& text);

  std::vector<TFilterColumn> columns_;
  bool saved_ = false;
  bool settingText_ = false;

  QComboBox* cboFilterItem_ = nullptr;
  QComboBox* cboFilterCondition_ = nullptr;
  QComboBox* cboFilterValue_ = nullptr;
  QPlainTextEdit* edtText_ = nullptr;
  QLineEdit* edtFilterFile_ = nullptr;
  QTreeWidget* lstSiteSensors_ = nullptr;
};

}  // namespace kvq
