/*
 * Holds one entry's points as two parallel vectors, `Times` ascending and `Values` beside it, and
 * compares times by their whole milliseconds. `FindTime`'s binary search gives `Put` and `Remove`
 * their position, while `Append` relies on its caller adding times in ascending order.
 */
#include "data/DBCacheItem.h"

#include <algorithm>

#include "data/SqlDateTime.h"

namespace kvq {

TDBViewDataCacheItem::TDBViewDataCacheItem(std::string station, std::string sensor, std::string label)
    : Station(std::move(station)), Sensor(std::move(sensor)), Label(std::move(label)) {}

bool TDBViewDataCacheItem::FindTime(DateTimeValue time, int& index) const {
  // Times are equal when they fall on the same millisecond, the resolution
  // at which the database keeps them; two day counts of one time computed in
  // different ways may differ in their last bit.
  const std::int64_t wanted = DateTimeToMilliseconds(time);
  // Ends with `low` at the insertion point: for times at 1, 3 and 5 ms and 4 ms wanted, `low` ends
  // at 2.
  int low = 0;
  int high = Count() - 1;
  while (low <= high) {
    const int middle = (low + high) / 2;
    const std::int64_t t = DateTimeToMilliseconds(Times[static_cast<std::size_t>(middle)]);
    if (t == wanted) {
      index = middle;
      return true;
    }
    if (t > wanted)
      high = middle - 1;
    else
      low = middle + 1;
  }
  index = low;
  return false;
}

void TDBViewDataCacheItem::Append(DateTimeValue time, double value) {
  // Both lists grow together so their capacities stay equal: 200 points first, then 300, 450 and
  // so on.
  if (Times.size() == Times.capacity()) {
    const std::size_t grown = std::max<std::size_t>(200, Times.capacity() + Times.capacity() / 2);
    Times.reserve(grown);
    Values.reserve(grown);
  }
  Times.push_back(time);
  Values.push_back(value);
}

void TDBViewDataCacheItem::Put(DateTimeValue time, double value) {
  int index = 0;
  if (FindTime(time, index)) {
    Values[static_cast<std::size_t>(index)] = value;
    return;
  }
  // The time is stored at its millisecond, so later searches find it exactly.
  Times.insert(Times.begin() + index, MillisecondsToDateTime(DateTimeToMilliseconds(time)));
  Values.insert(Values.begin() + index, value);
}

bool TDBViewDataCacheItem::Remove(DateTimeValue time) {
  int index = 0;
  if (!FindTime(time, index)) return false;
  Times.erase(Times.begin() + index);
  Values.erase(Values.begin() + index);
  return true;
}

void TDBViewDataCacheItem::RemoveAll(std::vector<DateTimeValue> times) {
  std::vector<std::int64_t> gone(times.size());
  for (std::size_t i = 0; i < times.size(); ++i) gone[i] = DateTimeToMilliseconds(times[i]);
  // Sorted once so that each point is checked by binary search, and the kept points move forward
  // in place with their order kept.
  std::sort(gone.begin(), gone.end());
  std::size_t w = 0;
  for (std::size_t r = 0; r < Times.size(); ++r) {
    if (std::binary_search(gone.begin(), gone.end(), DateTimeToMilliseconds(Times[r]))) continue;
    Times[w] = Times[r];
    Values[w] = Values[r];
    ++w;
  }
  Times.resize(w);
  Values.resize(w);
}

void TDBViewDataCacheItem::Reserve(std::size_t count) {
  Times.reserve(count);
  Values.reserve(count);
}

void TDBViewDataCacheItem::Compact() {
  // With 800 points and a capacity of 900, the spare 100 is not more than 800/8, so nothing is
  // done.
  if (Times.capacity() - Times.size() <= Times.size() / 8) return;
  Times.shrink_to_fit();
  Values.shrink_to_fit();
}

}  // namespace kvq
