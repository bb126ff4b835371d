/*
 * Asks the user, view by view, what to do with unsaved edits through a message box run by
 * ExecDialog, and reports whether the caller may go on.
 */
#include "app/PendingEdits.h"

#include <QAbstractButton>
#include <QMessageBox>

#include "app/BaseQuillonForm.h"
#include "app/DialogRunner.h"

namespace kvq {

const char* const kPendingEditsQuestion =
    "The list holds changed values that are not saved yet.\n\nSave them before going on?";

bool ResolvePendingEdits(const std::vector<TBaseQuillonForm*>& views, QWidget* parent,
                         std::vector<TBaseQuillonForm*>* discardLater) {
  for (TBaseQuillonForm* view : views) {
    if (!view || !view->HasPendingEdits()) continue;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("KV Quillon"), QString::fromUtf8(kPendingEditsQuestion),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
    // Save is the default and Escape counts as Cancel, so Enter saves and Escape stops.
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    const int result = ExecDialog(box);
    // the button pressed counts; a runner that pressed none answers by its result
    QAbstractButton* pressed = box.clickedButton();
    const int answer = pressed ? static_cast<int>(box.standardButton(pressed)) : result;
    if (answer == QMessageBox::Save) {
      // A failed save returns at once: the views after this one are not asked, and the caller must
      // not drop any data.
      if (!view->SavePendingEdits()) return false;
    } else if (answer == QMessageBox::Discard) {
      if (discardLater)
        discardLater->push_back(view);
      else
        view->DiscardPendingEdits();
    } else {
      // Cancel, Escape or any other answer stops here in the same way.
      return false;
    }
  }
  return true;
}

}  // namespace kvq
