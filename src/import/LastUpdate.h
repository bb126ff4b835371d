// TLastUpdate: the newest time imported per station since the last flush,
// which the import writes to KV_SITES.LAST_UPDATE once per station and
// batch instead of once per value.
#pragma once

#include <string>
#include <vector>

#include "foundation/TimeBase.h"

namespace kvq {

// One station and the newest time imported for it.
struct TLastUpdateItem {
  std::string Station;      // as the import names it (upper case)
  DateTimeValue Time = 0.0; // as stored in KV_DATA1 (UTC when "GMT To Local" is on)
};

// Sorted by station name compared without regard to case; at most one item
// a station.
class TLastUpdate {
 public:
  // A station already present keeps the later of its time and `item`'s
  // (the new item is dropped); otherwise `item` goes in at its place.
  void Add(TLastUpdateItem item);
  void Add(const std::string& station, DateTimeValue time) { Add(TLastUpdateItem{station, time}); }

  int Count() const { return static_cast<int>(items_.size()); }
  // The item at `index` (below Count()), valid until the list changes.
  const TLastUpdateItem& Items(int index) const { return items_.at(static_cast<std::size_t>(index)); }
  // The index of `station` (letter case ignored), or -1.
  int IndexOf(const std::string& station) const;

  // Removes the item at `index`.
  void Delete(int index);
  // Removes every item, from the last to the first.
  void Clear();

 private:
  std::vector<TLastUpdateItem> items_;
};

}  // namespace kvq
