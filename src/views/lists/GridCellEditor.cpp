/*
 * Builds the line edit that edits a grid cell and sends each keystroke to the model through
 * setData, so the model holds the typed text before the editor commits. When the model hands the
 * text back, the editor is left alone if its text already matches. When onEscape is set, Escape
 * runs it and then closes the editor with the model cache reverted; other events go to the base
 * delegate.
 */
#include "views/lists/GridCellEditor.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPersistentModelIndex>

namespace kvq {

QWidget* TGridCellEditor::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const {
  auto* editor = new QLineEdit(parent);
  editor->setObjectName(QStringLiteral("ViewGridEditor"));
  editor->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  editor->setFrame(false);
  // A persistent index follows row and column moves and turns invalid when its row goes, so a
  // keystroke arriving after that does nothing.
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

}  // namespace kvq
