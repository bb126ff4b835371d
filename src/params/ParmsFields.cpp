/*
 * Implements the name-keyed lookups on a window's control contents, the two result builders and
 * the sheet texts that join two controls' values. Each lookup answers with an empty text, false or
 * an empty list for a control that was never set, so callers need not check whether it exists.
 */
#include "params/ParmsFields.h"

#include "foundation/Directive.h"

namespace kvq {

std::string TChoice::SelectedText() const {
  if (Selected < 0 || Selected >= static_cast<int>(Items.size())) return {};
  return Items[static_cast<std::size_t>(Selected)];
}

bool TChoice::SelectText(std::string_view text) {
  // The selection is dropped before the search, so a text that matches no item leaves the list
  // with nothing selected instead of the old item.
  Selected = -1;
  for (std::size_t i = 0; i < Items.size(); ++i) {
    if (SameText(Items[i], text)) {
      Selected = static_cast<int>(i);
      return true;
    }
  }
  return false;
}

std::string TParmsFields::Text(std::string_view control) const {
  auto it = Texts.find(control);
  return it == Texts.end() ? std::string() : it->second;
}

bool TParmsFields::Checked(std::string_view control) const {
  auto it = Checks.find(control);
  return it != Checks.end() && it->second;
}

const TChoice& TParmsFields::List(std::string_view control) const {
  // One shared empty list serves every missing control, so the returned reference always refers to
  // a live object.
  static const TChoice kEmpty;
  auto it = Lists.find(control);
  return it == Lists.end() ? kEmpty : it->second;
}

TParmsResult TParmsResult::Failed(std::string context, std::string message) {
  TParmsResult r;
  r.Success = false;
  r.Context = std::move(context);
  r.Message = std::move(message);
  return r;
}

TParmsResult TParmsResult::NotFound() {
  TParmsResult r;
  r.Found = false;
  return r;
}

std::string TParmsModel::SheetPair(const char* first, const char* second) const {
  // Example: first holding "12" and second never set gives "12, ", because the separator is added
  // whatever the two texts are.
  return Fields.Text(first) + ", " + Fields.Text(second);
}

std::string TParmsModel::SheetListPair(const char* first, const char* second) const {
  return SheetList(first) + ", " + SheetList(second);
}

}  // namespace kvq
