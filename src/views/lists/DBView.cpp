/*
 * The database list page: it builds the right-hand controls around a TDBListModel, copies their
 * settings into the model at each Refresh, and shows the rebuilt grid. Clicks on offsets and
 * statistic kinds start a single-shot delay timer, while an interval choice refreshes at once; a
 * repeating follow timer polls the cache for new rows. Typed edits and batch changes are written
 * inside RunWriteLoop with busy_ set, so Clear, Retrieve and Refresh called meanwhile only set
 * refreshAfterLoop_, which AfterLoop honours once. Pending edits block every rebuild, and
 * UpdateActions runs whenever the event loop is about to wait, enabling the controls from the
 * current state.
 */
#include "views/lists/DBView.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

#include "app/PendingEdits.h"
#include "app/Splash.h"
#include "app/WaitCursor.h"
#include "data/DBCache.h"
#include "data/DataSource.h"
#include "foundation/Directive.h"
#include "foundation/Messages.h"
#include "foundation/SettingsFile.h"
#include "views/ModifyData.h"
#include "views/lists/DBList.h"
#include "views/lists/DBListPrint.h"
#include "views/lists/ListPanel.h"
#include "views/print/Preview.h"
#include "views/print/PrintGrid.h"

namespace kvq {

// Shown, with nothing written, when an edit or a batch is asked of an HDB source; ApplyEdits and
// RunBatch check the source before any write, and the model's Refusal can carry the same words.
const char* const TfrmDBView::kHdbRefusal = "Updates for HDB are not supported.";
const char* const TfrmDBView::kBusyText = "Access the database now.\r\nPlease wait...";

namespace {

constexpr int kLabelWidth = 115;
const QColor kChangedBack(214, 240, 214);

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The statistic kinds' settings keys in the order they are written.
constexpr const char* kStatKeys[] = {"AVG", "BAD", "Count", "Delta", "Good", "Max",
                                     "Min", "Std", "Sum",   "TimeMax", "TimeMin"};

}  // namespace

// ---- creation -------------------------------------------------------------------

TfrmDBView::TfrmDBView(TQuillonServices* services, QWidget* parent)
    : TListPage(services, std::make_unique<TDBListModel>(services->DataCache()),
                {"frmDBView", "Database List", DBListIntervals(), false, kLabelWidth, kChangedBack}, parent) {
  // The page owns the model through Rows(); the cast holds because the constructor handed
  // TListPage a TDBListModel, and list_ keeps the typed pointer for the rest of the page.
  list_ = &static_cast<TDBListModel&>(Rows());
  ViewGrid->horizontalHeader()->setSectionsMovable(false);
  SetBlankRows(40);
  // The interval box starts on "(All Data)", the same item as the model's own default interval.
  IntervalBox->setCurrentIndex(kDBListAllData);
  // A statistic kind's click only restarts the delay timer, so several ticks in a row rebuild the
  // grid once.
  for (QCheckBox* box : statChecks_) connect(box, &QCheckBox::clicked, this, &TfrmDBView::StartStatDelay);

  gbxTimeDeadband = new QGroupBox(QStringLiteral("Approx Times"), RightPanel);
  gbxTimeDeadband->setObjectName(QStringLiteral("gbxTimeDeadband"));
  auto* approx = new QGridLayout(gbxTimeDeadband);
  chkTimeDeadband = new QCheckBox(QStringLiteral("Enable"), gbxTimeDeadband);
  chkTimeDeadband->setObjectName(QStringLiteral("chkTimeDeadband"));
  SetListHint(chkTimeDeadband, "Use approximate times when retrieving data");
  cboTimeDeadband = new QComboBox(gbxTimeDeadband);
  cboTimeDeadband->setObjectName(QStringLiteral("cboTimeDeadband"));
  SetListHint(cboTimeDeadband, "Minute deadband when using approximate times");
  // The items are 0..60 in order, so the combo's index is the deadband in minutes; Refresh,
  // LoadSettings and SaveSettings use the index directly as that value.
  for (int i = 0; i <= 60; ++i) cboTimeDeadband->addItem(QString::number(i));
  approx->addWidget(chkTimeDeadband, 0, 0, 1, 2);
  approx->addWidget(new QLabel(QStringLiteral("+/-(min):"), gbxTimeDeadband), 1, 0);
  approx->addWidget(cboTimeDeadband, 1, 1);
  AddToPanel(gbxTimeDeadband);
  // The Apply and Discard buttons this adds serve both typed edits and batch changes;
  // actApplyChangeExecute and actDiscardChangeExecute tell the two apart by EditBox.
  chkBatch = AddEditMode("Apply", "Discard", "Batch");
  chkFollow = AddCheckBox("chkFollow", "Follow", "Shows new values as they are written");
  chkOriginals = AddCheckBox("chkOriginals", "Originals", "Shows the original value beside each corrected one");
  chkFlags = AddCheckBox("chkFlags", "Flags", "Shows beside each value what the database says of it: flags and source");
  // statistics: the values of a flag class can be left out
  gbxLeaveOut = new QGroupBox(QStringLiteral("Leave Out"), RightPanel);
  gbxLeaveOut->setObjectName(QStringLiteral("gbxLeaveOut"));
  auto* leaveOut = new QVBoxLayout(gbxLeaveOut);
  // Each box keeps its TFlagClass bit in the "FlagClass" property: Refresh ORs the checked bits
  // into the model's exclusion mask and the settings store the same mask under "LeaveOut".
  const struct {
    TFlagClass flagClass;
    const char* name;
    const char* text;
    const char* hint;
  } classes[] = {
      {kFlagCorrected, "chkLeaveOutCorrected", "Corrected", "Leaves corrected values out of the statistics"},
      {kFlagAlarm, "chkLeaveOutAlarm", "Alarms", "Leaves values with an alarm flag out of the statistics"},
      {kFlagMarked, "chkLeaveOutFlagged", "Flagged", "Leaves values with a general flag out of the statistics"},
  };
  for (const auto& c : classes) {
    auto* box = new QCheckBox(QString::fromLatin1(c.text), gbxLeaveOut);
    box->setObjectName(QString::fromLatin1(c.name));
    box->setProperty("FlagClass", static_cast<int>(c.flagClass));
    SetListHint(box, c.hint);
    leaveOut->addWidget(box);
    leaveOutChecks_.push_back(box);
    connect(box, &QCheckBox::clicked, this, &TfrmDBView::StartStatDelay);
  }
  // Hidden in data mode; ShowModeControls shows it while statistics are on.
  gbxLeaveOut->hide();
  AddToPanel(gbxLeaveOut);
  FinishPanel(150);

  // Single-shot: each StartStatDelay restarts it, so only the last of several quick clicks leads
  // to Refresh.
  timerStatDelay = new QTimer(this);
  timerStatDelay->setObjectName(QStringLiteral("timerStatDelay"));
  timerStatDelay->setSingleShot(true);
  timerStatDelay->setInterval(kStatDelayMs);
  connect(timerStatDelay, &QTimer::timeout, this, &TfrmDBView::Refresh);
  // Unlike the delay timer this one repeats; the toggle handler below runs it only while Follow is
  // checked.
  followTimer_ = new QTimer(this);
  followTimer_->setObjectName(QStringLiteral("FollowTimer"));
  followTimer_->setInterval(kFollowMs);
  connect(followTimer_, &QTimer::timeout, this, &TfrmDBView::FollowTimerFired);
  connect(chkFollow, &QCheckBox::toggled, this, [this](bool on) {
    if (on)
      followTimer_->start();
    else
      followTimer_->stop();
  });

  // boxes that add columns: the columns move, so not under typed values or
  // a running change
  const auto columnsBox = [this](QCheckBox* box, void (TDBListModel::*show)(bool)) {
    // The click has already flipped the box, so while a write runs or edits wait it is flipped
    // back under a signal blocker to leave the columns as they are; otherwise the model takes the
    // setting and the grid is rebuilt.
    connect(box, &QCheckBox::clicked, this, [this, box, show](bool on) {
      if (busy_ || list_->Pending()) {
        const QSignalBlocker block(box);
        box->setChecked(!on);
        return;
      }
      (list_->*show)(on);
      Refresh();
    });
  };
  columnsBox(chkOriginals, &TDBListModel::SetShowOriginals);
  columnsBox(chkFlags, &TDBListModel::SetShowFlags);
  // An interval choice rebuilds at once and cancels any delayed rebuild still waiting from earlier
  // clicks.
  connect(IntervalBox, &QComboBox::activated, this, [this] {
    timerStatDelay->stop();
    Refresh();
  });
  connect(dayGroup_, &QButtonGroup::idClicked, this, &TfrmDBView::StartStatDelay);
  connect(HourComboBox, &QComboBox::activated, this, &TfrmDBView::StartStatDelay);
  connect(MinuteComboBox, &QComboBox::activated, this, &TfrmDBView::StartStatDelay);
  connect(chkTimeDeadband, &QCheckBox::clicked, this, &TfrmDBView::StartStatDelay);
  // A new deadband changes nothing shown while approximate times are off, so no rebuild is started
  // then.
  connect(cboTimeDeadband, &QComboBox::activated, this, [this] {
    if (chkTimeDeadband->isChecked()) StartStatDelay();
  });
  connect(StatBtn, &QPushButton::clicked, this, &TfrmDBView::StatBtnClick);
  connect(EditBox, &QCheckBox::clicked, this, &TfrmDBView::EditBoxClick);
  connect(SavePoint, &QPushButton::clicked, this, &TfrmDBView::actApplyChangeExecute);
  connect(CancelPoint, &QPushButton::clicked, this, &TfrmDBView::actDiscardChangeExecute);
  takeBack_ = AddTakeBackActions(this, [this](bool redo) { TakeBack(redo); });
  // UpdateActions runs each time the event loop is about to wait, so enabling follows selection,
  // pending edits and busy_ without wiring every signal that changes them.
  connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
          &TfrmDBView::UpdateActions);
  // Starts from the cleared state: editing off, no entries and blank rows.
  Clear();
}

