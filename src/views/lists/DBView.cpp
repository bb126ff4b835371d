#include "views/lists/DBView.h"

#include <QAbstractEventDispatcher>
#include <QAbstractTableModel>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QScrollArea>
#include <QScrollBar>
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
#include "views/lists/GridCellEditor.h"
#include "views/lists/ListGrid.h"
#include "views/lists/ListPanel.h"
#include "views/print/Preview.h"
#include "views/print/PrintGrid.h"

namespace kvq {

const char* const TfrmDBView::kHdbRefusal = "Updates for HDB are not supported.";
const char* const TfrmDBView::kBusyText = "Access the database now.\r\nPlease wait...";

namespace {

constexpr int kLabelWidth = 115;
constexpr int kBlankColumns = 5;  // the empty grid's data columns
const QColor kChangedColor(0, 128, 0);
const QColor kOriginalColor(128, 128, 128);
const QColor kChangedBack(214, 240, 214);

QString Q(const std::string& s) { return QString::fromStdString(s); }

void SetHint(QWidget* w, const char* hint) { SetListHint(w, hint); }

// The statistic kinds' settings keys in the order they are written.
constexpr const char* kStatKeys[] = {"AVG", "BAD", "Count", "Delta", "Good", "Max",
                                     "Min", "Std", "Sum",   "TimeMax", "TimeMin"};

}  // namespace

// The grid as Qt sees it: column 0 holds the row labels, column c the list's
// data column c - 1; the two heading rows are the lines of the header.
class TDBGridModel : public QAbstractTableModel {
 public:
  TDBGridModel(TDBListModel& list, QObject* parent) : QAbstractTableModel(parent), list_(list) {}

  std::function<void()> onEdited;
  bool editing = false;
  int blankRows = 40;  // rows of the empty grid
  QBrush labelBrush;

  void Reload() {
    beginResetModel();
    endResetModel();
  }
  bool Empty() const { return list_.Entries().empty(); }
  int DataColumns() const { return Empty() ? kBlankColumns : std::max(list_.ColumnCount(), 1); }
  bool HasCell(int row, int column) const {
    return !Empty() && column >= 1 && column - 1 < list_.ColumnCount() && row >= 0 && row < list_.RowCount();
  }

  int rowCount(const QModelIndex& parent = {}) const override {
    if (parent.isValid()) return 0;
    return Empty() ? blankRows : list_.RowCount();
  }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 1 + DataColumns(); }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    const int row = index.row(), column = index.column();
    switch (role) {
      case Qt::DisplayRole:
      case Qt::EditRole:
        if (Empty()) return QString();
        if (column == 0) return row < list_.RowCount() ? Q(list_.RowLabel(row)) : QString();
        return HasCell(row, column) ? Q(list_.ShownText(row, column - 1)) : QString();
      case Qt::TextAlignmentRole: return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
      case Qt::ForegroundRole:
        if (HasCell(row, column) && list_.CellPending(row, column - 1)) return kChangedColor;
        if (column > 0 && list_.ColumnIsOriginal(column - 1)) return kOriginalColor;
        return {};
      case Qt::BackgroundRole:
        if (column == 0) return labelBrush;
        if (HasCell(row, column) && list_.CellPending(row, column - 1)) return kChangedBack;
        return {};
      default: return {};
    }
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignCenter);
    if (role != Qt::DisplayRole) return {};
    if (section == 0) return QStringLiteral("\nDate/Time");
    if (Empty() || section - 1 >= list_.ColumnCount()) return QStringLiteral("\n");
    return Q(list_.Heading(0, section - 1)) + QLatin1Char('\n') + Q(list_.Heading(1, section - 1));
  }

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (editing && HasCell(index.row(), index.column()) && list_.EditAllowed() &&
        !list_.ColumnIsOriginal(index.column() - 1))
      f |= Qt::ItemIsEditable;
    return f;
  }

  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable)) return false;
    const std::string text = value.toString().toStdString();
    if (list_.ShownText(index.row(), index.column() - 1) == text) return true;
    list_.SetCellText(index.row(), index.column() - 1, text);
    emit dataChanged(index, index);
    if (onEdited) onEdited();
    return true;
  }

 private:
  TDBListModel& list_;
};

