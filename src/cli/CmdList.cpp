// kvq list: the rows of the interval list for a request, as CSV, computed by
// the list view's own model: the stored values on the rows of the chosen
// interval, or statistics per interval.
#include <QCoreApplication>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/CliCommon.h"
#include "data/PointFlags.h"
#include "data/DBCache.h"
#include "data/DataDef.h"
#include "data/DataSource.h"
#include "foundation/Directive.h"
#include "foundation/GroupSetup.h"
#include "foundation/TimeBase.h"
#include "views/lists/DBList.h"
#include "views/lists/IntervalList.h"
#include "views/lists/ListPieces.h"

namespace kvq::cli {

namespace {

// Two forms: the first reads a folder of data files and alone takes the offsets, --top and --rows;
// the second reads a database through an alias and alone takes --exclude-flags, --approx,
// --originals, --flags and --post-processed. Usage errors append this text.
const char kListUsage[] =
    "usage: kvq list -d DIR --from TIME --to TIME --interval NAME [--offset-day DAY] [--offset-hour H] "
    "[--offset-minute M] [--stats KIND,...] [--top TIME] [--rows N] STATION.SENSOR...\n"
    "       kvq list --alias A [--user U] --from TIME --to TIME --interval NAME [--stats KIND,...] "
    "[--exclude-flags CLASS,...] [--approx MINUTES] [--originals] [--flags] [--post-processed LABEL] STATION.SENSOR...";

// Rows of a page when --rows does not say: the list's own row count. A page
// never holds more than kMaxPageRows rows; --rows may ask for more in all.
constexpr int kMaxPageRows = 1000;

// The offsets of the boundaries: --offset-day (mon..sun or 0..6, Monday
// first), --offset-hour and --offset-minute, each within what the interval
// leaves room for. False after the usage error.
bool TakeOffsetOptions(Args& args, const TIntervalList& list, int& day, int& hour, int& minute) {
  // All three options are taken before any is checked, so the range check below reports the first
  // bad one in day, hour, minute order.
  std::string dayText, hourText, minuteText;
  const bool hasDay = TakeOption(args, "--offset-day", dayText);
  const bool hasHour = TakeOption(args, "--offset-hour", hourText);
  const bool hasMinute = TakeOption(args, "--offset-minute", minuteText);
  // An option not given leaves its offset at 0, and the range check skips it.
  day = hour = minute = 0;
  // Accepts only when the whole text is one integer: "12" passes, while "12x", " 5", "+5" and ""
  // all fail.
  const auto number = [](const std::string& text, int& value) {
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, value);
    return r.ec == std::errc() && r.ptr == end;
  };
  static const char* const kDays[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
  // A day name is tried first, with -1 left in day when none matches, so "fri" and "4" both give
  // 4.
  if (hasDay) {
    day = -1;
    for (int d = 0; d < 7; ++d)
      if (SameText(dayText, kDays[d])) day = d;
    // Only when no name matched is the text read as a number, which must fall within 0 to 6.
    if (day < 0 && (!number(dayText, day) || day < 0 || day > 6))
      return UsageError("--offset-day " + dayText + " is none of mon, tue, wed, thu, fri, sat, sun (or 0 to 6)"),
             false;
  }
  if (hasHour && !number(hourText, hour)) return UsageError("--offset-hour " + hourText + " is not a number"), false;
  if (hasMinute && !number(minuteText, minute))
    return UsageError("--offset-minute " + minuteText + " is not a number"), false;
  // Each given offset must also lie within 0 and the maximum the chosen interval allows, so this
  // check must follow the interval being applied to the list.
  const struct {
    bool given;
    const char* option;
    int value, max;
  } parts[] = {{hasDay, "--offset-day", day, list.MaxOffsetDay()},
               {hasHour, "--offset-hour", hour, list.MaxOffsetHour()},
               {hasMinute, "--offset-minute", minute, list.MaxOffsetMinute()}};
  for (const auto& p : parts) {
    // A value of 0 always passes, even where the maximum is 0, so --offset-hour 0 is accepted by
    // an interval that takes no hour offset.
    if (!p.given || (p.value >= 0 && p.value <= p.max)) continue;
    // A maximum of 0 means the interval has no such offset, so a nonzero value gets the "takes no
    // such offset" message rather than "takes 0 to 0".
    if (p.max == 0)
      return UsageError(std::string(p.option) + ": the interval \"" + list.Interval().Name + "\" takes no such offset"),
             false;
    // With a maximum of 23, for example, --offset-hour 30 reports "takes 0 to 23".
    return UsageError(std::string(p.option) + " " + std::to_string(p.value) + ": the interval \"" +
                      list.Interval().Name + "\" takes 0 to " + std::to_string(p.max)),
           false;
  }
  return true;
}

// The list offers no Good and Bad boxes, so they are no kinds of its own.
bool ListKind(TStatKind kind) { return kind != kStatGood && kind != kStatBad; }

// Quotes and joins the names: items Hour and Day give "Hour", "Day"; an empty span gives an empty
// string.
std::string ListIntervalNames(std::span<const TIntervalItem> items) {
  std::string names;
  for (const TIntervalItem& item : items) names += (names.empty() ? "\"" : ", \"") + std::string(item.Name) + "\"";
  return names;
}

// The data-file list offers no Good and Bad boxes; the database list does.
std::string ListKindKeys(bool database) {
  std::string keys;
  // Walks the kind table in order, so the help text lists the keys in the table's order; the
  // database list also names Good and Bad.
  for (const TStatKindInfo& k : StatKindTable())
    if (database || ListKind(k.Kind)) keys += (keys.empty() ? "" : ", ") + std::string(k.Key);
  return keys;
}

// Appends to kinds without clearing it, keeps duplicates, and stops at the first rejected key,
// which goes into bad. The kinds before that key stay in kinds.
bool ParseListKinds(const std::string& text, bool database, std::vector<TStatKind>& kinds, std::string& bad) {
  std::size_t at = 0;
  for (;;) {
    const std::size_t comma = text.find(',', at);
    // When no comma follows, npos takes the rest of the text as the last key.
    std::string key = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    // Only spaces are trimmed, so " avg , max" gives "avg" and "max"; a key of spaces alone
    // becomes empty.
    const std::size_t first = key.find_first_not_of(' '), last = key.find_last_not_of(' ');
    key = first == std::string::npos ? std::string() : key.substr(first, last - first + 1);
    const TStatKindInfo* kind = FindStatKind(key);
    // A kind found in the table is still refused by the data-file list when it is Good or Bad.
    if (!kind || !(database || ListKind(kind->Kind))) {
      bad = key;
      return false;
    }
    kinds.push_back(kind->Kind);
    if (comma == std::string::npos) return true;
    at = comma + 1;
  }
}

}  // namespace

// Database must be set before this call, because it chooses both the interval table and whether
// Good and Bad are accepted. kindsText is read only when statistics is true.
bool TListChoice::Parse(const std::string& intervalName, bool statistics, const std::string& kindsText) {
  const std::span<const TIntervalItem> items = Database ? DBListIntervals() : FileListIntervals();
  Interval = FindInterval(items, intervalName);
  if (!Interval) {
    UsageError("--interval \"" + intervalName + "\" is none of the list's intervals: " + ListIntervalNames(items));
    return false;
  }
  // The position of the found item in its table is what the database list takes as its interval.
  IntervalIndex = static_cast<int>(Interval - items.data());
  Statistics = statistics;
  Kinds.clear();
  std::string bad;
  if (statistics && !ParseListKinds(kindsText, Database, Kinds, bad)) {
    UsageError("--stats: \"" + bad + "\" is no statistic of the list; the kinds are " + ListKindKeys(Database));
    return false;
  }
  return true;
}

// Statistics mode is only ever switched on, and the kinds are set before it. Without --stats the
// list keeps the mode it was built with.
void TListChoice::Apply(TIntervalList& list) const {
  list.SetInterval(*Interval);
  if (Statistics) {
    list.SetStatKinds(Kinds);
    list.SetStatsMode(true);
  }
}

// Same steps as for the file list, except that the database model is given the interval's index
// rather than the item.
void TListChoice::Apply(TDBListModel& list) const {
  list.SetInterval(IntervalIndex);
  if (Statistics) {
    list.SetStatKinds(Kinds);
    list.SetStatsMode(true);
  }
}

// Must follow TListChoice::Parse, since it checks IntervalIndex. When --approx is absent it leaves
// deadband 0, sets given false and succeeds.
bool TakeApproxOption(Args& args, const TListChoice& choice, int& deadband, bool& given) {
  std::string text;
  deadband = 0;
  given = TakeOption(args, "--approx", text);
  if (!given) return true;
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, deadband);
  if (r.ec != std::errc() || r.ptr != end || deadband < 0 || deadband > 60) {
    UsageError("--approx " + text + " is not a number of minutes (0 to 60)");
    return false;
  }
  if (choice.IntervalIndex == kDBListAllData) {
    UsageError("--approx takes an interval, not \"(All Data)\"");
    return false;
  }
  return true;
}

