// The report engine and the printouts of lists and sheets: templates, their
// parameters, the grid as the report's table, the preview window and the PDF
// a reader of its own reads back (pdftotext, pdfinfo).
#include <gtest/gtest.h>

#include <QRegularExpression>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include "app/DialogRunner.h"
#include "app/FileChooser.h"
#include "foundation/Messages.h"
#include "views/print/Preview.h"
#include "views/print/PrintGrid.h"
#include "views/print/Report.h"

using namespace kvq;

namespace {

// Writes the text as UTF-8 under the given name in the temporary folder and returns the full path
// for TReport::Load. Opening with WriteOnly truncates, so a test can reuse one name such as
// "bad.rpt" for each case.
QString WriteText(const QTemporaryDir& dir, const QString& name, const QString& text) {
  const QString path = dir.filePath(name);
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  file.write(text.toUtf8());
  return path;
}

// Runs a poppler tool; its standard output.
QString Poppler(const QString& tool, const QStringList& args) {
  QProcess process;
  process.start(tool, args);
  // Waits at most 60000 ms. A tool that cannot start or does not finish in time gives whatever
  // output was read, often an empty string. Standard error is dropped.
  process.waitForFinished(60000);
  return QString::fromUtf8(process.readAllStandardOutput());
}

// "-layout" keeps each printed row on one text line with its cells in left-to-right order, padded
// with spaces. "-" sends the text to standard output, where Poppler reads it.
QString PdfText(const QString& path) { return Poppler("pdftotext", {"-layout", path, "-"}); }

// Takes the rest of pdfinfo's "Pages:" line, skipping the six characters of the label. For
// example, "Pages:          3" becomes "3" after trimming, which gives 3. A missing label gives
// -1, and text that is not a number gives 0.
int PdfPages(const QString& path) {
  const QString info = Poppler("pdfinfo", {path});
  const qsizetype at = info.indexOf("Pages:");
  return at < 0 ? -1 : info.mid(at + 6).section('\n', 0, 0).trimmed().toInt();
}

// Page width and height in points from pdfinfo's "Page size:" line.
QSizeF PdfPageSize(const QString& path) {
  const QString info = Poppler("pdfinfo", {path});
  const QString line = info.mid(info.indexOf("Page size:") + 10).section('\n', 0, 0).trimmed();
  // For example, "595.276 x 841.89 pts (A4)" splits into five parts: width is parts[0] and height
  // is parts[2], skipping the "x". Fewer than three parts gives an empty size.
  const QStringList parts = line.split(' ', Qt::SkipEmptyParts);
  return parts.size() >= 3 ? QSizeF(parts[0].toDouble(), parts[2].toDouble()) : QSizeF();
}

// A list grid: "Time" column, `sensors` columns, two heading rows, `rows`
// value rows.
TTablePrintGrid ListGrid(int sensors, int rows, bool statistics = false) {
  // The grid has sensors + 1 columns. Both heading rows leave the time column blank. The second
  // heading row holds "Avg" for statistics grids and the unit "ft" otherwise.
  TTablePrintGrid grid;
  std::vector<QString> top{""}, second{""};
  for (int s = 1; s <= sensors; ++s) {
    top.push_back(QString("ST%1.STAGE").arg(s));
    second.push_back(statistics ? "Avg" : "ft");
  }
  grid.AddRow(top);
  grid.AddRow(second);
  for (int r = 0; r < rows; ++r) {
    // The minute index r becomes hours and minutes with zero padding, and sensor s holds s*1000 +
    // r. For example, r = 75 and s = 2 give "06/01/26 01:15" and "2075", so every value is unique
    // and its row can be found in the PDF text.
    std::vector<QString> row{QString("06/01/26 %1:%2").arg(r / 60, 2, 10, QChar('0')).arg(r % 60, 2, 10, QChar('0'))};
    for (int s = 1; s <= sensors; ++s) row.push_back(QString::number(s * 1000 + r));
    grid.AddRow(row);
  }
  return grid;
}

// "%1" is filled by QString::arg with the name of the third parameter, so each case can choose it.
// The body refers to table fields only, and {{Page}}, {{Pages}} and {{PrintDate}} appear only in
// the footer.
const char* kSmallTemplate = R"([Report]
Title=Small
[Parameters]
FieldName1
Source
%1
[Page Header]
<p>Head {{Source}}</p>
[Body]
<table><thead><tr><th>T</th><th>{{FieldName1}}</th></tr></thead>
{{#Rows}}<tr><td>{{DateTime}}</td><td>{{Data1}}</td><td>{{Data7}}</td></tr>{{/Rows}}
</table>
[Page Footer]
<p>Page {{Page}} of {{Pages}}, {{PrintDate}}</p>
)";

}  // namespace

TEST(ReportTemplate, FieldNameParametersAreSetClearedOrLeftAlone) {
  // Each name becomes parameter 3. Names FieldName1 to FieldName12 in any letter case take the
  // matching heading. Numbers outside that range clear the value. Names without a number, or with
  // a different stem, are left untouched.
  struct Case {
    const char* name;
    enum { Heading, Cleared, Untouched } outcome;
  } cases[] = {{"FieldName3", Case::Heading},   {"FIELDNAME3", Case::Heading}, {"fieldname12", Case::Heading},
               {"FieldName0", Case::Cleared},   {"FieldName13", Case::Cleared}, {"FieldNameX", Case::Untouched},
               {"FieldName", Case::Untouched}, {"Station", Case::Untouched}};
  QTemporaryDir dir;
  std::array<QString, 12> headings;
  for (int k = 0; k < 12; ++k) headings[static_cast<std::size_t>(k)] = QString("heading %1").arg(k + 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TReport report;
    QString error;
    ASSERT_TRUE(report.Load(WriteText(dir, "t.rpt", QString(kSmallTemplate).arg(c.name)), &error)) << error.toStdString();
    ASSERT_EQ(report.ParameterCount(), 3);
    EXPECT_EQ(report.ParameterName(3), c.name);
    // Giving parameter 3 a value first is what tells a cleared parameter apart from one that
    // ApplyFieldNames never touched.
    report.SetParameter(3, "before");
    ApplyFieldNames(report, headings);
    EXPECT_EQ(report.ParameterValue(1), "heading 1");
    switch (c.outcome) {
      case Case::Heading:
        // The heading is chosen by the number in the name: "fieldname12" takes headings[11],
        // "heading 12", and both FieldName3 spellings take headings[2].
        EXPECT_EQ(report.ParameterValue(3), QString(c.name).endsWith("12") ? "heading 12" : "heading 3");
        break;
      case Case::Cleared: EXPECT_FALSE(report.HasValue(3)); break;
      case Case::Untouched: EXPECT_EQ(report.ParameterValue(3), "before"); break;
    }
  }
}

TEST(ReportTemplate, BrokenTemplatesAreRefusedWithTheirLine) {
  // Each text must be refused with a message containing the fragment. The line numbers in the
  // fragments are 1-based and count the template's own lines.
  struct Case {
    const char* text;
    const char* fragment;
  } cases[] = {
      {"[Body]\n<p>{{Nobody}}</p>\n", "line 2: {{Nobody}} is not a parameter"},
      {"[Parameters]\nA\n[Body]\n<p>{{A</p>\n", "line 4: \"{{\" without \"}}\""},
      {"[Parameters]\nA\na\n[Body]\n", "line 3: parameter a is declared twice"},
      {"[Parameters]\n2A\n[Body]\n", "line 2: \"2A\" is not a parameter name"},
      {"[Parameters]\n[Body]\n{{/Rows}}{{#Rows}}\n", "line 3: {{/Rows}} comes before the {{#Rows}} it closes (line 3)"},
      {"[Parameters]\n[Body]\n<table>\n{{#Rows}}<tr>\n</table>\n", "{{#Rows}} opened at line 4 is never closed ({{/Rows}} is missing)"},
      {"[Parameters]\n[Body]\n<table>\n<tr></tr>{{/Rows}}\n", "line 4: {{/Rows}} closes no {{#Rows}} ({{#Rows}} is missing)"},
      {"[Parameters]\n[Body]\n{{#Rows}}a{{/Rows}}\n{{#Rows}}\n", "line 4: a second {{#Rows}}"},
      {"[Parameters]\n[Body]\n{{#Rows}}a{{/Rows}}\n\n{{/Rows}}\n", "line 5: a second {{/Rows}}"},
      {"[Parameters]\n[Pages]\n[Body]\n", "unknown section [Pages]"},
      {"junk\n[Body]\n", "line 1: text before the first section"},
      {"[Parameters]\nA\n", "no [Body] section"},
      {"[Body]\n<p>{{Page}}</p>\n", "{{Page}} is not a parameter"},  // page numbers belong to header and footer
  };
  QTemporaryDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TReport report;
    QString error;
    EXPECT_FALSE(report.Load(WriteText(dir, "bad.rpt", c.text), &error));
    EXPECT_TRUE(error.contains(c.fragment)) << error.toStdString();
    // A refused template leaves the report closed rather than half loaded.
    EXPECT_FALSE(report.IsOpen());
  }
  TReport report;
  QString error;
  // A path with no file behind it is reported as a read failure, before any parsing.
  EXPECT_FALSE(report.Load(dir.filePath("none.rpt"), &error));
  EXPECT_TRUE(error.contains("Cannot read the report template")) << error.toStdString();
}

