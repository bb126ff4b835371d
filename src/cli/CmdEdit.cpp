// kvq edit: sets, offsets or deletes the stored database values of sensors
// over a time range, headless: one transaction with one statement a sensor,
// so that a relative change run twice at once lands twice and a process
// killed part way changes nothing.
#include <QCoreApplication>

#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "cli/CliCommon.h"
#include "data/AppPaths.h"
#include "data/DBConnect.h"
#include "data/RangeChange.h"
#include "data/DataSource.h"
#include "foundation/Directive.h"
#include "foundation/TimeBase.h"
#include "views/ValueChange.h"

namespace kvq::cli {

namespace {

const char kEditUsage[] =
    "usage: kvq edit --alias A [--user U] [--settings FILE] --from TIME --to TIME\n"
    "       (--set V | --offset V | --delete) [--post-processed LABEL] STATION.SENSOR...";

// "1 value changed", "12 values deleted".
std::string CountText(int n, TModifyAction action) {
  return std::to_string(n) + (n == 1 ? " value " : " values ") +
         (action == TModifyAction::Delete ? "deleted" : "changed");
}

}  // namespace

int CmdEdit(Args args) {
  std::string alias, user, from, to, setText, offsetText, label, settingsPath;
  if (!TakeNowOption(args) || !TakeAliasesOption(args)) return kExitUsage;
  if (TakeOption(args, "--settings", settingsPath)) SetMainSettingsPath(settingsPath);
  TakeOption(args, "--alias", alias);
  TakeOption(args, "--user", user);
  TakeOption(args, "--from", from);
  TakeOption(args, "--to", to);
  const bool set = TakeOption(args, "--set", setText);
  const bool offset = TakeOption(args, "--offset", offsetText);
  const bool remove = TakeFlag(args, "--delete");
  const bool postProcessed = TakeOption(args, "--post-processed", label);
  if (alias.empty() || from.empty() || to.empty() || args.empty())
    return UsageError(std::string("--alias, --from, --to and a STATION.SENSOR are needed\n") + kEditUsage);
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
  if (start > end) return UsageError("Error 1410: The starting time must be earlier than the ending time.");
  const std::string range = FormatStr("from %j to %j", start, end);

  const auto app = MakeQtCore();
  TChangeTarget target;
  target.SourceType = AliasSourceType(alias);
  target.PostProcessed = postProcessed;
  // HDB takes no changes, INSQL only post-processed values set: refused
  // before anything is read
  std::string refusal;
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
  if (!ConnectAlias(alias, user, error)) {
    std::fprintf(stderr, "kvq: %s\n", error.c_str());
    return kExitFailed;
  }
  const TRangeOutcome outcome = ChangeRange(DBConnection().Database(), change);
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
  return kExitOk;
}

}  // namespace kvq::cli
