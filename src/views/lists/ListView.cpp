#include "views/lists/ListView.h"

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
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

#include "app/DialogRunner.h"
#include "app/PendingEdits.h"
#include "app/WaitCursor.h"
#include "foundation/Directive.h"
#include "foundation/Messages.h"
#include "views/lists/GridCellEditor.h"
#include "views/lists/ListGrid.h"
#include "views/lists/IntervalList.h"
#include "views/lists/ListPanel.h"
#include "views/lists/ListPrint.h"
#include "views/print/Preview.h"

namespace kvq {

const char* const TViewForm::kWriteFailedText =
    "Unable to write data, possibly bad number, read/only, or data server problem.";
const char* const TViewForm::kWriteFailedCaption = "Corvane Error";

namespace {

constexpr int kScrollMax = 1000;
constexpr int kBlankColumns = 5;  // the empty grid's data columns
const QColor kChangedColor(0, 128, 0);

QString Q(const std::string& s) { return QString::fromStdString(s); }

void SetHint(QWidget* w, const char* hint) { SetListHint(w, hint); }

}  // namespace

// The grid's rows and columns as Qt sees them: column 0 holds the row
// labels, column c the list's data column c - 1; the heading rows are the
// lines of the horizontal header.
class TListGridModel : public QAbstractTableModel {
 public:
  TListGridModel(TIntervalList& list, QObject* parent) : QAbstractTableModel(parent), list_(list) {}

  // Typing reaches the list through here; `onEdited` runs after each change.
  std::function<void()> onEdited;
  bool editing = false;  // Edit mode: cells that hold a stored value take typing
  QBrush labelBrush;

  void Reload() {
    beginResetModel();
    endResetModel();
  }
  void CellsChanged() {
    if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
  }
  int DataColumns() const {
    if (list_.Entries().empty()) return kBlankColumns;
    return std::max(list_.ColumnCount(), 1);
  }
  bool HasCell(int column) const { return column >= 1 && column - 1 < list_.ColumnCount(); }

  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : list_.RowCount(); }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 1 + DataColumns(); }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    const int row = index.row(), column = index.column();
    switch (role) {
      case Qt::DisplayRole:
      case Qt::EditRole:
        if (column == 0) return Q(list_.RowLabel(row));
        return HasCell(column) ? Q(list_.Cell(row, column - 1).Text) : QString();
      case Qt::TextAlignmentRole: return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
      case Qt::ForegroundRole:
        if (HasCell(column) && list_.Cell(row, column - 1).Changed) return kChangedColor;
        return {};
      case Qt::BackgroundRole: return column == 0 ? QVariant(labelBrush) : QVariant();
      default: return {};
    }
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignCenter);
    if (role != Qt::DisplayRole) return {};
    const int lines = list_.HeadingRows();
    QStringList texts;
    if (section == 0) {
      for (int i = 0; i + 1 < lines; ++i) texts << QString();
      texts << QStringLiteral("Date/Time");
    } else if (HasCell(section)) {
      for (const std::string& h : list_.Heading(section - 1)) texts << Q(h);
    } else {
      for (int i = 0; i < lines; ++i) texts << QString();
    }
    return texts.join(QLatin1Char('\n'));
  }

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const int row = index.row(), column = index.column();
    // nothing read there, no time, statistics: nothing to write back
    if (editing && !list_.StatsMode() && HasCell(column) && list_.RowTime(row) != 0 &&
        list_.Cell(row, column - 1).Delivered)
      f |= Qt::ItemIsEditable;
    return f;
  }

  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable)) return false;
    const std::string text = value.toString().toStdString();
    if (list_.Cell(index.row(), index.column() - 1).Text == text) return true;
    list_.SetCellText(index.row(), index.column() - 1, text);
    emit dataChanged(index, index);
    if (onEdited) onEdited();
    return true;
  }

 private:
  TIntervalList& list_;
};

// ---- creation -------------------------------------------------------------------