// A list of two columns prints two, also through a template whose cells are
// written in capitals or wrap the placeholder in markup.
TEST(ReportTemplate, ColumnsBeyondTheListAreLeftOut) {
  QTemporaryDir dir;
  TReport report;
  QString error;
  ASSERT_TRUE(report.Load(WriteText(dir, "t.rpt",
                                    "[Parameters]\nFieldName1\nFieldName2\nFieldName3\n[Body]\n<table><TR><TH>T</TH><th>{{FieldName1}}</th>"
                                    "<TH align=\"right\">{{FieldName2}}</TH><th><b>{{FieldName3}}</b></th></TR>\n"
                                    "{{#Rows}}<tr><td>{{DateTime}}</td><td>{{Data1}}</td><TD>{{Data2}}</TD>"
                                    "<td> <b>{{Data3}}</b> </td></tr>{{/Rows}}</table>\n"),
                          &error, 1))
      << error.toStdString();
  // The grid has only the time column and one sensor column, so of the template's four header
  // cells and four data cells, two of each are expected to remain.
  TTablePrintGrid grid({{"", "A"}, {"", "ft"}, {"06/01/26 00:00", "1"}});
  TGridDataSource source(grid, false, true);
  report.BindTable(&source);
  const QString html = report.BodyHtml();
  // The pattern "<th[ >]" matches both "<th>" and "<TH align=...>" without case, but not
  // "<thead>", so only real header cells are counted.
  EXPECT_EQ(html.count(QRegularExpression("<th[ >]", QRegularExpression::CaseInsensitiveOption)), 2) << html.toStdString();
  EXPECT_EQ(html.count(QRegularExpression("<td[ >]", QRegularExpression::CaseInsensitiveOption)), 2) << html.toStdString();
}

