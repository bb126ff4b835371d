// kvq edit: sets, offsets or deletes the stored database values of sensors
// over a time range, headless: one transaction with one statement a sensor,
// so that a relative change run twice at once lands twice and a process
// killed part way changes nothing.
#include <QCoreApplication>
#include <QSqlDatabase>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "cli/CliCommon.h"
#include "data/AppPaths.h"
#include "data/DBConnect.h"
#include "data/DatabaseError.h"
#include "data/EditJournal.h"
#include "data/SqlDateTime.h"
#include "data/ValueBatch.h"
#include "data/RangeChange.h"
#include "data/DataSource.h"
#include "foundation/Directive.h"
#include "foundation/TimeBase.h"
#include "views/ValueChange.h"

namespace kvq::cli {

namespace {

// Shown after the messages for missing or conflicting options.
const char kEditUsage[] =
    "usage: kvq edit --alias A [--user U] [--settings FILE] --from TIME --to TIME\n"
    "       (--set V | --offset V | --delete) [--post-processed LABEL] STATION.SENSOR...";

// "1 value changed", "12 values deleted".
std::string CountText(int n, TModifyAction action) {
  // Offsets count as "changed" too: CmdEdit passes TModifyAction::Set for both --set and --offset.
  return std::to_string(n) + (n == 1 ? " value " : " values ") +
         (action == TModifyAction::Delete ? "deleted" : "changed");
}

// Connects to the alias's database and finds its journal of corrections;
// false (said on stderr) when either fails.
bool ConnectToJournal(const std::string& alias, const std::string& user) {
  std::string error;
  if (!ConnectAlias(alias, user, error)) {
    std::fprintf(stderr, "kvq: %s\n", error.c_str());
    return false;
  }
  // Both the connection and the journal check use the shared DBConnection(), which CmdHistory and
  // TakeBack then read from.
  if (!HasJournal(DBConnection().Database())) {
    std::fprintf(stderr, "kvq: %s\n", kNotJournalled);
    return false;
  }
  return true;
}

// kvq edit --undo / --redo: takes back a batch of the journal.
int TakeBack(Args& args, const std::string& alias, const std::string& user, bool redo, bool overwrite) {
  // The alias is checked before the batch number is read, and before Qt or the database is
  // touched.
  if (alias.empty()) return UsageError(std::string("--alias is needed\n") + kEditUsage);
  if (args.size() > 1) return UsageError("name one batch to take back, or none");
  std::int64_t asked = 0;
  if (!args.empty()) {
    const std::string& word = args[0];
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), asked);
    // The whole word must be a positive integer: "12x" stops the parse at 'x', and "0" or "-3"
    // fail asked <= 0, so 0 can mean that no batch was named.
    if (ec != std::errc() || end != word.data() + word.size() || asked <= 0)
      return UsageError(word + " is not the number of a batch");
  }
  const auto app = MakeQtCore();
  if (!ConnectToJournal(alias, user)) return kExitFailed;
  const QSqlDatabase db = DBConnection().Database();
  const std::string who = JournalUserName(DBConnection().UserName);
  std::int64_t batch = asked;
  // With no batch named, TakeBackTarget picks one for this user in the asked direction; a 0 it
  // returns means there is nothing to take back.
  if (batch == 0) {
    try {
      batch = TakeBackTarget(db, DBConnection().UserName, redo);
    } catch (const EDatabaseError& e) {
      std::fprintf(stderr, "kvq: %s\n", e.what());
      return kExitFailed;
    }
    if (batch == 0) {
      std::fprintf(stderr, "kvq: %s has nothing to %s\n", who.c_str(), redo ? "redo" : "undo");
      return kExitFailed;
    }
  }
  // An error text means failure; otherwise Written false means later changes to the batch's rows
  // blocked it, which overwrite lets RevertBatch pass.
  const TRevertOutcome outcome = RevertBatch(db, batch, overwrite, DBConnection().UserName);
  if (!outcome.Error.empty()) {
    std::fprintf(stderr, "kvq: %s\n", outcome.Error.c_str());
    return kExitFailed;
  }
  if (!outcome.Written) {
    std::fprintf(stderr,
                 "kvq: %d of the rows of batch %lld were changed again after it; nothing was changed "
                 "(--overwrite takes it back anyway)\n",
                 outcome.Later, static_cast<long long>(batch));
    return kExitFailed;
  }
  // Prints the batch asked for and outcome.Batch as RevertBatch reports it.
  std::printf("Batch %lld taken back: %d %s restored (batch %lld)\n", static_cast<long long>(batch), outcome.Rows,
              outcome.Rows == 1 ? "row" : "rows", static_cast<long long>(outcome.Batch));
  return kExitOk;
}

}  // namespace

