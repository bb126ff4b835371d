// The report engine behind every printout of the lists and the parameter
// sheets. A report template is a text file of sections:
//
//   [Report]          Title=...  (key=value lines)
//   [Parameters]      one parameter name per line, numbered from 1 in order
//   [Page Header]     HTML drawn at the top of every page
//   [Body]            HTML of the document; a table may hold one repeated row
//                     between {{#Rows}} and {{/Rows}}
//   [Page Footer]     HTML drawn at the bottom of every page
//
// Lines starting with ";" before the first section are comments. {{Name}}
// stands for a parameter's value, inside the repeated row also for a field of
// the bound table ({{DateTime}}, {{Data1}} ...); the page header and footer
// may use {{Page}}, {{Pages}} and {{PrintDate}}. Every value is escaped (a "<"
// or "&" prints as itself) and a line break (CR LF) in it starts a new line.
// The table's <thead> rows are repeated at the top of every page.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QPagedPaintDevice;
class QPageLayout;

namespace kvq {

// Table 0 of a report: a program-driven source of string fields.
class TReportDataSource {
 public:
  virtual ~TReportDataSource() = default;
  virtual int FieldCount() const = 0;
  virtual QString FieldName(int field) const = 0;
  virtual void First() = 0;
  virtual void Next() = 0;
  virtual bool Eof() const = 0;
  // The current record's field; empty for a field the source does not have.
  virtual QString FieldValue(int field) const = 0;
};

class TReport {
 public:
  TReport();
  ~TReport();
  TReport(const TReport&) = delete;
  TReport& operator=(const TReport&) = delete;

  // Reads and checks a template; false with a message naming the file and the
  // line at fault. A failed load leaves no report open. With `dataColumns`,
  // the table cells that hold nothing but {{FieldNameN}} or {{DataN}} of a
  // column N beyond it are left out: a list of two columns prints two, not
  // the template's four.
  bool Load(const QString& path, QString* error, int dataColumns = 0);
  // Drops the open report, its parameter values and its table binding.
  void Close();
  bool IsOpen() const { return open_; }
  const QString& Path() const { return path_; }
  QString Title() const;

  // Parameters by number (1 .. ParameterCount()) and name.
  int ParameterCount() const { return static_cast<int>(parameters_.size()); }
  QString ParameterName(int number) const;
  void SetParameter(int number, const QString& value);
  void ClearParameter(int number);
  bool HasValue(int number) const;
  QString ParameterValue(int number) const;
  // Finds a parameter by name (case-insensitive); false when the template has
  // none of that name.
  bool SetParameter(const QString& name, const QString& value);

  // Binds table 0 (not owned; it must outlive the rendering). Null unbinds:
  // the repeated row then prints no record.
  void BindTable(TReportDataSource* source) { table_ = source; }
  TReportDataSource* Table() const { return table_; }
  // The date printed on every page; the current time when not set.
  void SetPrintDate(const QDateTime& when) { printDate_ = when; }

  // Draws every page on `device` (a printer, a preview or a PDF writer);
  // false with a message when the device cannot be painted. `pages`, when
  // given, receives the page count.
  bool Render(QPagedPaintDevice& device, QString* error, int* pages = nullptr);
  // Writes the report as a PDF with `layout` (paper, orientation, margins),
  // to a temporary name first: a failure leaves no half file.
  bool WritePdf(const QString& path, const QPageLayout& layout, QString* error, int* pages = nullptr);

  // The body as HTML with every record of the bound table filled in (what
  // Render lays out).
  QString BodyHtml();

 private:
  struct TPiece;
  using TPieces = std::vector<TPiece>;
  QString Fill(const TPieces& pieces, int page, int pages, bool row) const;

  bool open_ = false;
  QString path_;
  QStringList reportKeys_, reportValues_;
  QStringList parameters_;
  std::vector<QString> values_;
  std::vector<bool> set_;
  std::unique_ptr<TPieces> header_, bodyBefore_, row_, bodyAfter_, footer_;
  TReportDataSource* table_ = nullptr;
  std::vector<int> rowFields_;  // field index per row piece naming a field
  QDateTime printDate_;
};

// "<" and "&" as themselves, CR LF (or a lone LF) as a line break.
QString ReportEscape(const QString& text);

}  // namespace kvq