// The shipped list template with one of its row tags taken out: the
// message names the tag that is missing and the line of the other.
TEST(ReportTemplate, ADamagedListTemplateNamesTheMissingTag) {
  // ReportTemplatePath gives the shipped copy of the template. The expected line numbers are
  // computed from it, so they follow any edit to that file.
  QFile shipped(ReportTemplatePath("JXPrint4.rpt"));
  ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(shipped.readAll());
  // Counts the newlines before the first occurrence of the tag and adds one. For example, a tag on
  // the third line has two newlines before it and gives 3.
  const auto lineOf = [&](const char* tag) { return text.left(text.indexOf(tag)).count('\n') + 1; };
  struct Case {
    const char* removed;
    QString expected;
  } cases[] = {
      {"{{/Rows}}", QString("{{#Rows}} opened at line %1 is never closed").arg(lineOf("{{#Rows}}"))},
      {"{{#Rows}}", QString("line %1: {{/Rows}} closes no {{#Rows}}").arg(lineOf("{{/Rows}}"))},
  };
  QTemporaryDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.removed);
    QString damaged = text;
    // QString::remove drops every occurrence of the tag, leaving only its partner for the error
    // message to point at.
    damaged.remove(c.removed);
    TReport report;
    QString error;
    EXPECT_FALSE(report.Load(WriteText(dir, "JXPrint4.rpt", damaged), &error));
    EXPECT_TRUE(error.contains(c.expected)) << error.toStdString();
  }
}

