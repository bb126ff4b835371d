/*
 * Builds the page both lists share: a grid on the left, optionally beside the page's own scroll
 * bar, and a right panel holding the interval, statistics and offset controls, to which callers
 * add more before FinishPanel. TListGridModel adapts a TListRows to Qt. It shifts data columns one
 * to the right for the label column and asks the rows for text, colours, tips and editability on
 * every call. Typed text goes back through setData to SetCellText, then to onEdited. The page
 * remembers the last current data cell so that Escape can revert it, and it refits column widths
 * and rows whenever the viewport resizes or the page is shown.
 */
#include "views/lists/ListPage.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

#include "views/lists/GridCellEditor.h"
#include "views/lists/ListGrid.h"
#include "views/lists/ListPanel.h"
#include "views/lists/ListRows.h"

namespace kvq {

namespace {

// While no sensor is shown, the grid still draws this many empty data columns beside the label
// column.
constexpr int kBlankColumns = 5;  // the empty grid's data columns
// Matches the 0..1000 scale of the list's scroll position.
constexpr int kScrollMax = 1000;  // the page's own scroll bar
// Text colour of pending (typed, unsaved) cells; the grey is for annotation columns.
const QColor kChangedColor(0, 128, 0);
const QColor kOriginalColor(128, 128, 128);

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// The grid's rows and columns as Qt sees them: column 0 holds the row
// labels, column c the list's data column c - 1; the heading rows are the
// lines of the horizontal header.
class TListGridModel : public QAbstractTableModel {
 public:
  // `changedBack` may be an invalid colour, and then pending cells get no background of their own
  // (see BackgroundRole).
  TListGridModel(TListRows& rows, QColor changedBack, QObject* parent)
      : QAbstractTableModel(parent), rows_(rows), changedBack_(changedBack) {}

  // Typing reaches the list through here; `onEdited` runs after each change.
  std::function<void()> onEdited;
  bool editing = false;  // Edit mode: cells that take typing open an editor
  int blankRows = 0;     // rows of the grid while no sensor is shown
  QBrush labelBrush;

  // A full reset rather than per-cell signals, because the row and column counts can change with
  // any reload and the view must ask for them again.
  void Reload() {
    beginResetModel();
    endResetModel();
  }
  // Repaints every cell without a reset, so the current index and selection stay; enough when only
  // texts or pending flags changed.
  void CellsChanged() {
    if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
  }
  bool Empty() const { return !rows_.HasEntries(); }
  // A list with sensors but no columns still reports one data column, so the grid keeps a column
  // beside the labels.
  int DataColumns() const { return Empty() ? kBlankColumns : std::max(rows_.ColumnCount(), 1); }
  // Grid column c is data column c - 1, and column 0 (the labels) is never a cell: grid (3, 2) is
  // row 3, data column 1.
  bool HasCell(int row, int column) const {
    return !Empty() && column >= 1 && column - 1 < rows_.ColumnCount() && row >= 0 && row < rows_.RowCount();
  }

