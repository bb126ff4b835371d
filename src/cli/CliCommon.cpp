/*
 * Parses and checks what kvq's commands share: strict time arguments, whole numbers, options and
 * request ranges. A command takes the options it uses out of args with TakeOption or TakeFlag,
 * then calls RefuseOptionsLeft, so any option still there is one it does not accept. The file also
 * builds file servers over a folder's .DAT files and groups sensors into one data-file request
 * item per file. Store errors go into one counter in this file, fed by the servers' message
 * handlers and, after CountStoreErrors, by a program-wide sink.
 */
#include "cli/CliCommon.h"

#include <cctype>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <set>

#include "data/DataDef.h"
#include "data/DataSource.h"
#include "foundation/Directive.h"
#include "foundation/Messages.h"
#include "foundation/TimeBase.h"
#include "store/Dayfile.h"
#include "store/FileSrvr.h"

namespace kvq::cli {

namespace {

// An empty field is not all digits, so "10::30" or "1//2020" fail.
bool AllDigits(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// Splits `text` at every `separator`.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  // Empty pieces are kept: "a,,b" gives three parts, text without the separator one part, and
  // empty text one empty part.
  for (std::size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, from)) {
    parts.push_back(text.substr(from, at - from));
    from = at + 1;
  }
  parts.push_back(text.substr(from));
  return parts;
}

// "HH[:MM[:SS]]" into its fields; false unless digits within a day.
bool ClockFields(const std::string& text, int& h, int& mi, int& s) {
  const std::vector<std::string> f = Split(text, ':');
  // Fields of one or two digits, e.g. "7:5" reads as 07:05:00; "24:00" and "7:60" are refused by
  // the range test below.
  if (f.size() > 3) return false;
  for (const std::string& x : f)
    if (!AllDigits(x) || x.size() > 2) return false;
  h = std::stoi(f[0]);
  mi = f.size() > 1 ? std::stoi(f[1]) : 0;
  s = f.size() > 2 ? std::stoi(f[2]) : 0;
  return h < 24 && mi < 60 && s < 60;
}

bool DateValid(int y, int m, int d) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 1985 to 2053 are the years the time base can reach; within them the Gregorian leap rule
  // applies, e.g. 02/29/2000 is valid.
  if (y < 1985 || y > 2053 || m < 1 || m > 12 || d < 1) return false;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

// Whether the time base holds the time: its seconds since 1985 fit in 31
// bits, up to 01/18/2053 03:14:07.
bool InTimeBase(int y, int m, int d, int h, int mi, int s) {
  // Computed in 64 bits so that a late 2053 date cannot overflow before it is compared with the
  // largest TimeTag.
  const std::int64_t seconds = static_cast<std::int64_t>(EncodeDayNumber(y, m, d)) * 86400 + h * 3600 + mi * 60 + s;
  return seconds >= 0 && seconds <= std::numeric_limits<TimeTag>::max();
}

// "MM/DD/YYYY[ HH[:MM[:SS]]]": 1 when it is one the time base holds, 0 when
// it is no such date, -1 when it is a date past the time base.
int UsDateTime(const std::string& text) {
  const std::size_t blank = text.find(' ');
  const std::vector<std::string> date = Split(text.substr(0, blank), '/');
  if (date.size() != 3 || !AllDigits(date[0]) || !AllDigits(date[1]) || !AllDigits(date[2]) || date[0].size() > 2 ||
      date[1].size() > 2 || date[2].size() != 4)
    return 0;
  const int y = std::stoi(date[2]), m = std::stoi(date[0]), d = std::stoi(date[1]);
  // A well-shaped date outside 1985–2053 ("12/31/1984") gives -1, so the caller reports it as
  // beyond the time base; "02/30/2020" gives 0.
  if (!DateValid(y, m, d)) return m >= 1 && m <= 12 && d >= 1 && d <= 31 && (y < 1985 || y > 2053) ? -1 : 0;
  int h = 0, mi = 0, s = 0;
  // Text after the first blank must be a clock; the caller trims the base, so no trailing blank
  // reaches here.
  if (blank != std::string::npos && !ClockFields(text.substr(blank + 1), h, mi, s)) return 0;
  return InTimeBase(y, m, d, h, mi, s) ? 1 : -1;
}

// An offset after the sign: "[M/D/Y][ ]H[:M[:S]]", digits only.
bool Offset(const std::string& text) {
  std::string rest = text;
  const std::size_t slash = rest.find('/');
  if (slash != std::string::npos) {
    const std::size_t end = rest.find(' ');
    const std::vector<std::string> date = Split(rest.substr(0, end), '/');
    // M/D alone, or M/D/Y with a clock after it
    if (date.size() < 2 || date.size() > 3 || (date.size() == 2 && end != std::string::npos)) return false;
    for (const std::string& x : date)
      if (!AllDigits(x)) return false;
    rest = end == std::string::npos ? std::string() : rest.substr(end + 1);
    if (rest.empty()) return true;
  }
  const std::vector<std::string> clock = Split(rest, ':');
  if (clock.size() > 3) return false;
  for (const std::string& x : clock)
    if (!AllDigits(x) || x.size() > 4) return false;
  return true;
}

std::string Trim(const std::string& s) {
  const std::size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

}  // namespace

bool ReadStrictTime(const std::string& raw, TimeTag& time, std::string& why) {
  static const char* const kKeywords[] = {
      "NOW",         "THIS HOUR",  "NEXT HOUR",   "LAST HOUR",  "LAST 2 HOURS", "LAST 3 HOURS", "LAST 6 HOURS",
      "LAST 12 HOURS", "TODAY",    "TOMORROW",    "YESTERDAY",  "LAST 2 DAYS",  "LAST 3 DAYS",  "LAST 5 DAYS",
      "THIS WEEK",   "NEXT WEEK",  "LAST WEEK",   "THIS MONTH", "NEXT MONTH",   "LAST MONTH",   "THIS YEAR",
      "NEXT YEAR",   "LAST YEAR"};
  why = "\"" + raw +
        "\" is not a time: write MM/DD/YYYY[ HH:MM[:SS]], YYYY-MM-DD[THH:MM[:SS]] or a keyword such as NOW, TODAY or "
        "LAST 2 HOURS (with an offset such as NOW-1:00)";
  const std::string beyond = "\"" + raw + "\" is not a time this program can hold (" + kFirstTimeText + " to " +
                             kLastTimeText + ")";
  const std::string text = Trim(raw);
  // ISO 8601: "-" belongs to the date here, not to an offset
  if (text.size() >= 10 && text[4] == '-' && text[7] == '-' && AllDigits(text.substr(0, 4)) &&
      AllDigits(text.substr(5, 2)) && AllDigits(text.substr(8, 2))) {
    const int y = std::stoi(text.substr(0, 4)), m = std::stoi(text.substr(5, 2)), d = std::stoi(text.substr(8, 2));
    int h = 0, mi = 0, s = 0;
    if (!DateValid(y, m, d)) {
      if (m >= 1 && m <= 12 && d >= 1 && d <= 31 && (y < 1985 || y > 2053)) why = beyond;
      return false;
    }
    // After the date only "T" or a blank, then a clock holding a colon; "2020-05-01T07" is refused
    // because of the missing colon.
    if (text.size() > 10 && ((text[10] != 'T' && text[10] != ' ') || !ClockFields(text.substr(11), h, mi, s) ||
                             text.find(':', 11) == std::string::npos))
      return false;
    if (!InTimeBase(y, m, d, h, mi, s)) {
      why = beyond;
      return false;
    }
    time = EncodeTimeTag(y, m, d, h, mi, s);
    return true;
  }
  // base [sign offset], the sign the first "+" or else the first "-"
  std::size_t sign = text.find('+');
  // "TODAY+1:00" splits at "+". "01/02/2020-1:00" has no "+", so it splits at its first "-",
  // giving base "01/02/2020".
  if (sign == std::string::npos) sign = text.find('-');
  const std::string base = Trim(text.substr(0, sign));
  if (sign != std::string::npos && !Offset(Trim(text.substr(sign + 1)))) return false;
  // An empty base yields 0 here, since Split("") gives one empty field that fails AllDigits.
  const int date = UsDateTime(base);
  if (date < 0) {
    why = beyond;
    return false;
  }
  // an empty base counts from the reference time, as NOW does
  bool known = date > 0 || (base.empty() && sign != std::string::npos);
  std::string upper = base;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const char* k : kKeywords) known = known || upper == k;
  if (!known) return false;
  // The whole text is evaluated; the base alone is evaluated next so the offset's direction can be
  // checked.
  time = EvaluateTimeExpression(text, 0);
  // An offset that carries the time past the times this program can hold
  // comes back on the other side of them; such a time is not the one
  // written.
  const TimeTag start = EvaluateTimeExpression(base, 0);
  const bool later = sign != std::string::npos && text[sign] == '+';
  // A "+" offset whose result lies before its base, or a "-" one whose result lies after it, has
  // wrapped around the time base.
  if (time < 0 || DecodeTimeTag(time).year < 1985 ||
      (sign != std::string::npos && (later ? time < start : time > start))) {
    why = beyond;
    return false;
  }
  return true;
}

