/*
 * The graph view: Retrieve loads a request into a TGraphModel, Redraw hands the model, the view's
 * options and the per-series looks to BuildChart, and the actions, toolbar buttons and popup menu
 * act on that model and chart: print, PDF, copy, export, options, styles, following and value
 * changes. A retrieval always runs in the same order: Clear, Load, original values and flags,
 * Redraw, UpdateActions, and the follow timer restarted. In Edit mode the chart's mouse goes
 * through eventFilter to a rubber band that toggles points in selection_, and Modify writes them
 * through RunChange. While busy_ is set by a database write, Clear and Retrieve only set
 * refreshAfterLoop_, the follow timer skips its look, and the shift and modify commands return
 * without acting.
 */
#include "views/graph/GraphView.h"

#include <qcustomplot.h>

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QCheckBox>
#include <QTimer>
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <QScrollArea>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "app/ActionIcons.h"
#include "app/DialogRunner.h"
#include "app/FileChooser.h"
#include "app/Printers.h"
#include "app/Splash.h"
#include "app/TimeRange.h"
#include "app/WaitCursor.h"
#include "data/DBCache.h"
#include "data/DataDef.h"
#include "data/DataSource.h"
#include "foundation/Directive.h"
#include "foundation/Messages.h"
#include "foundation/SettingsFile.h"
#include "views/ModifyData.h"
#include "views/TakeBackActions.h"
#include "views/export/ExportDialog.h"
#include "views/export/ExportFacts.h"
#include "views/export/ExportWriters.h"
#include "views/graph/GraphDialogs.h"
#include "views/graph/GraphPage.h"
#include "views/graph/PrintPreview.h"

