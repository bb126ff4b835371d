// Undo and Redo of the database's corrections in the graph and the database
// list: two actions on the view with the keys Ctrl+Z and Ctrl+Y (also
// Ctrl+Shift+Z), which an editor holding the focus (a cell being typed)
// keeps for its own text.
#pragma once

#include <functional>

class QAction;
class QWidget;

namespace kvq {

struct TTakeBackActions {
  QAction* Undo = nullptr;
  QAction* Redo = nullptr;
};

// Adds the two actions to `view`; each calls `run` (redo: false for Undo,
// true for Redo).
TTakeBackActions AddTakeBackActions(QWidget* view, const std::function<void(bool redo)>& run);

}  // namespace kvq