TViewForm::TViewForm(TQuillonServices* services, QWidget* parent)
    : TBaseQuillonForm(services, QStringLiteral("ViewForm"), parent),
      list_(std::make_unique<TIntervalList>(services->GroupSettings())) {
  setWindowTitle(QStringLiteral("List"));
  auto* top = new QHBoxLayout(this);
  top->setContentsMargins(0, 0, 0, 0);
  top->setSpacing(2);

  // the left panel: the grid and its scroll bar
  auto* left = new QWidget(this);
  left->setObjectName(QStringLiteral("LeftPanel"));
  auto* leftLayout = new QHBoxLayout(left);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  leftLayout->setSpacing(0);
  gridModel_ = new TListGridModel(*list_, this);
  gridModel_->labelBrush = palette().button();
  gridDelegate_ = new TGridCellEditor(this);
  ViewGrid = MakeListGrid(left, gridModel_, gridDelegate_, [this](QKeyEvent* event) { return GridKey(event); });
  ViewGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ViewGrid->verticalHeader()->setMinimumSectionSize(1);
  ViewGrid->horizontalHeader()->setSectionsMovable(true);
  ViewGrid->horizontalHeader()->setHighlightSections(false);
  ViewGrid->viewport()->installEventFilter(this);
  // the rows in view are all the rows there are: the first stays at the top
  connect(ViewGrid->verticalScrollBar(), &QScrollBar::valueChanged, ViewGrid, [this](int v) {
    if (v != 0) ViewGrid->verticalScrollBar()->setValue(0);
  });
  leftLayout->addWidget(ViewGrid, 1);
  scrollBar_ = new QScrollBar(Qt::Vertical, left);
  scrollBar_->setObjectName(QStringLiteral("ScrollBar"));
  scrollBar_->setRange(0, kScrollMax);
  scrollBar_->setPageStep(50);
  scrollBar_->setTracking(true);
  leftLayout->addWidget(scrollBar_);
  top->addWidget(left, 1);

  // the right panel
  auto* right = new QWidget(this);
  right->setObjectName(QStringLiteral("RightPanel"));
  auto* panel = new QVBoxLayout(right);
  panel->setContentsMargins(4, 4, 4, 4);
  const TListPanelControls controls = AddListPanelControls(right, this, panel, FileListIntervals());
  IntervalBox = controls.IntervalBox;
  StatBtn = controls.StatBtn;
  StatBox = controls.StatBox;
  statChecks_ = controls.StatChecks;
  for (QCheckBox* box : statChecks_) connect(box, &QCheckBox::clicked, this, [this] { StatBoxClick(); });
  DayBox = controls.DayBox;
  dayGroup_ = controls.DayGroup;
  HourBox = controls.HourBox;
  HourComboBox = controls.HourComboBox;
  MinuteBox = controls.MinuteBox;
  MinuteComboBox = controls.MinuteComboBox;
  for (QComboBox* combo : {HourComboBox, MinuteComboBox})
    connect(combo, &QComboBox::activated, this, [this] { DayBoxClick(); });

  gbxEditMode = new QGroupBox(QStringLiteral("Edit Mode"), right);
  gbxEditMode->setObjectName(QStringLiteral("gbxEditMode"));
  auto* edit = new QVBoxLayout(gbxEditMode);
  EditBox = new QCheckBox(QStringLiteral("Edit"), gbxEditMode);
  EditBox->setObjectName(QStringLiteral("EditBox"));
  SetHint(EditBox, "Enables editing of viewed data");
  SavePoint = new QPushButton(QStringLiteral("Save"), gbxEditMode);
  SavePoint->setObjectName(QStringLiteral("SavePoint"));
  SetHint(SavePoint, "Apply the changes.");
  CancelPoint = new QPushButton(QStringLiteral("Cancel"), gbxEditMode);
  CancelPoint->setObjectName(QStringLiteral("CancelPoint"));
  SetHint(CancelPoint, "Discard the changes.");
  edit->addWidget(EditBox);
  edit->addWidget(SavePoint);
  edit->addWidget(CancelPoint);
  panel->addWidget(gbxEditMode);
  FollowBox = new QCheckBox(QStringLiteral("Follow"), right);
  FollowBox->setObjectName(QStringLiteral("FollowBox"));
  SetHint(FollowBox, "Shows new values as they are written, at the end of the list");
  panel->addWidget(FollowBox);
  panel->addStretch(1);
  right->setFixedWidth(std::max(130, right->sizeHint().width()));
  top->addWidget(ScrollingPanel(right, this));

  rebuildTimer_ = new QTimer(this);
  rebuildTimer_->setObjectName(QStringLiteral("RebuildTimer"));
  rebuildTimer_->setSingleShot(true);
  rebuildTimer_->setInterval(kRebuildDelayMs);
  connect(rebuildTimer_, &QTimer::timeout, this, &TViewForm::RebuildTimerFired);
  followTimer_ = new QTimer(this);
  followTimer_->setObjectName(QStringLiteral("FollowTimer"));
  connect(followTimer_, &QTimer::timeout, this, &TViewForm::FollowTimerFired);
  connect(FollowBox, &QCheckBox::clicked, this, &TViewForm::FollowBoxClick);

  connect(IntervalBox, &QComboBox::activated, this, [this] { IntervalBoxChange(); });
  connect(dayGroup_, &QButtonGroup::idClicked, this, [this] { DayBoxClick(); });
  connect(StatBtn, &QPushButton::clicked, this, &TViewForm::StatBtnClick);
  connect(StatBox, &QGroupBox::clicked, this, [this] { StatBoxClick(); });
  connect(EditBox, &QCheckBox::clicked, this, &TViewForm::EditBoxClick);
  connect(SavePoint, &QPushButton::clicked, this, [this] { SavePointClick(); });
  connect(CancelPoint, &QPushButton::clicked, this, &TViewForm::CancelPointClick);
  connect(scrollBar_, &QScrollBar::actionTriggered, this, &TViewForm::ScrollBarAction);
  connect(scrollBar_, &QScrollBar::sliderReleased, this, [this] {
    if (list_->Loaded()) Apply([this] { list_->ReleaseThumb(lastThumb_); });
  });
  connect(ViewGrid->horizontalHeader(), &QHeaderView::sectionMoved, this, &TViewForm::ColumnMoved);
  connect(ViewGrid->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& at) {
    // the cell Escape gives its stored value back
    if (!list_->StatsMode() && at.isValid() && at.column() > 0) {
      rememberedRow_ = at.row();
      rememberedColumn_ = at.column() - 1;
    }
  });
  gridModel_->onEdited = [this] { UpdateControls(); };
  gridDelegate_->onEscape = [this] { RevertRememberedCell(); };
  Clear();
}