namespace kvq {

namespace {

// The number of per-series range slots written to and read from the settings, the same count
// TRangeOptions gives YMin and YMax.
constexpr int kSlots = 1024;

// The tooltip falls back to the caption with its '&' mnemonics removed, so "&Copy" shows as
// "Copy". The status tip is the hint even when that is empty. The icon is looked up by the object
// name, which UpdateActions and ButtonFor also rely on.
QAction* MakeAction(QObject* owner, const char* name, const QString& caption, const QString& hint,
                    bool checkable = false) {
  auto* a = new QAction(caption, owner);
  a->setObjectName(QString::fromLatin1(name));
  a->setToolTip(hint.isEmpty() ? QString(caption).remove(QLatin1Char('&')) : hint);
  a->setStatusTip(hint);
  a->setCheckable(checkable);
  a->setIcon(ActionIcon(QString::fromLatin1(name)));
  return a;
}

// A toolbar button of its own caption or hint for an action: it runs the
// action and UpdateActions keeps its state with the action's.
QAction* ButtonFor(QObject* owner, QAction* action, const QString& caption, const QString& hint) {
  // The object name is the action's name plus "Button"; UpdateActions finds the button by that
  // name to copy the action's enabled and checked state onto it after each change.
  auto* b = new QAction(caption, owner);
  b->setObjectName(action->objectName() + QStringLiteral("Button"));
  b->setIcon(action->icon());
  b->setCheckable(action->isCheckable());
  b->setToolTip(hint.isEmpty() ? QString(caption).remove(QLatin1Char('&')) : hint);
  b->setStatusTip(hint.isEmpty() ? action->statusTip() : hint);
  QObject::connect(b, &QAction::triggered, action, [action] { action->trigger(); });
  return b;
}

// Always writes exactly kSlots comma-separated numbers, with 0 for slots past the end of `values`:
// {1.5, 2} gives "1.5,2,0,0,..." with 1024 items.
std::string SlotList(const std::vector<double>& values) {
  std::string text;
  for (std::size_t i = 0; i < kSlots; ++i) {
    if (i) text += ',';
    text += ShortestText(i < values.size() ? values[i] : 0.0).toStdString();
  }
  return text;
}

// The n-th "%P" item goes into slot n; an item that is no number leaves its
// slot as it is but uses it up; items past the last slot are ignored.
void ReadSlots(const std::string& text, std::vector<double>& values) {
  // Makes sure all 1024 slots exist before any is written; values already in the vector stay where
  // the text has no item for them.
  values.resize(kSlots, 0.0);
  // ScanStrAt advances `position` through the text, starting at 1; an empty text never enters the
  // loop and leaves every slot as it was.
  int position = 1;
  for (std::size_t n = 0; n < kSlots && position <= static_cast<int>(text.size()); ++n) {
    std::string item;
    if (!ScanStrAt(text, position, "%P", item)) break;
    double v = 0;
    if (TryParseReal(item, v)) values[n] = v;
  }
}

// A missing key, or a value that does not parse as a number, gives `fallback`.
double ReadReal(const TSettingsFile& settings, const std::string& section, const char* key, double fallback) {
  double v = 0;
  return TryParseReal(settings.ReadString(section, key, ""), v) ? v : fallback;
}

}  // namespace

TfrmGraph::TfrmGraph(TQuillonServices* services, QWidget* parent)
    : TBaseQuillonForm(services, QStringLiteral("frmGraph"), parent) {
  setWindowTitle(QStringLiteral("Graph"));
  ranges_.BestView = false;  // until the settings are read (whose default is on)
  // The actions must exist before the toolbar and the menus below add them.
  CreateActions();

  auto* top = new QVBoxLayout(this);
  top->setContentsMargins(0, 0, 0, 0);
  top->setSpacing(0);
  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(2, 0, 6, 0);
  tbGraph = new QToolBar(this);
  tbGraph->setObjectName(QStringLiteral("tbGraph"));
  tbGraph->setIconSize(QSize(16, 16));
  tbGraph->setToolButtonStyle(Qt::ToolButtonIconOnly);
  tbGraph->addAction(actPrint);
  tbGraph->addAction(actExport);
  tbGraph->addSeparator();
  tbGraph->addAction(actCopy);
  tbGraph->addSeparator();
  tbGraph->addAction(actShowAxes);
  tbGraph->addAction(actShowSnap);
  // The toolbar gets its own button with a hint of its own for Show Pointer, because the action
  // has no status hint.
  tbGraph->addAction(ButtonFor(this, actPointer, actPointer->text(), QStringLiteral("Show data markers on graph")));
  tbGraph->addAction(actOptions);
  tbGraph->addAction(actEdit);
  tbGraph->addAction(ButtonFor(this, actSelect, QStringLiteral("Enter Edit mode and Select &Points"), {}));
  tbGraph->addAction(ButtonFor(this, actModify, QStringLiteral("&Modify seelcted data points"), {}));
  bar->addWidget(tbGraph);
  btbtnLeft = new QToolButton(this);
  btbtnLeft->setObjectName(QStringLiteral("btbtnLeft"));
  btbtnLeft->setDefaultAction(actMoreDataLeft);
  btbtnLeft->setArrowType(Qt::LeftArrow);
  btbtnRight = new QToolButton(this);
  btbtnRight->setObjectName(QStringLiteral("btbtnRight"));
  btbtnRight->setDefaultAction(actMoreDataRight);
  btbtnRight->setArrowType(Qt::RightArrow);
  bar->addWidget(btbtnLeft);
  bar->addWidget(btbtnRight);
  chkFollow = new QCheckBox(QStringLiteral("Follow"), this);
  chkFollow->setObjectName(QStringLiteral("chkFollow"));
  chkFollow->setToolTip(QStringLiteral("Shows new values as they are written"));
  chkFollow->setStatusTip(chkFollow->toolTip());
  bar->addWidget(chkFollow);
  followTimer_ = new QTimer(this);
  followTimer_->setObjectName(QStringLiteral("FollowTimer"));
  connect(followTimer_, &QTimer::timeout, this, &TfrmGraph::FollowTimerFired);
  connect(chkFollow, &QCheckBox::clicked, this, &TfrmGraph::FollowClick);
  bar->addStretch(1);
  auto* selected = new QLabel(QStringLiteral("Selected:"), this);
  lblCount = new QLabel(QStringLiteral("0"), this);
  lblCount->setObjectName(QStringLiteral("lblCount"));
  lblCount->setMinimumWidth(40);
  lblMode = new QLabel(QStringLiteral("View"), this);
  lblMode->setObjectName(QStringLiteral("lblMode"));
  lblMode->setStyleSheet(QStringLiteral("color: navy; font-weight: bold;"));
  bar->addWidget(selected);
  bar->addWidget(lblCount);
  bar->addSpacing(8);
  bar->addWidget(lblMode);
  top->addLayout(bar);

  teeChartMain = new QCustomPlot(this);
  teeChartMain->setObjectName(QStringLiteral("teeChartMain"));
  // In View mode a dragged rectangle zooms the chart; Edit mode switches this off so the rubber
  // band drawn by the event filter selects points instead.
  teeChartMain->setSelectionRectMode(QCP::srmZoom);
  teeChartMain->setMouseTracking(true);
  // Every mouse event on the chart passes through eventFilter first, which is how Edit mode takes
  // the mouse from the chart's zoom.
  teeChartMain->installEventFilter(this);
  // many sensors on their own axes: the bands keep their height and the
  // chart scrolls up and down
  chartArea_ = new QScrollArea(this);
  chartArea_->setObjectName(QStringLiteral("ChartArea"));
  chartArea_->setFrameShape(QFrame::NoFrame);
  // The chart fills the visible area until Redraw sets a minimum height larger than the area; from
  // then on the area scrolls vertically.
  chartArea_->setWidgetResizable(true);
  chartArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  chartArea_->setWidget(teeChartMain);
  top->addWidget(chartArea_, 1);
  // A child of the chart, so its geometry is in the chart's pixel coordinates, the same ones the
  // mouse events report.
  band_ = new QRubberBand(QRubberBand::Rectangle, teeChartMain);
  // Points zoomed or scrolled out of sight leave the selection: what Modify
  // changes, and the count shown, are the stars drawn.
  connect(teeChartMain, &QCustomPlot::afterReplot, this, [this] {
    // Runs after every replot; only when KeepDrawn reports a change to the selection are the
    // count, the stars and the actions updated. The replot is queued so it does not nest inside
    // the replot that emitted this signal.
    if (selection_.Empty() || !selection_.KeepDrawn(model_, ScreenMaps(*teeChartMain, model_))) return;
    ShowCount();
    MarkSelection();
    UpdateActions();
    teeChartMain->replot(QCustomPlot::rpQueuedReplot);
  });

  pmGraph = new QMenu(this);
  pmGraph->setObjectName(QStringLiteral("pmGraph"));
  QMenu* graph = pmGraph->addMenu(QStringLiteral("Gr&aph"));
  // A second entry for the options dialog, with its own caption and hint, sharing actOptions' icon
  // and slot.
  auto* options = new QAction(QStringLiteral("&Graph Options"), this);
  options->setObjectName(QStringLiteral("miGraphOptions"));
  options->setToolTip(QStringLiteral("Edit basic graph display options"));
  options->setStatusTip(options->toolTip());
  options->setIcon(actOptions->icon());
  connect(options, &QAction::triggered, this, &TfrmGraph::actOptionsExecute);
  graph->addAction(actShowAxes);
  graph->addAction(actShowSnap);
  graph->addAction(actPointer);
  graph->addAction(options);
  graph->addAction(actEdit);
  graph->addAction(actSelect);
  graph->addAction(actModify);
  graph->addAction(actShowOriginals);
  graph->addAction(actShowFlags);
  // Ctrl+Z and Ctrl+Y on the view (the popup menu stays as it is)
  const TTakeBackActions takeBack = AddTakeBackActions(this, [this](bool redo) { TakeBack(redo); });
  actUndo = takeBack.Undo;
  actRedo = takeBack.Redo;

  // UpdateActions runs each time the event loop is about to wait, so the actions follow busy_, the
  // selection and the application's data source without every handler having to call it.
  connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
          &TfrmGraph::UpdateActions);
  // Starts the view empty: an empty model, a selection count of 0 and an empty chart drawn.
  Clear();
}

TfrmGraph::~TfrmGraph() = default;

