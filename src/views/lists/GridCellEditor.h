// The in-place editor of the lists' value cells: right-aligned, frameless;
// every keystroke reaches the model at once (so the window knows that edits
// are pending), and Escape calls onEscape (the window gives the cell its
// text back) and closes the editor without writing its text. Enter commits
// the cell (and the grid moves one row down: TListGrid).
#pragma once

#include <QStyledItemDelegate>

#include <functional>


namespace kvq {

class TGridCellEditor : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  std::function<void()> onEscape;

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override;
};

}  // namespace kvq