int CmdEdit(Args args) {
  std::string alias, user, from, to, setText, offsetText, label, settingsPath;
  if (!TakeNowOption(args) || !TakeAliasesOption(args)) return kExitUsage;
  // The settings path is set before anything else in this command can read settings.
  if (TakeOption(args, "--settings", settingsPath)) SetMainSettingsPath(settingsPath);
  TakeOption(args, "--alias", alias);
  TakeOption(args, "--user", user);
  const bool undo = TakeFlag(args, "--undo"), redo = TakeFlag(args, "--redo");
  if (undo && redo) return UsageError("give --undo or --redo, not both");
  if (undo || redo) {
    const bool overwrite = TakeFlag(args, "--overwrite");
    // After --overwrite is taken, any option still left, such as --from, is refused; the plain
    // words are left for TakeBack as the batch number.
    if (!args.options.empty()) return UsageError("--undo and --redo take only --alias, --user and --overwrite");
    return TakeBack(args, alias, user, redo, overwrite);
  }
  // Outside undo and redo an --overwrite is refused rather than ignored.
  if (TakeFlag(args, "--overwrite")) return UsageError("--overwrite goes with --undo or --redo");
  TakeOption(args, "--from", from);
  TakeOption(args, "--to", to);
  const bool set = TakeOption(args, "--set", setText);
  const bool offset = TakeOption(args, "--offset", offsetText);
  const bool remove = TakeFlag(args, "--delete");
  const bool postProcessed = TakeOption(args, "--post-processed", label);
  if (alias.empty() || from.empty() || to.empty() || args.empty())
    return UsageError(std::string("--alias, --from, --to and a STATION.SENSOR are needed\n") + kEditUsage);
  // Exactly one action: --set with --delete sums to 2 and is refused, and none sums to 0.
  if (int(set) + int(offset) + int(remove) != 1)
    return UsageError(std::string("give one of --set V, --offset V and --delete\n") + kEditUsage);
  if (postProcessed && label.empty()) return UsageError("--post-processed needs a data label");

  TRangeChange change;
  change.Kind = remove ? TRangeChange::TKind::Delete : offset ? TRangeChange::TKind::Offset : TRangeChange::TKind::Set;
  const std::string& number = set ? setText : offsetText;
  // the whole text one finite number with "." as its decimal sign, whatever the locale
  if (!remove && (!TryParseReal(number, change.Number) || !std::isfinite(change.Number)))
    return UsageError(std::string(set ? "--set " : "--offset ") + number + " is not a number");
  // a command that changes stored values reads its times strictly: nothing guessed
  TimeTag start = 0, end = 0;
  std::string why;
  if (!ReadStrictTime(from, start, why)) return UsageError("--from " + why);
  if (!ReadStrictTime(to, end, why)) return UsageError("--to " + why);
  // Equal times pass, so a range can be a single instant.
  if (start > end) return UsageError("Error 1410: The starting time must be earlier than the ending time.");
  const std::string range = FormatStr("from %j to %j", start, end);

  const auto app = MakeQtCore();
  TChangeTarget target;
  target.SourceType = AliasSourceType(alias);
  target.PostProcessed = postProcessed;
  // HDB takes no changes, INSQL only post-processed values set: refused
  // before anything is read
  std::string refusal;
  // Only delete and set are checked; an offset is checked as a set.
  const TModifyAction action = remove ? TModifyAction::Delete : TModifyAction::Set;
  if (!ChangeAllowed(target, action, &refusal)) {
    std::fprintf(stderr, "kvq: %s\n", refusal.c_str());
    return kExitFailed;
  }
  change.PostProcessed = postProcessed;
  change.Label = label;
  change.Start = TimeTagToDateTime(start);
  change.End = TimeTagToDateTime(end);
  std::set<std::string> named;
  for (const std::string& sensor : args) {
    // A repeated name is warned of and skipped; the others keep the order they were given in.
    if (!named.insert(sensor).second) {
      std::fprintf(stderr, "kvq: %s is named more than once; it is taken once\n", sensor.c_str());
      continue;
    }
    std::string stationPart, sensorPart;
    SplitSensorName(sensor, stationPart, sensorPart);
    change.Sensors.emplace_back(stationPart, sensorPart);
    if (Verbose()) std::fprintf(stderr, "kvq: %s %s\n", sensor.c_str(), range.c_str());
  }
  std::string error;
  // The database is connected only after every check has passed and the sensor list is built.
  if (!ConnectAlias(alias, user, error)) {
    std::fprintf(stderr, "kvq: %s\n", error.c_str());
    return kExitFailed;
  }
  const TRangeOutcome outcome = ChangeRange(DBConnection().Database(), change);
  // Disconnected before the failures are turned into texts, so RangeFailureTexts works from the
  // outcome alone.
  DBConnection().Disconnect();
  const std::vector<std::string> failures = RangeFailureTexts(change, outcome);
  if (!failures.empty()) {
    // a database's own reason comes on its own line
    for (const std::string& text : failures) {
      std::string shown;
      for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) shown += text[i];
      std::fprintf(stderr, "kvq: %s\n", shown.c_str());
    }
    return kExitFailed;
  }
  std::printf("%s %s\n", CountText(outcome.Count, action).c_str(), range.c_str());
  // A change that went in without a journal entry is still a success; the notice goes to stderr
  // only.
  if (!outcome.Journalled)
    std::fprintf(stderr, "kvq: %s\n", kNotJournalled);
  else if (Verbose())
    std::fprintf(stderr, "kvq: batch %lld of the journal\n", static_cast<long long>(outcome.Batch));
  return kExitOk;
}