void TfrmGraph::CreateActions() {
  actShowAxes = MakeAction(this, "actShowAxes", QStringLiteral("M&ulti-Axes"),
                           QStringLiteral("Use single axis for all sensor data or individual axes for each sensor"), true);
  actShowSnap = MakeAction(this, "actShowSnap", QStringLiteral("&Data Under Cursor"),
                           QStringLiteral("Snap cursor to data points and display data values on status bar"));
  actPrint = MakeAction(this, "actPrint", QStringLiteral("&Print..."), QStringLiteral("Print"));
  actExport = MakeAction(this, "actExport", QStringLiteral("&Export..."), QStringLiteral("Export the data to files..."));
  actCopy = MakeAction(this, "actCopy", QStringLiteral("&Copy"), QStringLiteral("Copy the graph to clipboard"));
  FilePrintSetup1 = MakeAction(this, "FilePrintSetup1", QStringLiteral("Print Set&up..."), QStringLiteral("Print Setup"));
  actEdit = MakeAction(this, "actEdit", QStringLiteral("Graph S&tyles..."), QStringLiteral("Edit extended graph styles"));
  actOptions = MakeAction(this, "actOptions", QStringLiteral("&Options"), QStringLiteral("More graph options"));
  actSelect = MakeAction(this, "actSelect", QStringLiteral("Select &Points"),
                         QStringLiteral("Select the points on the graph"), true);
  actModify = MakeAction(this, "actModify", QStringLiteral("&Modify"),
                         QStringLiteral("Modify the values of the select points on the graph"));
  actPointer = MakeAction(this, "actPointer", QStringLiteral("&Show Pointer"), {}, true);
  actShowOriginals = MakeAction(this, "actShowOriginals", QStringLiteral("Show &Original Values"),
                                QStringLiteral("Show the original values of corrected points as a faint line"), true);
  // Both toggles call LoadOriginals, which reads or forgets the original values and the flags
  // together, each by its own flag.
  connect(actShowOriginals, &QAction::triggered, this, [this](bool on) {
    showOriginals_ = on;
    LoadOriginals();
    Redraw();
  });
  actShowFlags = MakeAction(this, "actShowFlags", QStringLiteral("Show &Flagged Values"),
                            QStringLiteral("Ring the values the database flags (corrected, alarm, flagged)"), true);
  connect(actShowFlags, &QAction::triggered, this, [this](bool on) {
    showFlags_ = on;
    LoadOriginals();
    Redraw();
  });
  actMoreDataRight = MakeAction(this, "actMoreDataRight", {}, QStringLiteral("Increments and displays data by 25%."));
  actMoreDataLeft = MakeAction(this, "actMoreDataLeft", {}, QStringLiteral("Decrements and displays data by 25%."));
  connect(actShowAxes, &QAction::triggered, this, &TfrmGraph::actShowAxesExecute);
  connect(actShowSnap, &QAction::triggered, this, &TfrmGraph::actShowSnapExecute);
  connect(actPrint, &QAction::triggered, this, &TfrmGraph::Print);
  connect(actExport, &QAction::triggered, this, &TfrmGraph::Export);
  connect(actCopy, &QAction::triggered, this, &TfrmGraph::Copy);
  connect(actEdit, &QAction::triggered, this, &TfrmGraph::actEditExecute);
  connect(actOptions, &QAction::triggered, this, &TfrmGraph::actOptionsExecute);
  connect(actSelect, &QAction::triggered, this, &TfrmGraph::actSelectExecute);
  connect(actModify, &QAction::triggered, this, &TfrmGraph::actModifyExecute);
  // the same printer the print preview prints on
  connect(FilePrintSetup1, &QAction::triggered, this, [this] { RunPrinterSetup(this); });
  connect(actPointer, &QAction::triggered, this, &TfrmGraph::actPointerExecute);
  connect(actMoreDataRight, &QAction::triggered, this, &TfrmGraph::actMoreDataRightExecute);
  connect(actMoreDataLeft, &QAction::triggered, this, &TfrmGraph::actMoreDataLeftExecute);
  // The period arrows stay off until UpdateActions sees a loaded series.
  actMoreDataRight->setEnabled(false);
  actMoreDataLeft->setEnabled(false);
}

// ---- the view contract ---------------------------------------------------------

void TfrmGraph::Clear() {
  if (busy_) {  // the loop walks these points: the view is cleared after it
    refreshAfterLoop_ = true;
    return;
  }
  // -1 means no data cursor; Redraw then draws no cursor line.
  cursorSeries_ = -1;
  model_.Clear();
  selection_.Clear();
  looks_.clear();
  // The source type is forgotten, so the follow timer and the value changes decide by the next
  // retrieval's type.
  retrievedType_ = 0;
  ShowCount();
  Redraw();
  UpdateActions();
}

void TfrmGraph::Retrieve(const TDataFileStationSensor& request) {
  if (busy_) {
    refreshAfterLoop_ = true;
    return;
  }
  // busy_ is false here, so Clear empties the model and the selection before the new load.
  Clear();
  {
    TWaitCursor wait;
    // The reference lines and the axis layout are chosen at load time, which is why a changed
    // "show reference" option waits for the next retrieval.
    model_.Load(request, Services()->GroupSettings(), Services()->DataCache(), showReference_, axesStyle_ == 1);
  }
  // The type, the post-processed state and the source generation at retrieval are kept so
  // ChangesAllowed can refuse writes once the application's source differs from what is drawn.
  retrievedType_ = request.SourceType;
  retrievedPostProcessed_ = request.PostProcessed;
  retrievedSource_ = Services()->SourceGeneration();
  // Before Redraw, so the first drawing already includes the original-value lines and the flag
  // rings.
  LoadOriginals();
  Redraw();
  UpdateActions();
  FollowClick();  // following goes on with the new request, at its pace
}

void TfrmGraph::LoadOriginals() {
  try {
    // A failed read turns its option off and unchecks its action, so the next load does not try
    // again; the two reads are apart so a failure of one leaves the other shown. For a source that
    // is not a database, `show` is false and the model forgets what it had.
    model_.LoadOriginals(Services()->DataCache(), showOriginals_ && IsDatabaseSource(retrievedType_));
  } catch (const std::exception& e) {
    showOriginals_ = false;
    actShowOriginals->setChecked(false);
    ShowError(e.what());
  }
  try {
    model_.LoadFlags(Services()->DataCache(), showFlags_ && IsDatabaseSource(retrievedType_));
  } catch (const std::exception& e) {
    showFlags_ = false;
    actShowFlags->setChecked(false);
    ShowError(std::string("The flags of the values could not be read: ") + e.what());
  }
}