bool ReadTimeArgument(const std::string& option, const std::string& text, TimeTag& time) {
  std::string why;
  if (ReadStrictTime(text, time, why)) return true;
  // The option name leads the reason, e.g. "kvq: --from "x" is not a time: ...".
  UsageError((option.empty() ? why : option + " " + why));
  return false;
}

int UsageError(const std::string& text) {
  std::fprintf(stderr, "kvq: %s\n", text.c_str());
  return kExitUsage;
}

std::FILE* SummaryStream(const std::string& out) { return out == "-" ? stderr : stdout; }

bool FlushOutput() {
  // ferror also catches a write that failed before this flush.
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  // said once, however often a command looks
  static bool said = false;
  // errno may be 0 after a failed write; EIO is used then so the message does not read as success.
  if (!said) std::fprintf(stderr, "kvq: cannot write the output: %s\n", std::strerror(errno ? errno : EIO));
  said = true;
  return false;
}

bool ReadWholeNumber(const std::string& text, std::int32_t& value) {
  const char* end = text.data() + text.size();
  // from_chars refuses a leading "+", so it is skipped; a lone "+" leaves an empty range, which
  // fails.
  const char* begin = text.data() + (!text.empty() && text[0] == '+' ? 1 : 0);
  const auto r = std::from_chars(begin, end, value);
  // A value beyond 32 bits sets ec and is refused; r.ptr == end refuses trailing text such as
  // "60abc".
  return !text.empty() && r.ec == std::errc() && r.ptr == end;
}