TEST(ReportTemplate, ValuesAreEscapedAndLineBreaksKept) {
  QTemporaryDir dir;
  TReport report;
  QString error;
  ASSERT_TRUE(report.Load(WriteText(dir, "t.rpt", QString(kSmallTemplate).arg("Other")), &error));
  // The heading and the value both contain HTML characters, to show they reach the page as text
  // rather than as markup.
  TTablePrintGrid grid({{"", "A<B & C.AIR"}, {"", "ft"}, {"06/01/26 00:00", "<b>1</b>"}});
  TGridDataSource source(grid, false, true);
  report.BindTable(&source);
  ApplyFieldNames(report, GridHeadings(grid, false));
  const QString html = report.BodyHtml();
  // The two heading rows arrive joined by "\r\n" from GridHeadings, and escaping turns that into
  // "<br>" after "<", ">" and "&" are replaced by entities.
  EXPECT_TRUE(html.contains("A&lt;B &amp; C.AIR<br>ft")) << html.toStdString();
  EXPECT_TRUE(html.contains("<td>&lt;b&gt;1&lt;/b&gt;</td>")) << html.toStdString();
  // Both "\r\n" and a lone "\n" become one "<br>", so a CR LF pair never gives two breaks.
  EXPECT_EQ(ReportEscape("a\r\nb\nc"), "a<br>b<br>c");

  const QString pdf = dir.filePath("escaped.pdf");
  ASSERT_TRUE(report.WritePdf(pdf, QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 15, 15)), &error))
      << error.toStdString();
  const QString text = PdfText(pdf);
  // Read back from the PDF, the escaped text shows the original characters, so the entities were
  // rendered rather than printed literally.
  EXPECT_TRUE(text.contains("A<B & C.AIR")) << text.toStdString();
  EXPECT_TRUE(text.contains("<b>1</b>")) << text.toStdString();
}

TEST(PrintGrid, TemplateFollowsTheColumnCount) {
  struct Case {
    int columns;
    const char* name;
  } cases[] = {{2, "JXPrint4.rpt"}, {5, "JXPrint4.rpt"},   {6, "JXPrint8.rpt"},
               {9, "JXPrint8.rpt"}, {10, "JXPrint12.rpt"}, {13, "JXPrint12.rpt"},
               {14, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.columns);
    // One column goes to the time, so the grid gets columns - 1 sensors.
    const TTablePrintGrid grid = ListGrid(c.columns - 1, 3);
    ASSERT_EQ(grid.ColCount(), c.columns);
    TReport report;
    TGridDataSource source(grid, false, true);
    QString message;
    const TPrepareResult result = PrepareGridReport(report, grid, source, false, {"DEMO", ""}, &message);
    if (!c.name) {
      EXPECT_EQ(GridTemplateName(c.columns), nullptr);
      EXPECT_EQ(result, TPrepareResult::TooManyColumns);
      // The refusal happens before any template is opened, so the report stays closed.
      EXPECT_EQ(message, "Error 1404: Too many columns.  Columns must be less than 12.");
      EXPECT_FALSE(report.IsOpen());
      continue;
    }
    EXPECT_STREQ(GridTemplateName(c.columns), c.name);
    ASSERT_EQ(result, TPrepareResult::Ready) << message.toStdString();
    EXPECT_TRUE(report.Path().endsWith(QString("/") + c.name));
    // every heading the grid has reaches its parameter, the others are empty
    for (int k = 1; k <= 12; ++k) {
      // Heading k belongs to sensor column k, so it exists only while k < columns. For example, 6
      // columns fill FieldName1 to FieldName5 and leave FieldName6 to FieldName12 empty.
      const QString expected = k < c.columns ? QString("ST%1.STAGE\r\nft").arg(k) : QString();
      const QString name = QString("FieldName%1").arg(k);
      // Parameters are matched by name, not position, because a template need not declare all
      // twelve FieldName parameters or keep them in order.
      for (int p = 1; p <= report.ParameterCount(); ++p) {
        if (report.ParameterName(p) != name) continue;
        EXPECT_EQ(report.ParameterValue(p), expected) << k;
      }
    }
    // exactly the grid's columns: no empty column after the last sensor
    report.BindTable(&source);
    const QString html = report.BodyHtml();
    EXPECT_EQ(html.count(QRegularExpression("<th[ >]")), c.columns) << html.toStdString();
    // The first "<tr" after "</thead>" is the first data row. Its "<td" count must equal the
    // grid's column count.
    const qsizetype row = html.indexOf("<tr", html.indexOf("</thead>"));
    EXPECT_EQ(html.mid(row, html.indexOf("</tr>", row) - row).count("<td"), c.columns) << html.toStdString();
  }
}