void TfrmGraph::FollowClick() {
  // Stopped first, so unchecking Follow or a new request never leaves the old interval running.
  followTimer_->stop();
  // a database is looked at every 10 seconds
  if (chkFollow->isChecked() && model_.SensorCount() > 0)
    followTimer_->start(IsDatabaseSource(retrievedType_) ? 10000 : model_.PollMilliseconds());
}

void TfrmGraph::FollowTimerFired() {
  // nothing moves under a value change or an edit
  if (busy_ || editMode_) return;
  // Each series' point count before the look, so AppendChartPoints adds only the points past these
  // to the chart.
  std::vector<std::size_t> before;
  for (const TGraphSeries& s : model_.Series()) before.push_back(s.Times.size());
  // Taken before Follow or FollowCache moves End with the new points.
  const DateTimeValue end = TimeTagToDateTime(model_.End);
  if (IsDatabaseSource(retrievedType_)) {
    // the rows written since come into the view data cache (which the
    // database list may have read already), then into the lines
    try {
      // The exception is swallowed: the chart keeps what it shows and the next tick looks again.
      Services()->DataCache().Follow();
    } catch (const std::exception&) {
      return;  // a lost connection shows at the next retrieval
    }
    // False means no series gained a point: nothing to draw.
    if (!model_.FollowCache(Services()->DataCache())) return;
  } else if (!model_.Follow(Services()->GroupSettings())) {
    return;
  }
  AppendChartPoints(*teeChartMain, model_, before, end);
  teeChartMain->replot(QCustomPlot::rpQueuedReplot);
}

void TfrmGraph::Export() {
  if (model_.SensorCount() == 0) return;
  // zoomed: the chart's time axis shows less than the whole period, or a
  // value axis leaves points of its series off the chart
  DateTimeValue from = 0, to = 0;
  bool zoomed = false;
  std::vector<std::pair<double, double>> valueRanges;
  if (teeChartMain->graphCount() > 0) {
    // The time span shown is read from the first graph's key axis and turned back into day counts.
    const QCPRange shown = teeChartMain->graph(0)->keyAxis()->range();
    from = AxisTime(shown.lower);
    to = AxisTime(shown.upper);
    // A tolerance of 1e-9 of a day keeps axis rounding from counting as a zoom.
    zoomed = from > TimeTagToDateTime(model_.Start) + 1e-9 || to < TimeTagToDateTime(model_.End) - 1e-9;
    const std::vector<TGraphSeries>& series = model_.Series();
    for (std::size_t k = 0; k < series.size(); ++k) {
      // A series without a graph of its own gets an unbounded range, so none of its points can
      // count as off the chart.
      const QCPRange values = static_cast<int>(k) < teeChartMain->graphCount()
                                  ? teeChartMain->graph(static_cast<int>(k))->valueAxis()->range()
                                  : QCPRange(-HUGE_VAL, HUGE_VAL);
      valueRanges.emplace_back(values.lower, values.upper);
      // Stops at the first point found off its axis. A point valued 120 inside the shown time
      // span, on an axis from 0 to 100, makes the chart count as zoomed.
      for (std::size_t i = 0; i < std::min(series[k].Times.size(), series[k].Values.size()) && !zoomed; ++i) {
        const double v = series[k].Values[i];
        zoomed = series[k].Times[i] >= from && series[k].Times[i] <= to && (v < values.lower || v > values.upper);
      }
    }
  }
  TfrmExport dialog(exportFormat_, exportDest_, zoomed, this);
  if (ExecDialog(dialog) != QDialog::Accepted) return;
  exportFormat_ = dialog.Format();
  exportDest_ = dialog.Destination();
  // The part is built only when the dialog asks for the visible range; the empty model is
  // otherwise never used.
  const TGraphModel part = dialog.VisibleRangeOnly() ? model_.Part(from, to, &valueRanges) : TGraphModel();
  const TGraphModel& exported = dialog.VisibleRangeOnly() ? part : model_;
  // WaterML says what the database knows of each sensor: unit, station, flags
  std::vector<TSeriesFacts> facts;
  if (exportFormat_ == kExportWaterMl && exported.FromCache()) {
    TWaitCursor wait;
    try {
      facts = ReadExportFacts(exported, Services()->DataCache());
    } catch (const std::exception& e) {
      ShowError(std::string("The sensors' units and flags could not be read: ") + e.what());
      return;
    }
  }
  // Any destination other than 0 mails the export instead of writing a file.
  if (exportDest_ != 0) {
    MailExport(exported, exportFormat_, &facts);
    return;
  }
  TFileRequest request;
  request.Kind = TFileDialogKind::Save;
  request.Caption = QStringLiteral("Export");
  request.Folder = exportPath_;
  request.Filter = ExportFilter(exportFormat_);
  request.DefaultSuffix = QLatin1String(ExportExtension(exportFormat_));
  const QString file = ChooseFile(this, request);
  if (file.isEmpty()) return;  // nothing written, the folder kept
  exportPath_ = QFileInfo(file).absolutePath();
  std::string error, warning;
  {
    TWaitCursor wait;
    // The wait cursor lasts only as long as the write; the error is shown after it is gone.
    if (!WriteExport(exported, exportFormat_, file.toStdString(), &error, &warning, &facts)) {
      ShowError(error);
      return;
    }
  }
  // what was written, as kvq export says it
  Services()->SetStatusPanel2(QString::fromStdString(ExportSummary(exported, file.toStdString())));
  if (!warning.empty()) ShowWarning(warning);
}

void TfrmGraph::Print() {
  // the printout says what it shows: the source and the period
  const std::string source = Services()->DataSourceName();
  // The heading is stored on the chart, where the print preview's page drawing finds it; Start and
  // End are the request's period.
  SetChartHeading(*teeChartMain, QString::fromStdString(FormatStr("Graph    Source: %s    Period: %j to %j",
                                                                  source.empty() ? std::string("-") : source,
                                                                  model_.Start, model_.End)));
  {
    TGraphPreview preview(teeChartMain, this);
    ExecDialog(preview);
  }
  // Lays the chart out again on screen once the preview has closed.
  teeChartMain->replot();
}

