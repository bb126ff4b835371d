/*
 * Keeps command replies in a vector of key and item pairs, sorted by TextLess, and finds them by
 * binary search. Raw replies also go into raw_, an index by file name and start time, which
 * FindRaw walks backwards in time. Store, Delete and Clear keep that index in step with the
 * vector, so raw_ never points at a destroyed item. Before lookups and stores, MakeRoom evicts
 * random evictable entries once EntryLimit is reached. Process-wide counters track the bytes and
 * count of live raw items.
 */
#include "store/ReplyCache.h"

#include <algorithm>

#include "foundation/Directive.h"
#include "foundation/Messages.h"

namespace kvq {

namespace {

// These totals cover every raw item of every cache in the process. They count only items whose Raw
// flag is set.
std::int64_t gRawBytes = 0;
int gRawItems = 0;

// Turns TextLess into a three-way result, so the same order serves both the sort and the equality
// test.
int Compare(std::string_view a, std::string_view b) {
  TextLess less;
  if (less(a, b)) return -1;
  if (less(b, a)) return 1;
  return 0;
}

}  // namespace

std::int64_t CachedRawBytes() { return gRawBytes; }
int CachedRawItems() { return gRawItems; }

TCacheItem::TCacheItem(std::string_view, std::string_view text) : Text(text) {}
TCacheItem::~TCacheItem() = default;

TRawCacheItem::TRawCacheItem(std::string_view key, std::string_view text) : TCacheItem(key, text) {
  if (IsNotAvailable(text)) return;  // a failed command counts for nothing
  Raw = true;
  if (key.size() >= 4 && SameText(key.substr(0, 4), "RAW,")) {
    std::string file;
    int pos = 5;
    // Position 5, counted from 1, is just past "RAW,". The file name and start time parsed there
    // place the item in raw_.
    ScanStrAt(key, pos, "%P%J", file, StartTime);
    FileName = file;
  }
  // The byte count is kept so that the destructor subtracts exactly what was added. The clamps
  // there keep the totals from going negative.
  counted_ = static_cast<std::int64_t>(Text.size());
  gRawBytes += counted_;
  ++gRawItems;
}

TRawCacheItem::~TRawCacheItem() {
  if (!Raw) return;
  gRawBytes = std::max<std::int64_t>(0, gRawBytes - counted_);
  gRawItems = std::max(0, gRawItems - 1);
}

TCache::TCache() : random_(std::random_device{}()) {}
TCache::~TCache() { Clear(); }

int TCache::LowerBound(std::string_view key) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const auto& e, std::string_view k) { return Compare(e.first, k) < 0; });
  return static_cast<int>(it - entries_.begin());
}

bool TCache::Contains(std::string_view key) const {
  const int i = LowerBound(key);
  return i < Count() && Compare(Key(i), key) == 0;
}

std::string TCache::Lookup(std::string_view key) {
  MakeRoom();
  const int i = LowerBound(key);
  // A null item is a placeholder that AddOnLookup inserted. It answers DefaultText, while a key
  // with no entry at all answers NotAvailable.
  if (i < Count() && Compare(Key(i), key) == 0) return Item(i) ? Item(i)->Text : DefaultText;
  if (AddOnLookup) entries_.emplace(entries_.begin() + i, std::string(key), nullptr);
  return std::string(NotAvailable);
}

void TCache::Index(TCacheItem* item) {
  auto* raw = dynamic_cast<TRawCacheItem*>(item);
  if (raw && raw->Raw) raw_[raw->FileName].emplace(raw->StartTime, raw);
}

void TCache::Unindex(TCacheItem* item) {
  auto* raw = dynamic_cast<TRawCacheItem*>(item);
  if (!raw || !raw->Raw) return;
  auto file = raw_.find(raw->FileName);
  if (file == raw_.end()) return;
  auto [from, to] = file->second.equal_range(raw->StartTime);
  for (auto it = from; it != to; ++it)
    if (it->second == raw) {
      file->second.erase(it);
      break;
    }
  // An emptied file entry is removed, so FindRaw's find fails fast for files with nothing cached.
  if (file->second.empty()) raw_.erase(file);
}

TRawCacheItem* TCache::FindRaw(std::string_view fileName, TimeTag earliest, TimeTag t,
                               const std::function<bool(TRawCacheItem&)>& visit) {
  auto file = raw_.find(fileName);
  if (file == raw_.end()) return nullptr;
  // The walk begins at the latest start not after t and goes back until a start falls before
  // `earliest`. With starts 100, 200 and 300, t=250 and earliest=150, only 200 is visited.
  auto it = file->second.upper_bound(t);
  while (it != file->second.begin()) {
    --it;
    if (it->first < earliest) break;
    if (visit(*it->second)) return it->second;
  }
  return nullptr;
}

void TCache::Store(std::string_view key, std::string_view text) {
  // nothing to add and nothing to replace: the reply is not even copied
  if (!AddOnStore && !Contains(key)) return;
  MakeRoom();
  std::unique_ptr<TCacheItem> item;
  if (itemClass_ == TCacheItemClass::Raw)
    item = std::make_unique<TRawCacheItem>(key, text);
  else
    item = std::make_unique<TCacheItem>(key, text);
  // This search runs after MakeRoom, which may have evicted the key checked above. Without
  // AddOnStore, the new item is then dropped.
  const int i = LowerBound(key);
  if (i < Count() && Compare(Key(i), key) == 0) {
    // The old item leaves the index before its replacement is assigned, which destroys it and
    // lowers the raw totals.
    Unindex(Item(i));
    Index(item.get());
    entries_[static_cast<std::size_t>(i)].second = std::move(item);
  } else if (AddOnStore) {
    Index(item.get());
    entries_.emplace(entries_.begin() + i, std::string(key), std::move(item));
  }
}

void TCache::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  Unindex(Item(index));
  entries_.erase(entries_.begin() + index);
}

void TCache::DropRaw(std::string_view fileName) {
  // Going from the end keeps the indexes not yet visited valid while entries are erased.
  for (int i = Count() - 1; i >= 0; --i) {
    const auto* raw = dynamic_cast<const TRawCacheItem*>(Item(i));
    if (raw && SameText(raw->FileName, fileName)) Delete(i);
  }
}

void TCache::Clear() {
  // The index is emptied first, so no pointer in it outlives its item while entries are destroyed.
  raw_.clear();
  while (!entries_.empty()) entries_.pop_back();
}

int TCache::RandomIndex() {
  // This needs Count() > 0. MakeRoom calls it only while entries_ is not empty.
  std::uniform_int_distribution<int> pick(0, Count() - 1);
  return pick(random_);
}

void TCache::MakeRoom() {
  if (entries_.size() < EntryLimit) return;
  int misses = 0;
  // Eviction goes on until 128 slots are free below the limit. With EntryLimit 1000, it stops at
  // 871 entries.
  while (!entries_.empty() && entries_.size() + 128 >= EntryLimit) {
    const int i = RandomIndex();
    TCacheItem* item = Item(i);
    // Placeholders have no item and are always evictable.
    if (!item || item->Evictable) {
      Delete(i);
      continue;
    }
    // After 20000 picks of unevictable items, the user is asked. Ignore leaves the cache full.
    // Abort requests a close and keeps evicting. Retry keeps evicting.
    if (++misses < 20000) continue;
    misses = 0;
    const Choice c = AskAbortRetryIgnore("Memory Problem", "Application running out of database memory.");
    if (c == Choice::Ignore) return;
    if (c == Choice::Abort) RequestApplicationClose();
  }
}

}  // namespace kvq
