// The list printout of a 10,000-row, 12-column list to PDF through the report
// engine and "JXPrint12.rpt", against QTextDocument printing the same table
// (the same HTML rows, no template, no page header or footer) in the same
// run. Prints pages per second, peak memory and the time ratio, last.
#include <sys/resource.h>

#include <QApplication>
#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTextDocument>

#include <cstdio>
#include <cstdlib>

#include "BenchTiming.h"
#include "views/print/PrintGrid.h"
#include "views/print/Report.h"

using namespace kvq;

namespace {

// Data rows only; the grid adds two header rows above them, so RowCount() is kRows + 2.
constexpr int kRows = 10000;
constexpr int kSensors = 12;

// ru_maxrss is the process's high-water resident size, in kilobytes on Linux, so it covers all
// work done before the call.
long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TTablePrintGrid MakeGrid() {
  TTablePrintGrid grid;
  // Two header rows: an empty cell over the date then GAUGE1 to GAUGE12; then Date/Time and STAGE
  // under each gauge.
  std::vector<QString> top{QString()}, second{QStringLiteral("Date/Time")};
  for (int s = 1; s <= kSensors; ++s) {
    top.push_back(QStringLiteral("GAUGE%1").arg(s));
    second.push_back(QStringLiteral("STAGE"));
  }
  grid.AddRow(top);
  grid.AddRow(second);
  for (int r = 0; r < kRows; ++r) {
    // Rows are 15 minutes apart: r = 100 gives 1500 minutes, so day 1 + 1500 / 1440 = 2, hour 25 %
    // 24 = 1, minute 0, "06/02/26 01:00:00".
    const int minutes = r * 15;
    std::vector<QString> row{QStringLiteral("06/%1/26 %2:%3:00")
                                 .arg(1 + minutes / 1440, 2, 10, QChar('0'))
                                 .arg(minutes / 60 % 24, 2, 10, QChar('0'))
                                 .arg(minutes % 60, 2, 10, QChar('0'))};
    // Values repeat every 97 rows, two decimals: s = 2, r = 100 gives 3.0 + 3 * 0.01 = "3.03".
    for (int s = 1; s <= kSensors; ++s) row.push_back(QString::number(s * 1.5 + (r % 97) * 0.01, 'f', 2));
    grid.AddRow(std::move(row));
  }
  return grid;
}

QPageLayout Layout() {
  return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
}

// The same table in plain HTML, printed by QTextDocument alone.
int PeerPrint(const TTablePrintGrid& grid, const QString& path) {
  QString html = QStringLiteral(
      "<table width=\"100%\" border=\"0.5\" cellspacing=\"0\" cellpadding=\"1\" style=\""
      "font-family: 'DejaVu Sans'; font-size: 6pt;\"><thead><tr>");
  // The two header rows are joined with "\r\n" before escaping, which leaves that pair alone, then
  // it becomes <br> so both lines stack in one header cell.
  for (int c = 0; c < grid.ColCount(); ++c)
    html += QStringLiteral("<th>") + (grid.Cells(c, 0) + "\r\n" + grid.Cells(c, 1)).toHtmlEscaped().replace("\r\n", "<br>") +
            QStringLiteral("</th>");
  html += QStringLiteral("</tr></thead>");
  for (int r = 2; r < grid.RowCount(); ++r) {
    html += QStringLiteral("<tr><td style=\"white-space: nowrap;\">") + grid.Cells(0, r).toHtmlEscaped() + QStringLiteral("</td>");
    for (int c = 1; c < grid.ColCount(); ++c)
      html += QStringLiteral("<td align=\"right\">") + grid.Cells(c, r).toHtmlEscaped() + QStringLiteral("</td>");
    html += QStringLiteral("</tr>\n");
  }
  html += QStringLiteral("</table>");
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(path);
  printer.setResolution(300);
  printer.setPageLayout(Layout());
  QTextDocument document;
  document.setHtml(html);
  document.print(&printer);
  // print() lays out a copy on the printer's pages: count what reached the file
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return 0;
  // Counts page objects in the written PDF; the trailing newline keeps "/Type /Pages" out of the
  // count, and an unreadable file gives 0.
  return static_cast<int>(file.readAll().count("/Type /Page\n"));
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  QTemporaryDir dir;
  const TTablePrintGrid grid = MakeGrid();

  int ourPages = 0, peerPages = 0;
  const double ours = kvqbench::Best(2, [&] {
    TReport report;
    TGridDataSource source(grid, false, true);
    QString message;
    // A preparation that is not Ready, or a failed PDF write, prints the message and exits with
    // status 1; WritePdf sets ourPages.
    if (PrepareGridReport(report, grid, source, false, {"bench", "06/01/2026 to 07/15/2026"}, &message) !=
            TPrepareResult::Ready ||
        !report.WritePdf(dir.filePath("ours.pdf"), Layout(), &message, &ourPages)) {
      std::fprintf(stderr, "bench_print: %s\n", message.toStdString().c_str());
      std::exit(1);
    }
  });
  // Read before the QTextDocument runs, so the engine's peak excludes them.
  const long ourPeak = PeakKilobytes();
  const double peer = kvqbench::Best(2, [&] { peerPages = PeerPrint(grid, dir.filePath("peer.pdf")); });

  std::printf("list printout, %d rows x %d columns, A4 portrait:\n", kRows, kSensors);
  std::printf("  report engine:  %.2f s, %d pages, %.1f pages/s, peak memory %.0f MB\n", ours, ourPages,
              ourPages / ours, ourPeak / 1024.0);
  std::printf("  QTextDocument:  %.2f s, %d pages, %.1f pages/s\n", peer, peerPages, peerPages / peer);
  // Above 1 means the report engine is slower; the goal is only printed, and the bench exits 0
  // either way.
  std::printf("report engine time / QTextDocument time: %.2f (goal <= 1.5)\n", ours / peer);
  return 0;
}
