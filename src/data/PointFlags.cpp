/*
 * Turns a value's flag columns into flag classes, SQL conditions and display words, and reads a
 * sensor's units, SHEF code and station position. AlarmFlagSet and GeneralFlagText judge one
 * stored flag in C++, while FlagClassesCondition builds the WHERE text that asks the same of every
 * row, so the two sides must change together. ParseFlagClasses and FlagClassName map option names
 * to TFlagClass bits, FlagClassWords and PointFlagsText render a TPointFlags, and FindPointFlags
 * looks one up by time in a vector sorted by Time.
 */
#include "data/PointFlags.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#include "data/DBConnect.h"
#include "data/DatabaseError.h"
#include "data/SqlDateTime.h"
#include "data/SqlFailure.h"
#include "foundation/Directive.h"

namespace kvq {

const char* FlagClassName(TFlagClass flagClass) {
  switch (flagClass) {
    case kFlagCorrected: return "corrected";
    case kFlagAlarm: return "alarm";
    case kFlagMarked: return "flagged";
  }
  // Reached for a value that is not a single class, such as kFlagCorrected | kFlagAlarm (3).
  return "";
}

bool AlarmFlagSet(std::string_view stored, bool isNull) {
  if (isNull) return false;
  const std::string text = GeneralFlagText(stored);
  if (text.empty() || text == "N") return false;
  double v = 0;
  // A text that is no number, such as "Y", counts as set; a text TryParseReal reads as 0, such as
  // "0", does not, and "0.4" does.
  return !TryParseReal(text, v) || v != 0;
}

std::string GeneralFlagText(std::string_view stored) {
  // the blanks TRIM drops in the database: spaces
  while (!stored.empty() && stored.front() == ' ') stored.remove_prefix(1);
  while (!stored.empty() && stored.back() == ' ') stored.remove_suffix(1);
  return std::string(stored);
}

std::string FlagClassesCondition(std::uint8_t classes) {
  std::string any;
  // Joins the chosen parts with OR; the whole is wrapped in parentheses at the end, so it can be
  // ANDed into a WHERE clause as one term.
  const auto add = [&any](const char* part) { any += std::string(any.empty() ? "" : " OR ") + part; };
  if (classes & kFlagCorrected) add("(ORIG_VALUE IS NOT NULL AND ED_VALUE IS NOT NULL AND ORIG_VALUE <> ED_VALUE)");
  // set: not null, not blanks or "N" as text, and not 0 as a number (a
  // text such as "Y" is no number: SQLite keeps it beside the integers)
  const auto alarm = [](const char* column) {
    // CAST then TRIM catches blanks and "N" whatever type the column stores; the leading IS NOT
    // NULL makes the term false, never null, for a null column.
    return std::string("(") + column + " IS NOT NULL AND TRIM(CAST(" + column + " AS TEXT)) NOT IN ('', 'N') AND NOT (" +
           column + " = 0))";
  };
  if (classes & kFlagAlarm) {
    // A separate string from the outer `any`: the six column tests are joined first and then added
    // as one part.
    std::string any;
    for (const char* column : {"HIGH_HIGH_FLAG", "HIGH_FLAG", "LOW_FLAG", "LOW_LOW_FLAG", "ROC_FLAG", "NO_CHG_FLAG"})
      any += (any.empty() ? "" : " OR ") + alarm(column);
    add(any.c_str());
  }
  if (classes & kFlagMarked)
    add("TRIM(COALESCE(FLAG1, '')) <> '' OR TRIM(COALESCE(FLAG2, '')) <> '' OR TRIM(COALESCE(FLAG3, '')) <> '' OR "
        "TRIM(COALESCE(FLAG4, '')) <> ''");
  // (1=0) matches no row, so an empty selection filters every row out instead of dropping the
  // condition.
  return any.empty() ? std::string("(1=0)") : "(" + any + ")";
}

bool ParseFlagClasses(std::string_view names, std::uint8_t& classes, std::string& bad) {
  classes = 0;
  std::size_t from = 0;
  // The <= lets the text after the last comma be read even when it is empty: "corrected," ends
  // with an empty name, which is skipped.
  while (from <= names.size()) {
    std::size_t to = names.find(',', from);
    if (to == std::string_view::npos) to = names.size();
    std::string name;
    for (const char c : names.substr(from, to - from))
      if (!std::isspace(static_cast<unsigned char>(c))) name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    from = to + 1;
    if (name.empty()) continue;
    bool known = false;
    for (const TFlagClass c : {kFlagCorrected, kFlagAlarm, kFlagMarked})
      if (name == FlagClassName(c)) {
        classes |= c;
        known = true;
      }
    if (!known) {
      // Stops at the first unknown name; `classes` keeps the bits of the names read before it.
      bad = name;
      return false;
    }
  }
  return true;
}

std::string FlagClassWords(const TPointFlags& flags, TFlagClass flagClass, int decimals) {
  static const char* const kAlarms[] = {"high-high", "high", "low", "low-low", "rate of change", "no change"};
  std::string words;
  if (!(flags.Classes & flagClass)) return words;
  switch (flagClass) {
    case kFlagCorrected: {
      char original[64];
      if (decimals >= 0) {
        // At most 15 decimals: Original 1.5 with decimals 3 gives "from 1.500".
        std::snprintf(original, sizeof original, "%.*f", std::min(decimals, 15), flags.Original);
        return std::string("from ") + original;
      }
      // The shortest text that reads back as the same double: 1.5 gives "from 1.5".
      const auto end = std::to_chars(original, original + sizeof original, flags.Original).ptr;
      return "from " + std::string(original, end);
    }
    case kFlagAlarm:
      // Bit b names kAlarms[b]: Alarms 0x22, bits 1 and 5, gives "high, no change".
      for (int b = 0; b < 6; ++b)
        if (flags.Alarms & (1u << b)) words += std::string(words.empty() ? "" : ", ") + kAlarms[b];
      return words;
    case kFlagMarked:
      for (int f = 0; f < 4; ++f)
        if (!flags.Flags[f].empty())
          words += std::string(words.empty() ? "" : "; ") + "FLAG" + std::to_string(f + 1) + " " + flags.Flags[f];
      return words;
  }
  return words;
}

std::string PointFlagsText(const TPointFlags& flags, int decimals) {
  std::string text;
  const auto part = [&text](const std::string& p) {
    if (p.empty()) return;
    if (!text.empty()) text += "; ";
    text += p;
  };
  const std::string corrected = FlagClassWords(flags, kFlagCorrected, decimals);
  if (!corrected.empty()) part("corrected " + corrected);
  const std::string alarms = FlagClassWords(flags, kFlagAlarm);
  if (!alarms.empty()) part("alarm: " + alarms);
  part(FlagClassWords(flags, kFlagMarked));
  // A lone blank is left out, as the SOURCE of a value typed in or imported.
  if (!flags.Source.empty() && flags.Source != " ") part("source \"" + flags.Source + "\"");
  return text;
}

TSensorFacts ReadSensorFacts(const std::string& station, const std::string& sensor) {
  TSensorFacts facts;
  if (!DBConnection().Connect()) throw EDatabaseError("Error connecting database.");
  const QSqlDatabase db = DBConnection().Database();
  // Runs one lookup with the station, and the sensor when asked, and reports whether it found a
  // row; only the first row is read.
  const auto run = [&](QSqlQuery& q, const char* sql, bool withSensor) {
    q.setForwardOnly(true);
    if (!q.prepare(QString::fromLatin1(sql))) throw EDatabaseError(QueryFailureText(q));
    q.bindValue(QStringLiteral(":STATION_ID"), QString::fromStdString(station));
    if (withSensor) q.bindValue(QStringLiteral(":SENSORNAME"), QString::fromStdString(sensor));
    if (!q.exec()) throw EDatabaseError(QueryFailureText(q));
    return q.next();
  };
  QSqlQuery units(db);
  if (run(units,
          "SELECT UNITS, SHEF_PE_CODE FROM KV_SITESENSORS WHERE STE_STATION_ID = :STATION_ID AND "
          "SENSORNAME = :SENSORNAME",
          true)) {
    if (!units.value(0).isNull()) facts.Units = units.value(0).toString().trimmed().toStdString();
    // The SHEF code is uppercased, so a stored "hg" reads as "HG".
    if (!units.value(1).isNull()) facts.ShefPe = units.value(1).toString().trimmed().toUpper().toStdString();
  }
  QSqlQuery site(db);
  if (run(site, "SELECT SITE_LONG_NAME, LATITUDE, LONGITUDE FROM KV_SITES WHERE STATION_ID = :STATION_ID", false)) {
    if (!site.value(0).isNull()) facts.StationName = site.value(0).toString().trimmed().toStdString();
    bool latOk = false, lonOk = false;
    const double lat = site.value(1).toDouble(&latOk), lon = site.value(2).toDouble(&lonOk);
    // A position is kept only when both columns are set, convert to numbers and lie in range, so a
    // half or out-of-range pair leaves HasPosition false.
    if (!site.value(1).isNull() && !site.value(2).isNull() && latOk && lonOk && lat >= -90 && lat <= 90 &&
        lon >= -180 && lon <= 180) {
      facts.HasPosition = true;
      facts.Latitude = lat;
      facts.Longitude = lon;
    }
  }
  return facts;
}

const TPointFlags* FindPointFlags(const std::vector<TPointFlags>& flags, DateTimeValue time) {
  const std::int64_t ms = DateTimeToMilliseconds(time);
  // Binary search by millisecond: `flags` must be ascending by Time, and only a value at exactly
  // the same millisecond is returned.
  const auto it = std::lower_bound(flags.begin(), flags.end(), ms, [](const TPointFlags& f, std::int64_t t) {
    return DateTimeToMilliseconds(f.Time) < t;
  });
  return it != flags.end() && DateTimeToMilliseconds(it->Time) == ms ? &*it : nullptr;
}

}  // namespace kvq