// Undoes or redoes a correction through TakeBackCorrection; edits still waiting must be resolved
// first, and the views are reloaded only when something changed.
void TfrmDBView::TakeBack(bool redo) {
  if (busy_) return;
  // typed values first: saved, or given up, as the user says
  if (list_->Pending() && !ResolvePendingEdits({this}, this)) return;
  const TChangeTarget target{Services()->DataSourceType(), Services()->IsPostProcessed(), Services()->UseGMTData()};
  // busy_ is set while the correction runs so the handlers that check it (Clear, Retrieve,
  // Refresh, the follow timer) back off.
  busy_ = true;
  UpdateActions();
  bool changed = false;
  {
    TBusyBox box(QString::fromLatin1(kBusyText));
    changed = TakeBackCorrection(target, redo);
  }
  busy_ = false;
  if (changed) Services()->ReloadViews();
  UpdateActions();
}

TfrmDBView::~TfrmDBView() = default;

// ---- the view's operations ------------------------------------------------------

void TfrmDBView::Clear() {
  if (busy_) {  // the loop walks these cells: the view is cleared after it
    // AfterLoop sees this flag and asks Services() to refresh the views once the write is over.
    refreshAfterLoop_ = true;
    return;
  }
  // When the user keeps the typed values unresolved, nothing is cleared.
  if (list_->Pending() && !ResolvePendingEdits({this}, this)) return;
  timerStatDelay->stop();
  // Editing is switched off before the model forgets its rows, so no edit state outlives the rows
  // it belonged to.
  EditBox->setChecked(false);
  SetEditing(false);
  list_->Clear();
  ForgetRememberedCell();
  SetBlankRows(40);
  // With no entries, FitRows replaces the 40 blank rows with as many as the grid has room for.
  FitRows();
  ShowGrid();
}