namespace {

// The database list's rows of a request read through an alias: the values
// or statistics the database list shows, as CSV.
int ListAlias(Args args) {
  std::string alias, user, from, to, intervalName, statsText, label;
  // A failure here has already been reported, so only the exit code is returned.
  if (!TakeNowOption(args) || !TakeAliasesOption(args)) return kExitUsage;
  TakeOption(args, "--alias", alias);
  TakeOption(args, "--user", user);
  TakeOption(args, "--from", from);
  TakeOption(args, "--to", to);
  TakeOption(args, "--interval", intervalName);
  const bool stats = TakeOption(args, "--stats", statsText);
  TakeOption(args, "--post-processed", label);
  const bool originals = TakeFlag(args, "--originals");
  const bool flags = TakeFlag(args, "--flags");
  std::string exclude;
  std::uint8_t excluded = 0;
  // The classes become a bit mask. They only narrow statistics, so they are refused without
  // --stats.
  if (TakeOption(args, "--exclude-flags", exclude)) {
    std::string bad;
    if (!ParseFlagClasses(exclude, excluded, bad))
      return UsageError("--exclude-flags " + bad + ": the classes are corrected, alarm and flagged");
    if (!stats) return UsageError("--exclude-flags leaves values out of statistics: it needs --stats");
  }
  // The conflict checks come before the check for required options, so a conflicting pair is
  // reported even when --from or --to is missing too.
  if (flags && stats) return UsageError("--flags shows each value's flags: it takes no --stats");
  if ((flags || excluded) && !label.empty())
    return UsageError("--flags, --exclude-flags: post-processed values keep no flags");
  if (alias.empty() || from.empty() || to.empty() || intervalName.empty())
    return UsageError(std::string("--alias, --from, --to, --interval and a STATION.SENSOR are needed\n") + kListUsage);
  if (originals && stats) return UsageError("--originals shows values beside the originals: it takes no --stats");
  if (originals && !label.empty())
    return UsageError("--originals: post-processed values keep no original values");
  TListChoice choice;
  choice.Database = true;
  // The database intervals and kinds, Good and Bad among them, apply because Database is set
  // first.
  if (!choice.Parse(intervalName, stats, statsText)) return kExitUsage;
  int deadband = 0;
  bool approx = false;
  // Comes after Parse because the "(All Data)" choice, found through IntervalIndex, refuses
  // --approx.
  if (!TakeApproxOption(args, choice, deadband, approx)) return kExitUsage;
  if (args.empty())
    return UsageError(std::string("--alias, --from, --to, --interval and a STATION.SENSOR are needed\n") + kListUsage);

  auto app = MakeQtCore();
  TDataFileStationSensor request;
  if (!ReadTimeArgument("--from", from, request.Start) || !ReadTimeArgument("--to", to, request.End))
    return kExitUsage;
  // Equal start and end times are allowed; only a start after the end is refused.
  if (request.Start > request.End)
    return UsageError("Error 1410: The starting time must be earlier than the ending time.");
  // Comes after every option has been taken, so anything still left counts as an unknown option.
  if (const int rc = RefuseOptionsLeft(args, "list")) return rc;
  request.SourceType = AliasSourceType(alias);
  bool all = true;
  // all turns false when some named sensor was not found; the listing still goes ahead for the
  // rest.
  if (!LoadDatabaseRequest(alias, user, args, label, request, &all)) return kExitFailed;
  if (request.Count == 0) return kExitFailed;  // each sensor named already

  // The request is retrieved first, then the interval, statistics and display settings are
  // applied, and only Refresh computes the rows.
  TDBListModel list(ViewDataCache());
  list.Retrieve(request);
  choice.Apply(list);
  list.SetApproxTimes(approx);
  list.SetDeadband(deadband);
  list.SetShowOriginals(originals);
  list.SetShowFlags(flags);
  list.SetExcludedFlags(excluded);
  // Too many rows stops the command before any CSV is printed.
  if (list.Refresh() == TDBListModel::TRefresh::TooManyRows) {
    std::fprintf(stderr, "kvq: %s\n", list.Message().c_str());
    return kExitFailed;
  }
  for (const std::string& line : list.CsvLines()) std::printf("%s\n", line.c_str());
  if (!FlushOutput()) return kExitFailed;
  // the values are all there; originals that could not be read are named
  if (!list.OriginalsError().empty() || !list.FlagsError().empty()) {
    for (const std::string* error : {&list.OriginalsError(), &list.FlagsError()})
      if (!error->empty()) std::fprintf(stderr, "kvq: %s\n", error->c_str());
    return kExitFailed;
  }
  return all ? kExitOk : kExitFailed;
}

}  // namespace