void TfrmGraph::Copy() {
  if (model_.SensorCount() == 0) return;
  TWaitCursor wait;
  // the whole chart on white
  QPixmap picture(teeChartMain->size());
  picture.fill(Qt::white);
  teeChartMain->setBackground(QBrush(Qt::white));
  if (teeChartMain->legend) teeChartMain->legend->setBrush(Qt::white);
  {
    QCPPainter painter(&picture);
    teeChartMain->toPainter(&painter, picture.width(), picture.height());
  }
  const QColor window = QColor::fromRgb(kChartBackgroundRgb);
  // The background returns to the chart's fixed window colour, not to the brush it had before the
  // copy.
  teeChartMain->setBackground(QBrush(window));
  if (teeChartMain->legend) teeChartMain->legend->setBrush(window);
  // toPainter lays the chart out for the picture; the replot lays it out for the screen again.
  teeChartMain->replot();
  QApplication::clipboard()->setPixmap(picture);
}

void TfrmGraph::LoadSettings(const TSettingsFile& settings, const std::string& section) {
  try {
    // Any stored value other than 1 gives the single-axis style 0.
    axesStyle_ = settings.ReadInteger(section, "AxesStyle", 0) == 1 ? 1 : 0;
    showPointer_ = settings.ReadBool(section, "ShowPointer", false);
    showReference_ = settings.ReadBool(section, "ShowReference", false);
    ranges_.AutoRange = settings.ReadBool(section, "AutoRange", true);
    ranges_.BestView = settings.ReadBool(section, "BestView", true);
    ranges_.IndiRange = settings.ReadBool(section, "IndiRange", false);
    ranges_.YAxisMin = ReadReal(settings, section, "YAxisMin", 0.0);
    ranges_.YAxisMax = ReadReal(settings, section, "YAxisMax", 100.0);
    // no folder yet, or the program's own (a system folder once installed):
    // the file dialog starts where exports were last written, else in the
    // documents folder
    exportPath_ = QString::fromStdString(settings.ReadString(section, "ExportPath", ""));
    // A stored folder equal to the program's own is dropped, so the file dialog starts elsewhere.
    if (QFileInfo(exportPath_) == QFileInfo(QCoreApplication::applicationDirPath())) exportPath_.clear();
    ApplyAxesStyle();
    exportFormat_ = settings.ReadInteger(section, "ExportFormat", 0);
    exportDest_ = settings.ReadInteger(section, "ExportDest", 0);
    ReadSlots(settings.ReadString(section, "YMin", ""), ranges_.YMin);
    ReadSlots(settings.ReadString(section, "YMax", ""), ranges_.YMax);
  } catch (...) {
    // what was read so far stays
  }
  UpdateActions();
}

void TfrmGraph::SaveSettings(TSettingsFile& settings, const std::string& section) {
  try {
    settings.WriteInteger(section, "AxesStyle", axesStyle_);
    settings.WriteBool(section, "ShowPointer", showPointer_);
    settings.WriteBool(section, "ShowReference", showReference_);
    settings.WriteBool(section, "AutoRange", ranges_.AutoRange);
    settings.WriteBool(section, "BestView", ranges_.BestView);
    settings.WriteBool(section, "IndiRange", ranges_.IndiRange);
    settings.WriteString(section, "YAxisMin", ShortestText(ranges_.YAxisMin).toStdString());
    settings.WriteString(section, "YAxisMax", ShortestText(ranges_.YAxisMax).toStdString());
    // Written only when set, so an empty path never overwrites a folder already stored.
    if (!exportPath_.isEmpty()) settings.WriteString(section, "ExportPath", exportPath_.toStdString());
    settings.WriteInteger(section, "ExportFormat", exportFormat_);
    settings.WriteInteger(section, "ExportDest", exportDest_);
    settings.WriteString(section, "YMin", SlotList(ranges_.YMin));
    settings.WriteString(section, "YMax", SlotList(ranges_.YMax));
  } catch (...) {
    // what was written so far stays
  }
}

// ---- drawing ---------------------------------------------------------------------

void TfrmGraph::Redraw() {
  TChartStyle style;
  style.MultiAxes = axesStyle_ == 1;
  style.ShowPointer = showPointer_;
  style.ShowOriginals = showOriginals_;
  style.ShowFlags = showFlags_;
  style.Looks = &looks_;
  // BuildChart removes the chart's items, the cursor line among them, so the pointer is cleared
  // first and the line is made anew below.
  cursorLine_ = nullptr;  // BuildChart removes the chart's items
  BuildChart(*teeChartMain, model_, style, ranges_);
  // A cursor on a series the new chart no longer has is dropped.
  if (cursorSeries_ >= teeChartMain->graphCount()) cursorSeries_ = -1;
  if (cursorSeries_ >= 0) {
    QCPGraph* graph = teeChartMain->graph(cursorSeries_);
    cursorLine_ = new QCPItemStraightLine(teeChartMain);
    cursorLine_->setPen(QPen(QColor(0, 0, 128), 1, Qt::DashLine));
    cursorLine_->setClipAxisRect(graph->keyAxis()->axisRect());
    for (QCPItemPosition* p : {cursorLine_->point1, cursorLine_->point2}) {
      p->setAxes(graph->keyAxis(), graph->valueAxis());
      // The ends' vertical position is a ratio of the axis rectangle (0 top, 1 bottom), so the
      // line spans the series' band at any value range; only the horizontal position is a time.
      p->setTypeY(QCPItemPosition::ptAxisRectRatio);
      p->setAxisRect(graph->keyAxis()->axisRect());
    }
    // A new cursor line starts in the middle of the time range shown; CursorMovedTo moves it to a
    // point.
    const double middle = graph->keyAxis()->range().center();
    cursorLine_->point1->setCoords(middle, 0);
    cursorLine_->point2->setCoords(middle, 1);
  }
  if (!selection_.Empty()) MarkSelection();
  // The chart is first laid out at the area's height; when its bands need more than that, it is
  // given that height as its minimum, the area scrolls, and it is laid out a second time.
  teeChartMain->setMinimumHeight(0);
  teeChartMain->replot();
  const int least = ChartMinimumHeight(*teeChartMain);
  if (least > teeChartMain->height()) {
    teeChartMain->setMinimumHeight(least);  // the area scrolls; the chart is laid out anew at that height
    teeChartMain->replot();
  }
}