void TfrmDBView::ShowPostProcessed(bool postProcessed) {
  // ApplyEdits, RunBatch and UpdateActions read postProcessed_ to refuse or disable writes.
  postProcessed_ = postProcessed;
  // post-processed values are shown only: no options, no changes
  rightArea_->setVisible(!postProcessed);
}

void TfrmDBView::Retrieve(const TDataFileStationSensor& request) {
  if (busy_) {
    refreshAfterLoop_ = true;
    return;
  }
  // a refresh after a change in the graph must not drop what was typed here
  if (list_->Pending() && !ResolvePendingEdits({this}, this)) return;
  Clear();
  {
    TWaitCursor wait;
    try {
      list_->Retrieve(request);
    } catch (const std::exception& e) {
      ShowError(e.what());
    }
  }
  Refresh();
  // After a retrieval the last row is selected and scrolled into view, so the latest times are in
  // sight.
  if (list_->HasEntries() && GridRowCount() > 0) {
    const QModelIndex last = ViewGrid->model()->index(GridRowCount() - 1, 1);
    ViewGrid->setCurrentIndex(last);
    ViewGrid->scrollTo(last);
  }
}

void TfrmDBView::Copy() {
  if (!list_->HasEntries()) return;
  int top = 0, bottom = 0, leftmost = 0, rightmost = 0;
  std::string text;
  // A block of more than one cell copies just that block with its headings; a single cell or no
  // selection copies the whole list.
  if (SelectedBlock(top, bottom, leftmost, rightmost) && (top != bottom || leftmost != rightmost))
    text = list_->CopyText(top, bottom, leftmost, rightmost);
  else
    text = list_->CopyAll();
  TWaitCursor wait;
  QApplication::clipboard()->setText(Q(text));
}

