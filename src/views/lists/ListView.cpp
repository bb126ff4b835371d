/*
 * Drives the interval-list page: controls, keys and the scroll bar become calls on the
 * TIntervalList in list_, and the window then redraws from the list's state. Changes go through
 * Apply, which runs them under the busy cursor, reports a thrown exception and always ends in
 * ShowList. ShowList reloads the grid and pushes the list's position, interval and offsets back
 * into the controls with their signals blocked. A single-shot timer merges bursts of statistics
 * clicks into one rebuild, and a repeating one polls the files while Follow is on. While typed
 * values are pending, the controls that move rows are disabled and FitRows holds back a new row
 * count.
 */
#include "views/lists/ListView.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <exception>

#include "app/DialogRunner.h"
#include "app/PendingEdits.h"
#include "app/WaitCursor.h"
#include "foundation/Directive.h"
#include "foundation/Messages.h"
#include "views/lists/IntervalList.h"
#include "views/lists/ListPrint.h"
#include "views/print/Preview.h"

namespace kvq {

const char* const TViewForm::kWriteFailedText =
    "Unable to write data, possibly bad number, read/only, or data server problem.";
const char* const TViewForm::kWriteFailedCaption = "Corvane Error";

// ---- creation -------------------------------------------------------------------

TViewForm::TViewForm(TQuillonServices* services, QWidget* parent)
    : TListPage(services, std::make_unique<TIntervalList>(services->GroupSettings()),
                {"ViewForm", "List", FileListIntervals(), true, 100, QColor()}, parent) {
  // The list was just built as a TIntervalList for the base page, so this downcast of Rows()
  // holds.
  list_ = &static_cast<TIntervalList&>(Rows());
  // Dragging is allowed, but ColumnMoved puts the header back and moves the list's columns
  // instead.
  ViewGrid->horizontalHeader()->setSectionsMovable(true);
  ViewGrid->horizontalHeader()->setHighlightSections(false);
  for (QCheckBox* box : statChecks_) connect(box, &QCheckBox::clicked, this, [this] { StatBoxClick(); });
  for (QComboBox* combo : {HourComboBox, MinuteComboBox})
    connect(combo, &QComboBox::activated, this, [this] { DayBoxClick(); });
  AddEditMode("Save", "Cancel");
  FollowBox = AddCheckBox("FollowBox", "Follow", "Shows new values as they are written, at the end of the list");
  FinishPanel(130);

  // Each StatBoxClick restarts it, so it fires kRebuildDelayMs after the last click of a burst.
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
    // While dragging, only the times follow the thumb; the release reads values at the last
    // position SliderMove recorded.
    if (list_->Loaded()) Apply([this] { list_->ReleaseThumb(lastThumb_); });
  });
  connect(ViewGrid->horizontalHeader(), &QHeaderView::sectionMoved, this, &TViewForm::ColumnMoved);
  Clear();
}

TViewForm::~TViewForm() = default;

// ---- the view's operations ------------------------------------------------------

void TViewForm::Clear() {
  // A rebuild still waiting must not fire on the emptied list.
  rebuildTimer_->stop();
  rebuildPending_ = false;
  rowsWanted_ = 0;
  ForgetRememberedCell();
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
  // Forgotten along with the scroll bar, so a later release cannot return to an old thumb
  // position.
  lastThumb_ = 0;
  ShowList();
}

void TViewForm::Retrieve(const TDataFileStationSensor& request) {
  Clear();
  Apply([&] {
    // Fitted before Load: with nothing loaded FitRows only sets the count, so the first read fills
    // the grid's height.
    FitRows();
    const std::span<const TIntervalItem> items = FileListIntervals();
    list_->SetInterval(items.back());  // "(All Data)"
    list_->SetStatKinds(CheckedKinds());
    list_->Load(request);
    intervalChosen_ = true;
    const QSignalBlocker block(IntervalBox);
    // Matches the box to the interval just given to the list, without calling IntervalBoxChange.
    IntervalBox->setCurrentIndex(static_cast<int>(items.size()) - 1);
  });
  FollowBoxClick();  // following goes on with the new request, at its pace
}

void TViewForm::FollowBoxClick() {
  const bool on = FollowBox->isChecked();
  // Stopped first so a new poll interval always takes effect; it restarts only when Follow is on
  // and a list is loaded.
  followTimer_->stop();
  Apply([&] { list_->SetFollow(on); });
  if (on && list_->Loaded()) followTimer_->start(list_->PollMilliseconds());
}