bool TakeOption(Args& args, const std::string& name, std::string& value) {
  // Only the first match is removed; a repeated option stays in args and RefuseOptionsLeft then
  // names it.
  for (auto it = args.options.begin(); it != args.options.end(); ++it)
    if (it->first == name) {
      value = it->second;
      args.options.erase(it);
      return true;
    }
  return false;
}

int RefuseOptionsLeft(const Args& args, const char* command) {
  if (args.options.empty()) return 0;
  const TCommandHelp* help = FindCommand(command);
  // Only the first leftover option is named, followed by the command's usage line when the command
  // is found.
  std::fprintf(stderr, "kvq: %s does not go with the other options given\n%s\n", args.options.front().first.c_str(),
               help ? UsageLine(*help).c_str() : "");
  return kExitUsage;
}

namespace {
bool verbose = false;
}  // namespace

void SetVerbose(bool on) { verbose = on; }
bool Verbose() { return verbose; }

bool TakeFlag(Args& args, const std::string& name) {
  std::string ignored;
  return TakeOption(args, name, ignored);
}

bool TakeNowOption(Args& args) {
  std::string text;
  // No --now is not an error; the clock stays as it is.
  if (!TakeOption(args, "--now", text)) return true;
  TimeTag now = 0;
  if (!ReadTimeArgument("--now", text, now)) return false;
  // Every later reading of the clock returns this pinned time, captured by value.
  SetClockSource([now] { return now; });
  return true;
}

namespace {
int storeErrors = 0;

// The messages of the store's files (a refused CREATE) go to the program's
// sink rather than the server's handler: printed as ever, and counted.
class TCountedStderrSink : public TStderrSink {
 public:
  void Show(MessageKind kind, std::string_view text) override {
    // Counted before printing, so the count includes every error shown.
    if (kind == MessageKind::Error) ++storeErrors;
    TStderrSink::Show(kind, text);
  }
};
}  // namespace

int StoreErrorsShown() { return storeErrors; }

void CountStoreErrors() {
  // Static, so the sink outlives every message sent to it; calling again installs the same object.
  static TCountedStderrSink counted;
  SetMessageSink(&counted);
}