void TfrmDBView::Print() {
  if (!list_->HasEntries()) return;
  const TDBListPrintGrid grid(*list_);
  const TDBViewDataCache& cache = Services()->DataCache();
  // The printout's texts are the source's name and the cache's range start and end.
  const TPrintTexts texts{Q(Services()->DataSourceName()), Q(FormatStr("%j to %j", cache.RangeStart, cache.RangeEnd))};
  TfrmPreview::PrintGrid(this, grid, list_->StatsMode(), true, texts);
}

bool TfrmDBView::HasPendingEdits() const { return list_->Pending(); }

void TfrmDBView::DiscardPendingEdits() {
  list_->DiscardEdits();
  ForgetRememberedCell();
  ShowGrid();
}

// ---- settings ---------------------------------------------------------------------

void TfrmDBView::LoadSettings(const TSettingsFile& settings, const std::string& section) {
  try {
    // Each value read is range-checked, and one outside its list falls back to the default (or,
    // for the day, leaves the checked button as it was).
    const int interval = settings.ReadInteger(section, "Interval", kDBListAllData);
    IntervalBox->setCurrentIndex(interval >= 0 && interval < IntervalBox->count() ? interval : kDBListAllData);
    const int day = settings.ReadInteger(section, "Day", 0);
    if (day >= 0 && day < 7) dayGroup_->button(day)->setChecked(true);
    const int hour = settings.ReadInteger(section, "Hour", 0);
    HourComboBox->setCurrentIndex(hour >= 0 && hour < 24 ? hour : 0);
    const int minute = settings.ReadInteger(section, "Minute", 0);
    MinuteComboBox->setCurrentIndex(minute >= 0 && minute < 60 ? minute : 0);
    chkTimeDeadband->setChecked(settings.ReadBool(section, "AproxEnable", false));
    const int band = settings.ReadInteger(section, "PlusMinus", 0);
    cboTimeDeadband->setCurrentIndex(band >= 0 && band <= 60 ? band : 0);
    list_->SetStatsMode(settings.ReadBool(section, "Stats", false));
    const int leaveOut = settings.ReadInteger(section, "LeaveOut", 0);
    for (QCheckBox* box : leaveOutChecks_) box->setChecked((leaveOut & box->property("FlagClass").toInt()) != 0);
    // Keys map to kinds through FindStatKind, so a key it does not know is skipped; "AVG" is the
    // only kind that defaults to checked.
    for (const char* key : kStatKeys) {
      const TStatKindInfo* info = FindStatKind(key);
      if (info) statChecks_[static_cast<std::size_t>(info->Kind)]->setChecked(
          settings.ReadBool(section, key, info->Kind == kStatAvg));
    }
  } catch (...) {
    // settings that cannot be read leave the rest as it was
  }
  // At least one kind always stays checked: with none, AVG is checked again.
  if (CheckedKinds().empty()) statChecks_[kStatAvg]->setChecked(true);
  // Applies the read statistics mode to the visible controls; the grid itself is rebuilt only at
  // the next Refresh.
  ShowModeControls();
}