void TViewForm::FollowTimerFired() {
  // one look at the files; the grid is shown again only when they changed
  bool changed = false;
  try {
    // A throwing Poll stops polling but leaves FollowBox checked unless the list reports below
    // that it no longer follows.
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
  if (!list_->Loaded() || GridRowCount() == 0) return;
  int top = 0, bottom = 0, left = 0, right = 0;
  if (!SelectedCells(top, bottom, left, right)) return;
  // the label column is always copied
  QApplication::clipboard()->setText(QString::fromStdString(list_->CopyText(top, bottom, left, right)));
}

void TViewForm::Print() {
  if (!list_->Loaded() || GridRowCount() == 0) return;
  if (list_->Pending() && !ResolvePendingEdits({this}, this)) return;
  // IntervalListPrintGrid walks every row from RequestStart, moving the list's top; restoring the
  // shown time lets the printout cover the whole request while the page returns to where it was.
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
  // -1, as left by Clear, or an index past the intervals changes nothing.
  if (index < 0 || index >= static_cast<int>(items.size())) return;
  Apply([&] {
    // Only an interval the list accepts marks the interval as chosen, which UpdateControls needs
    // before it enables the offset controls.
    if (list_->SetInterval(items[static_cast<std::size_t>(index)])) intervalChosen_ = true;
  });
}

void TViewForm::DayBoxClick() {
  Apply([this] {
    // checkedId is -1 with no day button checked and is read as day 0; the combo indices are the
    // hour and minute offsets themselves.
    list_->SetOffset(std::max(0, dayGroup_->checkedId()), HourComboBox->currentIndex(),
                     MinuteComboBox->currentIndex());
  });
}

void TViewForm::StatBtnClick() {
  // Ignored while edits are pending; UpdateControls disables the button then as well.
  if (list_->Pending()) return;
  const bool on = !list_->StatsMode();
  // A debounced rebuild is dropped: the mode change below applies the kinds checked now itself.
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
  // Cleared even when pending edits return early below, so those clicks take effect only with a
  // later click.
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

bool TViewForm::SavePointClick() {
  if (!list_->Pending()) return true;
  bool saved = false;
  Apply([&] { saved = list_->Save(); });
  // A failed write shows the warning and reports false to the caller of SavePendingEdits.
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

// ---- keys, scroll bar and columns ---------------------------------------------------

bool TViewForm::PageKey(QKeyEvent* event) {
  if (!list_->Loaded()) return false;
  // Only these four modifiers count, so the keypad flag on arrow keys does not spoil the
  // Ctrl-alone test.
  const Qt::KeyboardModifiers mods =
      event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  const bool ctrl = mods == Qt::ControlModifier;  // Ctrl alone, not Ctrl+Shift
  // -1 with no current cell; the cursor is then not placed after the move.
  const int row = ViewGrid->currentIndex().isValid() ? ViewGrid->currentIndex().row() : -1;
  const int rows = list_->RowCount();
  std::function<void()> move;
  int targetRow = row;
  switch (event->key()) {
    case Qt::Key_Escape: return true;  // in Edit mode the cell got its text back first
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
  // The column survives the move, 1 (the first data column) without a current cell, clamped to the
  // reloaded grid.
  const int column = ViewGrid->currentIndex().isValid() ? ViewGrid->currentIndex().column() : 1;
  Apply(move);
  const QAbstractItemModel* grid = ViewGrid->model();
  if (targetRow >= 0 && targetRow < grid->rowCount())
    ViewGrid->setCurrentIndex(grid->index(targetRow, std::min(column, grid->columnCount() - 1)));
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
    // Undone with signals blocked, so moving it back does not call this handler again.
    header->moveSection(newVisual, oldVisual);
  }
  // Visual column 0 is the label column, so a move to or from it is only undone; otherwise
  // dragging visual 3 to 1 moves list column 2 to 0.
  if (!list_->Loaded() || oldVisual == 0 || newVisual == 0) return;
  if (oldVisual - 1 >= list_->ColumnCount() || newVisual - 1 >= list_->ColumnCount()) return;
  list_->MoveColumn(oldVisual - 1, newVisual - 1);
  if (RememberedColumn() == oldVisual - 1) SetRememberedColumn(newVisual - 1);
  ShowList();
}

// ---- showing ------------------------------------------------------------------------

void TViewForm::Apply(const std::function<void()>& change) {
  {
    // The busy cursor goes before ShowList; after a failure the list is still redrawn in whatever
    // state it was left in.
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
  // Not re-entered: reloading the grid can resize it, and GridResized skips refitting while
  // showing_ is set.
  if (showing_) return;
  showing_ = true;
  // intervals of days show dates only: the label column fits them again
  ReloadGrid(list_->IntervalSeconds() > 86400 ? QStringLiteral("dates\t") : QString());
  {
    const QSignalBlocker block(scrollBar_);
    // Left alone while the user holds the thumb, so it stays under the mouse.
    if (!scrollBar_->isSliderDown()) scrollBar_->setValue(list_->ScrollPosition());
  }
  SyncOffsetControls();
  UpdateControls();
  showing_ = false;
}

void TViewForm::SyncOffsetControls() {
  // Blocked so that setting the controls from the list never calls DayBoxClick or
  // IntervalBoxChange back.
  const QSignalBlocker b1(HourComboBox), b2(MinuteComboBox), b3(dayGroup_), b4(IntervalBox);
  if (intervalChosen_) {
    const std::span<const TIntervalItem> items = FileListIntervals();
    for (std::size_t i = 0; i < items.size(); ++i)
      if (&items[i] == &list_->Interval()) IntervalBox->setCurrentIndex(static_cast<int>(i));
  }
  // Button ids are day offsets, as DayBoxClick reads checkedId as the day.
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
  // Edit mode only in data mode; Save and Cancel only while something is pending.
  EditBox->setEnabled(!pending && !list_->StatsMode());
  SavePoint->setEnabled(pending);
  CancelPoint->setEnabled(pending);
}

void TViewForm::FitRows() {
  const int rows = RowsThatFit();
  if (list_->Pending()) {
    // a new count would drop the edits: it waits for save or cancel
    if (rows != list_->RowCount()) rowsWanted_ = rows;
    return;
  }
  // No edits pending: a held-back count is dropped, since the count is recomputed now.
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

void TViewForm::GridResized() {
  // While ShowList reloads the grid, the resize it causes must not refit rows and redraw a second
  // time.
  if (!showing_) TListPage::GridResized();
}

}  // namespace kvq