TViewForm::~TViewForm() {
  // the grid's model reads the list: take it away first
  ViewGrid->setModel(nullptr);
}

// ---- the view's operations ------------------------------------------------------

void TViewForm::Clear() {
  rebuildTimer_->stop();
  rebuildPending_ = false;
  rowsWanted_ = 0;
  rememberedRow_ = rememberedColumn_ = -1;
  list_->Clear();
  list_->SetStatsMode(false);
  SetEditing(false);
  EditBox->setChecked(false);
  StatBtn->setText(QStringLiteral("Stats"));
  StatBox->hide();
  for (QWidget* w : {static_cast<QWidget*>(DayBox), static_cast<QWidget*>(HourBox),
                     static_cast<QWidget*>(MinuteBox), static_cast<QWidget*>(gbxEditMode)})
    w->show();
  // no interval chosen until the next retrieval
  intervalChosen_ = false;
  {
    const QSignalBlocker block(IntervalBox);
    IntervalBox->setCurrentIndex(-1);
  }
  {
    const QSignalBlocker block(scrollBar_);
    scrollBar_->setValue(0);
  }
  lastThumb_ = 0;
  ShowList();
}

void TViewForm::Retrieve(const TDataFileStationSensor& request) {
  Clear();
  Apply([&] {
    FitRows();
    const std::span<const TIntervalItem> items = FileListIntervals();
    list_->SetInterval(items.back());  // "(All Data)"
    list_->SetStatKinds(CheckedKinds());
    list_->Load(request);
    intervalChosen_ = true;
    const QSignalBlocker block(IntervalBox);
    IntervalBox->setCurrentIndex(static_cast<int>(items.size()) - 1);
  });
  FollowBoxClick();  // following goes on with the new request, at its pace
}