void TfrmDBView::SaveSettings(TSettingsFile& settings, const std::string& section) {
  try {
    // An interval box with nothing selected (-1) is stored as "(All Data)", and the other indices
    // are clamped at 0, so LoadSettings reads back values in range.
    settings.WriteInteger(section, "Interval", IntervalBox->currentIndex() < 0 ? kDBListAllData
                                                                               : IntervalBox->currentIndex());
    settings.WriteInteger(section, "Day", std::max(0, dayGroup_->checkedId()));
    settings.WriteInteger(section, "Hour", std::max(0, HourComboBox->currentIndex()));
    settings.WriteInteger(section, "Minute", std::max(0, MinuteComboBox->currentIndex()));
    settings.WriteBool(section, "AproxEnable", chkTimeDeadband->isChecked());
    settings.WriteInteger(section, "PlusMinus", std::max(0, cboTimeDeadband->currentIndex()));
    settings.WriteBool(section, "Stats", list_->StatsMode());
    for (const char* key : kStatKeys)
      if (const TStatKindInfo* info = FindStatKind(key))
        settings.WriteBool(section, key, statChecks_[static_cast<std::size_t>(info->Kind)]->isChecked());
    // the flag classes statistics leave out, after the described keys
    int leaveOut = 0;
    for (QCheckBox* box : leaveOutChecks_)
      if (box->isChecked()) leaveOut |= box->property("FlagClass").toInt();
    settings.WriteInteger(section, "LeaveOut", leaveOut);
  } catch (...) {
    // a settings file that cannot be written is left as it is
  }
}

// ---- controls -----------------------------------------------------------------------

void TfrmDBView::StartStatDelay() {
  // clicks come in bursts: the grid is rebuilt once, a second after the last
  timerStatDelay->start();
}

// Copies every control into the model, lets the model rebuild its rows and shows them; deferred
// while a write runs and skipped while typed values wait.
void TfrmDBView::Refresh() {
  timerStatDelay->stop();
  if (busy_) {
    refreshAfterLoop_ = true;
    return;
  }
  // a rebuild would drop what was typed (the controls are disabled then)
  if (list_->Pending()) return;
  const int index = IntervalBox->currentIndex();
  // -1 means no interval is selected, and there is nothing to walk.
  if (index < 0) return;
  list_->SetInterval(index);
  list_->SetDay(std::max(0, dayGroup_->checkedId()));
  list_->SetHour(std::max(0, HourComboBox->currentIndex()));
  list_->SetMinute(std::max(0, MinuteComboBox->currentIndex()));
  // NormaliseOffsets may reset offsets finer than the interval to 0, so the controls are set back
  // from the model; the blockers keep those writes from emitting the controls' signals.
  list_->NormaliseOffsets();
  {
    const QSignalBlocker b1(HourComboBox), b2(MinuteComboBox), b3(dayGroup_);
    dayGroup_->button(list_->Day())->setChecked(true);
    HourComboBox->setCurrentIndex(list_->Hour());
    MinuteComboBox->setCurrentIndex(list_->Minute());
  }
  // Where the interval does not allow approximate times ("(All Data)"), the box is cleared so what
  // it shows matches what the refresh uses.
  if (!list_->ApproxEnabled()) chkTimeDeadband->setChecked(false);
  list_->SetApproxTimes(chkTimeDeadband->isChecked());
  list_->SetDeadband(std::max(0, cboTimeDeadband->currentIndex()));
  list_->SetStatKinds(CheckedKinds());
  std::uint8_t excluded = 0;
  for (QCheckBox* box : leaveOutChecks_)
    if (box->isChecked()) excluded |= static_cast<std::uint8_t>(box->property("FlagClass").toInt());
  list_->SetExcludedFlags(excluded);
  // Without entries the settings are kept for later and only the empty grid is redrawn.
  if (!list_->HasEntries()) {
    ShowGrid();
    return;
  }
  TDBListModel::TRefresh result = TDBListModel::TRefresh::Done;
  {
    TWaitCursor wait;
    try {
      result = list_->Refresh();
    } catch (const std::exception& e) {
      ShowError(e.what());
    }
  }
  ForgetRememberedCell();
  // The cache's point count now shown; FollowTimerFired compares against it to see whether new
  // rows arrived.
  shownPoints_ = CachedPoints();
  ShowGrid();
  if (result == TDBListModel::TRefresh::TooManyRows) ShowError(list_->Message());
  // originals that cannot be read are said once, not at every follow step
  if (list_->FlagsError() != flagsError_) {
    flagsError_ = list_->FlagsError();
    if (!flagsError_.empty()) ShowError("The flags of the values could not be read: " + flagsError_);
  }
  if (list_->OriginalsError() != originalsError_) {
    originalsError_ = list_->OriginalsError();
    if (!originalsError_.empty())
      ShowError("The original values could not be read: " + originalsError_);
  }
}