// Any --alias option sends the whole command to the database form; the folder form below never
// sees it.
int CmdList(Args args) {
  for (const auto& option : args.options)
    if (option.first == "--alias") return ListAlias(std::move(args));
  std::string folder, from, to, intervalName, statsText, topText, rowsText;
  if (!TakeNowOption(args)) return kExitUsage;
  TakeOption(args, "-d", folder);
  TakeOption(args, "--from", from);
  TakeOption(args, "--to", to);
  TakeOption(args, "--interval", intervalName);
  const bool stats = TakeOption(args, "--stats", statsText);
  const bool top = TakeOption(args, "--top", topText);
  // A --rows option that is given is parsed below; rows stays -1 when it is absent.
  const bool limited = TakeOption(args, "--rows", rowsText);
  if (folder.empty() || from.empty() || to.empty() || intervalName.empty())
    return UsageError(std::string("-d, --from, --to, --interval and a STATION.SENSOR are needed\n") + kListUsage);
  TListChoice choice;
  if (!choice.Parse(intervalName, stats, statsText)) return kExitUsage;
  // chosen before loading, so that the rows are read once the files are open
  TIntervalList list(GetGroupSetup("1"));
  choice.Apply(list);
  int day = 0, hour = 0, minute = 0;
  if (!TakeOffsetOptions(args, list, day, hour, minute)) return kExitUsage;
  list.SetOffset(day, hour, minute);
  if (args.empty())
    return UsageError(std::string("-d, --from, --to, --interval and a STATION.SENSOR are needed\n") + kListUsage);
  // Read as a 64-bit number, so a large --rows still parses, while 0 or a negative count is
  // refused.
  std::int64_t rows = -1;
  if (limited) {
    const char* end = rowsText.data() + rowsText.size();
    const auto r = std::from_chars(rowsText.data(), end, rows);
    if (r.ec != std::errc() || r.ptr != end || rows < 1) return UsageError("--rows " + rowsText + " is not a number of rows (1 or more)");
  }
  std::error_code ec;
  // The error_code form does not throw, so a path that cannot be checked is reported like a
  // missing folder.
  if (!std::filesystem::is_directory(folder, ec)) return UsageError("-d " + folder + ": no such folder");

  TDataFileStationSensor request;
  if (!ReadTimeArgument("--from", from, request.Start) || !ReadTimeArgument("--to", to, request.End))
    return kExitUsage;
  // The listing starts at --from unless --top names another first time.
  TimeTag first = request.Start;
  if (top && !ReadTimeArgument("--top", topText, first)) return kExitUsage;
  if (request.Start > request.End)
    return UsageError("Error 1410: The starting time must be earlier than the ending time.");
  if (const int rc = RefuseOptionsLeft(args, "list")) return rc;
  const bool all = LoadFolderRequest(folder, args, request);
  if (request.Count == 0) return kExitFailed;  // each sensor named already

  // a page as the list N rows high shows it; the list's own size otherwise
  if (rows > 0) list.SetRowCount(static_cast<int>(std::min<std::int64_t>(rows, kMaxPageRows)));
  if (!list.Load(request)) {
    std::fprintf(stderr, "kvq: the data files of the sensors could not be opened\n");
    return kExitFailed;
  }
  // When --rows is absent, rows is -1 here.
  for (const std::string& line : list.AllRowsCsv(first, rows)) std::printf("%s\n", line.c_str());
  if (!FlushOutput()) return kExitFailed;
  // a file that could not be read whole: its cells are empty, and the list is no success
  const std::vector<std::string> failures = list.ReadFailures();
  for (const std::string& f : failures) std::fprintf(stderr, "kvq: %s\n", f.c_str());
  // Success needs every sensor to have been found and every file to have been read whole.
  return all && failures.empty() ? kExitOk : kExitFailed;
}

}  // namespace kvq::cli
