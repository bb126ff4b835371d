/*
 * Builds printouts without a window: it picks a list template by column count, makes the twelve
 * column headings from the grid's first rows, and exposes the grid's data rows to the report as a
 * table. It also finds template files on disk and loads them into a TReport. PrepareGridReport
 * loads the template first, then sets the headings, texts and table. A template's parameters only
 * exist once it is loaded, so this order is required. PrepareSheetReport loads a sheet the same
 * way and then sets its named values.
 */
#include "views/print/PrintGrid.h"

#include <algorithm>

#include <QFileInfo>

#include "data/AppPaths.h"
#include "foundation/Directive.h"

namespace kvq {

namespace {

// One folder shared by every template lookup for the rest of the run; while it is empty,
// ReportTemplatePath searches the share folders.
QString& ReportFolderOverride() {
  static QString folder;
  return folder;
}

const QString kLineBreak = QStringLiteral("\r\n");

void SetTexts(TReport& report, const TPrintTexts& texts) {
  report.SetParameter(QStringLiteral("Source"), texts.Source);
  report.SetParameter(QStringLiteral("Period"), texts.Period);
  report.SetParameter(QStringLiteral("Title"), texts.Title);
}

// Loads `name`: MissingTemplate with message 1403, or Failed with the
// engine's message.
TPrepareResult LoadTemplate(TReport& report, const QString& name, QString* message, int dataColumns = 0) {
  // The report is closed first, so any result but Ready leaves no report open.
  report.Close();
  const QString path = ReportTemplatePath(name);
  if (!QFileInfo(path).isFile()) {
    if (message) *message = QString::fromStdString(FormatStr(kError1403, path.toStdString()));
    return TPrepareResult::MissingTemplate;
  }
  QString error;
  // dataColumns is passed on to Load, which removes the template's cells for columns beyond it;
  // zero keeps every cell.
  if (!report.Load(path, &error, dataColumns)) {
    if (message) *message = error;
    return TPrepareResult::Failed;
  }
  return TPrepareResult::Ready;
}

}  // namespace

// Rows go through AddRow so that columns_ follows the widest row: rows of 3 and 5 cells give
// ColCount 5, and Cells(4, 0) on the shorter row reads empty.
TTablePrintGrid::TTablePrintGrid(std::vector<std::vector<QString>> rows) {
  for (auto& row : rows) AddRow(std::move(row));
}

void TTablePrintGrid::AddRow(std::vector<QString> row) {
  columns_ = std::max(columns_, static_cast<int>(row.size()));
  rows_.push_back(std::move(row));
}

QString TTablePrintGrid::Cells(int column, int row) const {
  if (row < 0 || row >= RowCount() || column < 0) return {};
  const auto& cells = rows_[static_cast<std::size_t>(row)];
  // A row shorter than the widest one reads empty past its own end.
  return column < static_cast<int>(cells.size()) ? cells[static_cast<std::size_t>(column)] : QString();
}

const char* GridTemplateName(int columns) {
  // The count includes the time column: 7 columns (time plus six data columns) choose
  // "JXPrint8.rpt"; zero or negative counts fall into the first case.
  if (columns <= 5) return "JXPrint4.rpt";
  if (columns <= 9) return "JXPrint8.rpt";
  if (columns <= 13) return "JXPrint12.rpt";
  return nullptr;
}

std::array<QString, 12> GridHeadings(const TPrintGrid& grid, bool statistics) {
  std::array<QString, 12> headings;
  // k starts at 1 because column 0 holds the times; column k fills heading index k - 1. With
  // ColCount 4, headings 0 to 2 are set and the rest stay empty.
  for (int k = 1; k <= 12; ++k) {
    if (k >= grid.ColCount()) continue;
    const QString top = grid.Cells(k, 0), second = grid.Cells(k, 1);
    QString& heading = headings[static_cast<std::size_t>(k - 1)];
    if (statistics) {
      std::string station, sensor;
      SplitSensorName(top.toStdString(), station, sensor);
      heading = QString::fromStdString(station) + kLineBreak + QString::fromStdString(sensor) + kLineBreak + second;
    } else {
      heading = top + kLineBreak + second;
    }
  }
  return headings;
}

// Only a reference to the grid is kept, so the grid must outlive this source while the report
// reads it.
TGridDataSource::TGridDataSource(const TPrintGrid& grid, bool statistics, bool twoHeadingRows)
    : grid_(grid), headingRows_(statistics || twoHeadingRows ? 2 : 1) {}

int TGridDataSource::FieldCount() const { return grid_.ColCount(); }

QString TGridDataSource::FieldName(int field) const {
  // "Data" + n is column n of the grid: field 3 gives "Data3", which matches the template
  // placeholder {{Data3}}.
  return field == 0 ? QStringLiteral("DateTime") : QStringLiteral("Data") + QString::number(field);
}

// For example, 10 rows with two heading rows give 8 records; a single row with two heading rows
// gives 0, not -1.
int TGridDataSource::RecordCount() const { return std::max(0, grid_.RowCount() - headingRows_); }

QString TGridDataSource::FieldValue(int field) const {
  if (field < 0 || field >= grid_.ColCount() || record_ < 0 || record_ >= RecordCount()) return {};
  // Records count from the first row below the headings: record 0 reads row 2 when there are two
  // heading rows.
  return grid_.Cells(field, record_ + headingRows_);
}

void ApplyFieldNames(TReport& report, const std::array<QString, 12>& headings) {
  static const QString prefix = QStringLiteral("FieldName");
  // Parameter numbers are 1-based, as TReport numbers them.
  for (int number = 1; number <= report.ParameterCount(); ++number) {
    const QString name = report.ParameterName(number);
    if (!name.startsWith(prefix, Qt::CaseInsensitive)) continue;
    bool isNumber = false;
    // "FieldName3" gives 3 and takes headings[2]; "FieldName0" and "FieldName13" are cleared; a
    // bare "FieldName" or "FieldNameX" does not parse as a number and is skipped.
    const int n = name.mid(prefix.size()).toInt(&isNumber);
    if (!isNumber) continue;
    if (n >= 1 && n <= 12)
      report.SetParameter(number, headings[static_cast<std::size_t>(n - 1)]);
    else
      report.ClearParameter(number);
  }
}

QString ReportTemplatePath(const QString& name) {
  // The override folder is returned whether or not it holds the file; LoadTemplate then reports
  // the missing file.
  if (!ReportFolderOverride().isEmpty()) return ReportFolderOverride() + QLatin1Char('/') + name;
  const std::vector<std::string> folders = ShareFolderCandidates("reports");
  for (const std::string& folder : folders) {
    const QString path = QString::fromStdString(folder) + QLatin1Char('/') + name;
    if (QFileInfo(path).isFile()) return path;
  }
  // When no folder holds the file, the path names the first candidate, so message 1403 says where
  // the template belongs. With no candidates at all, the bare name is used.
  return folders.empty() ? name : QString::fromStdString(folders.front()) + QLatin1Char('/') + name;
}

void SetReportFolder(const QString& folder) { ReportFolderOverride() = folder; }

TPrepareResult PrepareGridReport(TReport& report, const TPrintGrid& grid, TGridDataSource& source, bool statistics,
                                 const TPrintTexts& texts, QString* message) {
  report.Close();
  const char* name = GridTemplateName(grid.ColCount());
  if (!name) {
    if (message) *message = QString::fromLatin1(kError1404);
    return TPrepareResult::TooManyColumns;
  }
  // as many columns as the list: column 0 is the time
  const TPrepareResult loaded = LoadTemplate(report, QString::fromLatin1(name), message, std::max(1, grid.ColCount() - 1));
  if (loaded != TPrepareResult::Ready) return loaded;
  ApplyFieldNames(report, GridHeadings(grid, statistics));
  SetTexts(report, texts);
  // Binding comes last, after the headings and texts are set on the loaded template.
  report.BindTable(&source);
  return TPrepareResult::Ready;
}

TPrepareResult PrepareSheetReport(TReport& report, const QString& templateName,
                                  const std::vector<std::pair<std::string, std::string>>& values,
                                  const TPrintTexts& texts, QString* message) {
  const TPrepareResult loaded = LoadTemplate(report, templateName, message);
  if (loaded != TPrepareResult::Ready) return loaded;
  // The texts go in before the values, so a value named Source, Period or Title replaces the
  // matching text. Names the template lacks are ignored, because the bool from SetParameter is not
  // checked.
  SetTexts(report, texts);
  for (const auto& [name, value] : values)
    report.SetParameter(QString::fromStdString(name), QString::fromStdString(value));
  return TPrepareResult::Ready;
}

}  // namespace kvq
