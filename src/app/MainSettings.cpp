/*
 * Moves the main window's settings and the contents of a sensor settings file to and from a
 * TSettingsFile. Window bounds, options and panel layout go in the "Windows" section. Retrieval
 * list keys go in "SelectedNode", each written with the value 1, and the time range and start tab
 * in "SelectedNodeSettings". Reads take the caller's current value as their fallback, so a missing
 * key leaves that field unchanged. TPendingSelection holds list keys for one data source identity
 * until they are taken.
 */
#include "app/MainSettings.h"

#include <QFile>
#include <QFileInfo>

#include "app/QtTime.h"
#include "app/RetrievalList.h"
#include "app/TimeRange.h"
#include "data/DataSource.h"
#include "foundation/Directive.h"
#include "foundation/Messages.h"
#include "foundation/SettingsFile.h"

namespace kvq {

namespace {

constexpr char kWindows[] = "Windows";
constexpr char kSelectedNode[] = "SelectedNode";
constexpr char kNodeSettings[] = "SelectedNodeSettings";

// ReadInteger answers its fallback for a missing or unreadable value.
int Int(const TSettingsFile& s, const char* key, int current) { return s.ReadInteger(kWindows, key, current); }
bool Bool(const TSettingsFile& s, const char* key, bool current) { return s.ReadBool(kWindows, key, current); }

// Any stored text that does not parse as a locale date-time yields the fallback, even if the parse
// wrote into value.
DateTimeValue ReadDateTime(const TSettingsFile& s, const char* key, DateTimeValue fallback) {
  DateTimeValue value = fallback;
  if (!ParseLocaleDateTime(QString::fromStdString(s.ReadString(kNodeSettings, key, "")), value)) return fallback;
  return value;
}

// An item index outside TTimeRange::Items() falls back, e.g. with five items a stored 7 or -1
// gives the fallback.
int ReadItem(const TSettingsFile& s, const char* key, int fallback) {
  const int item = s.ReadInteger(kNodeSettings, key, fallback);
  return item >= 0 && item < static_cast<int>(TTimeRange::Items().size()) ? item : fallback;
}

}  // namespace

// Every field defaults to its value in w, so w must hold sensible values before the call.
void ReadWindowSettings(const TSettingsFile& s, TWindowSettings& w) {
  w.Bounds = QRect(Int(s, "Left", w.Bounds.left()), Int(s, "Top", w.Bounds.top()), Int(s, "Width", w.Bounds.width()),
                   Int(s, "Height", w.Bounds.height()));
  TAppOptions& o = w.Options;
  o.UseGMTData = Bool(s, "UseGMTData", o.UseGMTData);
  o.SyncTabs = Bool(s, "SyncTabs", o.SyncTabs);
  o.ShowDisableSensors = Bool(s, "ShowDisableSensors", o.ShowDisableSensors);
  o.TimeBoundary = Int(s, "TimeBoundary", o.TimeBoundary);
  // Only 0, 1 and 2 are kept; any other stored boundary becomes 0, not the previous value.
  if (o.TimeBoundary < 0 || o.TimeBoundary > 2) o.TimeBoundary = 0;
  o.UseDefaultTimeFormat = Bool(s, "UseDefaultTimeFormat", o.UseDefaultTimeFormat);
  w.TreeVisible = Bool(s, "LeftTreeViewVisible", w.TreeVisible);
  w.TreeWidth = Int(s, "LeftTreeViewWidth", w.TreeWidth);
  w.FilterVisible = Bool(s, "LeftFilterPanelVisible", w.FilterVisible);
  w.FilterHeight = Int(s, "LeftFilterPanelHeight", w.FilterHeight);
}

// Writes the same keys that ReadWindowSettings reads.
void WriteWindowSettings(TSettingsFile& s, const TWindowSettings& w) {
  s.WriteInteger(kWindows, "Top", w.Bounds.top());
  s.WriteInteger(kWindows, "Left", w.Bounds.left());
  s.WriteInteger(kWindows, "Height", w.Bounds.height());
  s.WriteInteger(kWindows, "Width", w.Bounds.width());
  s.WriteBool(kWindows, "UseGMTData", w.Options.UseGMTData);
  s.WriteBool(kWindows, "SyncTabs", w.Options.SyncTabs);
  s.WriteBool(kWindows, "ShowDisableSensors", w.Options.ShowDisableSensors);
  s.WriteInteger(kWindows, "TimeBoundary", w.Options.TimeBoundary);
  s.WriteBool(kWindows, "UseDefaultTimeFormat", w.Options.UseDefaultTimeFormat);
  s.WriteBool(kWindows, "LeftTreeViewVisible", w.TreeVisible);
  s.WriteInteger(kWindows, "LeftTreeViewWidth", w.TreeWidth);
  s.WriteBool(kWindows, "LeftFilterPanelVisible", w.FilterVisible);
  s.WriteInteger(kWindows, "LeftFilterPanelHeight", w.FilterHeight);
}

namespace {

// Two sources match only when type, folder, DSN, user and the post-processed flag all agree.
std::string IdentityOf(const TDataSourceInfo& source) {
  return FormatStr("%i|%s|%s|%s|%B", static_cast<int>(source.Type), source.Folder, source.DSN, source.User,
                   source.PostProcessed);
}

}  // namespace

// A later Keep replaces the earlier source and keys.
void TPendingSelection::Keep(const TDataSourceInfo& source, std::vector<std::string> keys) {
  kept_ = true;
  source_ = IdentityOf(source);
  keys_ = std::move(keys);
}

// The keys are handed out once: the kept state is cleared whether or not the source matches, so
// asking with a different source discards them.
std::vector<std::string> TPendingSelection::TakeFor(const TDataSourceInfo& source) {
  std::vector<std::string> keys;
  if (kept_ && source_ == IdentityOf(source)) keys = std::move(keys_);
  kept_ = false;
  keys_.clear();
  return keys;
}

// Looks without consuming; the pointer refers to the kept keys until the next Keep or TakeFor.
const std::vector<std::string>* TPendingSelection::KeysFor(const TDataSourceInfo& source) const {
  return kept_ && source_ == IdentityOf(source) ? &keys_ : nullptr;
}

TSelectionSettings ReadSelection(const TSettingsFile& s) {
  TSelectionSettings sel;
  sel.Keys = s.Keys(kSelectedNode);
  const DateTimeValue now = TimeTagToDateTime(NowTimeTag());
  sel.FromType = ReadItem(s, "FromTimeType", TTimeRange::kToday);
  // Without a stored value, the start falls back to now with its fractional part dropped, e.g.
  // 45000.75 becomes 45000.
  sel.FromValue = ReadDateTime(s, "FromTimeValue", static_cast<double>(static_cast<long long>(now)));
  sel.ToType = ReadItem(s, "ToTimeType", TTimeRange::kNow);
  sel.ToValue = ReadDateTime(s, "ToTimeValue", now);
  sel.StartTab = s.ReadInteger(kNodeSettings, "StartTab", 0);
  return sel;
}

// The section is erased first, so rows removed from the list do not linger in the file. Time
// values are written only for item 0; other items store just their index.
void WriteSelection(TSettingsFile& s, const TSelectionSettings& sel) {
  s.EraseSection(kSelectedNode);
  for (const std::string& key : sel.Keys) s.WriteInteger(kSelectedNode, key, 1);
  s.WriteInteger(kNodeSettings, "FromTimeType", sel.FromType);
  if (sel.FromType == 0) s.WriteString(kNodeSettings, "FromTimeValue", LocaleDateTimeText(sel.FromValue).toStdString());
  s.WriteInteger(kNodeSettings, "ToTimeType", sel.ToType);
  if (sel.ToType == 0) s.WriteString(kNodeSettings, "ToTimeValue", LocaleDateTimeText(sel.ToValue).toStdString());
}

// Writes only the start tab and leaves the stored list and range untouched.
void WriteStartTab(TSettingsFile& s, int startTab) { s.WriteInteger(kNodeSettings, "StartTab", startTab); }

TSelectionSettings CaptureSelection(const TRetrievalList& list, const TTimeRange& range, int startTab) {
  TSelectionSettings sel;
  sel.Keys = list.Keys();
  sel.FromType = range.Item(true);
  sel.FromValue = range.Value(true);
  sel.ToType = range.Item(false);
  sel.ToValue = range.Value(false);
  sel.StartTab = startTab;
  return sel;
}

// Each item is set before its value, and a value is applied only for item 0, matching what
// WriteSelection stores.
void RestoreSelection(const TSelectionSettings& sel, TRetrievalList& list, const TStationSensorCache& entries,
                      TTimeRange& range) {
  list.AddKeys(sel.Keys, entries);
  range.SetItem(true, sel.FromType);
  if (sel.FromType == 0) range.SetValue(true, sel.FromValue);
  range.SetItem(false, sel.ToType);
  if (sel.ToType == 0) range.SetValue(false, sel.ToValue);
}

// A saved empty list leaves no "SelectedNode" section; its time range is
// always written.
bool IsSensorSettingsFile(const TSettingsFile& settings) {
  return settings.SectionExists(kSelectedNode) || settings.ValueExists(kNodeSettings, "FromTimeType");
}

bool HasSensorSettingsExtension(const QString& path) {
  // The suffix is compared case-insensitively, e.g. "run.sfg" matches.
  return QFileInfo(path).suffix().compare(QStringLiteral("SFG"), Qt::CaseInsensitive) == 0;
}

QString SensorSettingsCaption(const QString& path) { return QStringLiteral("KV Quillon - ") + path; }

// True when the path is free to write, either because it is absent or because it was removed after
// the user agreed. False when the user refuses, or when deletion fails (after the warning).
bool ClearSensorSettingsPath(const QString& path) {
  if (!QFileInfo::exists(path)) return true;
  if (!Ask(path.toStdString() + " exists.  Do you wish to overwrite file?")) return false;
  if (!QFile::remove(path)) {
    ShowWarning(FormatStr("Error 1407: Unable to delete \"%p\". Check file attributes.", path.toStdString()));
    return false;
  }
  return true;
}

}  // namespace kvq