TEST(PrintGrid, RecordsBelowTheHeadingRows) {
  struct Case {
    int rows;  // grid rows, headings included
    bool statistics, twoHeadingRows;
    int records;
  } cases[] = {{10, false, true, 8}, {10, true, false, 8}, {10, false, false, 9},
               {1, false, true, 0},  {0, true, true, 0},   {2, false, true, 0}};
  for (const Case& c : cases) {
    TTablePrintGrid grid;
    for (int r = 0; r < c.rows; ++r) grid.AddRow({QString("t%1").arg(r), QString("v%1").arg(r)});
    TGridDataSource source(grid, c.statistics, c.twoHeadingRows);
    EXPECT_EQ(source.RecordCount(), c.records) << c.rows;
    int seen = 0;
    QStringList firsts;
    // Walks the cursor from First until Eof, collecting field 0 of each record, so the count is
    // checked by iteration as well as by RecordCount.
    for (source.First(); !source.Eof(); source.Next(), ++seen) firsts << source.FieldValue(0);
    EXPECT_EQ(seen, c.records);
    if (c.records > 0) {
      // The first record is the row just below the headings. For example, 10 rows with 9 records
      // start at "t1".
      EXPECT_EQ(firsts.front(), QString("t%1").arg(c.rows - c.records));
    }
  }
  TTablePrintGrid grid({{"", "A.B"}, {"", "x"}, {"t", "1"}});
  TGridDataSource source(grid, false, true);
  source.First();
  // Field 0 is named DateTime and field k is named Data k. Names exist up to Data12 even when the
  // grid has fewer columns.
  EXPECT_EQ(source.FieldName(0), "DateTime");
  EXPECT_EQ(source.FieldName(12), "Data12");
  EXPECT_EQ(source.FieldValue(1), "1");
  // Columns past the grid's last one, and negative indexes, read as empty strings rather than
  // failing.
  EXPECT_EQ(source.FieldValue(2), "");  // beyond the grid
  EXPECT_EQ(source.FieldValue(-1), "");
}

TEST(PrintGrid, StatisticsHeadingsSplitStationSensorAndCell) {
  TTablePrintGrid grid({{"", "S1.AIR", "RIVER", ""}, {"", "Avg", "Max", "Min"}});
  // Headings skip the time column, so stats[0] describes grid column 1. Four grid columns give
  // three headings, and the fourth entry is empty.
  const auto stats = GridHeadings(grid, true);
  // In statistics mode, the top cell is split at its dot into station and sensor, and the cell
  // from the second row follows: "S1.AIR" with "Avg" gives three lines. Without a dot, the whole
  // top cell is the first line and the second is empty.
  EXPECT_EQ(stats[0], "S1\r\nAIR\r\nAvg");
  EXPECT_EQ(stats[1], "RIVER\r\n\r\nMax");
  EXPECT_EQ(stats[2], "\r\n\r\nMin");
  EXPECT_EQ(stats[3], "");
  const auto plain = GridHeadings(grid, false);
  // Without statistics, the two heading rows are joined unsplit.
  EXPECT_EQ(plain[0], "S1.AIR\r\nAvg");
}