// The points the cache holds: the sum of every cache item's Times size.
std::size_t TfrmDBView::CachedPoints() const {
  const TDBViewDataCache& cache = Services()->DataCache();
  std::size_t n = 0;
  for (int i = 0; i < cache.Count(); ++i) n += cache.Items(i).Times.size();
  return n;
}

void TfrmDBView::FollowTimerFired() {
  // nothing moves under typed values or a running change
  if (busy_ || list_->Pending() || !list_->HasEntries()) return;
  try {
    Services()->DataCache().Follow();
  } catch (const std::exception&) {
    return;  // a lost connection shows at the next retrieval, not every few seconds
  }
  // the graph's look may have read the new rows already: what counts is
  // whether the cache holds more than the list showed
  if (CachedPoints() == shownPoints_) return;
  // at the end of the list it moves on with the new rows; elsewhere it stays
  QScrollBar* bar = ViewGrid->verticalScrollBar();
  // Read before Refresh, which rebuilds the grid and resets the scroll bar's range.
  const bool atEnd = bar->value() >= bar->maximum();
  const int position = bar->value();
  Refresh();
  if (atEnd)
    ViewGrid->scrollToBottom();
  else
    bar->setValue(position);
}

void TfrmDBView::StatBtnClick() {
  // Switching mode rebuilds the rows, so it is refused while edits wait or a write runs.
  if (list_->Pending() || busy_) return;
  list_->SetStatsMode(!list_->StatsMode());
  ShowModeControls();
  Refresh();
}

void TfrmDBView::ShowModeControls() {
  // Statistics mode forces editing off and swaps the data-only controls (offsets, approximate
  // times, edit mode, originals and flags) for the leave-out group and the kinds.
  const bool on = list_->StatsMode();
  if (on) {
    EditBox->setChecked(false);
    SetEditing(false);
  }
  DayBox->setVisible(!on);
  HourBox->setVisible(!on);
  MinuteBox->setVisible(!on);
  gbxTimeDeadband->setVisible(!on);
  gbxEditMode->setVisible(!on);
  chkOriginals->setVisible(!on);
  chkFlags->setVisible(!on);
  gbxLeaveOut->setVisible(on);
  StatBox->setVisible(on);
  StatBtn->setText(on ? QStringLiteral("Data") : QStringLiteral("Stats"));
  UpdateActions();
}

// Editing is turned on only in data mode, whatever the box shows.
void TfrmDBView::EditBoxClick() { SetEditing(EditBox->isChecked() && !list_->StatsMode()); }

void TfrmDBView::actApplyChangeExecute() {
  if (busy_) return;
  // Apply writes typed values in edit mode; otherwise it runs a batch change over the selected
  // block.
  if (EditBox->isChecked())
    ApplyEdits();
  else
    RunBatch();
}

void TfrmDBView::actDiscardChangeExecute() {
  if (busy_) return;
  // Outside edit mode, Discard leaves batch mode instead of dropping edits.
  if (!EditBox->isChecked()) {
    chkBatch->setChecked(false);
    return;
  }
  DiscardPendingEdits();
}