  int rowCount(const QModelIndex& parent = {}) const override {
    if (parent.isValid()) return 0;
    // An empty list shows `blankRows` rows (or the list's own count if that is larger), so the
    // blank grid still fills the view.
    return Empty() ? std::max(blankRows, rows_.RowCount()) : rows_.RowCount();
  }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 1 + DataColumns(); }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    const int row = index.row(), column = index.column();
    switch (role) {
      case Qt::DisplayRole:
      case Qt::EditRole:
        if (Empty()) return QString();
        // Blank rows past the list's row count get no label.
        if (column == 0) return row < rows_.RowCount() ? Q(rows_.RowLabel(row)) : QString();
        return HasCell(row, column) ? Q(rows_.ShownText(row, column - 1)) : QString();
      case Qt::TextAlignmentRole:
        // Columns that hold words are left-aligned; numbers and labels are right-aligned.
        if (HasCell(row, column) && rows_.ColumnHoldsText(column - 1))
          return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
      case Qt::ToolTipRole: {
        if (!HasCell(row, column)) return {};
        const std::string tip = rows_.CellToolTip(row, column - 1);
        // An empty tip becomes an invalid QVariant, so no tooltip pops up.
        return tip.empty() ? QVariant() : QVariant(Q(tip));
      }
      case Qt::ForegroundRole:
        // Pending wins over annotation grey when a cell is both.
        if (HasCell(row, column) && rows_.CellPending(row, column - 1)) return kChangedColor;
        if (HasCell(row, column) && rows_.ColumnIsAnnotation(column - 1)) return kOriginalColor;
        return {};
      case Qt::BackgroundRole:
        // The label column is painted with the button brush the page sets, so it reads as a
        // header.
        if (column == 0) return labelBrush;
        if (changedBack_.isValid() && HasCell(row, column) && rows_.CellPending(row, column - 1)) return changedBack_;
        return {};
      default: return {};
    }
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignCenter);
    if (role != Qt::DisplayRole) return {};
    const int lines = rows_.HeadingRows();
    // Leading newlines put "Date/Time" on the last heading line, level with the data headings'
    // last line: with 3 heading rows it is "\n\nDate/Time".
    if (section == 0) return QString(lines - 1, QLatin1Char('\n')) + QStringLiteral("Date/Time");
    // Blank columns get only the newlines, so an empty grid keeps the same header height.
    if (Empty() || section - 1 >= rows_.ColumnCount()) return QString(lines - 1, QLatin1Char('\n'));
    return Q(rows_.HeadingText(section - 1));
  }

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // A cell is editable only in Edit mode and where the list takes typing; setData checks the
    // same flags, so no other path writes to a cell.
    if (editing && HasCell(index.row(), index.column()) && rows_.CellTakesTyping(index.row(), index.column() - 1))
      f |= Qt::ItemIsEditable;
    return f;
  }

  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable)) return false;
    const std::string text = value.toString().toStdString();
    // Committing text that equals what is shown returns true without calling SetCellText, so
    // opening and closing an editor leaves no pending edit and does not fire onEdited.
    if (rows_.ShownText(index.row(), index.column() - 1) == text) return true;
    rows_.SetCellText(index.row(), index.column() - 1, text);
    emit dataChanged(index, index);
    // onEdited runs after the repaint; the page hooks its EditsChanged here.
    if (onEdited) onEdited();
    return true;
  }

 private:
  // Refers to the rows the page owns; the page's destructor detaches the model from the grid
  // before those rows go.
  TListRows& rows_;
  QColor changedBack_;
};

// ---- creation -------------------------------------------------------------------

TListPage::TListPage(TQuillonServices* services, std::unique_ptr<TListRows> rows, const TPageLayout& layout,
                     QWidget* parent)
    : TBaseQuillonForm(services, QString::fromLatin1(layout.ObjectName), parent),
      rows_(std::move(rows)),
      layout_(layout) {
  setWindowTitle(QString::fromLatin1(layout.Title));
  auto* top = new QHBoxLayout(this);
  top->setContentsMargins(0, 0, 0, 0);
  top->setSpacing(2);

  // the left panel: the grid (and the page's scroll bar)
  auto* left = new QWidget(this);
  left->setObjectName(QStringLiteral("LeftPanel"));
  auto* leftLayout = new QHBoxLayout(left);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  leftLayout->setSpacing(0);
  // The model gets the layout's pending-cell background, and the label column gets the palette's
  // button brush.
  gridModel_ = new TListGridModel(*rows_, layout.ChangedBack, this);
  gridModel_->labelBrush = palette().button();
  gridDelegate_ = new TGridCellEditor(this);
  // Keys in the grid reach GridKey (Escape, then the page's keys) before Enter stepping and
  // QTableView.
  ViewGrid = MakeListGrid(left, gridModel_, gridDelegate_, [this](QKeyEvent* event) { return GridKey(event); });
  // The filter on the viewport catches its resizes (see eventFilter) to refit column widths and
  // rows.
  ViewGrid->viewport()->installEventFilter(this);
  leftLayout->addWidget(ViewGrid, 1);
  if (layout.OwnScrollBar) {
    // With the page's own scroll bar, the grid's scroll bar is hidden and moving through the data
    // goes through the page's bar instead.
    ViewGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ViewGrid->verticalHeader()->setMinimumSectionSize(1);
    // the rows in view are all the rows there are: the first stays at the top
    connect(ViewGrid->verticalScrollBar(), &QScrollBar::valueChanged, ViewGrid, [this](int v) {
      // Setting the value back to 0 undoes any scrolling the view does by itself, whether by wheel
      // or by moving the current cell.
      if (v != 0) ViewGrid->verticalScrollBar()->setValue(0);
    });
    scrollBar_ = new QScrollBar(Qt::Vertical, left);
    scrollBar_->setObjectName(QStringLiteral("ScrollBar"));
    // The range is 0..1000 with a page step of 50 (a twentieth); tracking on makes valueChanged
    // fire while the thumb is dragged.
    scrollBar_->setRange(0, kScrollMax);
    scrollBar_->setPageStep(50);
    scrollBar_->setTracking(true);
    leftLayout->addWidget(scrollBar_);
  }
  top->addWidget(left, 1);

  // the right panel: the options both lists show
  RightPanel = new QWidget(this);
  RightPanel->setObjectName(QStringLiteral("RightPanel"));
  panel_ = new QVBoxLayout(RightPanel);
  panel_->setContentsMargins(4, 4, 4, 4);
  // The panel controls come back together in one struct, and the page keeps a pointer to each of
  // them.
  const TListPanelControls controls = AddListPanelControls(RightPanel, this, panel_, layout.Intervals);
  IntervalBox = controls.IntervalBox;
  StatBtn = controls.StatBtn;
  StatBox = controls.StatBox;
  statChecks_ = controls.StatChecks;
  DayBox = controls.DayBox;
  dayGroup_ = controls.DayGroup;
  HourBox = controls.HourBox;
  HourComboBox = controls.HourComboBox;
  MinuteBox = controls.MinuteBox;
  MinuteComboBox = controls.MinuteComboBox;
  rightArea_ = nullptr;  // FinishPanel puts the panel into its scrolling area

  connect(ViewGrid->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& at) {
    // the cell Escape gives its stored text back
    if (at.isValid() && gridModel_->HasCell(at.row(), at.column())) {
      rememberedRow_ = at.row();
      // Stored as a data column (grid column - 1), as RevertCell expects.
      rememberedColumn_ = at.column() - 1;
    }
  });
  gridModel_->onEdited = [this] { EditsChanged(); };
  // Escape inside an open editor reverts the same remembered cell as Escape on the grid.
  gridDelegate_->onEscape = [this] { RevertRememberedCell(); };
}

