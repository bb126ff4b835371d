#include "views/lists/GridCellEditor.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTableView>
#include <QTimer>

#include <algorithm>

namespace kvq {

QWidget* TGridCellEditor::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const {
  auto* editor = new QLineEdit(parent);
  editor->setObjectName(QStringLiteral("ViewGridEditor"));
  editor->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  editor->setFrame(false);
  QPersistentModelIndex at(index);
  QObject::connect(editor, &QLineEdit::textEdited, editor, [at](const QString& text) {
    if (at.isValid()) const_cast<QAbstractItemModel*>(at.model())->setData(at, text, Qt::EditRole);
  });
  return editor;
}

void TGridCellEditor::setEditorData(QWidget* editor, const QModelIndex& index) const {
  // the model took each keystroke already: keep the cursor where it is
  auto* line = static_cast<QLineEdit*>(editor);
  const QString text = index.data(Qt::EditRole).toString();
  if (line->text() != text) line->setText(text);
}

bool TGridCellEditor::eventFilter(QObject* object, QEvent* event) {
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && onEscape) {
    onEscape();
    if (auto* editor = qobject_cast<QWidget*>(object)) emit closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
    return true;
  }
  return QStyledItemDelegate::eventFilter(object, event);
}

bool GridEnterMovesDown(QAbstractItemView& grid, const QKeyEvent& event, bool editing) {
  const bool enter = event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
  if (!enter || (event.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
  // the editor's own commit is queued; the step down comes after it, so
  // every Enter walks one row down the column, typing or not
  QPointer<QAbstractItemView> view(&grid);
  const auto down = [view] {
    if (!view) return;
    const QModelIndex at = view->currentIndex();
    if (at.isValid() && at.row() + 1 < view->model()->rowCount())
      view->setCurrentIndex(view->model()->index(at.row() + 1, at.column()));
  };
  if (editing)
    QTimer::singleShot(0, &grid, down);
  else
    down();
  return true;
}

void FitHeaderToHeadings(QTableView& grid) {
  QHeaderView* header = grid.horizontalHeader();
  const QAbstractItemModel* model = grid.model();
  if (!model) return;
  qsizetype lines = 1;
  for (int c = 0; c < model->columnCount(); ++c)
    lines = std::max(lines, model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().count(QLatin1Char('\n')) + 1);
  // the style's own measure of a section with that many lines
  QStyleOptionHeader option;
  option.initFrom(header);
  option.text = QStringList(static_cast<int>(lines), QStringLiteral("Mg")).join(QLatin1Char('\n'));
  option.section = 0;
  const QSize size = header->style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), header);
  if (header->height() != size.height()) header->setFixedHeight(size.height());
}

}  // namespace kvq
