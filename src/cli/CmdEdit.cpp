// kvq edit: sets, offsets or deletes the stored database values of sensors
// over a time range, headless, with the graph's own loop: every point of the
// sensors' series is selected and the Modify command's set or delete runs
// through the view data cache.
#include <QCoreApplication>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/CliCommon.h"
#include "data/AppPaths.h"
#include "data/DBCache.h"
#include "data/DBConnect.h"
#include "data/DataDef.h"
#include "data/DataSource.h"
#include "foundation/Directive.h"
#include "foundation/GroupSetup.h"
#include "foundation/SettingsFile.h"
#include "foundation/TimeBase.h"
#include "views/GraphModel.h"
#include "views/PointSelection.h"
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

// Terminal lines: the messages' "\r\n" becomes "\n".
std::string Lines(std::string text) {
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
  return text;
}

}  // namespace

int CmdEdit(Args args) {
  std::string alias, user, from, to, setText, offsetText, label, settingsPath;
  bool missing = false;
  if (!TakeNowOption(args) || !TakeAliasesOption(args)) return kExitUsage;
  if (TakeOption(args, "--settings", settingsPath, missing)) SetMainSettingsPath(settingsPath);
  TakeOption(args, "--alias", alias, missing);
  TakeOption(args, "--user", user, missing);
  TakeOption(args, "--from", from, missing);
  TakeOption(args, "--to", to, missing);
  const bool set = TakeOption(args, "--set", setText, missing);
  const bool offset = TakeOption(args, "--offset", offsetText, missing);
  const bool remove = TakeFlag(args, "--delete");
  const bool postProcessed = TakeOption(args, "--post-processed", label, missing);
  if (missing) return UsageError(std::string("an option lacks its value\n") + kEditUsage);
  for (const auto& a : args) {
    if (a == "-d")
      return UsageError(std::string("kvq edit changes database values only: give --alias A\n") + kEditUsage);
    if (a.rfind("-", 0) == 0) return UsageError("unknown option " + a + "\n" + kEditUsage);
  }
  if (alias.empty() || from.empty() || to.empty() || args.empty())
    return UsageError(std::string("--alias, --from, --to and a STATION.SENSOR are needed\n") + kEditUsage);
  if (int(set) + int(offset) + int(remove) != 1)
    return UsageError(std::string("give one of --set V, --offset V and --delete\n") + kEditUsage);
  if (postProcessed && label.empty()) return UsageError("--post-processed needs a data label");

  TValueChange change;
  change.Action = remove ? TModifyAction::Delete : TModifyAction::Set;
  change.Offset = offset;
  const std::string& number = set ? setText : offsetText;
  // the whole text one number with "." as its decimal sign, whatever the locale
  if (!remove && !TryParseReal(number, change.Number))
    return UsageError(std::string(set ? "--set " : "--offset ") + number + " is not a number");

  auto request = std::make_unique<TDataFileStationSensor>();
  request->Start = EvaluateTimeExpression(from, 0);
  request->End = EvaluateTimeExpression(to, 0);
  if (request->Start > request->End)
    return UsageError("Error 1410: The starting time must be earlier than the ending time.");

  const auto app = MakeQtCore();
  TChangeTarget target;
  target.SourceType = AliasSourceType(alias);
  target.PostProcessed = postProcessed;
  target.UseGMT = request->UseGMT;
  // HDB takes no changes, INSQL only post-processed values set: refused
  // before anything is read
  std::string refusal;
  if (!ChangeAllowed(target, change.Action, &refusal)) {
    std::fprintf(stderr, "kvq: %s\n", refusal.c_str());
    return kExitFailed;
  }
  request->SourceType = static_cast<std::uint8_t>(target.SourceType);
  if (!LoadDatabaseRequest(alias, user, args, label, *request)) {
    ViewDataCache().Clear();
    DBConnection().Disconnect();
    return kExitFailed;
  }

  // the graph's series of the sensors, every point of them selected
  TGraphModel model;
  model.Load(*request, GetGroupSetup("1"), ViewDataCache(), false, false);
  std::vector<TSelectedPoint> points;
  for (std::size_t s = 0; s < model.Series().size(); ++s)
    for (std::size_t i = 0; i < model.Series()[s].Times.size(); ++i)
      points.push_back({static_cast<std::int32_t>(s), static_cast<std::int32_t>(i)});
  TPointSelection selection;
  selection.Assign(std::move(points));
  const TChangeResult result = ApplyValueChange(model, selection.Points(), change, target, ViewDataCache());
  ViewDataCache().Clear();
  DBConnection().Disconnect();

  std::printf("%s\n", CountText(result.Changed, change.Action).c_str());
  if (!result.Refusal.empty()) {
    std::fprintf(stderr, "kvq: %s\n", result.Refusal.c_str());
    return kExitFailed;
  }
  if (result.Failed > 0) {
    std::fprintf(stderr, "kvq: %s\n", Lines(ChangeFailureText(result, change.Action)).c_str());
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace kvq::cli