std::unique_ptr<TFileServer> MakeFolderServer(const std::string& dir, bool quiet) {
  auto server = std::make_unique<TFileServer>(GetGroupSetup("1"));
  server->SetMessageHandler([quiet](MessageKind kind, const std::string& text) {
    // Errors are counted before the quiet check; quiet drops only Info messages.
    if (kind == MessageKind::Error) ++storeErrors;
    if (quiet && kind == MessageKind::Info) return;
    std::fprintf(stderr, "%s%s\n", kind == MessageKind::Warning ? "Warning: " : "", text.c_str());
  });
  if (!dir.empty()) {
    namespace fs = std::filesystem;
    server->Settings().DataFolder = dir;
    std::vector<std::string> names;
    std::error_code ec;
    // With an error code, an unreadable folder gives no files rather than an exception.
    for (const auto& e : fs::directory_iterator(dir, ec)) {
      const std::string name = e.path().filename().string();
      // the file as it is named: "millbrook.dat", "RIVER.2020.DAT"
      if (e.is_regular_file(ec) && name.size() > 4 && SameText(name.substr(name.size() - 4), ".DAT"))
        names.push_back((fs::path(dir) / name).string());
    }
    // Sorted so the file list does not depend on the order the directory is listed in.
    std::sort(names.begin(), names.end());
    std::string list;
    for (const auto& n : names) AddToFileList(list, n);
    server->Settings().FileList = list;
  }
  std::string error;
  // A failed initialization is printed, yet the server is still returned to the caller.
  if (!server->Initialize("kvq", error)) std::fprintf(stderr, "%s\n", error.c_str());
  return server;
}

bool LoadFolderRequest(const std::string& dir, const Args& sensors, TDataFileStationSensor& request) {
  auto server = MakeFolderServer(dir, true);
  request.SourceType = kSourceOmbrix2;
  bool all = true;
  std::map<std::string, TDataFileStationSensorItem*> groups;  // by file path
  std::set<std::pair<std::string, int>> seen;                  // file path and column
  for (const std::string& sensor : sensors) {
    TDataFile* file = nullptr;
    int column = 0, digits = 0;
    if (!server->Lookup(sensor, file, column, digits)) {
      std::fprintf(stderr, "kvq: no data file holds %s\n", sensor.c_str());
      all = false;
      continue;
    }
    // the views keep one column per sensor, as the retrieval list does
    if (!seen.insert({file->Path(), column}).second) {
      std::fprintf(stderr, "kvq: %s is named more than once; it is taken once\n", sensor.c_str());
      continue;
    }
    // A reference into the map slot: the first sensor of a file creates its item, and later ones
    // append to it. The request owns the item, while the map keeps only a pointer.
    TDataFileStationSensorItem*& group = groups[file->Path()];
    if (!group) {
      group = request.AddItem(std::make_unique<TDataFileStationSensorItem>(
          file->Path(), std::filesystem::path(file->Path()).filename().string()));
      if (group->DataFile->Open()) group->DataFile->Close();
    }
    std::string stationPart, sensorPart;
    SplitSensorName(sensor, stationPart, sensorPart);
    group->Stations.push_back(stationPart);
    group->Sensors.push_back(sensorPart);
    // Count is the number of sensors over all groups, not the number of groups.
    ++request.Count;
  }
  return all;
}

int CmdTime(Args args) {
  if (!TakeNowOption(args)) return kExitUsage;
  // With --now taken out, exactly one word must remain.
  if (args.size() != 1) return UsageError(UsageLine(*FindCommand("time")));
  TimeTag t = 0;
  if (!ReadTimeArgument("", args[0], t)) return kExitUsage;
  std::printf("%s\n", FormatStr("%j", t).c_str());
  return FlushOutput() ? kExitOk : kExitFailed;
}

void TRequestArgs::Take(Args& args) {
  TakeOption(args, "-d", Folder);
  TakeOption(args, "--alias", Alias);
  TakeOption(args, "--user", User);
  TakeOption(args, "--from", From);
  TakeOption(args, "--to", To);
}

std::string TRequestArgs::Problem() const {
  // Equal emptiness means both were given or neither was.
  if (Folder.empty() == Alias.empty()) return "give either -d DIR or --alias A";
  if (From.empty() || To.empty()) return "--from and --to are needed";
  return {};
}

bool TRequestArgs::Range(TDataFileStationSensor& request) const {
  TimeTag from = 0, to = 0;
  if (!ReadTimeArgument("--from", From, from) || !ReadTimeArgument("--to", To, to)) return false;
  request.Start = from;
  request.End = to;
  // Equal times are refused as well as reversed ones.
  if (request.Start < request.End) return true;
  UsageError("Error 1410: The starting time must be earlier than the ending time.");
  return false;
}

}  // namespace kvq::cli
