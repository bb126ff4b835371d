// The graph view in its window: commands, drawing, the cursor, shifting,
// settings, Edit mode and value changes reaching the database and the cache.
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolBar>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "DbFixture.h"
#include "GraphFixtures.h"
#include "app/BaseQuillonForm.h"
#include "app/DialogRunner.h"
#include "app/FileChooser.h"
#include "data/DBCache.h"
#include "foundation/GroupSetup.h"
#include "foundation/Messages.h"
#include "foundation/SettingsFile.h"
#include "views/ModifyData.h"
#include "views/export/ExportDialog.h"
#include "views/export/ExportWriters.h"
#include "views/graph/ChartPng.h"
#include "views/graph/GraphDialogs.h"
#include "views/graph/GraphPage.h"
#include "views/graph/GraphView.h"

using namespace kvq;
using namespace kvq::testing;

namespace {

// The main window as the graph sees it.
class TFakeServices : public TQuillonServices {
 public:
  std::string DataSourceName() const override { return "Field folder"; }
  void RetrieveData(DateTimeValue start, DateTimeValue end) override { retrieved.emplace_back(start, end); }
  void RefreshViews() override {
    ++refreshes;
    if (onRefresh) onRefresh();
  }
  void ReloadViews() override { ++reloads; }
  bool IsPostProcessed() const override { return postProcessed; }
  int DataSourceType() const override { return type; }
  bool UseGMTData() const override { return false; }
  DateTimeValue Period(bool start) const override { return start ? from : to; }
  void SetPeriod(bool start, DateTimeValue value) override { (start ? from : to) = value; }
  std::uint64_t SourceGeneration() const override { return generation; }
  TDBViewDataCache& DataCache() override { return ViewDataCache(); }
  void SetStatusPanel2(const QString& text) override { status = text; }
  TFileServer& FileServer() override { std::abort(); }
  const TDataStoreGroupSetup& GroupSettings() const override { return settings; }

  int type = kSourceOmbrix2;
  bool postProcessed = false;
  std::uint64_t generation = 1;
  DateTimeValue from = 0, to = 0;
  std::vector<std::pair<DateTimeValue, DateTimeValue>> retrieved;
  int refreshes = 0;
  int reloads = 0;
  std::function<void()> onRefresh;
  QString status;
  TDataStoreGroupSetup settings = DefaultGroupSetup("1");
};

QAction* Action(TfrmGraph& view, const char* name) { return view.findChild<QAction*>(QString::fromLatin1(name)); }

void Mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons = Qt::LeftButton) {
  QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                buttons, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &e);
}

// Drags a rubber band over the chart from `a` to `b`.
void Drag(TfrmGraph& view, QPoint a, QPoint b) {
  QWidget* chart = &view.Chart();
  Mouse(chart, QEvent::MouseButtonPress, a);
  Mouse(chart, QEvent::MouseMove, b);
  Mouse(chart, QEvent::MouseButtonRelease, b, Qt::NoButton);
}

// The pixel of a series' point on the chart.
QPoint PixelOf(TfrmGraph& view, int series, int point) {
  const QCPGraph* g = view.Chart().graph(series);
  const auto& s = view.Model().Series()[static_cast<std::size_t>(series)];
  return QPoint(static_cast<int>(g->keyAxis()->coordToPixel(AxisKey(s.Times[static_cast<std::size_t>(point)]))),
                static_cast<int>(g->valueAxis()->coordToPixel(s.Values[static_cast<std::size_t>(point)])));
}

struct TGraphWindow {
  TFakeServices services;
  TfrmGraph view{&services};
  TGraphWindow() {
    view.resize(900, 600);
    view.show();
  }
};

// ---- commands ----------------------------------------------------------------

TEST(GraphView, CommandsWithTheirCaptionsHintsAndMenu) {
  TGraphWindow w;
  TfrmGraph& view = w.view;
  struct Case {
    const char* name;
    const char* caption;
    const char* hint;
  };
  const Case cases[] = {
      {"actShowAxes", "M&ulti-Axes", "Use single axis for all sensor data or individual axes for each sensor"},
      {"actShowSnap", "&Data Under Cursor", "Snap cursor to data points and display data values on status bar"},
      {"actPrint", "&Print...", "Print"},
      {"actExport", "&Export...", "Export the data to files..."},
      {"actCopy", "&Copy", "Copy the graph to clipboard"},
      {"FilePrintSetup1", "Print Set&up...", "Print Setup"},
      {"actEdit", "Graph S&tyles...", "Edit extended graph styles"},
      {"actOptions", "&Options", "More graph options"},
      {"actSelect", "Select &Points", "Select the points on the graph"},
      {"actModify", "&Modify", "Modify the values of the select points on the graph"},
      {"actPointer", "&Show Pointer", ""},
      {"actMoreDataRight", "", "Increments and displays data by 25%."},
      {"actMoreDataLeft", "", "Decrements and displays data by 25%."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QAction* a = Action(view, c.name);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->text().toStdString(), c.caption);
    EXPECT_EQ(a->statusTip().toStdString(), c.hint);
  }
  // the toolbar's own captions
  std::vector<std::string> toolbar;
  for (QAction* a : view.findChild<QToolBar*>("tbGraph")->actions())
    toolbar.push_back(a->isSeparator() ? "-" : a->text().toStdString());
  EXPECT_EQ(toolbar, (std::vector<std::string>{"&Print...", "&Export...", "-", "&Copy", "-", "M&ulti-Axes",
                                               "&Data Under Cursor", "&Show Pointer", "&Options", "Graph S&tyles...",
                                               "Enter Edit mode and Select &Points", "&Modify seelcted data points"}));
  // the menu merged into the main window
  QMenu* menu = view.ViewMenu();
  ASSERT_EQ(menu->actions().size(), 1);
  EXPECT_EQ(menu->actions()[0]->text(), "Gr&aph");
  std::vector<std::string> items;
  for (QAction* a : menu->actions()[0]->menu()->actions()) items.push_back(a->text().toStdString());
  EXPECT_EQ(items, (std::vector<std::string>{"M&ulti-Axes", "&Data Under Cursor", "&Show Pointer", "&Graph Options",
                                             "Graph S&tyles...", "Select &Points", "&Modify",
                                             "Show &Original Values", "Show &Flagged Values"}));
  EXPECT_EQ(menu->actions()[0]->menu()->actions()[3]->statusTip(), "Edit basic graph display options");

  // nothing loaded: the arrows, the cursor, copy, export and print are off
  for (const char* name : {"actMoreDataLeft", "actMoreDataRight", "actShowSnap", "actCopy", "actExport", "actPrint",
                           "actSelect", "actModify"})
    EXPECT_FALSE(Action(view, name)->isEnabled()) << name;
  QTemporaryDir dir;
  const std::string path = MakeFile(dir, "RIVER", {"RIVER.A"}, 30, [](int r, int) { return Bits(float(r)); });
  view.Retrieve(*FileRequest(At(0, 0), At(0, 29), {{path, {"RIVER.A"}}}));
  for (const char* name : {"actMoreDataLeft", "actMoreDataRight", "actShowSnap", "actCopy", "actExport", "actPrint"})
    EXPECT_TRUE(Action(view, name)->isEnabled()) << name;
  // data files take no value changes
  EXPECT_FALSE(Action(view, "actSelect")->isEnabled());
  EXPECT_FALSE(Action(view, "actModify")->isEnabled());
  EXPECT_EQ(view.TabKinds(), SetOf({kPageGraph}));
  EXPECT_EQ(view.SourceTypes(), SetOf({0, 1, 4, 5, 6}));
}

