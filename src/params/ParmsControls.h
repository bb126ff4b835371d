// What both parameter windows do with their controls: copy a model's texts,
// checks and lists onto the controls of the same names, clear them all, make
// them read-only while keeping them readable, and hand a sheet to the print
// preview.
#pragma once

#include <QString>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "params/ParmsFields.h"
#include "views/print/PrintGrid.h"

class QWidget;

namespace kvq {

class TQuillonServices;

// Hands a sheet's values to the print preview: parent, template name, the
// named values in order, the texts. Tests record instead of printing.
using TSheetPrinter = std::function<void(QWidget*, const QString&,
                                         const std::vector<std::pair<std::string, std::string>>&,
                                         const TPrintTexts&)>;
// TfrmPreview::PrintSheet.
TSheetPrinter PreviewSheetPrinter();

// Copies a parameter model onto the controls of the same names among
// `root`'s descendants: texts into edit fields and labels, checks into check
// boxes, items and selection into drop-down lists and list boxes. Controls
// the model does not name keep what they show.
void ShowParmsFields(QWidget* root, const TParmsFields& fields);
// The values of the last load that could not be read, on the window's
// status line (nothing when every value was read): the load goes on, no box
// stops it.
void ShowUnreadable(TQuillonServices* services, const TParmsFields& fields);
// Empties every text field, unchecks every check box, leaves every drop-down
// list without selection and empties every list box among `root`'s
// descendants, however deeply nested.
void ClearParmsControls(QWidget* root);
// Makes the edit fields read-only and the check boxes and drop-down lists
// deaf to mouse and keys, all still drawn as enabled so they stay readable.
void MakeParmsReadOnly(QWidget* root);

}  // namespace kvq