void TViewForm::FollowBoxClick() {
  const bool on = FollowBox->isChecked();
  followTimer_->stop();
  Apply([&] { list_->SetFollow(on); });
  if (on && list_->Loaded()) followTimer_->start(list_->PollMilliseconds());
}

void TViewForm::FollowTimerFired() {
  // one look at the files; the grid is shown again only when they changed
  bool changed = false;
  try {
    changed = list_->Poll();
  } catch (...) {
    followTimer_->stop();  // a failure is shown by the next retrieval
  }
  if (changed) ShowList();
  if (!list_->Following()) {
    // the list stopped following (a file no longer reads)
    followTimer_->stop();
    FollowBox->setChecked(false);
  }
}

void TViewForm::Copy() {
  if (!list_->Loaded() || gridModel_->rowCount() == 0) return;
  const QItemSelection selection = ViewGrid->selectionModel()->selection();
  int top = -1, bottom = -1, leftmost = -1, rightmost = -1;
  auto take = [&](int t, int b, int l, int r) {
    top = top < 0 ? t : std::min(top, t);
    bottom = std::max(bottom, b);
    leftmost = leftmost < 0 ? l : std::min(leftmost, l);
    rightmost = std::max(rightmost, r);
  };
  for (const QItemSelectionRange& range : selection) take(range.top(), range.bottom(), range.left(), range.right());
  if (top < 0) {
    const QModelIndex current = ViewGrid->currentIndex();
    if (!current.isValid()) return;
    take(current.row(), current.row(), current.column(), current.column());
  }
  // the label column is always copied; column c of the grid is data column c - 1
  const std::string text = list_->CopyText(top, bottom, std::max(leftmost - 1, 0), rightmost - 1);
  QApplication::clipboard()->setText(QString::fromStdString(text));
}

void TViewForm::Print() {
  if (!list_->Loaded() || gridModel_->rowCount() == 0) return;
  if (list_->Pending() && !ResolvePendingEdits({this}, this)) return;
  const TimeTag shown = list_->TopTime();
  TTablePrintGrid grid;
  {
    TWaitCursor wait;
    grid = IntervalListPrintGrid(*list_, list_->RequestStart());
    list_->SetTopTime(shown);
  }
  ShowList();
  const TPrintTexts texts{QString::fromStdString(Services()->DataSourceName()),
                          QString::fromStdString(FormatStr("%j to %j", list_->RequestStart(), list_->RequestEnd())),
                          QString::fromLatin1(kFileListTitle)};
  TfrmPreview::PrintGrid(this, grid, list_->StatsMode(), true, texts);
}

bool TViewForm::HasPendingEdits() const { return list_->Pending(); }

// ---- controls -----------------------------------------------------------------------

void TViewForm::IntervalBoxChange() {
  const int index = IntervalBox->currentIndex();
  const std::span<const TIntervalItem> items = FileListIntervals();
  if (index < 0 || index >= static_cast<int>(items.size())) return;
  Apply([&] {
    if (list_->SetInterval(items[static_cast<std::size_t>(index)])) intervalChosen_ = true;
  });
}

void TViewForm::DayBoxClick() {
  Apply([this] {
    list_->SetOffset(std::max(0, dayGroup_->checkedId()), HourComboBox->currentIndex(),
                     MinuteComboBox->currentIndex());
  });
}

void TViewForm::StatBtnClick() {
  if (list_->Pending()) return;
  const bool on = !list_->StatsMode();
  rebuildTimer_->stop();
  rebuildPending_ = false;
  if (on) {
    SetEditing(false);
    EditBox->setChecked(false);
  }
  DayBox->setVisible(!on);
  HourBox->setVisible(!on);
  MinuteBox->setVisible(!on);
  gbxEditMode->setVisible(!on);
  StatBox->setVisible(on);
  StatBtn->setText(on ? QStringLiteral("Data") : QStringLiteral("Stats"));
  Apply([&] {
    list_->SetStatKinds(CheckedKinds());
    list_->SetStatsMode(on);
  });
}