// A data-file request: the points at their record times, the line broken at
// a missing record, and one band per sensor in multi-axis mode.
TEST(GraphView, DataFileRequestDrawsPointsGapsAndBands) {
  TGraphWindow w;
  QTemporaryDir dir;
  const std::string path = MakeFile(dir, "RIVER", {"RIVER.A", "RIVER.B", "RIVER.C"}, 20, [](int r, int s) {
    return s == 1 && r == 5 ? kMissingValueBits : Bits(float(r * (s + 1)));
  });
  auto request = FileRequest(At(0, 0), At(0, 19), {{path, {"RIVER.A", "RIVER.B", "RIVER.C"}}});
  w.view.Retrieve(*request);
  QCustomPlot& chart = w.view.Chart();
  ASSERT_EQ(chart.graphCount(), 3);
  EXPECT_EQ(chart.graph(0)->dataCount(), 20);
  // B: 19 values and a NaN between records 4 and 6
  ASSERT_EQ(chart.graph(1)->dataCount(), 20);
  EXPECT_TRUE(std::isnan(chart.graph(1)->data()->at(5)->value));
  EXPECT_EQ(chart.graph(1)->data()->at(6)->value, 12.0);
  EXPECT_EQ(chart.axisRects().size(), 1);  // a single axis

  w.view.actShowAxesExecute();
  EXPECT_TRUE(Action(w.view, "actShowAxes")->isChecked());
  ASSERT_EQ(chart.axisRects().size(), 4);  // and the time labels' row
  // sensor k in band k, from the top, each of the same height
  for (int k = 0; k < 3; ++k) EXPECT_EQ(chart.graph(k)->keyAxis()->axisRect(), chart.axisRects()[k]);
  EXPECT_LT(chart.axisRects()[0]->top(), chart.axisRects()[1]->top());
  EXPECT_NEAR(chart.axisRects()[0]->height(), chart.axisRects()[2]->height(), 1);
  EXPECT_GT(chart.axisRects()[0]->height(), 50);
  // the labels: two decimals, "." whatever the locale
  EXPECT_EQ(chart.graph(2)->valueAxis()->numberFormat(), "f");
  EXPECT_EQ(chart.locale(), QLocale::c());
}

// Ten sensors on their own axes in a low window: every band keeps its
// least height and lies above the time labels, the legend shows whole, and
// the chart scrolls instead of squeezing them.
TEST(GraphView, TenBandsKeepTheirHeightAndTheChartScrolls) {
  TGraphWindow w;
  w.view.resize(900, 400);
  QTemporaryDir dir;
  std::vector<std::string> sensors;
  for (int k = 0; k < 10; ++k) sensors.push_back("RIVER.S" + std::to_string(k));
  const std::string path =
      MakeFile(dir, "RIVER", sensors, 60, [](int r, int s) { return Bits(float(308 + s + (r % 7) * 0.5)); });
  w.view.Retrieve(*FileRequest(At(0, 0), At(0, 59), {{path, sensors}}));
  w.view.actShowAxesExecute();
  QApplication::processEvents();
  QCustomPlot& chart = w.view.Chart();
  ASSERT_EQ(chart.axisRects().size(), 11);
  const QCPAxisRect* labels = chart.axisRects().back();
  for (int k = 0; k < 10; ++k) {
    EXPECT_GE(chart.axisRects()[k]->height(), kBandMinimumHeight) << k;
    EXPECT_LT(chart.axisRects()[k]->bottom(), labels->top() + 1) << k;
  }
  EXPECT_LE(chart.legend->outerRect().bottom(), chart.axisRects()[0]->top());
  EXPECT_GE(chart.legend->outerRect().height(), chart.legend->minimumOuterSizeHint().height());
  auto* area = w.view.findChild<QScrollArea*>("ChartArea");
  ASSERT_NE(area, nullptr);
  EXPECT_GT(chart.height(), area->viewport()->height());  // it scrolls
  // back to one axis: the chart fits the view again
  w.view.actShowAxesExecute();
  QApplication::processEvents();
  EXPECT_LE(chart.height(), area->viewport()->height());
}

// Print: the preview's page carries the graph's source and period.
TEST(GraphView, PrintNamesTheSourceAndThePeriod) {
  TGraphWindow w;
  QTemporaryDir dir;
  const std::string path = MakeFile(dir, "RIVER", {"RIVER.A"}, 10, [](int r, int) { return Bits(float(r)); });
  w.view.Retrieve(*FileRequest(At(0, 0), At(0, 9), {{path, {"RIVER.A"}}}));
  QString heading;
  TScopedDialogRunner runner([&](QDialog&) {
    heading = ChartPageLayout(w.view.Chart()).Heading;
    return int(QDialog::Rejected);
  });
  w.view.Print();
  EXPECT_EQ(heading.toStdString(), "Graph    Source: Field folder    Period: 03/07/2009 00:00:00 to 03/07/2009 00:09:00");
}

TEST(GraphView, ArrowsShiftThePeriodByAQuarter) {
  TGraphWindow w;
  QTemporaryDir dir;
  const std::string path = MakeFile(dir, "RIVER", {"RIVER.A"}, 10, [](int r, int) { return Bits(float(r)); });
  w.view.Retrieve(*FileRequest(At(0, 0), At(0, 9), {{path, {"RIVER.A"}}}));
  const auto day = [](int d) { return TimeTagToDateTime(EncodeTimeTag(2024, 1, d, 0, 0, 0)); };
  w.services.from = day(1);
  w.services.to = day(5);
  Action(w.view, "actMoreDataRight")->trigger();
  ASSERT_EQ(w.services.retrieved.size(), 1u);
  EXPECT_DOUBLE_EQ(w.services.retrieved[0].first, day(2));
  EXPECT_DOUBLE_EQ(w.services.retrieved[0].second, day(6));
  EXPECT_DOUBLE_EQ(w.services.from, day(2));  // the pickers show the new period
  Action(w.view, "actMoreDataLeft")->trigger();
  EXPECT_DOUBLE_EQ(w.services.retrieved[1].first, day(1));
  // a period that is no period is refused as the Retrieve button refuses it
  w.services.to = w.services.from;
  TRecordingSink sink;
  Action(w.view, "actMoreDataRight")->trigger();
  EXPECT_EQ(w.services.retrieved.size(), 2u);
  EXPECT_EQ(sink.Texts(MessageKind::Error),
            std::vector<std::string>{"Error 1410: The starting time must be earlier than the ending time."});
}

// Follow: the box starts the looks at the files' pace; what another program
// appends joins the line; unticked, the looks stop.
TEST(GraphView, FollowAddsAppendedRecordsToTheLines) {
  TGraphWindow w;
  QTemporaryDir dir;
  const std::string path = MakeFile(dir, "RIVER", {"RIVER.A"}, 10, [](int r, int) { return Bits(float(r)); });
  auto* follow = w.view.findChild<QCheckBox*>(QStringLiteral("chkFollow"));
  ASSERT_NE(follow, nullptr);
  follow->click();
  w.view.Retrieve(*FileRequest(At(0, 0), At(0, 9), {{path, {"RIVER.A"}}}));
  ASSERT_TRUE(w.view.FollowTimer()->isActive());
  EXPECT_EQ(w.view.FollowTimer()->interval(), 60000);  // the records' minute
  QCPGraph* line = w.view.Chart().graph(0);
  ASSERT_EQ(line->dataCount(), 10);
  {
    TDataFile file(path, dir.path().toStdString() + "/RIVER");
    ASSERT_TRUE(file.Open());
    ASSERT_TRUE(file.AppendRecords({Bits(10.0f)}));
  }
  w.view.FollowTimerFired();
  EXPECT_EQ(line->dataCount(), 11);
  EXPECT_EQ(line->data()->at(10)->value, 10.0);
  follow->click();
  EXPECT_FALSE(w.view.FollowTimer()->isActive());
}