// ---- creation -------------------------------------------------------------------

TfrmDBView::TfrmDBView(TQuillonServices* services, QWidget* parent)
    : TBaseQuillonForm(services, QStringLiteral("frmDBView"), parent),
      list_(std::make_unique<TDBListModel>(services->DataCache())) {
  setWindowTitle(QStringLiteral("Database List"));
  auto* top = new QHBoxLayout(this);
  top->setContentsMargins(0, 0, 0, 0);
  top->setSpacing(2);

  auto* left = new QWidget(this);
  left->setObjectName(QStringLiteral("LeftPanel"));
  auto* leftLayout = new QHBoxLayout(left);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  gridModel_ = new TDBGridModel(*list_, this);
  gridModel_->labelBrush = palette().button();
  gridDelegate_ = new TGridCellEditor(this);
  ViewGrid = MakeListGrid(left, gridModel_, gridDelegate_, [this](QKeyEvent* event) { return GridKey(event); });
  ViewGrid->horizontalHeader()->setSectionsMovable(false);
  ViewGrid->viewport()->installEventFilter(this);
  leftLayout->addWidget(ViewGrid);
  top->addWidget(left, 1);

  RightPanel = new QWidget(this);
  RightPanel->setObjectName(QStringLiteral("RightPanel"));
  auto* panel = new QVBoxLayout(RightPanel);
  panel->setContentsMargins(4, 4, 4, 4);
  const TListPanelControls controls = AddListPanelControls(RightPanel, this, panel, DBListIntervals());
  IntervalBox = controls.IntervalBox;
  IntervalBox->setCurrentIndex(kDBListAllData);
  StatBtn = controls.StatBtn;
  StatBox = controls.StatBox;
  statChecks_ = controls.StatChecks;
  for (QCheckBox* box : statChecks_) connect(box, &QCheckBox::clicked, this, &TfrmDBView::StartStatDelay);
  DayBox = controls.DayBox;
  dayGroup_ = controls.DayGroup;
  HourBox = controls.HourBox;
  HourComboBox = controls.HourComboBox;
  MinuteBox = controls.MinuteBox;
  MinuteComboBox = controls.MinuteComboBox;

  gbxTimeDeadband = new QGroupBox(QStringLiteral("Approx Times"), RightPanel);
  gbxTimeDeadband->setObjectName(QStringLiteral("gbxTimeDeadband"));
  auto* approx = new QGridLayout(gbxTimeDeadband);
  chkTimeDeadband = new QCheckBox(QStringLiteral("Enable"), gbxTimeDeadband);
  chkTimeDeadband->setObjectName(QStringLiteral("chkTimeDeadband"));
  SetHint(chkTimeDeadband, "Use approximate times when retrieving data");
  cboTimeDeadband = new QComboBox(gbxTimeDeadband);
  cboTimeDeadband->setObjectName(QStringLiteral("cboTimeDeadband"));
  SetHint(cboTimeDeadband, "Minute deadband when using approximate times");
  for (int i = 0; i <= 60; ++i) cboTimeDeadband->addItem(QString::number(i));
  approx->addWidget(chkTimeDeadband, 0, 0, 1, 2);
  approx->addWidget(new QLabel(QStringLiteral("+/-(min):"), gbxTimeDeadband), 1, 0);
  approx->addWidget(cboTimeDeadband, 1, 1);
  panel->addWidget(gbxTimeDeadband);

  gbxEditMode = new QGroupBox(QStringLiteral("Edit Mode"), RightPanel);
  gbxEditMode->setObjectName(QStringLiteral("gbxEditMode"));
  auto* edit = new QGridLayout(gbxEditMode);
  EditBox = new QCheckBox(QStringLiteral("Edit"), gbxEditMode);
  EditBox->setObjectName(QStringLiteral("EditBox"));
  SetHint(EditBox, "Enables editing of viewed data");
  chkBatch = new QCheckBox(QStringLiteral("Batch"), gbxEditMode);
  chkBatch->setObjectName(QStringLiteral("chkBatch"));
  SetHint(chkBatch, "Enables editing of viewed data");
  SavePoint = new QPushButton(QStringLiteral("Apply"), gbxEditMode);
  SavePoint->setObjectName(QStringLiteral("SavePoint"));
  SetHint(SavePoint, "Apply the changes.");
  CancelPoint = new QPushButton(QStringLiteral("Discard"), gbxEditMode);
  CancelPoint->setObjectName(QStringLiteral("CancelPoint"));
  SetHint(CancelPoint, "Discard the changes.");
  edit->addWidget(EditBox, 0, 0);
  edit->addWidget(chkBatch, 0, 1);
  edit->addWidget(SavePoint, 1, 0);
  edit->addWidget(CancelPoint, 1, 1);
  panel->addWidget(gbxEditMode);
  chkFollow = new QCheckBox(QStringLiteral("Follow"), RightPanel);
  chkFollow->setObjectName(QStringLiteral("chkFollow"));
  chkFollow->setToolTip(QStringLiteral("Shows new values as they are written"));
  chkFollow->setStatusTip(chkFollow->toolTip());
  panel->addWidget(chkFollow);
  chkOriginals = new QCheckBox(QStringLiteral("Originals"), RightPanel);
  chkOriginals->setObjectName(QStringLiteral("chkOriginals"));
  chkOriginals->setToolTip(QStringLiteral("Shows the original value beside each corrected one"));
  chkOriginals->setStatusTip(chkOriginals->toolTip());
  panel->addWidget(chkOriginals);
  panel->addStretch(1);
  RightPanel->setFixedWidth(std::max(150, RightPanel->sizeHint().width()));
  rightArea_ = ScrollingPanel(RightPanel, this);
  top->addWidget(rightArea_);

  timerStatDelay = new QTimer(this);
  timerStatDelay->setObjectName(QStringLiteral("timerStatDelay"));
  timerStatDelay->setSingleShot(true);
  timerStatDelay->setInterval(kStatDelayMs);
  connect(timerStatDelay, &QTimer::timeout, this, &TfrmDBView::Refresh);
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

  connect(chkOriginals, &QCheckBox::clicked, this, [this](bool on) {
    // the columns move: not under typed values or a running change
    if (busy_ || list_->Pending()) {
      const QSignalBlocker block(chkOriginals);
      chkOriginals->setChecked(!on);
      return;
    }
    list_->SetShowOriginals(on);
    Refresh();
  });
  connect(IntervalBox, &QComboBox::activated, this, [this] {
    timerStatDelay->stop();
    Refresh();
  });
  connect(dayGroup_, &QButtonGroup::idClicked, this, &TfrmDBView::StartStatDelay);
  connect(HourComboBox, &QComboBox::activated, this, &TfrmDBView::StartStatDelay);
  connect(MinuteComboBox, &QComboBox::activated, this, &TfrmDBView::StartStatDelay);
  connect(chkTimeDeadband, &QCheckBox::clicked, this, &TfrmDBView::StartStatDelay);
  connect(cboTimeDeadband, &QComboBox::activated, this, [this] {
    if (chkTimeDeadband->isChecked()) StartStatDelay();
  });
  connect(StatBtn, &QPushButton::clicked, this, &TfrmDBView::StatBtnClick);
  connect(EditBox, &QCheckBox::clicked, this, &TfrmDBView::EditBoxClick);
  connect(SavePoint, &QPushButton::clicked, this, &TfrmDBView::actApplyChangeExecute);
  connect(CancelPoint, &QPushButton::clicked, this, &TfrmDBView::actDiscardChangeExecute);
  connect(ViewGrid->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& at) {
    // the cell Escape gives its stored text back
    if (at.isValid() && at.column() > 0 && gridModel_->HasCell(at.row(), at.column())) {
      EditRow = at.row();
      EditCol = at.column();
    }
  });
  gridModel_->onEdited = [this] { UpdateActions(); };
  gridDelegate_->onEscape = [this] { RevertEditCell(); };
  takeBack_ = AddTakeBackActions(this, [this](bool redo) { TakeBack(redo); });
  connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
          &TfrmDBView::UpdateActions);
  Clear();
}