void TViewForm::StatBoxClick() {
  // clicks come in bursts: the grid is rebuilt once, a second after the last
  rebuildPending_ = true;
  rebuildTimer_->start();
}

void TViewForm::RebuildTimerFired() {
  rebuildTimer_->stop();
  const bool rebuild = rebuildPending_;
  rebuildPending_ = false;
  if (list_->Pending()) return;
  Apply([&] {
    if (rebuild)
      list_->SetStatKinds(CheckedKinds());
    else
      list_->Refresh();
  });
}

void TViewForm::EditBoxClick() { SetEditing(EditBox->isChecked() && !list_->StatsMode()); }

void TViewForm::SetEditing(bool on) {
  gridModel_->editing = on;
  ViewGrid->setEditTriggers(on ? QAbstractItemView::CurrentChanged | QAbstractItemView::DoubleClicked |
                                     QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed |
                                     QAbstractItemView::AnyKeyPressed
                               : QAbstractItemView::NoEditTriggers);
  if (!on) ShowList();  // closes an open editor
  // the current cell's editor opens at once in Edit mode
  const QModelIndex current = ViewGrid->currentIndex();
  if (on && current.isValid() && (gridModel_->flags(current) & Qt::ItemIsEditable)) ViewGrid->edit(current);
}

bool TViewForm::SavePointClick() {
  if (!list_->Pending()) return true;
  bool saved = false;
  Apply([&] { saved = list_->Save(); });
  if (!saved) {
    QMessageBox box(QMessageBox::Warning, QString::fromLatin1(kWriteFailedCaption),
                    QString::fromLatin1(kWriteFailedText), QMessageBox::Ok, this);
    ExecDialog(box);
    return false;
  }
  FitRows();  // a size that changed while editing
  return true;
}

void TViewForm::CancelPointClick() {
  if (!list_->Pending()) return;
  Apply([this] { list_->Cancel(); });
  FitRows();
}

void TViewForm::RevertRememberedCell() {
  if (!EditBox->isChecked() || rememberedRow_ < 0) return;
  list_->RevertCell(rememberedRow_, rememberedColumn_);
  gridModel_->CellsChanged();
  UpdateControls();
}

// ---- keys, scroll bar and columns ---------------------------------------------------

bool TViewForm::GridKey(QKeyEvent* event) {
  if (!list_->Loaded()) return false;
  const Qt::KeyboardModifiers mods =
      event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  const bool ctrl = mods == Qt::ControlModifier;  // Ctrl alone, not Ctrl+Shift
  const int row = ViewGrid->currentIndex().isValid() ? ViewGrid->currentIndex().row() : -1;
  const int rows = list_->RowCount();
  std::function<void()> move;
  int targetRow = row;
  switch (event->key()) {
    case Qt::Key_Escape: RevertRememberedCell(); return true;
    case Qt::Key_PageUp:
      move = ctrl ? std::function<void()>([this] { list_->MoveCalendar(true, false); })
                  : [this] { list_->MovePages(-1); };
      break;
    case Qt::Key_PageDown:
      move = ctrl ? std::function<void()>([this] { list_->MoveCalendar(true, true); })
                  : [this] { list_->MovePages(1); };
      break;
    case Qt::Key_Home:
      if (!ctrl) return false;
      move = [this] { list_->MoveHome(); };
      break;
    case Qt::Key_End:
      if (!ctrl) return false;
      move = [this] { list_->MoveEnd(); };
      break;
    case Qt::Key_Up:
      if (ctrl)
        move = [this] { list_->MoveCalendar(false, false); };
      else if (row == 0)
        move = [this] { list_->MoveRows(-1); };
      else
        return false;
      break;
    case Qt::Key_Down:
      if (ctrl) {
        move = [this] { list_->MoveCalendar(false, true); };
      } else if (row >= 0 && row >= rows - 2) {
        targetRow = std::max(0, rows - 2);
        move = [this] { list_->MoveRows(1); };
      } else {
        return false;
      }
      break;
    default: return false;
  }
  const int column = ViewGrid->currentIndex().isValid() ? ViewGrid->currentIndex().column() : 1;
  Apply(move);
  if (targetRow >= 0 && targetRow < gridModel_->rowCount())
    ViewGrid->setCurrentIndex(gridModel_->index(targetRow, std::min(column, gridModel_->columnCount() - 1)));
  return true;
}