template <typename Loop>
auto TfrmDBView::RunWriteLoop(Loop loop) {
  // busy before the busy box paints: events run from here on
  busy_ = true;
  refreshAfterLoop_ = false;
  UpdateActions();
  TDBListModel::TWriteResult result;
  {
    TBusyBox box(QString::fromLatin1(kBusyText));
    try {
      // the window repaints meanwhile, but holds the user's input back
      result = loop();
    } catch (const std::exception& e) {
      result.Stopped = true;
      result.Reason = e.what();
    }
    busy_ = false;
  }
  return result;
}

void TfrmDBView::AfterLoop() {
  // One refresh of every view stands for all the Clear, Retrieve and Refresh calls deferred during
  // the write.
  if (!refreshAfterLoop_) return;
  refreshAfterLoop_ = false;
  Services()->RefreshViews();
}

bool TfrmDBView::ApplyEdits() {
  if (busy_) return false;
  // Nothing pending counts as success, so callers that save before leaving go on.
  if (!list_->Pending()) return true;
  const TChangeTarget target{Services()->DataSourceType(), postProcessed_, Services()->UseGMTData()};
  if (target.SourceType == kSourceHDB) {
    ShowError(kHdbRefusal);  // nothing written: the edits stay
    return false;
  }
  const TDBListModel::TWriteResult result =
      RunWriteLoop([&] { return list_->ApplyEdits(target); });
  // The remembered cell is forgotten only after a whole write; after a failure it stays with the
  // edits still pending.
  if (result.Ok()) ForgetRememberedCell();
  ShowGrid();
  // Refusal takes precedence; then the model's failure text; then, when that is empty yet the
  // result is not Ok (such as a Stopped write), the exception's Reason.
  std::string failure = result.Refusal.empty() ? TDBListModel::WriteFailureText(result) : result.Refusal;
  if (failure.empty() && !result.Ok()) failure = result.Reason;
  if (!failure.empty()) ShowWriteFailure(failure, result.Differ > 0, true);
  AfterLoop();
  return result.Ok();
}

void TfrmDBView::ShowWriteFailure(const std::string& failure, bool differ, bool pendingEdits) {
  // Only values changed by another program lead to a question; every other failure is just shown.
  if (!differ) {
    ShowError(failure);
    return;
  }
  // values another program changed: what is stored now is worth seeing
  const std::string question = failure + "\r\nRetrieve the values again now?" +
                               (pendingEdits ? " The changes not written are then given up." : "");
  if (!Ask(question)) return;
  // The question said unwritten changes are given up, so they are dropped before the views reload.
  if (pendingEdits) list_->DiscardEdits();
  Services()->ReloadViews();
}

// Applies the modify dialog's set, offset or delete to the selected block of data cells as one
// batch, then refreshes every view.
void TfrmDBView::RunBatch() {
  if (busy_ || list_->Pending()) return;
  int top = 0, bottom = 0, leftmost = 0, rightmost = 0;
  if (!SelectedBlock(top, bottom, leftmost, rightmost)) return;
  const TValueChange change = RunModifyData(modifyValue_, this);
  // Only Set and Delete go on; any other action the dialog returns ends here with nothing written.
  if (change.Action != TModifyAction::Set && change.Action != TModifyAction::Delete) return;
  // The dialog opens with 0 next time, whatever was entered in this one.
  modifyValue_ = 0.0;  // the dialog opens with 0 again
  const TChangeTarget target{Services()->DataSourceType(), postProcessed_, Services()->UseGMTData()};
  if (target.SourceType == kSourceHDB) {
    ShowError(kHdbRefusal);
    return;
  }
  const TDBListModel::TWriteResult result =
      RunWriteLoop([&] { return list_->ApplyBatch(top, bottom, leftmost, rightmost, change, target); });
  if (!result.Refusal.empty()) {
    ShowGrid();
    ShowError(result.Refusal);
    return;
  }
  // The views are refreshed right below in any case, which also covers calls deferred during the
  // write, so AfterLoop is not needed.
  refreshAfterLoop_ = false;
  // the views show the changed cache again (this one too)
  Services()->RefreshViews();
  ShowGrid();
  const std::string failure = TDBListModel::WriteFailureText(result);
  if (!failure.empty()) ShowWriteFailure(failure, result.Differ > 0, false);
}