TEST(GraphView, DataUnderCursor) {
  const std::pair<double, const char*> decimals[] = {
      {0.5, ".50"}, {-0.5, "-.50"}, {0.0, ".00"}, {12.5, "12.50"}, {-3.0, "-3.00"}, {1234567.126, "1234567.13"}};
  for (const auto& [v, text] : decimals) EXPECT_EQ(TfrmGraph::TwoDecimals(v), text) << v;

  TGraphWindow w;
  QTemporaryDir dir;
  const std::string path = MakeFile(dir, "RIVER", {"RIVER.A", "RIVER.B"}, 30, [](int r, int s) {
    return Bits(float(r + 100 * s) + 0.25f);
  });
  w.view.Retrieve(*FileRequest(At(0, 0), At(0, 29), {{path, {"RIVER.A", "RIVER.B"}}}));
  // choose the second series in "Select Chart Series"
  int shown = 0;
  TScopedDialogRunner runner([&](QDialog& d) {
    ++shown;
    auto& select = dynamic_cast<TfrmSelectSeries&>(d);
    EXPECT_EQ(select.windowTitle(), "Select Chart Series");
    EXPECT_EQ(select.LBSeries->count(), 2);
    select.findChild<QPushButton*>("btnOK")->click();  // nothing chosen: nothing happens
    EXPECT_TRUE(select.isVisible() || select.result() != QDialog::Accepted);
    select.LBSeries->setCurrentRow(1);
    select.findChild<QPushButton*>("btnOK")->click();
    return d.result();
  });
  w.view.actShowSnapExecute();
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(w.view.CursorSeries(), 1);
  // the mouse over record 10 snaps to it
  const QPoint at = PixelOf(w.view, 1, 10);
  Mouse(&w.view.Chart(), QEvent::MouseMove, at + QPoint(2, 40), Qt::NoButton);
  EXPECT_EQ(w.services.status, "RIVER.B:03/07/2009 00:10:00,110.25");
}

// Copy puts the whole chart on the clipboard, drawn on white; a chart is
// written to PNG as it is drawn, and a file that cannot be written says so.
TEST(GraphView, CopyAndPngKeepThePicture) {
  TGraphWindow w;
  QTemporaryDir dir;
  const std::string path = MakeFile(dir, "RIVER", {"RIVER.A"}, 30, [](int r, int) { return Bits(float(r % 7)); });
  w.view.Retrieve(*FileRequest(At(0, 0), At(0, 29), {{path, {"RIVER.A"}}}));
  QApplication::clipboard()->clear();
  w.view.Copy();
  const QImage copied = QApplication::clipboard()->image();
  ASSERT_FALSE(copied.isNull());
  EXPECT_EQ(copied.size(), w.view.Chart().size());
  EXPECT_EQ(copied.pixelColor(2, copied.height() - 2), QColor(Qt::white));
  EXPECT_EQ(w.view.Chart().grab().toImage().pixelColor(2, 2), QColor(240, 240, 240));  // the window keeps its own

  const std::string png = dir.filePath("chart.png").toStdString();
  std::string error;
  ASSERT_TRUE(SaveChartPng(w.view.Chart(), png, 640, 400, &error)) << error;
  const QImage read(QString::fromStdString(png));
  ASSERT_EQ(read.size(), QSize(640, 400));
  QImage drawn(640, 400, QImage::Format_RGB32);
  drawn.fill(Qt::white);
  {
    QCPPainter painter(&drawn);
    w.view.Chart().toPainter(&painter, 640, 400);
  }
  EXPECT_EQ(read.convertToFormat(QImage::Format_RGB32), drawn);  // every pixel, colours in their places
  EXPECT_FALSE(SaveChartPng(w.view.Chart(), dir.filePath("no/such/folder/chart.png").toStdString(), 640, 400, &error));
  EXPECT_FALSE(error.empty());
}