TListPage::~TListPage() {
  // the grid's model reads the rows: take it away first, without the page
  // (no longer whole) hearing of the grid's new size
  ViewGrid->viewport()->removeEventFilter(this);
  ViewGrid->setModel(nullptr);
}

void TListPage::AddToPanel(QWidget* widget) { panel_->addWidget(widget); }

QCheckBox* TListPage::AddEditMode(const char* saveText, const char* cancelText, const char* batchText) {
  // Builds the "Edit Mode" group: an Edit box, an optional batch box, and Save and Cancel buttons;
  // returns the batch box, or null when `batchText` is null.
  gbxEditMode = new QGroupBox(QStringLiteral("Edit Mode"), RightPanel);
  gbxEditMode->setObjectName(QStringLiteral("gbxEditMode"));
  auto* edit = new QGridLayout(gbxEditMode);
  EditBox = new QCheckBox(QStringLiteral("Edit"), gbxEditMode);
  EditBox->setObjectName(QStringLiteral("EditBox"));
  SetListHint(EditBox, "Enables editing of viewed data");
  edit->addWidget(EditBox, 0, 0);
  QCheckBox* batch = nullptr;
  if (batchText) {
    batch = new QCheckBox(QString::fromLatin1(batchText), gbxEditMode);
    batch->setObjectName(QStringLiteral("chkBatch"));
    SetListHint(batch, "Enables editing of viewed data");
    edit->addWidget(batch, 0, 1);
  }
  SavePoint = new QPushButton(QString::fromLatin1(saveText), gbxEditMode);
  SavePoint->setObjectName(QStringLiteral("SavePoint"));
  SetListHint(SavePoint, "Apply the changes.");
  CancelPoint = new QPushButton(QString::fromLatin1(cancelText), gbxEditMode);
  CancelPoint->setObjectName(QStringLiteral("CancelPoint"));
  SetListHint(CancelPoint, "Discard the changes.");
  edit->addWidget(SavePoint, 1, 0);
  // With a batch box, Cancel sits beside Save (row 1, column 1); without one it goes below Save
  // (row 2, column 0).
  edit->addWidget(CancelPoint, batch ? 1 : 2, batch ? 1 : 0);
  panel_->addWidget(gbxEditMode);
  return batch;
}

