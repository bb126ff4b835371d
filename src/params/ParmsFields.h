// What a parameter window shows, without the window: the text of each edit
// field and label, the state of each check box and the items and selection
// of each drop-down list or list box, all keyed by the control's name
// (edtUnitId, chkConcentrator, cbxSiteType ...), so that the window only
// copies them onto the controls of the same name.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kvq {

// A drop-down list or a list box: its items and the selected one.
struct TChoice {
  std::vector<std::string> Items;
  int Selected = -1;  // -1: nothing selected

  // The selected item's text; empty when nothing is selected.
  std::string SelectedText() const;
  // Selects the first item equal to `text` without regard to case; no
  // selection when none is. True when one was selected.
  bool SelectText(std::string_view text);
};

struct TParmsFields {
  std::map<std::string, std::string, std::less<>> Texts;   // edit fields and labels
  std::map<std::string, bool, std::less<>> Checks;         // check boxes
  std::map<std::string, TChoice, std::less<>> Lists;       // drop-down lists and list boxes
  // The values of the last load that could not be read ("'25:99' in
  // REPORTING_TIME is not a time of day"): their controls are empty, the
  // rest of the record is filled.
  std::vector<std::string> Unreadable;

  // The text of `control`; empty when it has never been set.
  std::string Text(std::string_view control) const;
  // Whether check box `control` is checked (false when never set).
  bool Checked(std::string_view control) const;
  // The list `control`; an empty list when it has none. The reference lives
  // as long as this object and until `control`'s list is next changed.
  const TChoice& List(std::string_view control) const;
};

// The outcome of loading or stepping: on failure `Message` holds the
// database's own text and `Context` the window's lead-in ("Failed to populate
// sensor detail. "). `Found` is false when the row asked for does not exist
// (the model is then left as it was).
struct TParmsResult {
  bool Success = true;
  bool Found = true;
  std::string Context;
  std::string Message;

  // The error box text: the lead-in, a line feed, a carriage return and the
  // database's text.
  std::string ErrorText() const { return Context + "\n\r" + Message; }

  static TParmsResult Failed(std::string context, std::string message);
  static TParmsResult NotFound();
};

// What the station and the sensor models share: the station shown, the
// ENABLED column, the controls' contents, and the texts a sheet parameter
// takes from them.
class TParmsModel {
 public:
  using TSheet = std::vector<std::pair<std::string, std::string>>;

  std::string StationID;    // the station shown; empty until the first load
  std::string EnabledText;  // the ENABLED column
  TParmsFields Fields;      // by control name

 protected:
  // A sheet parameter's text: a field's, a list's selected item, a check
  // box's "Y" or "N", two fields' or two lists' joined by ", ".
  std::string SheetText(const char* control) const { return Fields.Text(control); }
  std::string SheetList(const char* control) const { return Fields.List(control).SelectedText(); }
  std::string SheetCheck(const char* control) const { return Fields.Checked(control) ? "Y" : "N"; }
  std::string SheetPair(const char* first, const char* second) const;
  std::string SheetListPair(const char* first, const char* second) const;
};

}  // namespace kvq