void TViewForm::ScrollBarAction(int action) {
  if (!list_->Loaded()) return;
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: Apply([this] { list_->MoveRows(1); }); break;
    case QAbstractSlider::SliderSingleStepSub: Apply([this] { list_->MoveRows(-1); }); break;
    case QAbstractSlider::SliderPageStepAdd: Apply([this] { list_->MovePages(1); }); break;
    case QAbstractSlider::SliderPageStepSub: Apply([this] { list_->MovePages(-1); }); break;
    case QAbstractSlider::SliderToMinimum: Apply([this] { list_->MoveHome(); }); break;
    case QAbstractSlider::SliderToMaximum: Apply([this] { list_->MoveEnd(); }); break;
    case QAbstractSlider::SliderMove:
      // only the times follow the thumb; the values are read on release
      lastThumb_ = scrollBar_->sliderPosition();
      if (list_->TrackThumb(lastThumb_)) ShowList();
      break;
    default: break;
  }
  // the thumb shows where the top row is, not where the click put it
  scrollBar_->setSliderPosition(list_->ScrollPosition());
}

void TViewForm::ColumnMoved(int logical, int oldVisual, int newVisual) {
  (void)logical;
  QHeaderView* header = ViewGrid->horizontalHeader();
  {
    // the grid keeps its own order; the list moves the cells
    const QSignalBlocker block(header);
    header->moveSection(newVisual, oldVisual);
  }
  if (!list_->Loaded() || oldVisual == 0 || newVisual == 0) return;
  if (oldVisual - 1 >= list_->ColumnCount() || newVisual - 1 >= list_->ColumnCount()) return;
  list_->MoveColumn(oldVisual - 1, newVisual - 1);
  if (rememberedColumn_ == oldVisual - 1) rememberedColumn_ = newVisual - 1;
  ShowList();
}

// ---- showing ------------------------------------------------------------------------

void TViewForm::Apply(const std::function<void()>& change) {
  {
    TWaitCursor wait;
    try {
      change();
    } catch (const std::exception& e) {
      ShowError(e.what());
    } catch (...) {
      ShowError("The list could not be read.");
    }
  }
  ShowList();
}

void TViewForm::ShowList() {
  if (showing_) return;
  showing_ = true;
  const QModelIndex current = ViewGrid->currentIndex();
  const int row = current.row(), column = current.column();
  gridModel_->Reload();
  // new columns get their widths; widths the user dragged stay while the columns do
  QString headings = list_->IntervalSeconds() > 86400 ? QStringLiteral("dates\t") : QString();
  for (int c = 0; c < gridModel_->columnCount(); ++c)
    headings += gridModel_->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString() + QLatin1Char('\t');
  if (headings != shownHeadings_) {
    shownHeadings_ = headings;
    FitHeaderToHeadings(*ViewGrid);
    ApplyColumnWidths();
  }
  if (row >= 0 && row < gridModel_->rowCount() && column >= 1 && column < gridModel_->columnCount())
    ViewGrid->setCurrentIndex(gridModel_->index(row, column));
  else if (gridModel_->rowCount() > 0 && gridModel_->HasCell(1))  // Ctrl+C copies from the first load on
    ViewGrid->setCurrentIndex(gridModel_->index(0, 1));
  {
    const QSignalBlocker block(scrollBar_);
    if (!scrollBar_->isSliderDown()) scrollBar_->setValue(list_->ScrollPosition());
  }
  SyncOffsetControls();
  UpdateControls();
  showing_ = false;
}

