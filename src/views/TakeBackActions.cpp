/*
 * Creates the Undo and Redo actions with the view as their parent, adds them to the view, and
 * connects each to the shared callback with its own redo flag. WidgetWithChildrenShortcut makes
 * the keys work only while the view or one of its children has the focus.
 */
#include "views/TakeBackActions.h"

#include <QAction>
#include <QKeySequence>
#include <QWidget>

namespace kvq {

TTakeBackActions AddTakeBackActions(QWidget* view, const std::function<void(bool redo)>& run) {
  TTakeBackActions actions;
  const auto make = [&](const char* name, const QString& text, const QString& tip, QList<QKeySequence> keys,
                        bool redo) {
    auto* action = new QAction(text, view);
    action->setObjectName(QLatin1String(name));
    action->setToolTip(tip);
    action->setStatusTip(tip);
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // run is captured by copy, so the slot stays valid after the caller's function object is gone.
    QObject::connect(action, &QAction::triggered, view, [run, redo] { run(redo); });
    view->addAction(action);
    return action;
  };
  actions.Undo = make("actUndo", QStringLiteral("&Undo Correction"),
                      QStringLiteral("Take back your last correction of the database's values"),
                      {QKeySequence(Qt::CTRL | Qt::Key_Z)}, false);
  actions.Redo = make("actRedo", QStringLiteral("&Redo Correction"),
                      QStringLiteral("Make again the correction you took back last"),
                      {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)}, true);
  return actions;
}

}  // namespace kvq