void TfrmDBView::TakeBack(bool redo) {
  if (busy_) return;
  // typed values first: saved, or given up, as the user says
  if (list_->Pending() && !ResolvePendingEdits({this}, this)) return;
  const TChangeTarget target{Services()->DataSourceType(), Services()->IsPostProcessed(), Services()->UseGMTData()};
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

TfrmDBView::~TfrmDBView() { ViewGrid->setModel(nullptr); }

// ---- the view's operations ------------------------------------------------------

void TfrmDBView::Clear() {
  if (busy_) {  // the loop walks these cells: the view is cleared after it
    refreshAfterLoop_ = true;
    return;
  }
  if (list_->Pending() && !ResolvePendingEdits({this}, this)) return;
  timerStatDelay->stop();
  EditBox->setChecked(false);
  SetEditing(false);
  list_->Clear();
  EditRow = EditCol = -1;
  gridModel_->blankRows = 40;
  FitBlankRows();
  ShowGrid();
}

void TfrmDBView::ShowPostProcessed(bool postProcessed) {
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
  if (gridModel_->rowCount() > 0 && !gridModel_->Empty()) {
    const QModelIndex last = gridModel_->index(gridModel_->rowCount() - 1, 1);
    ViewGrid->setCurrentIndex(last);
    ViewGrid->scrollTo(last);
  }
}

void TfrmDBView::Copy() {
  if (gridModel_->Empty()) return;
  int top = 0, bottom = 0, leftmost = 0, rightmost = 0;
  std::string text;
  if (SelectedBlock(top, bottom, leftmost, rightmost) && (top != bottom || leftmost != rightmost))
    text = list_->CopyText(top, bottom, leftmost, rightmost);
  else
    text = list_->CopyAll();
  TWaitCursor wait;
  QApplication::clipboard()->setText(Q(text));
}

void TfrmDBView::Print() {
  if (gridModel_->Empty()) return;
  const TDBListPrintGrid grid(*list_);
  const TDBViewDataCache& cache = Services()->DataCache();
  const TPrintTexts texts{Q(Services()->DataSourceName()), Q(FormatStr("%j to %j", cache.RangeStart, cache.RangeEnd))};
  TfrmPreview::PrintGrid(this, grid, list_->StatsMode(), true, texts);
}

bool TfrmDBView::HasPendingEdits() const { return list_->Pending(); }

void TfrmDBView::DiscardPendingEdits() {
  list_->DiscardEdits();
  EditRow = EditCol = -1;
  ShowGrid();
}

// ---- settings ---------------------------------------------------------------------

void TfrmDBView::LoadSettings(const TSettingsFile& settings, const std::string& section) {
  try {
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
    for (const char* key : kStatKeys) {
      const TStatKindInfo* info = FindStatKind(key);
      if (info) statChecks_[static_cast<std::size_t>(info->Kind)]->setChecked(
          settings.ReadBool(section, key, info->Kind == kStatAvg));
    }
  } catch (...) {
    // settings that cannot be read leave the rest as it was
  }
  if (CheckedKinds().empty()) statChecks_[kStatAvg]->setChecked(true);
  ShowModeControls();
}

void TfrmDBView::SaveSettings(TSettingsFile& settings, const std::string& section) {
  try {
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
  } catch (...) {
    // a settings file that cannot be written is left as it is
  }
}

// ---- controls -----------------------------------------------------------------------

void TfrmDBView::StartStatDelay() {
  // clicks come in bursts: the grid is rebuilt once, a second after the last
  timerStatDelay->start();
}

void TfrmDBView::Refresh() {
  timerStatDelay->stop();
  if (busy_) {
    refreshAfterLoop_ = true;
    return;
  }
  // a rebuild would drop what was typed (the controls are disabled then)
  if (list_->Pending()) return;
  const int index = IntervalBox->currentIndex();
  if (index < 0) return;
  list_->SetInterval(index);
  list_->SetDay(std::max(0, dayGroup_->checkedId()));
  list_->SetHour(std::max(0, HourComboBox->currentIndex()));
  list_->SetMinute(std::max(0, MinuteComboBox->currentIndex()));
  list_->NormaliseOffsets();
  {
    const QSignalBlocker b1(HourComboBox), b2(MinuteComboBox), b3(dayGroup_);
    dayGroup_->button(list_->Day())->setChecked(true);
    HourComboBox->setCurrentIndex(list_->Hour());
    MinuteComboBox->setCurrentIndex(list_->Minute());
  }
  if (!list_->ApproxEnabled()) chkTimeDeadband->setChecked(false);
  list_->SetApproxTimes(chkTimeDeadband->isChecked());
  list_->SetDeadband(std::max(0, cboTimeDeadband->currentIndex()));
  list_->SetStatKinds(CheckedKinds());
  if (gridModel_->Empty()) {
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
  EditRow = EditCol = -1;
  shownPoints_ = CachedPoints();
  ShowGrid();
  if (result == TDBListModel::TRefresh::TooManyRows) ShowError(list_->Message());
  // originals that cannot be read are said once, not at every follow step
  if (list_->OriginalsError() != originalsError_) {
    originalsError_ = list_->OriginalsError();
    if (!originalsError_.empty())
      ShowError("The original values could not be read: " + originalsError_);
  }
}

std::size_t TfrmDBView::CachedPoints() const {
  const TDBViewDataCache& cache = Services()->DataCache();
  std::size_t n = 0;
  for (int i = 0; i < cache.Count(); ++i) n += cache.Items(i).Times.size();
  return n;
}

void TfrmDBView::FollowTimerFired() {
  // nothing moves under typed values or a running change
  if (busy_ || list_->Pending() || gridModel_->Empty()) return;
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
  const bool atEnd = bar->value() >= bar->maximum();
  const int position = bar->value();
  Refresh();
  if (atEnd)
    ViewGrid->scrollToBottom();
  else
    bar->setValue(position);
}

void TfrmDBView::StatBtnClick() {
  if (list_->Pending() || busy_) return;
  list_->SetStatsMode(!list_->StatsMode());
  ShowModeControls();
  Refresh();
}

void TfrmDBView::ShowModeControls() {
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
  StatBox->setVisible(on);
  StatBtn->setText(on ? QStringLiteral("Data") : QStringLiteral("Stats"));
  UpdateActions();
}

void TfrmDBView::EditBoxClick() { SetEditing(EditBox->isChecked() && !list_->StatsMode()); }

void TfrmDBView::SetEditing(bool on) {
  if (gridModel_->editing == on) return;
  gridModel_->editing = on;
  ViewGrid->setEditTriggers(on ? QAbstractItemView::CurrentChanged | QAbstractItemView::DoubleClicked |
                                     QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed |
                                     QAbstractItemView::AnyKeyPressed
                               : QAbstractItemView::NoEditTriggers);
  const QModelIndex current = ViewGrid->currentIndex();
  if (!on) {
    if (current.isValid()) ViewGrid->closePersistentEditor(current);
    ShowGrid();  // closes an open editor
    return;
  }
  if (current.isValid() && (gridModel_->flags(current) & Qt::ItemIsEditable)) ViewGrid->edit(current);
}

void TfrmDBView::actApplyChangeExecute() {
  if (busy_) return;
  if (EditBox->isChecked())
    ApplyEdits();
  else
    RunBatch();
}

void TfrmDBView::actDiscardChangeExecute() {
  if (busy_) return;
  if (!EditBox->isChecked()) {
    chkBatch->setChecked(false);
    return;
  }
  DiscardPendingEdits();
}

void TfrmDBView::RevertEditCell() {
  if (!EditBox->isChecked() || EditRow < 0 || !gridModel_->HasCell(EditRow, EditCol)) return;
  list_->RevertCell(EditRow, EditCol - 1);
  const QModelIndex at = gridModel_->index(EditRow, EditCol);
  emit gridModel_->dataChanged(at, at);
  UpdateActions();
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
  if (!refreshAfterLoop_) return;
  refreshAfterLoop_ = false;
  Services()->RefreshViews();
}

bool TfrmDBView::ApplyEdits() {
  if (busy_) return false;
  if (!list_->Pending()) return true;
  const TChangeTarget target{Services()->DataSourceType(), postProcessed_, Services()->UseGMTData()};
  if (target.SourceType == kSourceHDB) {
    ShowError(kHdbRefusal);  // nothing written: the edits stay
    return false;
  }
  const TDBListModel::TWriteResult result =
      RunWriteLoop([&] { return list_->ApplyEdits(target); });
  if (result.Ok()) EditRow = EditCol = -1;
  ShowGrid();
  std::string failure = result.Refusal.empty() ? TDBListModel::WriteFailureText(result) : result.Refusal;
  if (failure.empty() && !result.Ok()) failure = result.Reason;
  if (!failure.empty()) ShowWriteFailure(failure, result.Differ > 0, true);
  AfterLoop();
  return result.Ok();
}

void TfrmDBView::ShowWriteFailure(const std::string& failure, bool differ, bool pendingEdits) {
  if (!differ) {
    ShowError(failure);
    return;
  }
  // values another program changed: what is stored now is worth seeing
  const std::string question = failure + "\r\nRetrieve the values again now?" +
                               (pendingEdits ? " The changes not written are then given up." : "");
  if (!Ask(question)) return;
  if (pendingEdits) list_->DiscardEdits();
  Services()->ReloadViews();
}

void TfrmDBView::RunBatch() {
  if (busy_ || list_->Pending()) return;
  int top = 0, bottom = 0, leftmost = 0, rightmost = 0;
  if (!SelectedBlock(top, bottom, leftmost, rightmost)) return;
  const TValueChange change = RunModifyData(modifyValue_, this);
  if (change.Action != TModifyAction::Set && change.Action != TModifyAction::Delete) return;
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
  refreshAfterLoop_ = false;
  // the views show the changed cache again (this one too)
  Services()->RefreshViews();
  ShowGrid();
  const std::string failure = TDBListModel::WriteFailureText(result);
  if (!failure.empty()) ShowWriteFailure(failure, result.Differ > 0, false);
}

bool TfrmDBView::SelectedBlock(int& top, int& bottom, int& leftmost, int& rightmost) const {
  if (gridModel_->Empty() || list_->RowCount() == 0) return false;
  top = bottom = leftmost = rightmost = -1;
  const auto take = [&](int t, int b, int l, int r) {
    top = top < 0 ? t : std::min(top, t);
    bottom = std::max(bottom, b);
    leftmost = leftmost < 0 ? l : std::min(leftmost, l);
    rightmost = std::max(rightmost, r);
  };
  for (const QItemSelectionRange& range : ViewGrid->selectionModel()->selection())
    take(range.top(), range.bottom(), range.left(), range.right());
  if (top < 0) {
    const QModelIndex current = ViewGrid->currentIndex();
    if (!current.isValid()) return false;
    take(current.row(), current.row(), current.column(), current.column());
  }
  // grid column c is data column c - 1; the label column is not a data column
  leftmost = std::max(leftmost - 1, 0);
  rightmost = std::min(rightmost - 1, list_->ColumnCount() - 1);
  bottom = std::min(bottom, list_->RowCount() - 1);
  return rightmost >= leftmost && bottom >= top;
}

// ---- keys and enabling ---------------------------------------------------------------

bool TfrmDBView::GridKey(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && EditBox->isChecked()) {
    RevertEditCell();
    return true;
  }
  return false;
}

void TfrmDBView::UpdateActions() {
  const bool database = Services()->DataSourceType() == kSourceDatabase;
  takeBack_.Undo->setEnabled(database && !busy_);
  takeBack_.Redo->setEnabled(database && !busy_);
  if (busy_) {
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
  if (!edit && !EditBox->isChecked() && gridModel_->editing) SetEditing(false);
  EditBox->setEnabled(edit);
  chkBatch->setEnabled(batch);
  SavePoint->setEnabled(apply);
  CancelPoint->setEnabled(apply);
}

// ---- showing ------------------------------------------------------------------------

void TfrmDBView::ShowGrid() {
  const QModelIndex current = ViewGrid->currentIndex();
  const int row = current.row(), column = current.column();
  gridModel_->Reload();
  QString headings;
  for (int c = 0; c < gridModel_->columnCount(); ++c)
    headings += gridModel_->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString() + QLatin1Char('\t');
  if (headings != shownHeadings_) {
    shownHeadings_ = headings;
    FitHeaderToHeadings(*ViewGrid);
    ApplyColumnWidths();
  }
  if (row >= 0 && row < gridModel_->rowCount() && column >= 1 && column < gridModel_->columnCount())
    ViewGrid->setCurrentIndex(gridModel_->index(row, column));
  else if (!gridModel_->Empty() && gridModel_->HasCell(0, 1))  // Ctrl+C copies from the first load on
    ViewGrid->setCurrentIndex(gridModel_->index(0, 1));
  UpdateActions();
}

void TfrmDBView::ApplyColumnWidths() {
  const int columns = gridModel_->columnCount();
  // the row labels follow the program's time format ("13 Dec 2026 08:00:00"
  // is longer than "03/08/09 08:00:00"): wide enough for the first and last
  QString longest = QStringLiteral("00/00/00 00:00:00");
  for (const int r : {0, list_->RowCount() - 1})
    if (r >= 0 && r < list_->RowCount()) {
      const QString label = QString::fromStdString(list_->RowLabel(r));
      if (ViewGrid->fontMetrics().horizontalAdvance(label) > ViewGrid->fontMetrics().horizontalAdvance(longest)) longest = label;
    }
  const int first = std::max(kLabelWidth, ViewGrid->fontMetrics().horizontalAdvance(longest) + 16);
  ViewGrid->setColumnWidth(0, first);
  if (columns < 2) return;
  const int width = std::clamp((ViewGrid->viewport()->width() - first - 16) / (columns - 1) - 1, 50, 150);
  for (int c = 1; c < columns; ++c) {
    // wide enough for the headings ("Time of Max") and the values shown
    const QAbstractItemView* view = ViewGrid;
    const int needed = std::max(ViewGrid->horizontalHeader()->sectionSizeHint(c), view->sizeHintForColumn(c));
    ViewGrid->setColumnWidth(c, std::max(width, std::min(needed, 150)));
  }
}

void TfrmDBView::FitBlankRows() {
  if (!gridModel_->Empty()) return;
  const int rowHeight = ViewGrid->verticalHeader()->defaultSectionSize();
  const int height = ViewGrid->viewport()->height();
  const int rows = std::max(1, (height + rowHeight - 1) / rowHeight);
  if (rows != gridModel_->blankRows) {
    gridModel_->blankRows = rows;
    gridModel_->Reload();
  }
}

std::vector<TStatKind> TfrmDBView::CheckedKinds() const {
  std::vector<TStatKind> kinds;
  for (QCheckBox* box : statChecks_)
    if (box->isChecked()) kinds.push_back(static_cast<TStatKind>(box->property("Tag").toInt()));
  return kinds;
}

bool TfrmDBView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ViewGrid->viewport() && event->type() == QEvent::Resize) {
    ApplyColumnWidths();
    FitBlankRows();
  }
  return TBaseQuillonForm::eventFilter(watched, event);
}

void TfrmDBView::showEvent(QShowEvent* event) {
  TBaseQuillonForm::showEvent(event);
  ApplyColumnWidths();
  FitBlankRows();
}

}  // namespace kvq