void TViewForm::SyncOffsetControls() {
  const QSignalBlocker b1(HourComboBox), b2(MinuteComboBox), b3(dayGroup_), b4(IntervalBox);
  if (intervalChosen_) {
    const std::span<const TIntervalItem> items = FileListIntervals();
    for (std::size_t i = 0; i < items.size(); ++i)
      if (&items[i] == &list_->Interval()) IntervalBox->setCurrentIndex(static_cast<int>(i));
  }
  dayGroup_->button(list_->OffsetDay())->setChecked(true);
  HourComboBox->setCurrentIndex(list_->OffsetHour());
  MinuteComboBox->setCurrentIndex(list_->OffsetMinute());
}

void TViewForm::UpdateControls() {
  const bool loaded = list_->Loaded();
  const bool pending = list_->Pending();
  // while edits wait, nothing may move them off their rows
  IntervalBox->setEnabled(!pending);
  StatBtn->setEnabled(!pending);
  // an offset wherever the interval leaves room for one ("10 Min": 0..9)
  MinuteBox->setEnabled(!pending && intervalChosen_ && list_->MaxOffsetMinute() > 0);
  HourBox->setEnabled(!pending && intervalChosen_ && list_->MaxOffsetHour() > 0);
  DayBox->setEnabled(!pending && intervalChosen_ && list_->MaxOffsetDay() > 0);
  scrollBar_->setEnabled(loaded && !pending);
  EditBox->setEnabled(!pending && !list_->StatsMode());
  SavePoint->setEnabled(pending);
  CancelPoint->setEnabled(pending);
}

void TViewForm::ApplyColumnWidths() {
  const int columns = gridModel_->columnCount();
  const int first = std::max(100, ViewGrid->fontMetrics().horizontalAdvance(QStringLiteral("00/00/00 00:00:00")) + 12);
  ViewGrid->setColumnWidth(0, first);
  if (columns < 2) return;
  const int width = std::clamp((ViewGrid->viewport()->width() - first) / (columns - 1) - 1, 50, 150);
  const QAbstractItemView* view = ViewGrid;
  for (int c = 1; c < columns; ++c) {
    // wide enough for the headings and the values shown ("Time of Max", its times)
    const int needed = std::max(ViewGrid->horizontalHeader()->sectionSizeHint(c), view->sizeHintForColumn(c));
    ViewGrid->setColumnWidth(c, std::max(width, std::min(needed, 150)));
  }
}

void TViewForm::FitRows() {
  const int height = ViewGrid->viewport()->height();
  const int rowHeight = ViewGrid->verticalHeader()->defaultSectionSize();
  const int rows = std::max(1, (height + rowHeight - 1) / rowHeight);  // a partly shown row counts
  if (list_->Pending()) {
    // a new count would drop the edits: it waits for save or cancel
    if (rows != list_->RowCount()) rowsWanted_ = rows;
    return;
  }
  rowsWanted_ = 0;
  if (rows == list_->RowCount()) return;
  list_->SetRowCount(rows);
  if (list_->Loaded()) {
    TWaitCursor wait;
    try {
      list_->Refresh();
    } catch (const std::exception& e) {
      ShowError(e.what());
    }
  }
  ShowList();
}

std::vector<TStatKind> TViewForm::CheckedKinds() const {
  std::vector<TStatKind> kinds;
  for (QCheckBox* box : statChecks_)
    if (box->isChecked()) kinds.push_back(static_cast<TStatKind>(box->property("Tag").toInt()));
  return kinds;
}

bool TViewForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ViewGrid->viewport() && event->type() == QEvent::Resize && !showing_) {
    ApplyColumnWidths();
    FitRows();
  }
  return TBaseQuillonForm::eventFilter(watched, event);
}

void TViewForm::showEvent(QShowEvent* event) {
  TBaseQuillonForm::showEvent(event);
  ApplyColumnWidths();
  FitRows();
}

}  // namespace kvq