int CmdHistory(Args args) {
  std::string alias, user, from, to;
  if (!TakeNowOption(args) || !TakeAliasesOption(args)) return kExitUsage;
  TakeOption(args, "--alias", alias);
  TakeOption(args, "--user", user);
  TakeOption(args, "--from", from);
  TakeOption(args, "--to", to);
  if (alias.empty() || from.empty() || to.empty() || args.empty())
    return UsageError("--alias, --from, --to and a STATION.SENSOR are needed");
  TimeTag start = 0, end = 0;
  // Unlike edit, times here are read with ReadTimeArgument rather than the strict reader.
  if (!ReadTimeArgument("--from", from, start) || !ReadTimeArgument("--to", to, end)) return kExitUsage;
  if (start > end) return UsageError("Error 1410: The starting time must be earlier than the ending time.");
  const auto app = MakeQtCore();
  if (!ConnectToJournal(alias, user)) return kExitFailed;
  const QSqlDatabase db = DBConnection().Database();
  std::string out = "entry,batch,action,table,station,sensor,label,time,old_exists,old_value,new_exists,new_value,"
                    "user,host,changed_utc\n";
  // a value as the shortest number text, or as the text stored when it is none
  const auto number = [](bool null, double v, const std::string& stored) {
    if (null) return std::string();
    if (!stored.empty()) return stored;
    char text[32];
    // Used only when there is neither null nor stored text; to_chars without a precision gives the
    // shortest text that reads back as the same double, which fits in 32 chars.
    return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
  };
  int status = kExitOk;
  std::set<std::string> named;
  for (const std::string& name : args) {
    // A repeated name is skipped silently, unlike edit's warning.
    if (!named.insert(name).second) continue;
    std::string station, sensor;
    SplitSensorName(name, station, sensor);
    try {
      // The end is widened by 999 ms so the whole ending second is taken in: 12:00:00 reaches
      // 12:00:00.999.
      const DateTimeValue last = MillisecondsToDateTime(DateTimeToMilliseconds(TimeTagToDateTime(end)) + 999);
      for (const TJournalEntry& e : JournalHistory(db, station, sensor, TimeTagToDateTime(start), last)) {
        std::string line = std::to_string(e.Entry) + "," + std::to_string(e.Batch);
        for (const std::string* field : {&e.Action, &e.Table, &e.Station, &e.Sensor, &e.Label, &e.Time}) {
          line += ',';
          AppendCsvField(line, *field);
        }
        line += std::string(",") + (e.OldExists ? "1" : "0") + ",";
        AppendCsvField(line, number(e.OldValueNull, e.OldValue, e.OldValueText));
        line += std::string(",") + (e.NewExists ? "1" : "0") + ",";
        AppendCsvField(line, number(e.NewValueNull, e.NewValue, e.NewValueText));
        for (const std::string* field : {&e.User, &e.Host, &e.Utc}) {
          line += ',';
          AppendCsvField(line, *field);
        }
        out += line + "\n";
      }
    } catch (const EDatabaseError& e) {
      std::fprintf(stderr, "kvq: %s: %s\n", name.c_str(), e.what());
      // A failing sensor sets the failed status, but the loop goes on to the other sensors.
      status = kExitFailed;
    }
  }
  // The header and every line gathered are written once at the end, even when some sensors failed.
  std::fputs(out.c_str(), stdout);
  return status;
}

}  // namespace kvq::cli