TEST(PrintGrid, ListPdfHoldsHeadingsAndValuesInOrderOnEveryPage) {
  QTemporaryDir dir;
  struct Case {
    int sensors;
    QPageSize::PageSizeId paper;
    QPageLayout::Orientation orientation;
  } cases[] = {{4, QPageSize::A4, QPageLayout::Portrait},
               {8, QPageSize::Letter, QPageLayout::Portrait},
               {12, QPageSize::A4, QPageLayout::Portrait},
               {12, QPageSize::Letter, QPageLayout::Landscape}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sensors);
    const TTablePrintGrid grid = ListGrid(c.sensors, 150);
    TReport report;
    TGridDataSource source(grid, false, true);
    QString message;
    ASSERT_EQ(PrepareGridReport(report, grid, source, false, {"DEMO <river>", "06/01/2026 00:00 to 06/02/2026 00:00"}, &message),
              TPrepareResult::Ready);
    const QString pdf = dir.filePath(QString("list%1-%2.pdf").arg(c.sensors).arg(int(c.orientation)));
    int pages = 0;
    ASSERT_TRUE(report.WritePdf(pdf, QPageLayout(QPageSize(c.paper), c.orientation, QMarginsF(12, 12, 12, 12)), &message, &pages))
        << message.toStdString();
    // 150 rows need more than one page for every case, which makes the per-page headings and the
    // page numbering testable.
    EXPECT_GT(pages, 1);
    // The page count reported by WritePdf must agree with pdfinfo's.
    EXPECT_EQ(PdfPages(pdf), pages);
    const QSizeF size = PdfPageSize(pdf);
    // Landscape pages must come out wider than tall, and portrait pages taller than wide.
    EXPECT_EQ(size.width() > size.height(), c.orientation == QPageLayout::Landscape);

    const QString text = PdfText(pdf);
    // The title and the column headings must appear once on each page, so they belong to a
    // repeated header rather than to the first page only.
    EXPECT_EQ(text.count("Database List"), pages);
    EXPECT_EQ(text.count("ST1.STAGE"), pages) << "headings on every page";
    EXPECT_TRUE(text.contains(QString("Page %1 of %1").arg(pages)));
    EXPECT_TRUE(text.contains("DEMO <river>"));
    EXPECT_TRUE(text.contains("06/01/2026 00:00 to 06/02/2026 00:00"));
    // each row's values in order, left to right, and the rows top to bottom
    qsizetype at = 0;
    // Checks rows 0, 37, 74, 111 and 148, which spread over several pages.
    for (int r = 0; r < 150; r += 37) {
      QString row = QString("06/01/26 %1:%2").arg(r / 60, 2, 10, QChar('0')).arg(r % 60, 2, 10, QChar('0'));
      // " +" is a regular expression allowing the spaces that "-layout" puts between cells. For
      // example, r = 37 with 4 sensors gives "06/01/26 00:37 +1037 +2037 +3037 +4037".
      for (int s = 1; s <= c.sensors; ++s) row += QString(" +%1").arg(s * 1000 + r);
      const QRegularExpression pattern(row);
      const QRegularExpressionMatch match = pattern.match(text, at);
      ASSERT_TRUE(match.hasMatch()) << row.toStdString();
      // Each search starts where the previous match ended, so the rows must appear in order across
      // the pages.
      at = match.capturedEnd();
    }
  }
}

TEST(PrintGrid, SheetsCarryTheirNamedValues) {
  QTemporaryDir dir;
  TReport report;
  QString message;
  const std::vector<std::pair<std::string, std::string>> values = {
      {"STATION_ID", "RIVER.1"}, {"ENABLED", "Enabled"}, {"SITE_COMMENT", "Below the weir\r\nleft bank"},
      {"LATITUDE", "30 15 45"}, {"NOT_IN_TEMPLATE", "ignored"}};
  // NOT_IN_TEMPLATE has no place in the station sheet and does not stop the preparation.
  ASSERT_EQ(PrepareSheetReport(report, kStationSheetTemplate, values, {"DEMO", ""}, &message), TPrepareResult::Ready)
      << message.toStdString();
  const QString pdf = dir.filePath("station.pdf");
  ASSERT_TRUE(report.WritePdf(pdf, QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 15, 15)), &message));
  EXPECT_EQ(PdfPages(pdf), 1);
  const QString text = PdfText(pdf);
  EXPECT_TRUE(text.contains("Station Parameters"));
  const qsizetype id = text.indexOf("RIVER.1"), enabled = text.indexOf("Enabled"), weir = text.indexOf("Below the weir"),
                  bank = text.indexOf("left bank"), latitude = text.indexOf("30 15 45");
  // The order of the indexes follows the template's layout. The comment's "\r\n" splits into two
  // printed lines, "Below the weir" and then "left bank".
  EXPECT_TRUE(id >= 0 && enabled > id && weir > enabled && bank > weir && latitude > bank) << text.toStdString();

  // The same report is prepared again for the sensor sheet. Its body joins the station id and the
  // sensor name with a dot into "RIVER.1.STAGE".
  ASSERT_EQ(PrepareSheetReport(report, kSensorSheetTemplate, {{"STE_STATION_ID", "RIVER.1"}, {"SENSORNAME", "STAGE"}},
                               {"DEMO", ""}, &message),
            TPrepareResult::Ready);
  EXPECT_TRUE(report.BodyHtml().contains("RIVER.1.STAGE"));
}