// Export: the dialog's lists and positions, a disk export through the file
// chooser (the folder kept only for a confirmed name), and mail through
// xdg-email found on PATH.
TEST(GraphView, ExportToDiskAndMail) {
  TGraphWindow w;
  QTemporaryDir dir;
  const std::string path = MakeFile(dir, "RIVER", {"RIVER.A"}, 3, [](int r, int) { return Bits(float(r) + 0.4f); });
  w.view.Retrieve(*FileRequest(At(0, 0), At(0, 2), {{path, {"RIVER.A"}}}));
  w.view.SetExportPath(dir.path());
  w.view.SetExportChoice(1, 0);
  QString chosen;
  TFileRequest asked;
  const TFileChooser previous = SetFileChooser([&](QWidget*, const TFileRequest& r) {
    asked = r;
    return chosen;
  });
  int format = 1, dest = 0;
  TScopedDialogRunner runner([&](QDialog& d) {
    auto& e = dynamic_cast<TfrmExport&>(d);
    EXPECT_EQ(e.windowTitle(), "Export");
    EXPECT_EQ(e.cboFormat->count(), 6);
    EXPECT_EQ(e.cboFormat->itemText(5), "WaterML 2.0 (XML)");
    EXPECT_EQ(e.cboFormat->itemText(2), "Excel File (XLS)");
    EXPECT_EQ(e.cboDest->itemText(1), "Mail (MAPI)");
    e.cboFormat->setCurrentIndex(format);
    e.cboDest->setCurrentIndex(dest);
    e.findChild<QPushButton*>("btnSave")->click();
    return d.result();
  });
  // a cancelled save dialog writes nothing and keeps the folder
  w.view.Export();
  EXPECT_EQ(asked.DefaultSuffix, "log");
  EXPECT_EQ(asked.Folder, dir.path());
  EXPECT_EQ(w.view.ExportPath(), dir.path());
  // a confirmed name
  QTemporaryDir out;
  chosen = out.filePath("river.log");
  w.view.Export();
  QFile log(chosen);
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  EXPECT_EQ(log.readAll(), QByteArray("03/07/2009 00:00:00,RIVER.A,0.4\r\n03/07/2009 00:01:00,RIVER.A,1.4\r\n"
                                      "03/07/2009 00:02:00,RIVER.A,2.4\r\n"));
  EXPECT_EQ(w.view.ExportPath(), out.path());
  EXPECT_EQ(w.services.status, chosen + ": 1 series, 3 points");  // said, as kvq export says it
  // zoomed to the last two minutes: "Only the visible range" is offered,
  // checked, and keeps the export to the points the chart shows
  auto* plot = w.view.findChild<QCustomPlot*>();
  ASSERT_TRUE(plot);
  plot->graph(0)->keyAxis()->setRange(AxisKey(TimeTagToDateTime(At(0, 1))) - 1, AxisKey(TimeTagToDateTime(At(0, 2))) + 1);
  bool offered = false;
  {
    TScopedDialogRunner zoomed([&](QDialog& d) {
      auto& e = dynamic_cast<TfrmExport&>(d);
      offered = e.chkVisibleRange->isEnabled() && e.chkVisibleRange->isChecked();
      e.cboFormat->setCurrentIndex(kExportCsvLong);
      e.cboDest->setCurrentIndex(0);
      e.findChild<QPushButton*>("btnSave")->click();
      return d.result();
    });
    chosen = out.filePath("part.csv");
    w.view.Export();
  }  // the runner of the dialog goes with its export
  EXPECT_TRUE(offered);
  QFile part(chosen);
  ASSERT_TRUE(part.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = part.readAll().split('\n');
  ASSERT_EQ(lines.size(), 4);  // the header, two points and the end
  EXPECT_EQ(lines[0], "time,station,sensor,value\r");
  EXPECT_TRUE(lines[1].endsWith(",RIVER,A,1.4\r")) << lines[1].toStdString();
  EXPECT_TRUE(lines[2].endsWith(",RIVER,A,2.4\r")) << lines[2].toStdString();
  EXPECT_EQ(w.services.status, chosen + ": 1 series, 2 points");
  SetFileChooser(previous);

  // mail: a fake xdg-email records what it was given
  const QString bin = out.filePath("bin");
  ASSERT_TRUE(QDir().mkpath(bin));
  const QString record = out.filePath("mail-args");
  QFile fake(bin + "/xdg-email");
  ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
  fake.write(("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record + "'\nexit ${FAKE_MAIL_EXIT:-0}\n").toUtf8());
  fake.close();
  fake.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  const QByteArray oldPath = qgetenv("PATH");
  qputenv("PATH", bin.toUtf8() + ":" + oldPath);
  TRecordingSink sink;
  format = 0;
  dest = 1;
  w.view.Export();
  EXPECT_EQ(w.view.ExportFormat(), 0);
  EXPECT_EQ(w.view.ExportDest(), 1);
  QFile args(record);
  ASSERT_TRUE(args.open(QIODevice::ReadOnly));
  const QStringList given = QString::fromUtf8(args.readAll()).split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(given.size(), 4);
  EXPECT_EQ(given[0], "--subject");
  EXPECT_EQ(given[1], "KVQuillonExport");
  EXPECT_EQ(given[2], "--attach");
  const QFileInfo attached(given[3]);
  EXPECT_EQ(attached.fileName(), "KVQuillonExport.xml");
  EXPECT_TRUE(attached.exists());  // the mail program reads it later
  EXPECT_EQ(QFileInfo(attached.absolutePath()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
            QFileDevice::Permissions());
  EXPECT_TRUE(sink.Texts(MessageKind::Error).empty());
  qputenv("FAKE_MAIL_EXIT", "1");
  w.view.Export();
  EXPECT_EQ(sink.Texts(MessageKind::Error), std::vector<std::string>{"Can not email the file."});
  qunsetenv("FAKE_MAIL_EXIT");
  qputenv("PATH", oldPath);
}

// Graph Styles: a line's look, and its axis range kept in the series'
// range slot (an invalid range keeps the dialog open).
TEST(GraphView, GraphStylesKeepTheLookAndTheRangeSlots) {
  TGraphWindow w;
  QTemporaryDir dir;
  const std::string path = MakeFile(dir, "RIVER", {"RIVER.A", "RIVER.B"}, 30, [](int r, int s) {
    return Bits(float(r + 10 * s));
  });
  w.view.Retrieve(*FileRequest(At(0, 0), At(0, 29), {{path, {"RIVER.A", "RIVER.B"}}}));
  TRecordingSink sink;
  TScopedDialogRunner runner([](QDialog& d) {
    auto& styles = dynamic_cast<TfrmGraphStyles&>(d);
    EXPECT_EQ(styles.lstSeries->count(), 2);
    styles.lstSeries->setCurrentRow(1);
    styles.spnWidth->setValue(3);
    styles.chkMarkers->setChecked(true);
    styles.edtAxisMin->setText("5");
    styles.edtAxisMax->setText("5");  // not below the max: refused
    styles.accept();
    EXPECT_NE(styles.result(), QDialog::Accepted);
    styles.edtAxisMax->setText("50.5");
    styles.accept();
    return d.result();
  });
  w.view.actEditExecute();
  EXPECT_EQ(sink.Texts(MessageKind::Error), std::vector<std::string>{"Error 1412: The min must be less than the max"});
  EXPECT_EQ(w.view.Ranges().YMin[1], 5.0);
  EXPECT_EQ(w.view.Ranges().YMax[1], 50.5);
  const QCPGraph* b = w.view.Chart().graph(1);
  EXPECT_EQ(b->pen().width(), 3);
  EXPECT_FALSE(b->scatterStyle().isNone());
  EXPECT_TRUE(w.view.Chart().graph(0)->scatterStyle().isNone());
  EXPECT_EQ(b->valueAxis()->range(), QCPRange(5.0, 50.5));
}

TEST(GraphView, OptionsDialogRulesAndTheMinMaxCheck) {
  TfrmOptions d;
  TfrmOptions::TValues v;
  v.AutoRange = false;
  v.IndiRange = true;
  v.BestView = true;
  d.SetValues(v);
  // individual ranges: the edits are off and Best View is taken off
  EXPECT_FALSE(d.edtRangeMin->isEnabled());
  EXPECT_FALSE(d.chkBestView->isChecked());
  d.chkBestView->click();  // cannot be checked with individual ranges
  EXPECT_FALSE(d.chkBestView->isChecked());
  d.chkIndiRange->click();
  EXPECT_TRUE(d.edtRangeMin->isEnabled());
  d.chkRangeAuto->click();
  EXPECT_FALSE(d.chkIndiRange->isEnabled());
  EXPECT_FALSE(d.edtRangeMax->isEnabled());
  EXPECT_EQ(d.chkIndiRange->text(), "Indivisual Axis Range");

  TRecordingSink sink;
  d.show();
  d.edtRangeMin->setText("5");
  d.edtRangeMax->setText("abc");  // no number counts as 0
  d.accept();
  EXPECT_EQ(sink.Texts(MessageKind::Error), std::vector<std::string>{"Error 1412: The min must be less than the max"});
  EXPECT_TRUE(d.isVisible());
  d.edtRangeMax->setText("12.5");
  d.accept();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(d.Values().YAxisMax, 12.5);
}

TEST(GraphView, SettingsKeepEveryRangeSlot) {
  QTemporaryDir dir;
  const std::string file = dir.filePath("graph.kfg").toStdString();
  {
    TGraphWindow w;
    TRangeOptions r = w.view.Ranges();
    for (std::size_t i = 0; i < 1024; ++i) {
      r.YMin[i] = -double(i) / 8;
      r.YMax[i] = 1e6 + double(i) / 4;
    }
    r.YAxisMin = -2.5;
    r.IndiRange = true;
    w.view.SetRanges(r);
    TSettingsFile settings(file);
    w.view.SaveSettings(settings, "TabSectionfrmGraph");
    ASSERT_TRUE(settings.Flush());
  }
  TSettingsFile settings(file);
  const std::string ymin = settings.ReadString("TabSectionfrmGraph", "YMin", "");
  EXPECT_EQ(std::count(ymin.begin(), ymin.end(), ','), 1023);
  EXPECT_EQ(ymin.substr(0, 20), "0,-0.125,-0.25,-0.37");
  TGraphWindow w;
  w.view.LoadSettings(settings, "TabSectionfrmGraph");
  EXPECT_TRUE(w.view.Ranges().IndiRange);
  EXPECT_FALSE(w.view.Ranges().BestView);  // as saved
  EXPECT_EQ(w.view.Ranges().YAxisMin, -2.5);
  for (std::size_t i = 0; i < 1024; ++i) {
    ASSERT_EQ(w.view.Ranges().YMin[i], -double(i) / 8) << i;
    ASSERT_EQ(w.view.Ranges().YMax[i], 1e6 + double(i) / 4) << i;
  }
  // an item that is no number keeps its slot and uses it up
  settings.WriteString("S", "YMin", "1,x,3");
  TGraphWindow other;
  other.view.LoadSettings(settings, "S");
  EXPECT_TRUE(other.view.Ranges().BestView);  // absent: on
  EXPECT_TRUE(other.view.Ranges().AutoRange);
  EXPECT_EQ((std::vector<double>(other.view.Ranges().YMin.begin(), other.view.Ranges().YMin.begin() + 4)),
            (std::vector<double>{1, 0, 3, 0}));
}

// ---- Edit mode and value changes, on SQLite and PostgreSQL -------------------

class GraphEditTest : public kvq::test::DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    if (HasFatalFailure()) return;
    for (int i = 0; i < 10; ++i) {
      AddData("ST.1", "STAGE", Time(i), 1.0 + i);
      AddData("ST.1", "FLOW", Time(i), 100.0 + i);
    }
    AddSensor("ST.1", "STAGE", 5.0, std::nullopt);
    w_ = std::make_unique<TGraphWindow>();
    w_->services.type = kSourceDatabase;
    w_->services.onRefresh = [this] { Load(); };
    TSettingsFile none(dir_.filePath("none.kfg").toStdString());
    w_->view.LoadSettings(none, "S");  // the defaults: best view, auto range
    Load();
  }
  void TearDown() override {
    w_.reset();
    DbFixture::TearDown();
  }
  static DateTimeValue Time(int i) { return TimeTagToDateTime(kvq::testing::At(1, 0) + i * 7200); }
  // The main window's retrieval: the cache loaded, then the view.
  void Load() {
    request_ = DatabaseRequest("ST.1", {"STAGE", "FLOW"});
    request_->SourceType = static_cast<std::uint8_t>(w_->services.type);
    ViewDataCache().Clear();
    ViewDataCache().LoadSensorData(*request_);
    w_->view.Retrieve(*request_);
  }
  TfrmGraph& View() { return w_->view; }
  // A rubber band around points [first, last] of a series.
  void Select(int series, int first, int last) {
    QPoint a = PixelOf(View(), series, first), b = PixelOf(View(), series, last);
    const QRect box = QRect(a, b).normalized().adjusted(-20, -20, 20, 20);
    Drag(View(), box.topLeft(), box.bottomRight());
  }
  std::vector<std::string> Stage() {
    return Rows("SELECT ED_VALUE FROM KV_DATA1 WHERE STATION_ID = 'ST.1' AND SENSORNAME = 'STAGE' ORDER BY TIME_TAG");
  }
  // Runs Modify with the dialog's edit, offset box and button.
  void Modify(const char* value, bool offset, const char* button) {
    TScopedDialogRunner runner([&](QDialog& d) {
      auto& m = dynamic_cast<TfrmModifyData&>(d);
      EXPECT_EQ(m.edtValue->text(), "0");  // always 0 again
      m.edtValue->setText(QString::fromLatin1(value));
      m.cbxValueOffset->setChecked(offset);
      d.findChild<QPushButton*>(QString::fromLatin1(button))->click();
      return d.result();
    });
    View().actModifyExecute();
  }

  std::unique_ptr<TGraphWindow> w_;
  std::unique_ptr<TDataFileStationSensor> request_;
};

TEST_P(GraphEditTest, RubberBandTogglesPointsAndMarksThemWithStars) {
  TfrmGraph& view = View();
  EXPECT_TRUE(Action(view, "actSelect")->isEnabled());
  Action(view, "actSelect")->trigger();
  EXPECT_EQ(view.findChild<QLabel*>("lblMode")->text(), "Edit");
  EXPECT_FALSE(Action(view, "actMoreDataLeft")->isEnabled());
  Select(0, 2, 4);
  EXPECT_EQ(view.findChild<QLabel*>("lblCount")->text(), "3");
  EXPECT_TRUE(view.Selection().Contains(0, 3));
  // the stars: the chart's selection of that series
  EXPECT_EQ(view.Chart().graph(0)->selection(), QCPDataSelection(QCPDataRange(2, 5)));
  EXPECT_EQ(view.Chart().graph(0)->selectionDecorator()->scatterStyle().shape(), QCPScatterStyle::ssStar);
  // caught again: deselected
  Select(0, 3, 3);
  EXPECT_EQ(view.Selection().Count(), 2u);
  EXPECT_FALSE(view.Selection().Contains(0, 3));
  // a band smaller than the zoom's least distance selects nothing
  const QPoint p = PixelOf(view, 0, 8);
  Drag(view, p - QPoint(5, 5), p + QPoint(5, 5));
  EXPECT_EQ(view.Selection().Count(), 2u);
  // leaving Edit mode keeps the selection; Clear empties it
  Action(view, "actSelect")->trigger();
  EXPECT_EQ(view.findChild<QLabel*>("lblMode")->text(), "View");
  EXPECT_EQ(view.Selection().Count(), 2u);
  view.Clear();
  EXPECT_EQ(view.findChild<QLabel*>("lblCount")->text(), "0");
}

// Zoomed in, a band that reaches past the plotting area catches only the
// points drawn; zoomed in further, the points that left the view leave the
// selection, so the count is always the stars drawn.
TEST_P(GraphEditTest, OnlyDrawnPointsAreSelected) {
  TfrmGraph& view = View();
  Action(view, "actSelect")->trigger();
  QCustomPlot& chart = view.Chart();
  QCPAxis* time = chart.graph(0)->keyAxis();
  time->setRange(AxisKey(Time(3)) - 600, AxisKey(Time(6)) + 600);
  chart.replot();
  const QRect area = time->axisRect()->rect();
  const QPoint last = PixelOf(view, 0, 4);
  // from far left of the plotting area, over the hidden points 0..2, to point 4
  Drag(view, QPoint(area.left() - 40, last.y() - 200), QPoint(last.x() + 10, area.bottom()));
  EXPECT_EQ(view.Selection().Points(), (std::vector<TSelectedPoint>{{0, 3}, {0, 4}}));
  EXPECT_EQ(view.findChild<QLabel*>("lblCount")->text(), "2");
  time->setRange(AxisKey(Time(4)) - 600, AxisKey(Time(6)) + 600);
  chart.replot();
  QCoreApplication::processEvents();
  EXPECT_EQ(view.Selection().Points(), (std::vector<TSelectedPoint>{{0, 4}}));
  EXPECT_EQ(view.findChild<QLabel*>("lblCount")->text(), "1");
  EXPECT_EQ(chart.graph(0)->selection(), QCPDataSelection(QCPDataRange(4, 5)));
}

TEST_P(GraphEditTest, ReferenceLinePointsAreNotSelected) {
  TfrmGraph& view = View();
  // references on a multi-axis graph: STAGE, STAGE.Ref1, FLOW
  view.actShowAxesExecute();
  TScopedDialogRunner runner([](QDialog& d) {
    d.findChild<QCheckBox*>("chkLineRef")->setChecked(true);
    d.accept();
    return d.result();
  });
  view.actOptionsExecute();
  Load();
  ASSERT_EQ(view.Model().Series().size(), 3u);
  ASSERT_EQ(view.Model().Series()[1].Title, "ST.1.STAGE.Ref1");
  Action(view, "actSelect")->trigger();
  const QRect all = view.Chart().axisRects()[0]->rect();
  Drag(view, all.topLeft() - QPoint(5, 5), all.bottomRight() + QPoint(5, 5));
  EXPECT_EQ(view.Selection().Count(), 10u);  // STAGE's points only
  for (const TSelectedPoint& p : view.Selection().Points()) EXPECT_EQ(p.Series, 0);
}

TEST_P(GraphEditTest, OffsetSetAndDeleteReachTheDatabaseAndTheCache) {
  TfrmGraph& view = View();
  TRecordingSink sink;
  sink.defaultAnswer = true;
  Action(view, "actSelect")->trigger();
  Select(0, 0, 1);  // 1 and 2
  ASSERT_TRUE(Action(view, "actModify")->isEnabled());
  Modify("0.5", true, "btnOK");
  EXPECT_EQ(sink.Texts(MessageKind::Question),
            std::vector<std::string>{"Are you sure to apply an offset of 0.5 to all the selected values?"});
  const std::vector<std::string> afterOffset{"1.5", "2.5", "3", "4", "5", "6", "7", "8", "9", "10"};
  EXPECT_EQ(Stage(), afterOffset);
  EXPECT_EQ(ViewDataCache().ItemFor("ST.1", "STAGE").Values[1], 2.5);
  EXPECT_EQ(view.Model().Series()[0].Values[1], 2.5);  // redrawn from the cache
  EXPECT_EQ(w_->services.refreshes, 1);
  EXPECT_EQ(view.Selection().Count(), 0u);
  // "12.25" is set as written, whatever the locale
  Select(0, 4, 5);
  Modify("12.25", false, "btnOK");
  EXPECT_EQ(Stage()[4], "12.25");
  EXPECT_EQ(Stage()[5], "12.25");
  // a text that is not a number: OK does nothing
  Select(0, 6, 6);
  Modify("12,5", false, "btnOK");
  EXPECT_EQ(Stage()[6], "7");
  EXPECT_EQ(view.Selection().Count(), 1u);
  // delete points 3 and 7 of FLOW
  TScopedDialogRunner clear([](QDialog& d) {
    d.findChild<QPushButton*>("btnClear")->click();
    return d.result();
  });
  view.actModifyExecute();
  EXPECT_EQ(view.Selection().Count(), 0u);
  Select(1, 3, 3);
  Select(1, 7, 7);
  Modify("0", false, "btnDelete");
  EXPECT_EQ(Rows("SELECT ED_VALUE FROM KV_DATA1 WHERE SENSORNAME = 'FLOW' ORDER BY TIME_TAG"),
            (std::vector<std::string>{"100", "101", "102", "104", "105", "106", "108", "109"}));
  EXPECT_EQ(ViewDataCache().ItemFor("ST.1", "FLOW").Count(), 8);
  EXPECT_EQ(view.Model().Series()[1].Times.size(), 8u);
}

// "Show Original Values": the original values of the corrected points, as
// a faint line of their own under the series' lines, until it is off again;
// Ctrl+Z and Ctrl+Y take the correction back and make it again.
TEST_P(GraphEditTest, OriginalValuesShowUnderCorrectedPoints) {
  Exec("UPDATE KV_DATA1 SET ORIG_VALUE = ED_VALUE");
  Load();
  TfrmGraph& view = View();
  TRecordingSink sink;
  sink.defaultAnswer = true;
  Action(view, "actSelect")->trigger();
  Select(0, 0, 1);
  Modify("0.5", true, "btnOK");
  Action(view, "actShowOriginals")->trigger();
  const TGraphSeries& stage = view.Model().Series()[0];
  EXPECT_EQ(stage.OriginalValues, (std::vector<double>{1, 2}));
  EXPECT_EQ(stage.OriginalTimes, (std::vector<DateTimeValue>{stage.Times[0], stage.Times[1]}));
  for (std::size_t i = 1; i < view.Model().Series().size(); ++i)
    EXPECT_TRUE(view.Model().Series()[i].OriginalTimes.empty()) << i;
  auto* plot = view.findChild<QCustomPlot*>();
  ASSERT_TRUE(plot);
  const int lines = static_cast<int>(view.Model().Series().size());
  ASSERT_EQ(plot->graphCount(), lines + 1);
  EXPECT_EQ(plot->graph(lines)->layer()->name(), "originals");
  EXPECT_EQ(plot->graph(lines)->data()->size(), 2);
  // Ctrl+Z takes the offset back: the values and the graph as before, no
  // originals left to show; Ctrl+Y makes it again
  auto* undo = Action(view, "actUndo");
  auto* redo = Action(view, "actRedo");
  ASSERT_TRUE(undo && redo);
  EXPECT_EQ(undo->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
  undo->trigger();
  EXPECT_EQ(Stage()[0], "1");
  EXPECT_EQ(Stage()[1], "2");
  EXPECT_EQ(w_->services.reloads, 1);  // the window retrieves again:
  Load();
  EXPECT_EQ(view.Model().Series()[0].Values[1], 2.0);
  EXPECT_TRUE(view.Model().Series()[0].OriginalTimes.empty());
  EXPECT_EQ(plot->graphCount(), lines);
  redo->trigger();
  EXPECT_EQ(Stage()[1], "2.5");
  Load();
  EXPECT_EQ(view.Model().Series()[0].OriginalValues, (std::vector<double>{1, 2}));
  Action(view, "actShowOriginals")->trigger();
  EXPECT_TRUE(view.Model().Series()[0].OriginalTimes.empty());
  EXPECT_EQ(plot->graphCount(), lines);
  EXPECT_TRUE(sink.Texts(MessageKind::Error).empty());
}

// Show Flagged Values rings the points the database flags in a second
// marker style over the lines; the series keep their places.
TEST_P(GraphEditTest, FlaggedPointsAreRinged) {
  Exec("UPDATE KV_DATA1 SET ORIG_VALUE = ED_VALUE");
  Exec("UPDATE KV_DATA1 SET LOW_FLAG = 1 WHERE SENSORNAME = 'STAGE' AND ED_VALUE = 2");
  Exec("UPDATE KV_DATA1 SET FLAG1 = 'E' WHERE SENSORNAME = 'STAGE' AND ED_VALUE = 3");
  Load();
  TfrmGraph& view = View();
  TRecordingSink sink;
  Action(view, "actShowFlags")->trigger();
  const TGraphSeries& stage = view.Model().Series()[0];
  EXPECT_EQ(stage.FlaggedTimes, (std::vector<DateTimeValue>{stage.Times[1], stage.Times[2]}));
  auto* plot = view.findChild<QCustomPlot*>();
  ASSERT_TRUE(plot);
  const int lines = static_cast<int>(view.Model().Series().size());
  ASSERT_EQ(plot->graphCount(), lines + 1);
  const QCPGraph* ring = plot->graph(lines);
  EXPECT_EQ(ring->layer()->name(), "flags");
  EXPECT_EQ(ring->data()->size(), 2);
  EXPECT_EQ(ring->lineStyle(), QCPGraph::lsNone);
  EXPECT_NE(ring->scatterStyle().shape(), plot->graph(0)->scatterStyle().shape());
  EXPECT_EQ(ring->data()->at(0)->value, 2.0);
  Action(view, "actShowFlags")->trigger();
  EXPECT_EQ(plot->graphCount(), lines);
  EXPECT_TRUE(sink.Texts(MessageKind::Error).empty());
}

// A write that fails writes nothing of the batch: the points keep their
// values and stay selected, and the message says why.
TEST_P(GraphEditTest, AFailedWriteWritesNothingAndKeepsTheSelection) {
  for (const char* change : {"UPDATE", "DELETE"}) {
    SCOPED_TRACE(change);
    const bool deletes = std::string(change) == "DELETE";
    TfrmGraph& view = View();
    TRecordingSink sink;
    sink.defaultAnswer = true;
    if (view.Selection().Count() == 0) {  // the failed update keeps its selection
      Action(view, "actSelect")->trigger();
      Select(0, 0, 2);
    }
    const std::vector<std::string> before = Stage();
    // the row of point 1 refuses changes
    if (IsPostgres()) {
      Exec(
          "CREATE OR REPLACE FUNCTION kvq_refuse() RETURNS trigger AS $$ "
          "BEGIN IF OLD.ED_VALUE = 2 THEN RAISE EXCEPTION "
          "'refused'; END IF; RETURN NEW; END $$ LANGUAGE plpgsql");
      Exec(std::string("CREATE TRIGGER kvq_refuse BEFORE ") + change +
           " ON KV_DATA1 FOR EACH ROW EXECUTE FUNCTION kvq_refuse()");
    } else {
      Exec(std::string("CREATE TRIGGER kvq_refuse BEFORE ") + change +
           " ON KV_DATA1 WHEN OLD.ED_VALUE = 2 BEGIN SELECT RAISE(ABORT, "
           "'refused'); END");
    }
    Modify("7", false, deletes ? "btnDelete" : "btnOK");
    Exec(std::string("DROP TRIGGER kvq_refuse") + (IsPostgres() ? " ON KV_DATA1" : ""));
    EXPECT_EQ(Stage(), before);
    ASSERT_EQ(sink.Texts(MessageKind::Error).size(), 1u);
    EXPECT_EQ(
        sink.Texts(MessageKind::Error)[0].rfind("Error 628: The values could not be written; nothing was written.", 0),
        0u)
        << sink.Texts(MessageKind::Error)[0];
    EXPECT_NE(sink.Texts(MessageKind::Error)[0].find("refused"), std::string::npos);
    EXPECT_EQ(view.Selection().Points(), (std::vector<TSelectedPoint>{{0, 0}, {0, 1}, {0, 2}}));
    EXPECT_EQ(view.findChild<QLabel*>("lblCount")->text(), "3");
    EXPECT_EQ(w_->services.reloads, 0);
  }
}

// Another program changed a selected value since the graph read it: nothing
// is written, and the graph offers to read the values again.
TEST_P(GraphEditTest, ValuesChangedMeanwhileOfferAReload) {
  TfrmGraph& view = View();
  Action(view, "actSelect")->trigger();
  Select(0, 0, 2);
  for (bool answer : {false, true}) {
    // the second point's row, changed by another program after the graph read it
    Exec("UPDATE KV_DATA1 SET ED_VALUE = ED_VALUE + 100 WHERE STATION_ID = 'ST.1' AND SENSORNAME = 'STAGE' AND "
         "TIME_TAG = (SELECT TIME_TAG FROM KV_DATA1 WHERE STATION_ID = 'ST.1' AND SENSORNAME = 'STAGE' ORDER BY "
         "TIME_TAG LIMIT 1 OFFSET 1)");
    const std::vector<std::string> before = Stage();
    TRecordingSink sink;
    sink.answers = {true, answer};  // the offset confirmed, then the reload
    Modify("1", true, "btnOK");
    EXPECT_EQ(Stage(), before);
    ASSERT_EQ(sink.entries.size(), 2u);
    EXPECT_EQ(sink.entries[1].kind, MessageKind::Question);
    EXPECT_EQ(sink.entries[1].text.rfind("Error 627: 1 of the values are no longer as they were read", 0), 0u)
        << sink.entries[1].text;
    EXPECT_NE(sink.entries[1].text.find("Retrieve the values again now?"), std::string::npos);
    EXPECT_EQ(w_->services.reloads, answer ? 1 : 0);
  }
}

TEST_P(GraphEditTest, ChangesGoOnlyToTheSourceTheDataCameFrom) {
  TfrmGraph& view = View();
  Action(view, "actSelect")->trigger();
  Select(0, 0, 1);
  EXPECT_TRUE(Action(view, "actModify")->isEnabled());
  // another source opened, or the data mode changed, without a retrieval
  w_->services.generation = 2;
  view.UpdateActions();
  EXPECT_FALSE(Action(view, "actModify")->isEnabled());
  w_->services.generation = 1;
  w_->services.postProcessed = true;
  view.UpdateActions();
  EXPECT_FALSE(Action(view, "actModify")->isEnabled());
  w_->services.postProcessed = false;

  // HDB takes no changes: nothing written, the selection stays
  w_->services.type = kSourceHDB;
  Load();
  Select(0, 0, 1);
  TRecordingSink sink;
  sink.defaultAnswer = true;
  Modify("9", false, "btnOK");
  EXPECT_EQ(sink.Texts(MessageKind::Error), std::vector<std::string>{"Updates for HDB are not supported."});
  EXPECT_EQ(Stage()[0], "1");
  EXPECT_EQ(view.Selection().Count(), 2u);
}

// A Retrieve or Clear that arrives while the loop lets events run waits: the
// loop's points are not freed under it.
TEST_P(GraphEditTest, ClearDuringTheLoopWaits) {
  TfrmGraph& view = View();
  TRecordingSink sink;
  sink.defaultAnswer = true;
  Action(view, "actSelect")->trigger();
  Select(0, 0, 9);
  bool clearedInLoop = false;
  QTimer::singleShot(0, &view, [&] {
    clearedInLoop = view.Busy();
    view.Clear();
  });
  Modify("3", false, "btnOK");
  EXPECT_TRUE(clearedInLoop);
  EXPECT_EQ(Stage(), std::vector<std::string>(10, "3"));
  EXPECT_TRUE(sink.Texts(MessageKind::Error).empty());
}

// Not a check: with KVQ_SCREENSHOT_DIR set, draws a graph following a file
// before and after another program appended half an hour of records
// (graph-follow-before.png, graph-follow-after.png).
TEST(FollowGraphScreenshots, Save) {
  const QString folder = ScreenshotFolder();
  if (folder.isEmpty()) GTEST_SKIP() << "KVQ_SCREENSHOT_DIR not set";
  TGraphWindow w;
  QTemporaryDir files;
  const auto wave = [](int r, int s) { return Bits(float(std::sin(r / 15.0) * 3 + 5 + 4 * s)); };
  const std::string path = MakeFile(files, "RIVER", {"RIVER.STAGE", "RIVER.FLOW"}, 120, wave);
  w.view.findChild<QCheckBox*>(QStringLiteral("chkFollow"))->click();
  w.view.Retrieve(*FileRequest(At(0, 0), At(1, 59), {{path, {"RIVER.STAGE", "RIVER.FLOW"}}}));
  kvq::testing::Settle(250);
  EXPECT_TRUE(w.view.grab().save(folder + "/graph-follow-before.png"));
  {
    TDataFile file(path, files.path().toStdString() + "/RIVER");
    ASSERT_TRUE(file.Open());
    for (int r = 120; r < 150; ++r) ASSERT_TRUE(file.AppendRecords({wave(r, 0), wave(r, 1)}));
  }
  w.view.FollowTimerFired();
  kvq::testing::Settle(250);
  EXPECT_TRUE(w.view.grab().save(folder + "/graph-follow-after.png"));
}

// Not a check: with KVQ_SCREENSHOT_DIR set, draws the graph in its states and
// shows each of its dialogs, saving a PNG of each there for a person to look
// at (scripts/screenshot-graph runs it under Xvfb). Skipped otherwise.
class GraphScreenshots : public GraphEditTest {
 protected:
  void Shot(QWidget& w, const char* name) {
    w.show();
    kvq::testing::Settle(250);
    EXPECT_TRUE(w.grab().save(folder_ + "/" + QString::fromLatin1(name) + ".png")) << name;
  }
  QString folder_;
};

// A corrected stretch with its original values under it, taken back with
// Ctrl+Z afterwards.
TEST_P(GraphScreenshots, OriginalValues) {
  folder_ = ScreenshotFolder();
  if (folder_.isEmpty()) GTEST_SKIP() << "KVQ_SCREENSHOT_DIR not set";
  Exec("UPDATE KV_DATA1 SET ORIG_VALUE = ED_VALUE");
  Load();
  TRecordingSink sink;
  sink.defaultAnswer = true;
  TfrmGraph& view = View();
  view.resize(1000, 640);
  Action(view, "actSelect")->trigger();
  Select(0, 3, 6);
  Modify("2.5", true, "btnOK");
  Action(view, "actShowOriginals")->trigger();
  Shot(view, "graph-original-values");
  EXPECT_TRUE(sink.Texts(MessageKind::Error).empty());
}

TEST_P(GraphScreenshots, Save) {
  folder_ = ScreenshotFolder();
  if (folder_.isEmpty()) GTEST_SKIP() << "KVQ_SCREENSHOT_DIR not set";
  TRecordingSink sink;
  // a day of a river station: stage, rain with gaps, a lake level
  QTemporaryDir files;
  const std::string path = MakeRiverDay(files);
  auto request = FileRequest(kvq::testing::At(0, 0), kvq::testing::At(23, 59), {{path, {"RIVER.STAGE", "RIVER.RAIN", "RIVER.LAKE"}}});
  TFakeServices services;
  TfrmGraph graph(&services);
  graph.resize(1000, 640);
  TSettingsFile none(dir_.filePath("shots.kfg").toStdString());
  graph.LoadSettings(none, "S");
  graph.Retrieve(*request);
  Shot(graph, "graph-single-axis");
  graph.actPointerExecute();
  graph.actShowAxesExecute();
  Shot(graph, "graph-multi-axes-markers");
  graph.actPointerExecute();
  {
    // ten sensors on their own axes in a laptop-sized view: the chart scrolls
    std::vector<std::string> sensors;
    for (int k = 0; k < 10; ++k) sensors.push_back("RIVER.S" + std::to_string(k));
    const std::string ten = MakeFile(files, "TEN", sensors, 1440, [](int r, int s) {
      return Bits(float(308 + s + std::sin((r + 60 * s) / 200.0)));
    });
    TfrmGraph many(&services);
    many.resize(800, 480);
    many.LoadSettings(none, "S");
    many.Retrieve(*FileRequest(kvq::testing::At(0, 0), kvq::testing::At(23, 59), {{ten, sensors}}));
    many.actShowAxesExecute();
    Shot(many, "graph-ten-bands");
  }

  // the database: references on, the cursor on STAGE, then Edit mode with stars
  TfrmGraph& view = View();
  view.resize(1000, 640);
  view.actShowAxesExecute();
  {
    TScopedDialogRunner runner([](QDialog& d) {
      d.findChild<QCheckBox*>("chkLineRef")->setChecked(true);
      d.findChild<QCheckBox*>("chkLinePointer")->setChecked(true);
      d.accept();
      return d.result();
    });
    view.actOptionsExecute();
  }
  Load();
  {
    TScopedDialogRunner runner([](QDialog& d) {
      auto& select = dynamic_cast<TfrmSelectSeries&>(d);
      select.LBSeries->setCurrentRow(0);
      select.findChild<QPushButton*>("btnOK")->click();
      return d.result();
    });
    view.actShowSnapExecute();
  }
  Shot(view, "graph-database-references");
  Mouse(&view.Chart(), QEvent::MouseMove, PixelOf(view, 0, 4) + QPoint(3, 10), Qt::NoButton);
  QLabel status;
  status.setText(w_->services.status);
  Shot(view, "graph-cursor");
  Shot(status, "graph-cursor-status");
  Action(view, "actSelect")->trigger();
  Select(0, 3, 5);
  Select(2, 6, 7);
  Shot(view, "graph-edit-stars");

  // the dialogs
  TfrmOptions options;
  TfrmOptions::TValues v;
  options.SetValues(v);
  Shot(options, "dialog-options");
  std::vector<QString> titles;
  for (const auto& s : view.Model().Series()) titles.push_back(QString::fromStdString(s.Title));
  TfrmSelectSeries select(titles);
  Shot(select, "dialog-select-series");
  std::vector<TfrmGraphStyles::TEntry> entries;
  for (int g = 0; g < view.Chart().graphCount(); ++g) {
    TfrmGraphStyles::TEntry e;
    e.Title = view.Chart().graph(g)->name();
    e.Look.Rgb = view.Chart().graph(g)->pen().color().rgb() & 0xFFFFFFu;
    e.AxisMin = 0;
    e.AxisMax = 12.5;
    entries.push_back(e);
  }
  TfrmGraphStyles styles(entries);
  Shot(styles, "dialog-graph-styles");
  TfrmModifyData modify(0.0);
  Shot(modify, "dialog-modify-data");
  TfrmExport exportZoomed(kExportWaterMl, 0, true);
  Shot(exportZoomed, "dialog-export-zoomed");
}

// The points the database flags, ringed over the lines.
TEST_P(GraphScreenshots, FlaggedValues) {
  folder_ = ScreenshotFolder();
  if (folder_.isEmpty()) GTEST_SKIP() << "KVQ_SCREENSHOT_DIR not set";
  Exec("UPDATE KV_DATA1 SET ORIG_VALUE = ED_VALUE");
  Exec("UPDATE KV_DATA1 SET HIGH_FLAG = 1 WHERE SENSORNAME = 'STAGE' AND ED_VALUE >= 4 AND ED_VALUE < 6");
  Load();
  TRecordingSink sink;
  TfrmGraph& view = View();
  view.resize(1000, 640);
  Action(view, "actShowFlags")->trigger();
  Shot(view, "graph-flagged-values");
  EXPECT_TRUE(sink.Texts(MessageKind::Error).empty());
}

INSTANTIATE_TEST_SUITE_P(Backends, GraphScreenshots, ::testing::Values("SQLite"), kvq::test::BackendName);

INSTANTIATE_TEST_SUITE_P(Backends, GraphEditTest, ::testing::Values("SQLite", "PostgreSQL"),
                         kvq::test::BackendName);

}  // namespace
