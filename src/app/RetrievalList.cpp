/*
 * Keeps the retrieval list as rows of a QTreeWidget, each row owning a copy of its station-sensor
 * entry, with a set of row identities beside them so the same entry is never listed twice. SetMode
 * chooses the columns by source type, and WriteRow and WriteItem fill the texts from the entries.
 * Saved keys are matched back to entries through a hash index built for each lookup run.
 * SortByColumn reorders the rows in place and flips the direction of each column on every call.
 */
#include "app/RetrievalList.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QTreeWidget>

#include <algorithm>
#include <array>
#include <cctype>
#include <unordered_map>

#include "app/QtTime.h"
#include "foundation/Directive.h"
#include "foundation/TimeBase.h"

namespace kvq {

namespace {

// A row of the list, owning its copy of the entry.
class TRowItem : public QTreeWidgetItem {
 public:
  // The row's entry is an object of its own, filled by Assign, not a pointer into the list it came
  // from.
  explicit TRowItem(const TStationSensorItem& entry) : entry_(std::make_unique<TStationSensorItem>()) {
    entry_->Assign(entry);
  }
  TStationSensorItem& Entry() { return *entry_; }

 private:
  std::unique_ptr<TStationSensorItem> entry_;
};

// The cast holds because Add and AddAll insert every top-level item as a TRowItem; a row out of
// range gives null.
TRowItem* Row(QTreeWidget* list, int row) { return static_cast<TRowItem*>(list->topLevelItem(row)); }

QString Q(const std::string& s) { return QString::fromStdString(s); }

std::string Trimmed(std::string s) {
  // Only spaces and tabs are cut, and a string holding nothing else gives an empty one.
  const std::size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return {};
  const std::size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

// The first entry of a list by StationID, SensorName and DataFile (trimmed,
// letter case ignored), found by one hash lookup: restoring a saved list of
// 40,000 rows must not walk the entries once a row.
class TEntryIndex {
 public:
  explicit TEntryIndex(const TStationSensorCache& entries) {
    index_.reserve(static_cast<std::size_t>(entries.Count()));
    for (int i = 0; i < entries.Count(); ++i) {
      const TStationSensorItem* e = entries.Items(i);
      // emplace leaves an existing key untouched, so among entries with the same key the first in
      // list order wins.
      index_.emplace(Key(e->StationID, e->SensorName, e->DataFile), e);  // the first one stays
    }
  }
  const TStationSensorItem* Find(const std::string& station, const std::string& sensor, const std::string& file) const {
    const auto it = index_.find(Key(station, sensor, file));
    return it == index_.end() ? nullptr : it->second;
  }

 private:
  static std::string Key(const std::string& station, const std::string& sensor, const std::string& file) {
    // The parts are joined with byte 0x1F so that station "AB" with sensor "C" keys apart from
    // station "A" with sensor "BC"; the whole key is then upper-cased byte by byte.
    std::string key = Trimmed(station) + '\x1f' + Trimmed(sensor) + '\x1f' + Trimmed(file);
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return key;
  }
  std::unordered_map<std::string, const TStationSensorItem*> index_;
};

// The first three comma-separated parts of a key.
std::array<std::string, 3> SplitKey(const std::string& key) {
  std::array<std::string, 3> parts;
  std::size_t start = 0;
  // Example: "A,B" gives "A", "B" and "" (the missing part stays empty), and "A,B,C,D" gives "A",
  // "B" and "C", with "D" dropped.
  for (int i = 0; i < 3; ++i) {
    const std::size_t comma = key.find(',', start);
    if (comma == std::string::npos) {
      if (start <= key.size()) parts[static_cast<std::size_t>(i)] = key.substr(start);
      // Once past the end, start is size()+1, so every later part stays empty.
      start = key.size() + 1;
    } else {
      parts[static_cast<std::size_t>(i)] = key.substr(start, comma - start);
      start = comma + 1;
    }
  }
  return parts;
}

}  // namespace

QString LastUpdateText(DateTimeValue lastUpdate) {
  // A LastUpdate of zero or less reads "Never".
  return lastUpdate > 0 ? LocaleDateTimeText(lastUpdate) : QStringLiteral("Never");
}

TRetrievalList::TRetrievalList(QTreeWidget* list, QObject* parent) : QObject(parent), list_(list) {
  list_->setRootIsDecorated(false);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setUniformRowHeights(true);
  // Type 0 is not a database type, so the list starts with the five file columns.
  SetMode(0, false);
}

TRetrievalList::~TRetrievalList() = default;

void TRetrievalList::SetMode(int sourceType, bool postProcessed) {
  sourceType_ = sourceType;
  postProcessed_ = postProcessed;
  // Types 4 to 6 count as databases here and again in WriteItem; the two checks must agree.
  const bool database = sourceType >= 4 && sourceType <= 6;
  lastUpdateMode_ = database && !postProcessed;
  QStringList captions{QStringLiteral("StationID"), QStringLiteral("SensorName")};
  std::vector<int> widths{100, 100};
  if (!database) {
    captions << QStringLiteral("StartTime") << QStringLiteral("EndTime") << QStringLiteral("DataFile");
    widths.insert(widths.end(), {80, 80, 80});
  } else if (postProcessed) {
    captions << QStringLiteral("SensorLabel");
    widths.push_back(100);
  } else {
    captions << QStringLiteral("LastUpdate");
    widths.push_back(120);
  }
  // the time columns hold a whole time in this desktop's format (or the
  // data files' own) at their first width, never a cut one
  const QFontMetrics metrics = list_->fontMetrics();
  // The sample time has two-digit day, month, hour, minute and second, so its locale text is about
  // as wide as that format gets. The fixed text covers the data files' own format, and two average
  // characters leave a margin.
  const int timeWidth =
      std::max(metrics.horizontalAdvance(LocaleDateTimeText(TimeTagToDateTime(EncodeTimeTag(2026, 12, 28, 23, 59, 59)))),
               metrics.horizontalAdvance(QStringLiteral("00/00/0000 00:00:00"))) +
      metrics.averageCharWidth() * 2;
  // Only the time columns widen: StartTime and EndTime for files, LastUpdate for database data
  // that is not post-processed; SensorLabel keeps 100.
  if (!database) {
    widths[2] = std::max(widths[2], timeWidth);
    widths[3] = std::max(widths[3], timeWidth);
  } else if (!postProcessed) {
    widths[2] = std::max(widths[2], timeWidth);
  }
  list_->setColumnCount(static_cast<int>(captions.size()));
  list_->setHeaderLabels(captions);
  for (int c = 0; c < static_cast<int>(widths.size()); ++c) list_->setColumnWidth(c, widths[static_cast<std::size_t>(c)]);
  // resize drops flags or adds new ones as the column count changes, and an added column starts
  // ascending.
  descending_.resize(static_cast<std::size_t>(captions.size()), false);
  // Rows already listed are rewritten for the new columns.
  for (int r = 0; r < Count(); ++r) WriteRow(r);
}

void TRetrievalList::WriteRow(int row) { WriteItem(Row(list_, row), Row(list_, row)->Entry()); }

void TRetrievalList::WriteItem(QTreeWidgetItem* item, const TStationSensorItem& e) {
  item->setText(0, Q(e.StationID));
  item->setText(1, Q(e.SensorName));
  // Columns 2 to 4 are emptied first so that no text of a previous mode stays in a column this
  // mode leaves unused.
  for (int c = 2; c < 5; ++c) item->setText(c, QString());
  const bool database = sourceType_ >= 4 && sourceType_ <= 6;
  if (!database) {
    item->setText(2, Q(e.StartTime));
    item->setText(3, Q(e.EndTime));
    item->setText(4, Q(e.DataFile));
  } else if (postProcessed_) {
    item->setText(2, Q(e.SensorLabel));
  } else {
    item->setText(2, LastUpdateText(e.LastUpdate));
  }
}

std::string TRetrievalList::IdentityOf(const TStationSensorItem& e) {
  // the five fields joined with a byte that no name holds
  std::string id = e.DataFile;
  for (const std::string* part : {&e.FilePath, &e.StationID, &e.SensorName, &e.SensorLabel}) {
    id += '\x1f';
    id += *part;
  }
  return id;
}

bool TRetrievalList::Add(const TStationSensorItem& entry) {
  // insert().second is false for an identity already held, so a duplicate adds no row and returns
  // false.
  if (!identities_.insert(IdentityOf(entry)).second) return false;
  list_->addTopLevelItem(new TRowItem(entry));
  WriteRow(Count() - 1);
  return true;
}

void TRetrievalList::AddAll(const std::vector<const TStationSensorItem*>& entries) {
  // one insertion for all rows: the list then tells its view once
  QList<QTreeWidgetItem*> items;
  items.reserve(static_cast<qsizetype>(entries.size()));
  for (const TStationSensorItem* e : entries) {
    // Identities are inserted as the loop goes, so an entry repeated within `entries` is added
    // only once.
    if (!identities_.insert(IdentityOf(*e)).second) continue;
    auto* item = new TRowItem(*e);
    WriteItem(item, item->Entry());
    items.append(item);
  }
  list_->addTopLevelItems(items);
}

void TRetrievalList::DeleteSelected() {
  const QList<QTreeWidgetItem*> selected = list_->selectedItems();
  for (QTreeWidgetItem* item : selected) {
    // The identity leaves with the row so the entry can be added again; deleting a QTreeWidgetItem
    // also takes it out of the tree.
    identities_.erase(IdentityOf(static_cast<TRowItem*>(item)->Entry()));
    delete item;
  }
}

void TRetrievalList::DeleteAll() {
  // The identities and the rows are cleared together so the set keeps matching the rows.
  identities_.clear();
  list_->clear();
}

int TRetrievalList::Count() const { return list_->topLevelItemCount(); }

const TStationSensorItem& TRetrievalList::Entry(int row) const { return Row(list_, row)->Entry(); }
TStationSensorItem& TRetrievalList::Entry(int row) { return Row(list_, row)->Entry(); }

void TRetrievalList::SortByColumn(int column) {
  if (column < 0 || column >= list_->columnCount()) return;
  std::vector<QTreeWidgetItem*> rows;
  while (list_->topLevelItemCount() > 0) rows.push_back(list_->takeTopLevelItem(0));
  const bool descending = descending_[static_cast<std::size_t>(column)];
  auto compare = [&](QTreeWidgetItem* a, QTreeWidgetItem* b) {
    int c;
    // Column 3 compares the numbers TextToReal reads (with 0 as its second argument); every other
    // column compares its text by locale.
    if (column == 3) {
      const double x = TextToReal(a->text(3).toStdString(), 0), y = TextToReal(b->text(3).toStdString(), 0);
      c = x < y ? -1 : (x > y ? 1 : 0);
    } else {
      c = QString::localeAwareCompare(a->text(column), b->text(column));
    }
    return descending ? c > 0 : c < 0;
  };
  // stable_sort keeps rows that compare equal in their previous order, so sorting by one column
  // after another nests the orders.
  std::stable_sort(rows.begin(), rows.end(), compare);
  for (QTreeWidgetItem* r : rows) list_->addTopLevelItem(r);
  // The first sort of a column is ascending and the next one descending.
  descending_[static_cast<std::size_t>(column)] = !descending;
}

std::vector<std::string> TRetrievalList::Keys() const {
  std::vector<std::string> keys;
  for (int r = 0; r < Count(); ++r) {
    const TStationSensorItem& e = Entry(r);
    // AddKeys reads this same text back with SplitKey.
    keys.push_back(e.StationID + "," + e.SensorName + "," + e.DataFile);
  }
  return keys;
}

void TRetrievalList::AddKeys(const std::vector<std::string>& keys, const TStationSensorCache& entries) {
  if (keys.empty()) return;  // nothing to look up: no index of the entries either
  const TEntryIndex index(entries);
  std::vector<const TStationSensorItem*> found;
  for (const std::string& key : keys) {
    const auto parts = SplitKey(key);
    // Keys with no matching entry are dropped, and the found entries keep the order of the keys.
    if (const TStationSensorItem* e = index.Find(parts[0], parts[1], parts[2])) found.push_back(e);
  }
  AddAll(found);
}

void TRetrievalList::Rebuild(const TStationSensorCache& entries) {
  std::vector<std::string> noted;
  // Only StationID and SensorName are noted, so SplitKey gives an empty third part and the lookup
  // matches entries whose trimmed DataFile is empty.
  for (int r = 0; r < Count(); ++r) noted.push_back(Entry(r).StationID + "," + Entry(r).SensorName);
  // The rows are dropped before the lookup, so rows whose entries are not found in `entries` leave
  // the list.
  DeleteAll();
  if (noted.empty()) return;
  const TEntryIndex index(entries);
  std::vector<const TStationSensorItem*> found;
  for (const std::string& text : noted) {
    const auto parts = SplitKey(text);
    if (const TStationSensorItem* e = index.Find(parts[0], parts[1], parts[2])) found.push_back(e);
  }
  AddAll(found);
}

}  // namespace kvq