QCheckBox* TListPage::AddCheckBox(const char* name, const char* text, const char* hint) {
  auto* box = new QCheckBox(QString::fromLatin1(text), RightPanel);
  box->setObjectName(QString::fromLatin1(name));
  SetListHint(box, hint);
  panel_->addWidget(box);
  return box;
}

void TListPage::FinishPanel(int minWidth) {
  // The stretch pushes the controls to the top.
  panel_->addStretch(1);
  // The width is fixed at the larger of `minWidth` and the panel's hint, so resizing the page only
  // changes the grid.
  RightPanel->setFixedWidth(std::max(minWidth, RightPanel->sizeHint().width()));
  rightArea_ = ScrollingPanel(RightPanel, this);
  // layout() is the top QHBoxLayout made in the constructor, so the scrolling area sits to the
  // right of the left panel.
  layout()->addWidget(rightArea_);
}

// ---- the grid ---------------------------------------------------------------------

void TListPage::ReloadGrid(const QString& key) {
  // The current cell is taken before the reset, which invalidates every index.
  const QModelIndex current = ViewGrid->currentIndex();
  const int row = current.row(), column = current.column();
  gridModel_->Reload();
  // new columns get their widths; widths the user dragged stay while the columns do
  QString headings = key;
  for (int c = 0; c < gridModel_->columnCount(); ++c)
    headings += gridModel_->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString() + QLatin1Char('\t');
  if (headings != shownHeadings_) {
    shownHeadings_ = headings;
    FitHeaderToHeadings(*ViewGrid);
    ApplyColumnWidths();
  }
  // The same row and data column are kept while they still exist; otherwise the first data cell
  // becomes current.
  if (row >= 0 && row < gridModel_->rowCount() && column >= 1 && column < gridModel_->columnCount())
    ViewGrid->setCurrentIndex(gridModel_->index(row, column));
  else if (gridModel_->HasCell(0, 1))  // Ctrl+C copies from the first load on
    ViewGrid->setCurrentIndex(gridModel_->index(0, 1));
}

void TListPage::ApplyColumnWidths() {
  const int columns = gridModel_->columnCount();
  // the row labels follow the program's time format ("13 Dec 2026 08:00:00"
  // is longer than "03/08/09 08:00:00"): wide enough for the first and last
  const QFontMetrics metrics = ViewGrid->fontMetrics();
  // This short-format sample is the least width; only the first and last row labels are measured
  // against it.
  QString longest = QStringLiteral("00/00/00 00:00:00");
  if (!gridModel_->Empty())
    for (const int r : {0, rows_->RowCount() - 1})
      if (r >= 0) {
        const QString label = Q(rows_->RowLabel(r));
        if (metrics.horizontalAdvance(label) > metrics.horizontalAdvance(longest)) longest = label;
      }
  // 16 pixels of padding, and never narrower than the layout's LabelMinWidth.
  const int first = std::max(layout_.LabelMinWidth, metrics.horizontalAdvance(longest) + 16);
  ViewGrid->setColumnWidth(0, first);
  if (columns < 2) return;
  // room for the grid's own scroll bar when it scrolls
  const int room = ViewGrid->viewport()->width() - first - (layout_.OwnScrollBar ? 0 : 16);
  // Room 700 over 5 data columns gives 700 / 5 - 1 = 139; room 200 gives 39, raised to 50.
  const int width = std::clamp(room / (columns - 1) - 1, 50, 150);
  const QAbstractItemView* view = ViewGrid;
  for (int c = 1; c < columns; ++c) {
    // wide enough for the headings ("Time of Max") and the values shown
    const int needed = std::max(ViewGrid->horizontalHeader()->sectionSizeHint(c), view->sizeHintForColumn(c));
    // words (the flags) take more room than numbers before they are cut
    const int most = gridModel_->HasCell(0, c) && rows_->ColumnHoldsText(c - 1) ? 320 : 150;
    // Each column gets at least the shared width, widened to its content up to 150 (320 for
    // words): shared width 60 with content 90 gives 90, and words needing 400 get 320.
    ViewGrid->setColumnWidth(c, std::max(width, std::min(needed, most)));
  }
}

int TListPage::RowsThatFit() const {
  const int rowHeight = ViewGrid->verticalHeader()->defaultSectionSize();
  // Rounds up so a partly visible last row counts: a viewport of 410 with rows of 20 gives (410 +
  // 19) / 20 = 21, and never less than 1.
  return std::max(1, (ViewGrid->viewport()->height() + rowHeight - 1) / rowHeight);
}

