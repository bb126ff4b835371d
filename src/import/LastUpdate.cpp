/*
 * Keeps one newest time per station in a list sorted by TextLess; Add and IndexOf both
 * binary-search it with lower_bound, so the order must hold.
 */
#include "import/LastUpdate.h"

#include <algorithm>

#include "foundation/Directive.h"

namespace kvq {

namespace {

// Lets lower_bound compare a stored item with a bare station name.
bool StationLess(const TLastUpdateItem& item, const std::string& station) { return TextLess{}(item.Station, station); }

}  // namespace

void TLastUpdate::Add(TLastUpdateItem item) {
  const auto at = std::lower_bound(items_.begin(), items_.end(), item.Station, StationLess);
  if (at != items_.end() && SameText(at->Station, item.Station)) {
    // A repeat keeps the later time: adding 9.0 after 10.0 leaves 10.0.
    at->Time = std::max(at->Time, item.Time);
    return;
  }
  items_.insert(at, std::move(item));
}

int TLastUpdate::IndexOf(const std::string& station) const {
  const auto at = std::lower_bound(items_.begin(), items_.end(), station, StationLess);
  if (at == items_.end() || !SameText(at->Station, station)) return -1;
  return static_cast<int>(at - items_.begin());
}

// The index is not checked and must be below Count().
void TLastUpdate::Delete(int index) { items_.erase(items_.begin() + index); }

void TLastUpdate::Clear() {
  while (!items_.empty()) items_.pop_back();
}

}  // namespace kvq