void TfrmGraph::MarkSelection() { kvq::MarkSelection(*teeChartMain, model_, selection_); }

void TfrmGraph::ShowCount() { lblCount->setText(QString::number(selection_.Count())); }

void TfrmGraph::ApplyAxesStyle() { Redraw(); }

// ---- the commands ------------------------------------------------------------------

void TfrmGraph::UpdateActions() {
  const bool series = !model_.Series().empty();
  // Series can exist without a requested sensor only when SensorCount is 0; copy, export and print
  // need at least one sensor.
  const bool axes = model_.SensorCount() > 0;
  actShowSnap->setEnabled(series);
  actMoreDataLeft->setEnabled(series && !editMode_ && !busy_);
  actMoreDataRight->setEnabled(series && !editMode_ && !busy_);
  actCopy->setEnabled(axes);
  actExport->setEnabled(axes);
  actPrint->setEnabled(axes);
  actShowAxes->setChecked(axesStyle_ == 1);
  actPointer->setChecked(showPointer_);
  actSelect->setChecked(editMode_);
  // Select Points stays enabled in Edit mode, so the mode can always be left even after the source
  // changed.
  actSelect->setEnabled(editMode_ || (series && ChangesAllowed()));
  actModify->setEnabled(editMode_ && !selection_.Empty() && ChangesAllowed() && !busy_);
  if (actUndo) {
    // Undo and redo go by the application's current data source, not by what this view retrieved.
    const bool database = Services()->DataSourceType() == kSourceDatabase;
    actUndo->setEnabled(database && !busy_);
    actRedo->setEnabled(database && !busy_);
  }
  // the toolbar's own buttons of Show Pointer, Select Points and Modify
  for (QAction* b : tbGraph ? tbGraph->actions() : QList<QAction*>()) {
    QAction* of = b->objectName() == QLatin1String("actPointerButton")  ? actPointer
                  : b->objectName() == QLatin1String("actSelectButton") ? actSelect
                  : b->objectName() == QLatin1String("actModifyButton") ? actModify
                                                                          : nullptr;
    if (!of) continue;
    b->setEnabled(of->isEnabled());
    b->setChecked(of->isChecked());
  }
}

bool TfrmGraph::ChangesAllowed() const {
  // A change is allowed only while the application still shows the database, post-processed state
  // and source generation this view retrieved: switching to post-processed data after a retrieval
  // of raw database values disables changes until the next Retrieve.
  return IsDatabaseSource(retrievedType_) && Services()->DataSourceType() == retrievedType_ &&
         Services()->IsPostProcessed() == retrievedPostProcessed_ &&
         Services()->SourceGeneration() == retrievedSource_;
}

void TfrmGraph::actShowAxesExecute() {
  axesStyle_ = axesStyle_ == 0 ? 1 : 0;
  ApplyAxesStyle();
  UpdateActions();
}

void TfrmGraph::actPointerExecute() {
  showPointer_ = !showPointer_;
  // Custom looks get the new marker setting too, so the toggle shows on every line.
  for (TSeriesLook& look : looks_) look.Markers = showPointer_;
  Redraw();
  UpdateActions();
}

void TfrmGraph::actOptionsExecute() {
  TfrmOptions dialog(this);
  TfrmOptions::TValues v;
  v.AxesStyle = axesStyle_;
  v.ShowPointer = showPointer_;
  v.ShowReference = showReference_;
  v.AutoRange = ranges_.AutoRange;
  v.IndiRange = ranges_.IndiRange;
  v.BestView = ranges_.BestView;
  v.YAxisMin = ranges_.YAxisMin;
  v.YAxisMax = ranges_.YAxisMax;
  dialog.SetValues(v);
  if (ExecDialog(dialog) != QDialog::Accepted) return;
  v = dialog.Values();
  axesStyle_ = v.AxesStyle;
  // The custom looks' markers change only when the option itself changed, so a marker setting made
  // in the styles dialog survives an unchanged Options dialog.
  if (showPointer_ != v.ShowPointer)
    for (TSeriesLook& look : looks_) look.Markers = v.ShowPointer;
  showPointer_ = v.ShowPointer;
  showReference_ = v.ShowReference;  // takes effect at the next retrieval
  ranges_.IndiRange = v.IndiRange;
  ranges_.BestView = v.BestView;
  ranges_.AutoRange = v.AutoRange;
  ranges_.YAxisMin = v.YAxisMin;
  ranges_.YAxisMax = v.YAxisMax;
  ApplyAxesStyle();
  UpdateActions();
}

void TfrmGraph::actEditExecute() {
  std::vector<TfrmGraphStyles::TEntry> entries;
  // the series' own lines (the original values' lines come after them)
  const int lines = std::min(teeChartMain->graphCount(), static_cast<int>(model_.Series().size()));
  for (int g = 0; g < lines; ++g) {
    const QCPGraph* graph = teeChartMain->graph(g);
    const auto p = static_cast<std::size_t>(g);
    TfrmGraphStyles::TEntry e;
    e.Title = graph->name();
    e.Look = p < looks_.size() && looks_[p].Custom ? looks_[p] : TSeriesLook{};
    if (!e.Look.Custom) {
      // Lines without a custom look start from what the chart draws: its pen colour without the
      // alpha byte, a width of at least 1, the pointer setting and the series' place in the marker
      // cycle.
      e.Look.Rgb = graph->pen().color().rgb() & 0xFFFFFFu;
      e.Look.Width = std::max(1, graph->pen().width());
      e.Look.Markers = showPointer_;
      e.Look.Marker = model_.Series()[p].Marker;
    }
    e.AxisMin = graph->valueAxis()->range().lower;
    e.AxisMax = graph->valueAxis()->range().upper;
    entries.push_back(e);
  }
  if (entries.empty()) return;
  TfrmGraphStyles dialog(std::move(entries), this);
  if (ExecDialog(dialog) != QDialog::Accepted) return;
  // The looks are rebuilt from the dialog, one for each entry, in chart order.
  looks_.clear();
  for (std::size_t p = 0; p < dialog.Entries().size(); ++p) {
    const auto& e = dialog.Entries()[p];
    looks_.push_back(e.Look);
    // the ranges become the series' individual ranges (slots by position)
    if (p < ranges_.YMin.size()) {
      ranges_.YMin[p] = e.AxisMin;
      ranges_.YMax[p] = e.AxisMax;
    }
  }
  Redraw();
  // the axes show the chosen ranges now; the last line on an axis counts
  for (int g = 0; g < lines && g < teeChartMain->graphCount(); ++g) {
    const auto& e = dialog.Entries()[static_cast<std::size_t>(g)];
    teeChartMain->graph(g)->valueAxis()->setRange(e.AxisMin, e.AxisMax);
  }
  teeChartMain->replot();
}

