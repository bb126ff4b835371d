/*
 * The main window ties the data source, station tree, retrieval list, time range and view pages
 * together. The constructor builds the status panels, models, time range, action wiring and views,
 * then loads the main settings, which open the stored source. After that, UpdateActions runs each
 * time the event loop is about to wait. Shared state runs through source_, while entries_ backs
 * both the tree model and the retrieval list. sourceGeneration_ against treeGeneration_ tells
 * whether the tree shown belongs to the source and mode now open. Retrieval, refresh and view
 * operations go through router_ under a wait cursor, and exceptions are shown once the cursor is
 * back.
 */
#include "app/Main.h"

#include <QAbstractEventDispatcher>
#include <QAbstractItemView>
#include <QActionGroup>
#include <QCloseEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QStyle>
#include <QStatusTipEvent>

#include <stdexcept>

#include "app/About.h"
#include "app/ActionIcons.h"
#include "app/DataSourceExplorer.h"
#include "app/EntryTreeModel.h"
#include "app/ExitConfirm.h"
#include "app/PendingEdits.h"
#include "app/FileChooser.h"
#include "app/DialogRunner.h"
#include "app/FilterSelect.h"
#include "app/Filters.h"
#include "data/ReadOnlyQuery.h"
#include "app/Help.h"
#include "app/LastUpdates.h"
#include "app/MainSettings.h"
#include "app/MenuMerge.h"
#include "app/Printers.h"
#include "app/RetrievalList.h"
#include "app/StationTree.h"
#include "app/TimeRange.h"
#include "app/TreeNodes.h"
#include "app/WaitCursor.h"
#include "data/AppPaths.h"
#include "data/DBCache.h"
#include "data/DBConnect.h"
#include "data/DataDef.h"
#include "foundation/GroupSetup.h"
#include "foundation/Messages.h"
#include "foundation/SettingsFile.h"
#include "store/FileSrvr.h"
#include "ui_Main.h"