// The preview window over a folder of templates the test controls.
class PreviewTest : public ::testing::Test {
 protected:
  // Each test gets a fresh reports folder holding only JXPrint4.rpt. Grids wider than five columns
  // therefore find their template missing.
  void SetUp() override {
    folder_ = dir_.filePath("reports");
    QDir().mkpath(folder_);
    const QString source = ReportTemplatePath("JXPrint4.rpt");
    QFile::copy(source, folder_ + "/JXPrint4.rpt");
    SetReportFolder(folder_);
  }
  // Puts the report folder and the file chooser back to their defaults, so later tests do not see
  // this folder or a test's chooser.
  void TearDown() override {
    SetReportFolder({});
    SetFileChooser({});
  }
  QTemporaryDir dir_;
  QString folder_;
};

TEST_F(PreviewTest, MissingTemplateDropsThePreviousReportAndDisablesPrint) {
  // The sink is created before anything runs, so it records every message the window reports
  // during this test.
  TRecordingSink sink;
  // The window is a single shared instance. The same object is prepared again in each step, which
  // is why a failed step must also drop the earlier report.
  TfrmPreview& window = TfrmPreview::Instance();
  const TTablePrintGrid small = ListGrid(3, 5);
  ASSERT_TRUE(window.PrepareGrid(small, false, true, {"DEMO", ""}));
  EXPECT_TRUE(window.Report().IsOpen());
  EXPECT_TRUE(window.BPrint->isEnabled());
  EXPECT_TRUE(sink.entries.empty());

  // 6 columns want JXPrint8.rpt, which this folder lacks
  const TTablePrintGrid wider = ListGrid(5, 5);
  // A missing template still opens the window, but without a report and with Print disabled.
  EXPECT_TRUE(window.PrepareGrid(wider, false, true, {"DEMO", ""}));  // the window opens, without a report
  EXPECT_FALSE(window.Report().IsOpen());
  EXPECT_FALSE(window.BPrint->isEnabled());
  // The message names the full path in the test folder that was looked for.
  const std::string expected = "Error 1403: Crystal Reports file \"" + (folder_ + "/JXPrint8.rpt").toStdString() + "\" does not exist.";
  EXPECT_EQ(sink.Texts(MessageKind::Error), std::vector<std::string>{expected});

  // too many columns: no preview at all
  sink.entries.clear();
  // Fourteen columns are refused before any template is looked up, so no window is shown.
  EXPECT_FALSE(window.PrepareGrid(ListGrid(13, 2), false, true, {"DEMO", ""}));
  EXPECT_EQ(sink.Texts(MessageKind::Error),
            std::vector<std::string>{"Error 1404: Too many columns.  Columns must be less than 12."});
  EXPECT_FALSE(window.BPrint->isEnabled());

  // an unreadable template: its message, no preview
  sink.entries.clear();
  // A template that exists but fails to load is refused too, with its parse error passed on as the
  // single error message.
  WriteText(dir_, "reports/JXPrint8.rpt", "[Body]\n{{Nobody}}\n");
  EXPECT_FALSE(window.PrepareGrid(wider, false, true, {"DEMO", ""}));
  ASSERT_EQ(sink.Texts(MessageKind::Error).size(), 1u);
  EXPECT_NE(sink.Texts(MessageKind::Error)[0].find("{{Nobody}}"), std::string::npos);
}