void TfrmGraph::actShowSnapExecute() {
  std::vector<QString> titles;
  for (const TGraphSeries& s : model_.Series()) titles.push_back(QString::fromStdString(s.Title));
  TfrmSelectSeries dialog(titles, this);
  if (ExecDialog(dialog) != QDialog::Accepted) return;
  // Choosing the series already followed changes nothing and skips the redraw.
  if (dialog.Chosen() == cursorSeries_) return;
  cursorSeries_ = dialog.Chosen();
  Redraw();
}

void TfrmGraph::CursorMovedTo(double x) {
  if (cursorSeries_ < 0 || cursorSeries_ >= teeChartMain->graphCount()) return;
  const TGraphSeries& series = model_.Series()[static_cast<std::size_t>(cursorSeries_)];
  if (series.Times.empty()) return;
  QCPGraph* graph = teeChartMain->graph(cursorSeries_);
  const DateTimeValue t = AxisTime(graph->keyAxis()->pixelToCoord(x));
  // the nearest point in time
  auto it = std::lower_bound(series.Times.begin(), series.Times.end(), t);
  // The nearest point in time: lower_bound finds the first time at or after t, and the step back
  // takes the earlier one when it is nearer or when t is past the last. With times 1.0 and 2.0 and
  // t = 1.4, 0.4 < 0.6 picks 1.0; at exactly half way the later point wins.
  if (it == series.Times.end() || (it != series.Times.begin() && t - *(it - 1) < *it - t)) --it;
  const auto i = static_cast<std::size_t>(it - series.Times.begin());
  if (cursorLine_) {
    const double key = AxisKey(series.Times[i]);
    cursorLine_->point1->setCoords(key, 0);
    cursorLine_->point2->setCoords(key, 1);
    teeChartMain->replot(QCustomPlot::rpQueuedReplot);
  }
  // The status bar shows the point's title, time and value even when no cursor line is drawn.
  Services()->SetStatusPanel2(CursorText(series.Title, series.Times[i], series.Values[i]));
}

QString TfrmGraph::CursorText(const std::string& title, DateTimeValue time, double value) {
  // Shows as TITLE:TIME,VALUE, with the value from TwoDecimals.
  return QString::fromStdString(title + ":" + FormatStr("%j", DateTimeToTimeTag(time)) + "," + TwoDecimals(value));
}

std::string TfrmGraph::TwoDecimals(double value) {
  if (!std::isfinite(value)) return {};
  char buf[64];
  // Formatted without its sign, which is added back below only when the rounded digits are not
  // zero.
  std::snprintf(buf, sizeof buf, "%.2f", std::fabs(value));
  std::string digits = buf;
  // Some C library locales write a decimal comma; the text always uses a point.
  for (char& c : digits)
    if (c == ',') c = '.';  // whatever the C library's locale says
  // A leading zero is dropped: 0.5 gives ".50", -0.5 gives "-.50", and -0.004 rounds to ".00",
  // written without a sign.
  if (digits.rfind("0.", 0) == 0) digits.erase(0, 1);
  const bool negative = value < 0 && digits != ".00";
  return negative ? "-" + digits : digits;
}

void TfrmGraph::ShiftPeriod(int direction) {
  if (busy_ || editMode_) return;
  DateTimeValue start = Services()->Period(true);
  DateTimeValue end = Services()->Period(false);
  // A quarter of the application's period: an 8-day period moves 2 days forward (direction 1) or
  // back (direction -1), keeping its length.
  const double d = (end - start) / 4;
  start += direction * d;
  end += direction * d;
  // Also catches a NaN ends or a period that was not positive, since any comparison with NaN is
  // false.
  if (!(start < end)) {
    ShowError(kError1410);
    return;
  }
  Services()->SetPeriod(true, start);
  Services()->SetPeriod(false, end);
  // The application retrieves the new period; that redraws this view through Retrieve.
  Services()->RetrieveData(start, end);
}

// ---- Edit mode and value changes ------------------------------------------------------

void TfrmGraph::actSelectExecute() {
  editMode_ = !editMode_;
  if (editMode_) {
    // Without the chart's own zoom rectangle, the event filter's rubber band is the only thing a
    // drag draws.
    teeChartMain->setSelectionRectMode(QCP::srmNone);
    lblMode->setText(QStringLiteral("Edit"));
  } else {
    // Leaving Edit mode drops an unfinished drag and its band; the selection itself stays.
    dragging_ = false;
    band_->hide();
    teeChartMain->setSelectionRectMode(QCP::srmZoom);
    lblMode->setText(QStringLiteral("View"));
    teeChartMain->replot();
  }
  UpdateActions();
}

void TfrmGraph::ToggleSelection(const QRect& rect) {
  const QRect r = rect.normalized();
  // Normalized so a drag in any direction gives the same rectangle; the screen maps are built from
  // the chart's present axes so the pixels match what is drawn.
  selection_.Toggle(model_, ScreenMaps(*teeChartMain, model_),
                    {double(r.left()), double(r.top()), double(r.left() + r.width()), double(r.top() + r.height())});
  ShowCount();
  MarkSelection();
  teeChartMain->replot();
  UpdateActions();
}

void TfrmGraph::actModifyExecute() {
  if (!editMode_ || selection_.Empty() || busy_) return;
  const TValueChange change = RunModifyData(modifyValue_, this);
  modifyValue_ = 0.0;  // the dialog opens with 0 again
  switch (change.Action) {
    case TModifyAction::None: return;
    // Clear only empties the selection: nothing is written to the database.
    case TModifyAction::Clear:
      selection_.Clear();
      ShowCount();
      MarkSelection();
      teeChartMain->replot();
      UpdateActions();
      return;
    default: RunChange(change); return;
  }
}