namespace kvq {

namespace {

// Shown alone when opening a source throws, and put before the exception text when
// RebuildStationTree throws.
constexpr char kError1401[] = "Error 1401: Error loading station sensors.";

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// ---- creation and destruction --------------------------------------------------

TfrmQuillonMain::TfrmQuillonMain(const QString& firstArgument, const TViewFactory& viewFactory, QWidget* parent)
    : QMainWindow(parent),
      ui(std::make_unique<Ui::TfrmQuillonMain>()),
      settings_(std::make_unique<TSettingsFile>(MainSettingsPath())),
      entries_(std::make_unique<TStationSensorCache>()),
      fileServer_(std::make_unique<TFileServer>(DefaultGroupSetup("1"))) {
  // Must run first: every later line uses widgets that setupUi creates.
  ui->setupUi(this);
  // the graph view installs ChartPalette() as its series colours
  CreateStatusPanels();
  treeModel_ = new TEntryTreeModel(this);
  ui->tvwLeftTree->setModel(treeModel_);
  retrievalList_ = new TRetrievalList(ui->lstSiteSensors, this);
  // Built before CreateViews adds any view to views_.
  router_ = std::make_unique<TRequestRouter>(views_, ViewDataCache());
  timeRange_ = new TTimeRange(ui->cboSinceTime, ui->tpPeriodStartsDate, ui->tpPeriodStartsTime, ui->cboUntilTime,
                              ui->tpPeriodEndsDate, ui->tpPeriodEndsTime, this);
  // The range starts as today until now; LoadMainSettings may replace it.
  timeRange_->SetItem(true, TTimeRange::kToday);
  timeRange_->SetItem(false, TTimeRange::kNow);
  ui->spltTree->setStretchFactor(0, 0);
  ui->spltTree->setStretchFactor(1, 1);
  // With stretch factors 0 and 1, extra width goes to the right pane, and the tree keeps its 166
  // pixels.
  ui->spltTree->setSizes({166, 645});
  ui->spltFilter->setStretchFactor(0, 1);
  ui->spltFilter->setStretchFactor(1, 0);
  ui->btnRefreshLastUpdates->setIcon(ActionIcon(QStringLiteral("RefreshTreeView")));
  // Hidden until OpenDataSource opens a source whose retrieval list shows last updates.
  ui->btnRefreshLastUpdates->setVisible(false);
  ui->btnClear->setStatusTip(ui->actClearData->statusTip());
  ui->btnClear->setToolTip(ui->actClearData->toolTip());
  ClearMergedMenu(ui->miPlaceHolder);
  // Each action takes the icon named by its objectName, when ActionIcon has one.
  for (QAction* action : findChildren<QAction*>()) {
    const QIcon icon = ActionIcon(action->objectName());
    if (!icon.isNull()) action->setIcon(icon);
  }
  setWindowIcon(QIcon(ProgramPicture(64)));
  // the design size, centred on the screen; the settings may move it
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  CreateActionsWiring();
  CreatePopupMenus();
  // menus are windows of their own and do not inherit the design font
  for (QMenu* menu : findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) menu->setFont(font());
  for (QMenu* menu : ui->MainMenu->findChildren<QMenu*>()) menu->setFont(font());
  // Views must exist before LoadMainSettings, which loads their settings and activates the start
  // page.
  CreateViews(viewFactory);
  LoadMainSettings();
  ShowViewsForSource();
  // Loaded after the main settings, so the file's selection and view settings replace the stored
  // ones.
  if (!firstArgument.isEmpty() && HasSensorSettingsExtension(firstArgument)) LoadSensorSettings(firstArgument);
  // aboutToBlock fires each time the event loop is about to wait, so the actions' enabled states
  // follow every batch of events.
  idleConnection_ = connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
                            &TfrmQuillonMain::UpdateActions);
  UpdateActions();
}

TfrmQuillonMain::~TfrmQuillonMain() {
  // Disconnected first, so UpdateActions cannot run on members being cleared below.
  disconnect(idleConnection_);
  // Saved before the views and list are cleared, because saving captures them.
  SaveMainSettings();
  views_.ClearViews();
  retrievalList_->DeleteAll();
  router_->Reset();
  // the tree refers to the entries
  treeModel_->Clear();
  entries_->Clear();
}

void TfrmQuillonMain::CreateStatusPanels() {
  // Panels 0 and 1 have fixed widths of 120 and 390 pixels; panel 2 has a minimum of 50 and
  // stretch 1, so it takes the rest.
  const int widths[3] = {120, 390, 50};
  for (int i = 0; i < 3; ++i) {
    auto* panel = new QLabel(ui->StatusSetup);
    panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setMinimumWidth(widths[i]);
    if (i < 2) panel->setMaximumWidth(widths[i]);
    ui->StatusSetup->addWidget(panel, i == 2 ? 1 : 0);
    statusPanels_[i] = panel;
  }
  statusPanels_[0]->setText(QStringLiteral("None"));
}

void TfrmQuillonMain::CreateViews(const TViewFactory& factory) {
  QWidget* pages[] = {ui->tsGraph, ui->tsGrid, ui->tsStation, ui->tsSensor};
  const QSignalBlocker block(ui->pgMain);
  // kViewSlots' Page is 1-based: Page 1 picks pages[0], the graph tab.
  for (int slot = 0; slot < static_cast<int>(kViewSlots.size()); ++slot) {
    QWidget* page = pages[kViewSlots[static_cast<std::size_t>(slot)].Page - 1];
    // The page is made current before the factory runs, with the tab widget's signals blocked so
    // pgMainChange does not fire for each slot.
    ui->pgMain->setCurrentWidget(page);
    TBaseQuillonForm* view = factory(slot, this, page);
    // The factory may give no view for a slot; that slot is then left out of views_.
    if (!view) continue;
    view->hide();
    page->layout()->addWidget(view);
    view->show();
    views_.Add(view);
  }
  ui->pgMain->setCurrentIndex(0);
}

// ---- services ---------------------------------------------------------------------

DateTimeValue TfrmQuillonMain::Period(bool start) const { return timeRange_->Value(start); }
void TfrmQuillonMain::SetPeriod(bool start, DateTimeValue value) { timeRange_->SetValue(start, value); }
TDBViewDataCache& TfrmQuillonMain::DataCache() { return ViewDataCache(); }
void TfrmQuillonMain::SetStatusPanel2(const QString& text) { statusPanels_[2]->setText(text); }
const TDataStoreGroupSetup& TfrmQuillonMain::GroupSettings() const { return fileServer_->Settings(); }
QString TfrmQuillonMain::StatusPanelText(int panel) const {
  // A panel number outside 0..2 gives an empty string.
  return panel >= 0 && panel < 3 ? statusPanels_[panel]->text() : QString();
}

void TfrmQuillonMain::RetrieveData(DateTimeValue start, DateTimeValue end) {
  // The user may cancel when asked about unsaved edits, and then nothing is retrieved.
  if (!ResolvePendingEdits(views_.Views(), this)) return;
  std::string failure;
  {
    // The wait cursor is scoped so it is gone before the error box appears; the failure is only
    // recorded inside.
    TWaitCursor wait;
    try {
      const TRoutingState state{{options_.UseGMTData, options_.TimeBoundary, options_.UseDefaultTimeFormat},
                                options_.SyncTabs,
                                ActivePageKind()};
      router_->Retrieve(*retrievalList_, source_, state, DateTimeToTimeTag(start), DateTimeToTimeTag(end));
    } catch (const std::exception& e) {
      failure = e.what();
    }
  }
  if (!failure.empty()) ShowError(failure);
}

void TfrmQuillonMain::RefreshViews() { router_->Refresh(source_.Type); }

void TfrmQuillonMain::ReloadViews() {
  std::string failure;
  {
    TWaitCursor wait;
    try {
      router_->Reload(source_.Type, source_.PostProcessed);
    } catch (const std::exception& e) {
      failure = e.what();
    }
  }
  if (!failure.empty()) ShowError(failure);
}

// ---- data source, tree and retrieval list ----------------------------------------

bool TfrmQuillonMain::OpenDataSource() {
  // Bumped on every open, so RebuildTree can tell whether the tree on screen came from an earlier
  // source or mode.
  ++sourceGeneration_;
  statusPanels_[0]->setText(Q(source_.DisplayName()));
  if (source_.Type != kSourceNone) {
    ui->lblDataSource->setText(Q(source_.Caption()));
    // For an Ombrix2 source the tooltip shows its folder.
    ui->lblDataSource->setToolTip(Q(source_.Type == kSourceOmbrix2 ? source_.Folder : source_.Caption()));
  }
  // The list held entries of the previous source or mode.
  retrievalList_->DeleteAll();
  retrievalList_->SetMode(source_.Type, source_.PostProcessed);
  ui->btnRefreshLastUpdates->setVisible(retrievalList_->ShowsLastUpdate());
  ui->btnRefreshLastUpdates->setEnabled(retrievalList_->ShowsLastUpdate());
  FillGroupings();
  // Options apply only to database sources in sensor-data mode.
  optionsAllowed_ = IsDatabaseSource(source_.Type) && !source_.PostProcessed;
  (source_.PostProcessed ? ui->actPostProcData : ui->actSensorData)->setChecked(true);
  // a list kept while this source could not be read is matched now
  if (!RebuildTree()) return false;
  // Runs only after the tree was built: keys kept for this source are taken out of
  // pendingSelection_ and matched against the new entries.
  retrievalList_->AddKeys(pendingSelection_.TakeFor(source_), *entries_);
  return true;
}

void TfrmQuillonMain::FillGroupings() {
  groupings_ = GroupingsFor(source_.Type, source_.PostProcessed);
  const QSignalBlocker block(ui->cbxView);
  ui->cbxView->clear();
  for (const TGrouping& g : groupings_) {
    ui->cbxView->addItem(NodeIcon(g.Levels[0]), Q(g.Caption));
    ui->cbxView->setItemData(ui->cbxView->count() - 1, Q(g.Caption), Qt::ToolTipRole);
  }
  // -1 when the source has no groupings; RebuildTree then passes a null grouping.
  ui->cbxView->setCurrentIndex(groupings_.empty() ? -1 : 0);
  // the open list shows every grouping's whole name, however narrow the tree
  QAbstractItemView* items = ui->cbxView->view();
  // The drop-down list is at least as wide as the widest caption plus a scroll bar.
  items->setMinimumWidth(items->sizeHintForColumn(0) + items->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
}

bool TfrmQuillonMain::RebuildTree() {
  const int item = ui->cbxView->currentIndex();
  // A null grouping when nothing is chosen or the index is past the list.
  const TGrouping* grouping =
      item >= 0 && item < static_cast<int>(groupings_.size()) ? &groupings_[static_cast<std::size_t>(item)] : nullptr;
  const TFilterStep filter = FilterStep();
  if (filter.Failed) {
    // The panel says why; the tree stays as the user last saw it, unless
    // that was the tree of another source or mode.
    if (treeGeneration_ != sourceGeneration_) {
      treeModel_->Clear();
      entries_->Clear();
    }
    // connected, so that Remove Filter and Select Filter are at hand
    ConnectDataSource(source_);
    return false;
  }
  std::string failure;
  bool loaded = false;
  {
    TWaitCursor wait;
    try {
      // Fills entries_ and treeModel_ for the chosen grouping, filter condition and
      // disabled-sensor option.
      loaded = RebuildStationTree(source_, grouping, options_.ShowDisableSensors, filter.Condition, *fileServer_,
                                  *entries_, *treeModel_);
      // Set whenever the rebuild returned without throwing, even when it returned false.
      treeGeneration_ = sourceGeneration_;
    } catch (const std::exception& e) {
      failure = e.what();
    }
  }
  // Shown after the wait cursor is gone, as kError1401 with the exception text on a new line.
  if (!failure.empty()) ShowError(std::string(kError1401) + "\n" + failure);
  return loaded;
}

TFilterStep TfrmQuillonMain::FilterStep() {
  // For a non-database source the default step applies: no condition, no panel and no failure.
  if (!IsDatabaseSource(source_.Type)) return {};
  // the columns the filter may name, when the database can be reached (if
  // not, loading the tree says so)
  TFilterColumns columns;
  std::string unreachable;
  // The database is reached only when the filter is enabled; otherwise the column list stays
  // empty.
  if (source_.FilterEnabled && ConnectDataSource(source_, &unreachable))
    columns = FilterTableColumns(DBConnection().Database());
  const TFilterStep step =
      PrepareFilter(source_.FilterEnabled, source_.FilterFile, AliasDialect(source_.DSN), &columns);
  // The panel text changes only when the step is shown; UpdateActions hides the panel when the
  // filter is off.
  if (step.Shown) ui->edtFilter->setPlainText(Q(step.PanelText));
  return step;
}

void TfrmQuillonMain::RebuildRetrievalList() { retrievalList_->Rebuild(*entries_); }

void TfrmQuillonMain::AddNodeToRetrievalList(const QModelIndex& node) {
  // Every entry under the node, as ForEachNodeEntry walks it, is added to the list.
  ForEachNodeEntry(*treeModel_, node, [this](const TStationSensorItem& entry) { retrievalList_->Add(entry); });
}

QModelIndex TfrmQuillonMain::SelectedNode() const {
  const QModelIndexList selected = ui->tvwLeftTree->selectionModel()->selectedIndexes();
  return selected.isEmpty() ? QModelIndex() : selected.first();
}

bool TfrmQuillonMain::DropOnRetrievalList(QObject* dragSource) {
  // Only drags that start in the tree are taken; any other source is refused.
  if (dragSource != ui->tvwLeftTree) return false;
  AddNodeToRetrievalList(SelectedNode());
  return true;
}

void TfrmQuillonMain::SetDataMode(bool postProcessed) {
  // Choosing the mode already in use reopens nothing.
  if (source_.PostProcessed == postProcessed) return;
  try {
    source_.PostProcessed = postProcessed;
    // The result is not used: a failed open has already shown its reason in the panel or a
    // message.
    OpenDataSource();
  } catch (...) {
    ShowError(kError1401);
  }
}

void TfrmQuillonMain::RefreshLastUpdatesClick() {
  {
    TWaitCursor wait;
    // Refreshes only when the source connects; the list is rebuilt either way, with whatever
    // values the entries hold.
    if (ConnectDataSource(source_)) RefreshLastUpdates(*entries_);
  }
  RebuildRetrievalList();
}

void TfrmQuillonMain::UseDataSource(const TDataSourceInfo& source) {
  // values typed and not saved belong to the source shown now: saved or
  // given up first, as the user says (Cancel keeps this source)
  if (!ResolvePendingEdits(views_.Views(), this)) return;
  // a sensor settings file names sensors of the source it was made with:
  // another source's window is no longer that file's
  if (source.Type != source_.Type || source.Name != source_.Name || source.Folder != source_.Folder ||
      source.DSN != source_.DSN)
    setWindowTitle(QStringLiteral("KV Quillon"));
  try {
    // The new source is copied in and its views shown before OpenDataSource rebuilds the tree and
    // list.
    source_.CopyFrom(source);
    ShowViewsForSource();
    OpenDataSource();
  } catch (...) {
    ShowError(kError1401);
  }
}

void TfrmQuillonMain::ChangeDataSource() {
  TDataSourceInfo chosen;
  if (ChooseDataSource(*settings_, chosen, this)) UseDataSource(chosen);
}

// ---- views and pages ----------------------------------------------------------------

void TfrmQuillonMain::ShowViewsForSource() { views_.ShowViewsForSource(source_.Type); }

void TfrmQuillonMain::ClearViews() {
  // Views are cleared only when unsaved edits were saved or given up.
  if (ResolvePendingEdits(views_.Views(), this)) views_.ClearViews();
}

int TfrmQuillonMain::ActivePageKind() const {
  const int index = ui->pgMain->currentIndex();
  // Kinds are tab indexes plus one: tab 0 gives kind 1, and no current tab (-1) gives 0.
  return index < 0 ? 0 : index + 1;
}

void TfrmQuillonMain::ActivatePage(int kind) {
  // Kinds outside kPageGraph..kPageSensor are ignored.
  if (kind < kPageGraph || kind > kPageSensor) return;
  {
    // Signals are blocked so currentChanged does not fire; pgMainChange runs once, explicitly,
    // below.
    const QSignalBlocker block(ui->pgMain);
    ui->pgMain->setCurrentIndex(kind - 1);
  }
  pgMainChange();
}

void TfrmQuillonMain::pgMainChange() {
  try {
    // The active page's view for this source type gives its menu to the placeholder slot, or null
    // when there is no view.
    TBaseQuillonForm* view = views_.LookupView(ActivePageKind(), source_.Type);
    MergeViewMenu(ui->miPlaceHolder, view ? view->ViewMenu() : nullptr);
  } catch (...) {
    // a view menu that cannot be merged leaves the slot empty
  }
}

void TfrmQuillonMain::RunViewOp(int op) {
  const int kind = ActivePageKind();
  // Kind 0 means no page is current, so there is nothing to act on.
  if (kind == 0) return;
  std::string failure;
  {
    TWaitCursor wait;
    TBaseQuillonForm* view = views_.LookupViewForOp(op, kind, source_.Type, op != kOpPrint);
    try {
      if (!view) {
        // no view copies here: the focused control does its own copy
        if (op == kOpCopy)
          if (QWidget* focus = QApplication::focusWidget()) QMetaObject::invokeMethod(focus, "copy");
      } else if (op == kOpExport) {
        view->Export();
      } else if (op == kOpCopy) {
        view->Copy();
      } else {
        view->Print();
      }
    } catch (const std::exception& e) {
      failure = e.what();
    }
  }
  if (!failure.empty()) ShowError(failure);
}

void TfrmQuillonMain::ShowStationProperties() {
  TBaseQuillonForm* view = views_.LookupView(kPageStation, source_.Type);
  const QModelIndex node = SelectedNode();
  if (!view || !node.isValid()) return;
  // Only a node that StationNodeEntry resolves to a station entry is shown.
  if (const TStationSensorItem* entry = StationNodeEntry(*treeModel_, node)) {
    ActivatePage(kPageStation);
    view->Clear();
    view->ShowItem(*entry);
  }
}

void TfrmQuillonMain::ShowSensorProperties() {
  TBaseQuillonForm* view = views_.LookupView(kPageSensor, source_.Type);
  if (!view) return;
  // SensorNodeEntry is given the selection as is, including an invalid index when nothing is
  // selected.
  if (const TStationSensorItem* entry = SensorNodeEntry(*treeModel_, SelectedNode())) {
    ActivatePage(kPageSensor);
    view->Clear();
    view->ShowItem(*entry);
  }
}

// ---- time range and retrieval -------------------------------------------------------

void TfrmQuillonMain::RetrieveDataButtonClick() {
  DateTimeValue start = 0, end = 0;
  // When Evaluate returns false, the range is not used and nothing is retrieved.
  if (timeRange_->Evaluate(start, end)) RetrieveData(start, end);
}

// ---- settings -------------------------------------------------------------------------

void TfrmQuillonMain::LoadMainSettings() {
  if (settings_->Unreadable())
    ShowWarning("The settings file " + settings_->Path() +
                " could not be read (is it saved as UTF-16?). KV Quillon starts with its defaults and leaves that "
                "file as it is.");
  try {
    TWindowSettings w;
    // The current bounds and widths are passed in as defaults, and ReadWindowSettings replaces
    // those the file holds.
    w.Bounds = QRect(pos(), size());
    w.TreeWidth = treeWidth_;
    w.FilterHeight = filterHeight_;
    ReadWindowSettings(*settings_, w);
    ApplyWindowBounds(w.Bounds);
    options_ = w.Options;
    ui->pnlTree->setVisible(w.TreeVisible);
    // A stored tree width below the panel's minimum is ignored, and the current width stays.
    if (w.TreeWidth >= ui->pnlTree->minimumWidth()) treeWidth_ = w.TreeWidth;
    // The tree takes its width and the right pane the remainder, at least 1 pixel.
    ui->spltTree->setSizes({treeWidth_, std::max(1, width() - treeWidth_)});
    ui->pnlFilter->setVisible(w.FilterVisible);
    if (w.FilterHeight > 0) filterHeight_ = w.FilterHeight;
    // The filter panel sits at the bottom: the upper pane gets the window height less
    // filterHeight_.
    ui->spltFilter->setSizes({std::max(1, height() - filterHeight_), filterHeight_});
    source_.LoadCurrent(*settings_);
    // a type this program does not know opens nothing
    if (source_.Type > kSourceINSQL) source_ = TDataSourceInfo();
    // a password kept in a keyring that is not there now: said, and kept
    if (!source_.PasswordNote.empty()) ShowWarning(source_.PasswordNote);
    // No source counts as readable; otherwise readable is the result of opening it.
    const bool readable = source_.Type == kSourceNone || OpenDataSource();
    const TSelectionSettings selection = ReadSelection(*settings_);
    // Restored even when the source could not be read; keys that match no entry are then kept
    // aside below.
    RestoreSelection(selection, *retrievalList_, *entries_, *timeRange_);
    // a source down at start keeps its stored list for the next time
    if (!readable) pendingSelection_.Keep(source_, selection.Keys);
    views_.LoadSettings(*settings_);
    // StartTab is a tab index, and ActivatePage takes a kind, which is index plus one.
    ActivatePage(selection.StartTab + 1);
  } catch (...) {
    // the window opens with what was restored so far
  }
}

void TfrmQuillonMain::ApplyWindowBounds(const QRect& bounds) {
  // Stored bounds narrower than half the minimum size hint, or lower than 100 pixels, are ignored
  // whole.
  if (bounds.width() < minimumSizeHint().width() / 2 || bounds.height() < 100) return;
  const QScreen* on = nullptr;
  for (const QScreen* screen : QGuiApplication::screens())
    if (screen->availableGeometry().intersects(bounds)) on = screen;
  // no larger than the screen it comes on (a slip in a hand edit would make
  // the window allocate gigabytes)
  const QScreen* sizing = on ? on : screen();
  if (bounds.size() != this->size())
    resize(sizing ? bounds.size().boundedTo(sizing->availableGeometry().size()) : bounds.size());
  // stored bounds that lie on no screen (a monitor gone) keep the centred place
  if (on) move(bounds.topLeft());
}

void TfrmQuillonMain::SaveMainSettings() {
  try {
    source_.SaveCurrent(*settings_);
    TWindowSettings w;
    // When maximized or minimized, the normal geometry is stored, so the next start restores the
    // size from before.
    const QRect normal = isMaximized() || isMinimized() ? normalGeometry() : QRect(pos(), size());
    w.Bounds = normal;
    w.Options = options_;
    w.TreeVisible = !ui->pnlTree->isHidden();
    w.FilterVisible = !ui->pnlFilter->isHidden();
    // A hidden panel keeps the size remembered from when it was last shown.
    if (ui->pnlTree->isVisible()) treeWidth_ = ui->pnlTree->width();
    if (ui->pnlFilter->isVisible()) filterHeight_ = ui->pnlFilter->height();
    w.TreeWidth = treeWidth_;
    w.FilterHeight = filterHeight_;
    WriteWindowSettings(*settings_, w);
    // ActivePageKind() - 1 turns the kind back into a tab index, -1 when no page is current.
    TSelectionSettings selection = CaptureSelection(*retrievalList_, *timeRange_, ActivePageKind() - 1);
    // A source that could not be read at start keeps its kept keys instead of the empty list now
    // shown.
    if (const std::vector<std::string>* kept = pendingSelection_.KeysFor(source_)) selection.Keys = *kept;
    WriteSelection(*settings_, selection);
    views_.SaveSettings(*settings_);
    WriteStartTab(*settings_, ui->pgMain->currentIndex());
    std::string error;
    // Saving runs from the destructor, so a failed flush is only logged.
    if (!settings_->Flush(&error)) qWarning("KV Quillon: the settings were not saved: %s", error.c_str());
  } catch (...) {
    // the previous file stays
  }
}

bool TfrmQuillonMain::LoadSensorSettings(const QString& path) {
  TSettingsFile file(path.toStdString());
  if (!IsSensorSettingsFile(file)) {
    ShowError("Error 1402: Invalid sensor settings file.");
    return false;
  }
  // The list is emptied first, so only the file's selection remains.
  retrievalList_->DeleteAll();
  const TSelectionSettings selection = ReadSelection(file);
  RestoreSelection(selection, *retrievalList_, *entries_, *timeRange_);
  // UseDataSource resets this title when another source is chosen.
  setWindowTitle(SensorSettingsCaption(path));
  views_.LoadSettings(file);
  ActivatePage(selection.StartTab + 1);
  return true;
}

bool TfrmQuillonMain::SaveSensorSettings(const QString& path) {
  // When this returns false, nothing is written and the title stays.
  if (!ClearSensorSettingsPath(path)) return false;
  TSettingsFile file(path.toStdString());
  file.SetPrivate(false);  // no passwords: a file to share
  WriteSelection(file, CaptureSelection(*retrievalList_, *timeRange_, ActivePageKind() - 1));
  views_.SaveSettings(file);
  WriteStartTab(file, ui->pgMain->currentIndex());
  std::string error;
  if (!file.Flush(&error)) {
    ShowError(error);
    return false;
  }
  // The title names the file only after it was written.
  setWindowTitle(SensorSettingsCaption(path));
  return true;
}

void TfrmQuillonMain::OpenSensorSettingsFile() {
  TFileRequest request;
  request.Kind = TFileDialogKind::Open;
  request.Caption = QStringLiteral("Open Sensor Settings file");
  request.Filter = QStringLiteral("Sensor Settings files (*.sfg *.SFG)");
  request.DefaultSuffix = QStringLiteral("sfg");
  const QString path = ChooseFile(this, request);
  if (!path.isEmpty()) LoadSensorSettings(path);
}

void TfrmQuillonMain::SaveSensorSettingsFile() {
  TFileRequest request;
  request.Kind = TFileDialogKind::Save;
  request.Caption = QStringLiteral("Save Sensor Settings");
  request.Filter = QStringLiteral("Sensor Settings files (*.sfg *.SFG)");
  request.DefaultSuffix = QStringLiteral("sfg");
  // the question about an existing file is asked in the program's own words
  request.ConfirmOverwrite = false;
  const QString path = ChooseFile(this, request);
  if (!path.isEmpty()) SaveSensorSettings(path);
}

void TfrmQuillonMain::SetOptions(const TAppOptions& options) {
  // Compared before options_ is overwritten.
  const bool showDisabledChanged = options.ShowDisableSensors != options_.ShowDisableSensors;
  options_ = options;
  if (showDisabledChanged) {
    // Only the disabled-sensor option changes which entries exist, so only that rebuilds the tree
    // and list.
    RebuildTree();
    RebuildRetrievalList();
  }
}

void TfrmQuillonMain::ShowOptions() {
  TAppOptions options = options_;
  // The dialog edits a copy; options_ stays unchanged when it is cancelled.
  if (EditAppOptions(options, this)) SetOptions(options);
}

// ---- commands ------------------------------------------------------------------------

void TfrmQuillonMain::ToggleTreePanel() {
  // the width the user gave the panel is kept while it is hidden
  if (ui->pnlTree->isVisible()) treeWidth_ = ui->pnlTree->width();
  // Uses isHidden, the panel's own state, and not isVisible, which is also false while the window
  // itself is not shown.
  ui->pnlTree->setVisible(ui->pnlTree->isHidden());
}

void TfrmQuillonMain::ShowContextHelp() {
  // Walks from the focused widget up through its parents; the first one with a HelpTopic property
  // decides the page.
  for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
    const QVariant topic = w->property("HelpTopic");
    if (topic.isValid()) {
      OpenHelpTopic(topic.toString());
      return;
    }
  }
  OpenHelpIndex();
}

void TfrmQuillonMain::UpdateActions() {
  for (TBaseQuillonForm* view : views_.Views()) view->UpdateActions();
  const int type = source_.Type;
  const bool database = IsDatabaseSource(type);
  const bool connected = DBConnection().IsConnected();
  // Import needs a connected database source and an installed import runner.
  ui->actImport->setEnabled(database && connected && importRunner_);
  ui->actPrint->setEnabled(ActivePageKind() > 0 && views_.LookupViewForOp(kOpPrint, ActivePageKind(), type, false));
  for (QAction* mode : {ui->actSensorData, ui->actPostProcData}) {
    mode->setVisible(database);
    mode->setEnabled(database);
  }
  const QModelIndex node = SelectedNode();
  ui->actRetrieveStation->setEnabled(views_.LookupView(kPageStation, type) && database && node.isValid());
  ui->actRetrieveSensor->setEnabled(views_.LookupView(kPageSensor, type) && database &&
                                    SensorNodeEntry(*treeModel_, node));
  // Only a source of type kSourceDatabase that is connected can choose a filter file.
  ui->actSelectFilter->setEnabled(type == kSourceDatabase && connected);
  // A blank filter file name disables Apply and hides the filter panel.
  const bool filterReady = database && connected && !QString::fromStdString(source_.FilterFile).trimmed().isEmpty();
  ui->actApplyFilter->setEnabled(filterReady);
  ui->actApplyFilter->setChecked(filterReady && source_.FilterEnabled);
  // One checkable action both applies and removes the filter; its text names what a click will do.
  ui->actApplyFilter->setText(filterReady && source_.FilterEnabled ? QStringLiteral("&Remove Filter")
                                                                    : QStringLiteral("&Apply Filter"));
  ui->pnlFilter->setVisible(filterReady && source_.FilterEnabled);
  ui->actOptions->setEnabled(optionsAllowed_);
  ui->actViewLeftTree->setChecked(!ui->pnlTree->isHidden());
}

void TfrmQuillonMain::CreateActionsWiring() {
  auto on = [this](QAction* action, auto slot) { connect(action, &QAction::triggered, this, slot); };
  on(ui->OpenSensorFile, [this] { OpenSensorSettingsFile(); });
  on(ui->SaveSensorFile, [this] { SaveSensorSettingsFile(); });
  on(ui->Connect1, [this] { ChangeDataSource(); });
  // Both menu items run the same command through Connect1.
  on(ui->miChangeDataSource, [this] { ui->Connect1->trigger(); });
  on(ui->actImport, [this] {
    if (importRunner_) importRunner_(this);
  });
  on(ui->actExport, [this] { RunViewOp(kOpExport); });
  on(ui->FilePrintSetup1, [this] { RunPrinterSetup(this); });
  on(ui->actPrint, [this] { RunViewOp(kOpPrint); });
  on(ui->ExitApp, [this] { close(); });
  on(ui->actCopy, [this] { RunViewOp(kOpCopy); });
  on(ui->EditPaste1, [] {
    if (QWidget* focus = QApplication::focusWidget()) QMetaObject::invokeMethod(focus, "paste");
  });
  on(ui->actAddIntoWatchList, [this] { AddNodeToRetrievalList(SelectedNode()); });
  on(ui->actAddAllIntoWatchList, [this] {
    TWaitCursor wait;
    for (int row = 0; row < treeModel_->rowCount(); ++row) AddNodeToRetrievalList(treeModel_->index(row, 0));
  });
  on(ui->actDeleteFromWatchList, [this] { retrievalList_->DeleteSelected(); });
  on(ui->actDeleteAllFromWatchList, [this] { retrievalList_->DeleteAll(); });
  // An exclusive group: checking one mode unchecks the other.
  auto* dataMode = new QActionGroup(this);
  dataMode->addAction(ui->actSensorData);
  dataMode->addAction(ui->actPostProcData);
  ui->actSensorData->setChecked(true);
  on(ui->actSensorData, [this] { SetDataMode(false); });
  on(ui->actPostProcData, [this] { SetDataMode(true); });
  on(ui->actRetrieveDataToList, [this] {
    ActivatePage(kPageList);
    RetrieveDataButtonClick();
  });
  on(ui->actRetrieveDataToGraph, [this] {
    ActivatePage(kPageGraph);
    RetrieveDataButtonClick();
  });
  on(ui->actRetrieveStation, [this] { ShowStationProperties(); });
  on(ui->actRetrieveSensor, [this] { ShowSensorProperties(); });
  on(ui->actClearData, [this] { ClearViews(); });
  on(ui->actSelectFilter, [this] {
    TfrmFilterSelect editor(this);
    editor.SetShowDisabled(options_.ShowDisableSensors);
    if (ExecDialog(editor) != QDialog::Accepted) return;
    source_.FilterFile = editor.FileName().toStdString();  // chosen, not yet applied
    RebuildTree();
  });
  on(ui->actApplyFilter, [this] {
    // Toggled before rebuilding; a refused filter leaves the tree as it was and says why in the
    // panel.
    source_.FilterEnabled = !source_.FilterEnabled;
    RebuildTree();
  });
  on(ui->RefreshTreeView, [this] {
    // Only rebuilt when a grouping is chosen.
    if (ui->cbxView->currentIndex() >= 0) RebuildTree();
  });
  on(ui->ExpandTree, [this] { ui->tvwLeftTree->expandAll(); });
  on(ui->CollapseTree, [this] { ui->tvwLeftTree->collapseAll(); });
  on(ui->actViewLeftTree, [this] { ToggleTreePanel(); });
  on(ui->actOptions, [this] { ShowOptions(); });
  on(ui->actHelpIndex, [] { OpenHelpIndex(); });
  on(ui->actHelpContents, [] { OpenHelpContents(); });
  on(ui->miAbout, [this] { ShowAboutBox(this); });
  // Added to the window so its shortcut works wherever the focus is in it.
  addAction(ui->actContextHelp);
  on(ui->actContextHelp, [this] { ShowContextHelp(); });

  connect(ui->btnCloseTree, &QToolButton::clicked, this, [this] { ToggleTreePanel(); });
  // The button runs the same path as the menu command, including the question about unsaved edits.
  connect(ui->btnClear, &QPushButton::clicked, ui->actClearData, &QAction::trigger);
  connect(ui->RetrieveDataButton, &QPushButton::clicked, this, [this] { RetrieveDataButtonClick(); });
  connect(ui->btnRefreshLastUpdates, &QToolButton::clicked, this, [this] { RefreshLastUpdatesClick(); });
  // activated fires only on the user's choice, not on FillGroupings setting the index.
  connect(ui->cbxView, &QComboBox::activated, this, [this] { RebuildTree(); });
  connect(ui->pgMain, &QTabWidget::currentChanged, this, [this] { pgMainChange(); });
  connect(ui->tvwLeftTree, &QTreeView::doubleClicked, this, [this] { AddNodeToRetrievalList(SelectedNode()); });
  connect(ui->lstSiteSensors, &QTreeWidget::itemDoubleClicked, this, [this] { retrievalList_->DeleteSelected(); });
  QHeaderView* header = ui->lstSiteSensors->header();
  header->setSectionsClickable(true);
  header->setSortIndicatorShown(false);
  connect(header, &QHeaderView::sectionClicked, this, [this](int column) { retrievalList_->SortByColumn(column); });
  // Keys reach the list itself, while drag and drop events reach its viewport, so both are
  // filtered.
  ui->lstSiteSensors->installEventFilter(this);
  ui->lstSiteSensors->viewport()->installEventFilter(this);
  ui->lstSiteSensors->viewport()->setAcceptDrops(true);
}

void TfrmQuillonMain::CreatePopupMenus() {
  pmTree_ = new QMenu(this);
  pmTree_->setObjectName(QStringLiteral("pmTree"));
  pmTree_->addActions({ui->actAddIntoWatchList, ui->actAddAllIntoWatchList});
  pmTree_->addSeparator();
  pmTree_->addActions({ui->actRetrieveStation, ui->actRetrieveSensor});
  pmList_ = new QMenu(this);
  pmList_->setObjectName(QStringLiteral("pmList"));
  pmList_->addActions({ui->actDeleteFromWatchList, ui->actDeleteAllFromWatchList});
  connect(ui->tvwLeftTree, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    // a right-click selects the node under the mouse first
    const QModelIndex node = ui->tvwLeftTree->indexAt(pos);
    if (node.isValid()) ui->tvwLeftTree->setCurrentIndex(node);
    UpdateActions();
    pmTree_->popup(ui->tvwLeftTree->viewport()->mapToGlobal(pos));
  });
  connect(ui->lstSiteSensors, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    pmList_->popup(ui->lstSiteSensors->viewport()->mapToGlobal(pos));
  });
}

