/*
 * Holds the do-nothing defaults of a data server, on which the file server and other server kinds
 * build. Most operations clear their outputs and report success without touching any data. The few
 * with real logic read per-sensor settings through GetSetting and GetBoolSetting: StoreGate
 * decides whether a value is stored and may round its time, and SensorDigits, StationEnabled and
 * SensorEnabled read one setting each. Messages go through Report to the optional handler.
 */
#include "store/GenServer.h"

#include "foundation/Directive.h"

namespace kvq {

TGenServer::TGenServer(const TDataStoreGroupSetup& settings) : groupSettings_(settings) {}

TGenServer::~TGenServer() = default;

void TGenServer::Report(MessageKind kind, const std::string& text) const {
  // With no handler set, the message is dropped silently.
  if (handler_) handler_(kind, text);
}

bool TGenServer::Initialize(std::string_view, std::string& errorText) {
  errorText.clear();
  return true;
}

bool TGenServer::StoreGate(std::string_view dataKind, std::string_view station, std::string& timeText,
                           std::string_view sensor) {
  // An empty station or sensor can never match a list entry or a sensor setting, so it is refused
  // first.
  if (station.empty() || sensor.empty()) return false;
  static constexpr std::string_view kRealtime[] = {"$GOESRANDOM", "$INTLRANDOM", "$REALTIME",
                                                   "$CURRENT",    "RTURT",       "$ALARM"};
  static constexpr std::string_view kTimetag[] = {"$GOESTIMED", "$INTLTIMED", "$ARGOS", "$TIMETAG", "RTUTT"};
  bool realtime = false, timetag = false;
  // A kind belongs to a class if it matches any entry of that class's list through SameText. A
  // kind in neither list can still be stored, but only through an exact STATION.SENSOR entry.
  for (auto k : kRealtime) realtime = realtime || SameText(dataKind, k);
  for (auto k : kTimetag) timetag = timetag || SameText(dataKind, k);
  const std::string key = std::string(station) + "." + std::string(sensor);
  // The "*" entries admit only their own class of data kind. A named STATION.SENSOR entry in
  // either list admits the sensor whatever its kind.
  const bool wanted = (FieldIndex("*", RealtimeStoreList) > 0 && realtime) ||
                      (FieldIndex("*", TimetagStoreList) > 0 && timetag) || FieldIndex(key, RealtimeStoreList) > 0 ||
                      FieldIndex(key, TimetagStoreList) > 0;
  if (!wanted) return false;
  // A listed sensor is still refused unless its Enable setting is true. A missing setting counts
  // as false.
  if (!GetBoolSetting("Sensor", station, sensor, "Enable", false)) return false;

  const std::string round = GetSetting("Sensor", station, sensor, "RoundOffTime", "00:00:00");
  if (round != "00:00:00") {
    TimeTag r = 0, t = 0;
    if (ScanStr(round, "%t", r) && r > 0 && ScanStr(timeText, "%j", t)) {
      // Adding half the interval before cutting to a multiple rounds to the nearest multiple. With
      // r=600 and t=1000, shifted=1300, and 1300-100 gives 1200. With t=800, shifted=1100, and
      // 1100-500 gives 600.
      const std::int64_t shifted = static_cast<std::int64_t>(t) + r / 2;
      timeText = FormatStr("%j", static_cast<TimeTag>(shifted - shifted % r));
    }
  }
  const std::string every = GetSetting("Sensor", station, sensor, "DataStoreInterval", "00:00:00");
  if (every != "00:00:00") {
    TimeTag step = 0, t = 0;
    // This check uses the already rounded time, so only times on the interval pass. With step 900,
    // a rounded time of 1200 gives 1200%900=300, and the value is not stored. If either text fails
    // to parse, the value is stored.
    if (ScanStr(every, "%t", step) && step > 0 && ScanStr(timeText, "%j", t)) return t % step == 0;
  }
  return true;
}

// 1 means "added" in the header's codes.
int TGenServer::AddFile(std::string_view, std::string_view, bool) { return 1; }
bool TGenServer::RemoveFile(std::string_view, bool) { return true; }
bool TGenServer::IsKnown(std::string_view) { return true; }
bool TGenServer::ReadPoint(std::string_view, std::string_view, std::string_view, std::string&) { return true; }
bool TGenServer::StoreValue(std::string_view, std::string_view, std::string_view, std::string_view,
                            std::string_view) {
  return true;
}
bool TGenServer::StoreQuality(std::string_view) { return true; }
bool TGenServer::LogRtuQuality(std::string_view) { return true; }
bool TGenServer::ListFiles(std::vector<std::string>& list) {
  list.clear();
  return true;
}
bool TGenServer::ListSensors(std::string_view, std::vector<std::string>& list) {
  list.clear();
  return true;
}
bool TGenServer::ReadRange(std::string_view, std::string_view, TRangeRequest&) { return true; }
TGenServer::TCopyResult TGenServer::CopyRawRange(std::string_view, std::string_view, const TRecordSink&,
                                                 std::int64_t& copied) {
  copied = 0;
  // The base server reports that it cannot copy and sets `copied` to zero, so callers fall back to
  // the chain of replies.
  return TCopyResult::kNotPossible;
}
bool TGenServer::InsertText(std::string_view, std::string_view, TRangeRequest&) { return true; }
bool TGenServer::SplitFile(std::string_view, std::string_view) { return true; }
bool TGenServer::AdjustFile(std::string_view, std::string_view) { return true; }
std::string TGenServer::DescribeSensors(std::string_view, std::vector<std::string>& list) {
  list.clear();
  return {};
}
bool TGenServer::DescribeFile(std::string_view, bool, std::string&) { return true; }
bool TGenServer::ChangeFile(std::string_view, std::string_view) { return true; }

int TGenServer::SensorDigits(std::string_view station, std::string_view sensor) {
  const std::string text = GetSetting("Sensor", station, sensor, "RightDigits", "");
  std::int32_t digits = 0;
  int pos = 1;
  // pos starts at 1 and must end one past the last character, so the whole text must be a number.
  // For "3", pos reaches 2 = size+1 and 3 is returned. For "3x", pos stops at 2, which is not 3,
  // and the default is used.
  if (!text.empty() && ScanStrAt(text, pos, "%i", digits) && pos == static_cast<int>(text.size()) + 1) return digits;
  // The default of 2 digits also applies when the setting is empty or missing.
  return 2;
}

bool TGenServer::StationEnabled(std::string_view station) {
  // The station setting is read with an empty sensor. Only a value equal to "YES" under SameText
  // enables the station.
  return SameText(GetSetting("STATION", station, "", "Enabled", ""), "YES");
}

bool TGenServer::SensorEnabled(std::string_view station, std::string_view sensor) {
  return SameText(GetSetting("Sensor", station, sensor, "Enabled", ""), "YES");
}

std::string TGenServer::FileOfSensor(std::string_view, std::string_view) { return {}; }
// False here means the file is unknown to this server, as for FileLayout and FileLost below.
bool TGenServer::FileGeneration(std::string_view, std::uint64_t&) { return false; }

bool TGenServer::FileLayout(std::string_view, std::uint64_t&) { return false; }
bool TGenServer::FileLost(std::string_view, std::string&, bool&) { return false; }
bool TGenServer::StoreRealtime(std::string_view, std::string_view, std::string&) { return true; }
bool TGenServer::StoreTimetag(std::string_view, std::string_view, std::string&) { return true; }
bool TGenServer::StoreWildcard(std::string_view, std::string_view, std::string&) { return true; }
bool TGenServer::ArchiveAll(std::string&) { return true; }

bool TGenServer::OtherOperation(int, std::string_view, std::string& output) {
  // Output is cleared so that slots of other server kinds give empty output.
  output.clear();
  return true;
}

}  // namespace kvq