void TListPage::SetBlankRows(int rows) {
  // An unchanged count returns early and causes no model reset.
  if (rows == gridModel_->blankRows) return;
  gridModel_->blankRows = rows;
  gridModel_->Reload();
}

int TListPage::GridRowCount() const { return gridModel_->rowCount(); }

bool TListPage::HasCell(int row, int column) const { return gridModel_->HasCell(row, column); }

bool TListPage::SelectedCells(int& top, int& bottom, int& left, int& right) const {
  top = bottom = left = right = -1;
  // Builds the bounding box of all selection ranges; with nothing selected it falls back to the
  // current cell, and with neither it returns false.
  const auto take = [&](int t, int b, int l, int r) {
    top = top < 0 ? t : std::min(top, t);
    bottom = std::max(bottom, b);
    left = left < 0 ? l : std::min(left, l);
    right = std::max(right, r);
  };
  for (const QItemSelectionRange& range : ViewGrid->selectionModel()->selection())
    take(range.top(), range.bottom(), range.left(), range.right());
  if (top < 0) {
    const QModelIndex current = ViewGrid->currentIndex();
    if (!current.isValid()) return false;
    take(current.row(), current.row(), current.column(), current.column());
  }
  // grid column c is data column c - 1; the label column is not a data column
  left = std::max(left - 1, 0);
  right -= 1;
  return true;
}

void TListPage::SetEditing(bool on) {
  if (gridModel_->editing == on) return;
  gridModel_->editing = on;
  // Edit mode turns on the editor triggers, including CurrentChanged, so moving onto an editable
  // cell opens its editor.
  ViewGrid->setEditTriggers(on ? QAbstractItemView::CurrentChanged | QAbstractItemView::DoubleClicked |
                                     QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed |
                                     QAbstractItemView::AnyKeyPressed
                               : QAbstractItemView::NoEditTriggers);
  const QModelIndex current = ViewGrid->currentIndex();
  if (!on) {
    if (current.isValid()) ViewGrid->closePersistentEditor(current);
    ShowRows();  // closes an open editor
    return;
  }
  // the current cell's editor opens at once in Edit mode
  if (current.isValid() && (gridModel_->flags(current) & Qt::ItemIsEditable)) ViewGrid->edit(current);
}

bool TListPage::Editing() const { return gridModel_->editing; }

std::vector<TStatKind> TListPage::CheckedKinds() const {
  std::vector<TStatKind> kinds;
  for (QCheckBox* box : statChecks_)
    if (box->isChecked()) kinds.push_back(static_cast<TStatKind>(box->property("Tag").toInt()));
  return kinds;
}

void TListPage::RevertRememberedCell() {
  // Acts only in Edit mode and while the remembered cell still exists, since the row count may
  // have shrunk since it was remembered.
  if (!EditBox->isChecked() || !gridModel_->HasCell(rememberedRow_, rememberedColumn_ + 1)) return;
  rows_->RevertCell(rememberedRow_, rememberedColumn_);
  gridModel_->CellsChanged();
  EditsChanged();
}

// With -1, HasCell is false, so Escape does nothing until another data cell becomes current.
void TListPage::ForgetRememberedCell() { rememberedRow_ = rememberedColumn_ = -1; }

// ---- keys and sizes ----------------------------------------------------------------

bool TListPage::GridKey(QKeyEvent* event) {
  // In Edit mode Escape always reverts the remembered cell; any other key goes to PageKey.
  if (event->key() == Qt::Key_Escape && EditBox->isChecked()) {
    RevertRememberedCell();
    return true;
  }
  return PageKey(event);
}

bool TListPage::PageKey(QKeyEvent* event) {
  (void)event;
  // Takes no key here, so Enter stepping and the grid's own handling follow.
  return false;
}

void TListPage::GridResized() {
  ApplyColumnWidths();
  FitRows();
}

bool TListPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ViewGrid->viewport() && event->type() == QEvent::Resize) GridResized();
  // The base filter's answer is returned, so the resize still reaches the viewport.
  return TBaseQuillonForm::eventFilter(watched, event);
}

void TListPage::showEvent(QShowEvent* event) {
  TBaseQuillonForm::showEvent(event);
  // Widths and rows are fitted when the page is shown, once the viewport has its real size.
  ApplyColumnWidths();
  FitRows();
}

}  // namespace kvq