// ---- events ----------------------------------------------------------------------------

void TfrmQuillonMain::closeEvent(QCloseEvent* event) {
  // edits the user chose to discard stay until the exit is confirmed
  std::vector<TBaseQuillonForm*> discard;
  if (ResolvePendingEdits(views_.Views(), this, &discard) && ConfirmExit()) {
    for (TBaseQuillonForm* view : discard) view->DiscardPendingEdits();
    event->accept();
  } else {
    event->ignore();
  }
}

// The Retrieve button is the window's default button: Enter presses it when
// the widget with the focus leaves the key alone (a cell editor commits its
// cell with it, an open list takes its choice, a grid moves down).
void TfrmQuillonMain::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // The keypad modifier is masked so keypad Enter counts; Enter with Shift, Ctrl or Alt goes to
  // the base class.
  if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    ui->RetrieveDataButton->click();
    event->accept();
    return;
  }
  QMainWindow::keyPressEvent(event);
}

bool TfrmQuillonMain::event(QEvent* event) {
  if (event->type() == QEvent::StatusTip) {
    const QString hint = static_cast<QStatusTipEvent*>(event)->tip();
    // Only the text after the last '|' is shown: "Copy|Copies the selection" gives "Copies the
    // selection", and a tip without '|' is shown whole. Returning true keeps the default status
    // bar from showing it too.
    statusPanels_[1]->setText(hint.section(QLatin1Char('|'), -1));
    return true;
  }
  return QMainWindow::event(event);
}

bool TfrmQuillonMain::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui->lstSiteSensors->viewport()) {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto* drag = static_cast<QDropEvent*>(event);
        // Only drags from the tree are accepted, as a copy; returning true keeps the list's own
        // drag handling out.
        if (drag->source() == ui->tvwLeftTree) {
          drag->setDropAction(Qt::CopyAction);
          drag->accept();
        } else {
          drag->ignore();
        }
        return true;
      }
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (DropOnRetrievalList(drop->source())) {
          drop->setDropAction(Qt::CopyAction);
          drop->accept();
        } else {
          drop->ignore();
        }
        return true;
      }
      default: break;
    }
  } else if (watched == ui->lstSiteSensors && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Delete with no Shift, Ctrl or Alt removes the selected list entries and is consumed.
    if (key->key() == Qt::Key_Delete &&
        !(key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))) {
      retrievalList_->DeleteSelected();
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace kvq
