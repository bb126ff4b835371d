// What a printout is made of, without a window: the grid a list hands to the
// printout (cell by column, then row), the choice of template by its column
// count, the twelve column headings, the grid as the report's table, and the
// preparation of a list report or a parameter sheet. The print preview and
// `kvq print` share these.
#pragma once

#include <QString>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "views/print/Report.h"

namespace kvq {

// A grid of texts: column 0 holds the times, the first rows the headings.
class TPrintGrid {
 public:
  virtual ~TPrintGrid() = default;
  virtual int ColCount() const = 0;
  virtual int RowCount() const = 0;
  // The text at (column, row); empty outside the grid.
  virtual QString Cells(int column, int row) const = 0;
};

// A grid held as rows of texts (a printout of `kvq print`, and tests).
class TTablePrintGrid : public TPrintGrid {
 public:
  TTablePrintGrid() = default;
  explicit TTablePrintGrid(std::vector<std::vector<QString>> rows);
  void AddRow(std::vector<QString> row);
  int ColCount() const override { return columns_; }
  int RowCount() const override { return static_cast<int>(rows_.size()); }
  QString Cells(int column, int row) const override;

 private:
  std::vector<std::vector<QString>> rows_;
  int columns_ = 0;
};

inline constexpr const char* kError1403 = "Error 1403: Crystal Reports file \"%p\" does not exist.";
inline constexpr const char* kError1404 = "Error 1404: Too many columns.  Columns must be less than 12.";
inline constexpr const char* kStationSheetTemplate = "JXPrintStation.rpt";
inline constexpr const char* kSensorSheetTemplate = "JXPrintSensor.rpt";

// The template for a grid of `columns` columns (the time column included):
// "JXPrint4.rpt" up to 5, "JXPrint8.rpt" up to 9, "JXPrint12.rpt" up to 13;
// null for more.
const char* GridTemplateName(int columns);

// Headings 1 to 12 (index 0 is heading 1): empty past the grid's columns;
// cell (k, 0) over cell (k, 1), or in the statistics layout the station and
// sensor of cell (k, 0) over cell (k, 1), one per line (CR LF between).
std::array<QString, 12> GridHeadings(const TPrintGrid& grid, bool statistics);

// The grid as the report's table: "DateTime", "Data1" ... as string fields,
// one record per grid row below the headings (two heading rows when either
// flag is set, else one).
class TGridDataSource : public TReportDataSource {
 public:
  TGridDataSource(const TPrintGrid& grid, bool statistics, bool twoHeadingRows);
  int FieldCount() const override;
  QString FieldName(int field) const override;
  void First() override { record_ = 0; }
  void Next() override { ++record_; }
  bool Eof() const override { return record_ >= RecordCount(); }
  QString FieldValue(int field) const override;
  // Rows below the headings; never below zero.
  int RecordCount() const;

 private:
  const TPrintGrid& grid_;
  int headingRows_;
  int record_ = 0;
};

// Every parameter named "FieldName" + n (any letter case): headings n for
// 1 <= n <= 12, cleared for other numbers; other names are left alone.
void ApplyFieldNames(TReport& report, const std::array<QString, 12>& headings);

// Where a template is read from: the first report folder holding it, else
// where it belongs in the installed share folder (the path message 1403
// names). SetReportFolder makes one folder the only place looked at (empty
// restores the search).
QString ReportTemplatePath(const QString& name);
void SetReportFolder(const QString& folder);

// The texts every printout shows when its template has room for them.
// The titles of the lists' printouts.
inline constexpr char kDBListTitle[] = "Database List";
inline constexpr char kFileListTitle[] = "Data File List";

struct TPrintTexts {
  QString Source;  // the data source's name
  QString Period;  // "06/01/2026 00:00 to 06/02/2026 00:00"; empty for sheets
  QString Title = QString::fromLatin1(kDBListTitle);  // the list templates' heading
};

enum class TPrepareResult { Ready, TooManyColumns, MissingTemplate, Failed };

// Loads the grid's template, sets its headings and texts and binds `source`
// (made over the same grid, kept alive by the caller while the report is
// used). Anything but Ready leaves no report open, with the message to show
// in `message`.
TPrepareResult PrepareGridReport(TReport& report, const TPrintGrid& grid, TGridDataSource& source, bool statistics,
                                 const TPrintTexts& texts, QString* message);

// Loads a sheet's template and sets each named value on the parameter of its
// name, in the given order.
TPrepareResult PrepareSheetReport(TReport& report, const QString& templateName,
                                  const std::vector<std::pair<std::string, std::string>>& values,
                                  const TPrintTexts& texts, QString* message);

}  // namespace kvq
