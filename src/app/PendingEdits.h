// Edits not yet saved in a view are never dropped without asking: before a
// new retrieval, Clear or exit, the main window asks about each view that
// holds some whether to save them, discard them or stay where it is.
#pragma once

#include <vector>

class QWidget;

namespace kvq {

class TBaseQuillonForm;

// The question shown for a view with unsaved edits.
extern const char* const kPendingEditsQuestion;

// Asks Save / Discard / Cancel (a message box run through the dialog seam,
// ExecDialog, so tests answer it) for every view in `views` that has pending
// edits, in order. Save writes them and Discard forgets them; Cancel, a
// closed box or a save that fails stops at once. True when the caller may
// go on and drop the views' data. Views without edits are not asked about;
// `parent` (may be null) centres the box. With `discardLater`, Discard only
// notes the view there: the caller forgets its edits once it is sure to go
// on (an exit still to be confirmed keeps them when it is not).
bool ResolvePendingEdits(const std::vector<TBaseQuillonForm*>& views, QWidget* parent,
                         std::vector<TBaseQuillonForm*>* discardLater = nullptr);

}  // namespace kvq