TEST_F(PreviewTest, PrintsToAPdfFileChosenThroughTheChooser) {
  TRecordingSink sink;
  const QString target = dir_.filePath("out.pdf");
  QString asked;
  // The chooser is replaced so no dialog appears. It records the filter it was offered and answers
  // with the target path.
  SetFileChooser([&](QWidget*, const TFileRequest& request) {
    asked = request.Filter;
    return target;
  });
  bool shown = false;
  // The runner replaces the modal run of the preview. The callback chooses the "PDF file" entry,
  // presses Print, and returns the window's result as the dialog's outcome.
  TScopedDialogRunner runner([&](QDialog& dialog) {
    auto& window = static_cast<TfrmPreview&>(dialog);
    shown = true;
    EXPECT_EQ(window.windowTitle(), "Print Preview");
    // "PDF file" is always offered, last
    EXPECT_EQ(window.CBPrinters->itemText(window.CBPrinters->count() - 1), "PDF file");
    window.CBPrinters->setCurrentIndex(window.CBPrinters->count() - 1);
    window.BPrint->click();
    return window.result();
  });
  const TTablePrintGrid grid = ListGrid(2, 40);
  TfrmPreview::PrintGrid(nullptr, grid, false, true, {"DEMO", "the period"});
  // The callback must have run, so PrintGrid really showed the preview.
  EXPECT_TRUE(shown);
  EXPECT_TRUE(sink.entries.empty());
  EXPECT_EQ(asked, "PDF files (*.pdf)");
  ASSERT_TRUE(QFile::exists(target));
  EXPECT_TRUE(PdfText(target).contains("ST2.STAGE"));
  // the window lets go of the report when it closes
  EXPECT_FALSE(TfrmPreview::Instance().Report().IsOpen());

  // a cancelled chooser writes nothing and keeps the window open
  QFile::remove(target);
  // An empty path stands for a cancelled chooser. Print then writes nothing and leaves the window
  // open, so the callback closes it with BClose itself.
  SetFileChooser([](QWidget*, const TFileRequest&) { return QString(); });
  TScopedDialogRunner again([&](QDialog& dialog) {
    auto& window = static_cast<TfrmPreview&>(dialog);
    window.CBPrinters->setCurrentIndex(window.CBPrinters->count() - 1);
    window.BPrint->click();
    // The report must still be loaded after the cancelled print, so a later print attempt could
    // use it.
    EXPECT_TRUE(window.Report().IsOpen());
    window.BClose->click();
    return window.result();
  });
  TfrmPreview::PrintGrid(nullptr, grid, false, true, {"DEMO", ""});
  EXPECT_FALSE(QFile::exists(target));
}

// Not a check: the printouts and the preview window for a person to look at
// (scripts/screenshot-print), written only when KVQ_SCREENSHOT_DIR is set.
TEST(PrintScreenshots, Save) {
  // Skips unless the variable is set and non-empty.
  const char* dir = std::getenv("KVQ_SCREENSHOT_DIR");
  if (!dir || !*dir) GTEST_SKIP() << "KVQ_SCREENSHOT_DIR not set";
  const QString folder = QString::fromLocal8Bit(dir);
  ASSERT_TRUE(QDir().mkpath(folder));
  const QPageLayout a4(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
  QString message;
  // 3, 7 and 12 sensors give 4, 8 and 13 columns, so each of the three list templates is rendered
  // once.
  for (const int sensors : {3, 7, 12}) {
    const TTablePrintGrid grid = ListGrid(sensors, 120);
    TReport report;
    TGridDataSource source(grid, false, true);
    ASSERT_EQ(PrepareGridReport(report, grid, source, false, {"/home/hydro/rivers", "06/01/2026 00:00:00 to 06/02/2026 00:00:00"},
                                &message),
              TPrepareResult::Ready)
        << message.toStdString();
    EXPECT_TRUE(report.WritePdf(folder + QString("/print-list-%1.pdf").arg(sensors), a4, &message)) << message.toStdString();
  }
  // The statistics grid passes true both to the data source and to PrepareGridReport, so its
  // headings are split into station, sensor and cell.
  const TTablePrintGrid stats = ListGrid(4, 30, true);
  TReport report;
  TGridDataSource source(stats, true, true);
  ASSERT_EQ(PrepareGridReport(report, stats, source, true, {"DEMO", "06/01/2026 to 06/02/2026"}, &message), TPrepareResult::Ready);
  EXPECT_TRUE(report.WritePdf(folder + "/print-list-stats.pdf", a4, &message));

  TfrmPreview& window = TfrmPreview::Instance();
  ASSERT_TRUE(window.PrepareGrid(ListGrid(3, 60), false, true, {"/home/hydro/rivers", "06/01/2026 to 06/02/2026"}));
  window.resize(900, 700);
  window.show();
  // Processing events repeatedly lets the shown window lay itself out and paint before grab()
  // captures it.
  for (int i = 0; i < 20; ++i) QApplication::processEvents();
  EXPECT_TRUE(window.grab().save(folder + "/dialog-print-preview.png"));
  window.hide();
}