// The grid can show blank rows and columns past the list's own, so the selection is clamped to
// them: rows 5..50 with 30 data rows give bottom 29; false when nothing is left.
bool TfrmDBView::SelectedBlock(int& top, int& bottom, int& leftmost, int& rightmost) const {
  if (!list_->HasEntries() || list_->RowCount() == 0) return false;
  if (!SelectedCells(top, bottom, leftmost, rightmost)) return false;
  rightmost = std::min(rightmost, list_->ColumnCount() - 1);
  bottom = std::min(bottom, list_->RowCount() - 1);
  return rightmost >= leftmost && bottom >= top;
}

// ---- keys and enabling ---------------------------------------------------------------

void TfrmDBView::UpdateActions() {
  // Undo and redo of corrections are offered only for a database source and never during a write.
  const bool database = Services()->DataSourceType() == kSourceDatabase;
  takeBack_.Undo->setEnabled(database && !busy_);
  takeBack_.Redo->setEnabled(database && !busy_);
  if (busy_) {
    // During a write the editing, batch, apply, interval and mode controls are all disabled, and
    // nothing else is worked out.
    for (QWidget* w : {static_cast<QWidget*>(EditBox), static_cast<QWidget*>(chkBatch),
                       static_cast<QWidget*>(SavePoint), static_cast<QWidget*>(CancelPoint),
                       static_cast<QWidget*>(IntervalBox), static_cast<QWidget*>(StatBtn)})
      w->setEnabled(false);
    return;
  }
  const bool modified = list_->Pending();
  const bool stats = list_->StatsMode();
  const bool hdb = Services()->DataSourceType() == kSourceHDB;
  // while edits wait, nothing may rebuild the rows under them
  StatBtn->setVisible(!modified);
  StatBtn->setEnabled(!modified);
  IntervalBox->setEnabled(!modified);
  DayBox->setEnabled(!modified && list_->DayEnabled());
  HourBox->setEnabled(!modified && list_->HourEnabled());
  MinuteBox->setEnabled(!modified && list_->MinuteEnabled());
  gbxTimeDeadband->setEnabled(!modified && list_->ApproxEnabled());

  bool edit = true, batch = true, apply = false;
  // The checks run in order: statistics, an HDB or post-processed source, or approximate times
  // with an interval rule out typing; otherwise pending edits allow only Apply and Discard, and
  // batch mode needs a block of more than one cell.
  if (stats || hdb || postProcessed_ ||
      (IntervalBox->currentIndex() != kDBListAllData && chkTimeDeadband->isChecked())) {
    edit = false;
    EditBox->setChecked(false);
  } else if (modified) {
    edit = batch = false;
    apply = true;
  } else if (chkBatch->isChecked()) {
    edit = false;
    int t = 0, b = 0, l = 0, r = 0;
    apply = SelectedBlock(t, b, l, r) && (t != b || l != r);
  } else if (EditBox->isChecked()) {
    batch = false;
  }
  // Editing that is no longer allowed is switched off even though the edit box was unchecked by
  // hand.
  if (!edit && !EditBox->isChecked() && Editing()) SetEditing(false);
  EditBox->setEnabled(edit);
  chkBatch->setEnabled(batch);
  SavePoint->setEnabled(apply);
  CancelPoint->setEnabled(apply);
}

// ---- showing ------------------------------------------------------------------------

void TfrmDBView::ShowGrid() {
  // Every grid reload is followed by new enabling, since rows, mode and pending edits may all have
  // changed.
  ReloadGrid();
  UpdateActions();
}

void TfrmDBView::FitRows() {
  // Only an empty list is padded with blank rows; a list with entries keeps its own rows.
  if (!list_->HasEntries()) SetBlankRows(RowsThatFit());
}

}  // namespace kvq