void TfrmGraph::TakeBack(bool redo) {
  if (busy_) return;
  // Taken from the application's current source, not from this view's retrieval.
  const TChangeTarget target{Services()->DataSourceType(), Services()->IsPostProcessed(), Services()->UseGMTData()};
  // Set before the busy box paints, because events run while it is shown: the follow timer, the
  // shift and modify commands and other take-backs return, and Clear and Retrieve are held back.
  busy_ = true;
  UpdateActions();
  bool changed = false;
  {
    TBusyBox box(QStringLiteral("Access the database now.\r\nPlease wait..."));
    changed = TakeBackCorrection(target, redo);
  }
  busy_ = false;
  // Views are reloaded only when something in the database changed.
  if (changed) Services()->ReloadViews();
  UpdateActions();
}

void TfrmGraph::RunChange(const TValueChange& change) {
  // Nothing is written when the application's source no longer matches what this view retrieved.
  if (!ChangesAllowed()) return;
  // The target is what was retrieved, so a write goes to the database and post-processed state
  // whose points are selected.
  const TChangeTarget target{retrievedType_, retrievedPostProcessed_, Services()->UseGMTData()};
  std::string refusal;
  if (!ChangeAllowed(target, change.Action, &refusal)) {
    ShowError(refusal);  // nothing written; the selection stays
    return;
  }
  TChangeResult result;
  // busy before the busy box paints: events run from here on
  busy_ = true;
  refreshAfterLoop_ = false;
  UpdateActions();
  {
    TBusyBox box(QStringLiteral("Access the database now.\r\nPlease wait..."));
    try {
      // the window repaints meanwhile, but holds the user's input back
      result = ApplyValueChange(model_, selection_.Points(), change, target, Services()->DataCache());
    } catch (const std::exception& e) {
      result.Reason = e.what();
    }
    busy_ = false;
    // what stays selected, by series and time: the redraw below reloads the
    // points from the cache
    std::vector<std::pair<int, DateTimeValue>> kept;
    // Kept points are turned from point indices into times before the redraw below reloads the
    // series, whose indices may have moved.
    for (const TSelectedPoint& p : result.Kept)
      kept.emplace_back(p.Series, model_.Series()[static_cast<std::size_t>(p.Series)].Times[static_cast<std::size_t>(p.Point)]);
    selection_.Clear();
    ShowCount();
    Redraw();
    Services()->RefreshViews();
    std::vector<TSelectedPoint> again;
    for (const auto& [s, t] : kept) {
      if (static_cast<std::size_t>(s) >= model_.Series().size()) continue;
      const auto& times = model_.Series()[static_cast<std::size_t>(s)].Times;
      const auto it = std::lower_bound(times.begin(), times.end(), t);
      // Only points found again at exactly their old time are selected; deleted points drop out.
      if (it != times.end() && *it == t) again.push_back({s, static_cast<std::int32_t>(it - times.begin())});
    }
    selection_.Assign(std::move(again));
    ShowCount();
    if (!selection_.Empty()) {
      MarkSelection();
      teeChartMain->replot();
    }
  }
  UpdateActions();
  const std::string failure = ChangeFailureText(result);
  if (failure.empty()) return;
  // values another program changed: what is stored now is worth seeing
  if (result.Differ > 0) {
    if (Ask(failure + "\r\nRetrieve the values again now?")) Services()->ReloadViews();
    return;
  }
  ShowError(failure);
}

// ---- the chart's mouse ---------------------------------------------------------------

bool TfrmGraph::eventFilter(QObject* watched, QEvent* event) {
  if (watched != teeChartMain) return TBaseQuillonForm::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      if (editMode_) {
        ChartMouseDown(static_cast<QMouseEvent*>(event));
        return true;
      }
      // Kept in View mode for the zoom-out gesture at release.
      zoomFrom_ = static_cast<QMouseEvent*>(event)->position().toPoint();
      break;
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // The data cursor follows the mouse in both modes.
      if (cursorSeries_ >= 0) CursorMovedTo(mouse->position().x());
      if (editMode_) {
        ChartMouseMove(mouse);
        return true;
      }
      break;
    }
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (editMode_) {
        ChartMouseUp(mouse);
        return true;
      }
      // a band drawn towards the top left zooms out to the whole period
      const QPoint to = mouse->position().toPoint();
      // A left-button band dragged up and to the left by more than kMinimumPixels each way cancels
      // the chart's own zoom and redraws the whole period: pressing at (300, 200) and releasing at
      // (250, 150) zooms out when kMinimumPixels is below 50.
      if (mouse->button() == Qt::LeftButton && to.x() < zoomFrom_.x() - kMinimumPixels &&
          to.y() < zoomFrom_.y() - kMinimumPixels) {
        teeChartMain->selectionRect()->cancel();
        Redraw();
        return true;
      }
      break;
    }
    case QEvent::MouseButtonDblClick:
      if (!editMode_) {
        Redraw();  // back from a zoom to the whole period
        return true;
      }
      // A double click in Edit mode is swallowed, so it neither zooms out nor reaches the chart.
      return true;
    default: break;
  }
  return TBaseQuillonForm::eventFilter(watched, event);
}

void TfrmGraph::ChartMouseDown(QMouseEvent* event) {
  // Only a plain left press starts a band; a press with a modifier or during a write does nothing.
  if (event->button() != Qt::LeftButton || event->modifiers() != Qt::NoModifier || busy_) return;
  dragging_ = true;
  dragFrom_ = event->position().toPoint();
  band_->setGeometry(QRect(dragFrom_, QSize()));
  band_->show();
}

void TfrmGraph::ChartMouseMove(QMouseEvent* event) {
  if (!dragging_) return;
  band_->setGeometry(QRect(dragFrom_, event->position().toPoint()).normalized());
}

void TfrmGraph::ChartMouseUp(QMouseEvent* event) {
  if (!dragging_ || event->button() != Qt::LeftButton) return;
  dragging_ = false;
  band_->hide();
  const QPoint to = event->position().toPoint();
  // A band must be wider and taller than kMinimumPixels, so a plain click toggles no point.
  if (std::abs(to.x() - dragFrom_.x()) > kMinimumPixels && std::abs(to.y() - dragFrom_.y()) > kMinimumPixels)
    ToggleSelection(QRect(dragFrom_, to));
}

}  // namespace kvq
