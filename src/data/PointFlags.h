// What the station database says about single values beyond the value: its
// source and flag columns, read for the values that carry any, and the
// classes a user filters statistics by.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/TimeBase.h"

namespace kvq {

// The flag classes of a value (bits).
enum TFlagClass : std::uint8_t {
  // changed since it was stored: ED_VALUE differs from ORIG_VALUE (a value
  // typed in has both the same, and its SOURCE " " is an import's too)
  kFlagCorrected = 1,
  kFlagAlarm = 2,      // an alarm flag is set: high-high, high, low, low-low, rate of change, no change
  kFlagMarked = 4,     // a general flag (FLAG1 .. FLAG4) holds a text (blanks alone are none)
};

// Whether a stored alarm flag is set, from the text of what its column
// holds (`isNull` for null): any value but null, 0, "N" or blanks (other
// software stores "Y", 0.4 ...). FlagClassesCondition decides the same in
// the database.
bool AlarmFlagSet(std::string_view stored, bool isNull);
// A general flag's text: the blanks around it dropped; only blanks is no
// flag (empty). FlagClassesCondition decides the same in the database.
std::string GeneralFlagText(std::string_view stored);
inline constexpr std::uint8_t kAllFlagClasses = kFlagCorrected | kFlagAlarm | kFlagMarked;

// The condition on a KV_DATA1 row that it is of one of `classes` (never
// null, whatever the columns hold), for a WHERE clause: "((ORIG_VALUE IS NOT
// NULL AND ...) OR ...)"; "(1=0)" for no class. An alarm flag and a general
// flag count as AlarmFlagSet and GeneralFlagText say, on SQLite and on
// PostgreSQL.
std::string FlagClassesCondition(std::uint8_t classes);

// The classes' names as options and check boxes spell them, in bit order:
// "corrected", "alarm", "flagged".
const char* FlagClassName(TFlagClass flagClass);
// The classes of a list of names ("corrected,alarm"; letter case and
// blanks ignored). False, with the unknown name in `bad`, for a name that
// is none of them.
bool ParseFlagClasses(std::string_view names, std::uint8_t& classes, std::string& bad);

// One value's flags.
struct TPointFlags {
  DateTimeValue Time = 0;     // as the view data cache shows the value
  std::uint8_t Classes = 0;   // TFlagClass bits; never 0
  std::string Source;         // the SOURCE column as stored
  std::string Flags[4];       // FLAG1 .. FLAG4 without blanks around, empty for null
  std::uint8_t Alarms = 0;    // bits 0..5: high-high, high, low, low-low, rate of change, no change
  bool HasOriginal = false;   // ORIG_VALUE is not null
  double Original = 0;        // ORIG_VALUE
};

// What a value's flags say, for a tool tip and a column: "corrected from
// 1.234; alarm: high, rate of change; FLAG1 E; source \"GOES\"" (empty
// parts left out).
// `decimals` >= 0 writes the original with that many decimals (as the value
// beside it reads), else in its shortest form.
std::string PointFlagsText(const TPointFlags& flags, int decimals = -1);
// The words of one class: "from 1.234", "high, rate of change", "FLAG1 E;
// FLAG3 x"; empty when the value is not of the class.
std::string FlagClassWords(const TPointFlags& flags, TFlagClass flagClass, int decimals = -1);

// What the station database says of a sensor beyond its values.
struct TSensorFacts {
  std::string Units;        // KV_SITESENSORS.UNITS; empty when null
  std::string StationName;  // KV_SITES.SITE_LONG_NAME; empty when null
  std::string ShefPe;       // KV_SITESENSORS.SHEF_PE_CODE ("HG", "PC" ...); empty when null
  bool HasPosition = false;  // LATITUDE and LONGITUDE are both there
  double Latitude = 0, Longitude = 0;
};
// Reads them over the connected station database (DBConnection). Raises
// EDatabaseError when a statement fails; a sensor or station without a row
// gives empty facts.
TSensorFacts ReadSensorFacts(const std::string& station, const std::string& sensor);

// The flags at `time` of `flags` (ascending by Time), to the millisecond;
// null when the value carries none.
const TPointFlags* FindPointFlags(const std::vector<TPointFlags>& flags, DateTimeValue time);

}  // namespace kvq
