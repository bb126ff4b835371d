#include "cli/CliCommon.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "data/DataDef.h"
#include "data/DataSource.h"
#include "foundation/Directive.h"
#include "foundation/TimeBase.h"
#include "store/Dayfile.h"
#include "store/FileSrvr.h"

namespace kvq::cli {

int UsageError(const std::string& text) {
  std::fprintf(stderr, "kvq: %s\n", text.c_str());
  return kExitUsage;
}

bool FlushOutput() {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  std::fprintf(stderr, "kvq: cannot write the output: %s\n", std::strerror(errno ? errno : EIO));
  return false;
}

bool TakeOption(Args& args, const std::string& name, std::string& value, bool& missing) {
  auto it = std::find(args.begin(), args.end(), name);
  if (it == args.end()) return false;
  if (it + 1 == args.end()) {
    missing = true;
    args.erase(it);
    return false;
  }
  value = *(it + 1);
  args.erase(it, it + 2);
  return true;
}

namespace {
bool verbose = false;
}  // namespace

void SetVerbose(bool on) { verbose = on; }
bool Verbose() { return verbose; }

bool TakeFlag(Args& args, const std::string& name) {
  auto it = std::find(args.begin(), args.end(), name);
  if (it == args.end()) return false;
  args.erase(it);
  return true;
}

bool TakeNowOption(Args& args) {
  std::string text;
  bool missing = false;
  if (!TakeOption(args, "--now", text, missing)) {
    if (missing) {
      UsageError("--now needs a time \"MM/DD/YYYY HH:MM:SS\"");
      return false;
    }
    return true;
  }
  TimeTag now = 0;
  int position = 1;
  if (!ScanStrAt(text, position, "%j", now) || position != static_cast<int>(text.size()) + 1 || now <= 0) {
    UsageError("--now \"" + text + "\" is not a time \"MM/DD/YYYY HH:MM:SS\"");
    return false;
  }
  SetClockSource([now] { return now; });
  return true;
}

std::unique_ptr<TFileServer> MakeFolderServer(const std::string& dir, bool quiet) {
  auto server = std::make_unique<TFileServer>(GetGroupSetup("1"));
  server->SetMessageHandler([quiet](MessageKind kind, const std::string& text) {
    if (quiet && kind == MessageKind::Info) return;
    std::fprintf(stderr, "%s%s\n", kind == MessageKind::Warning ? "Warning: " : "", text.c_str());
  });
  if (!dir.empty()) {
    namespace fs = std::filesystem;
    server->Settings().DataFolder = dir;
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
      const std::string name = e.path().filename().string();
      // the file as it is named: "millbrook.dat", "RIVER.2020.DAT"
      if (e.is_regular_file(ec) && name.size() > 4 && SameText(name.substr(name.size() - 4), ".DAT"))
        names.push_back((fs::path(dir) / name).string());
    }
    std::sort(names.begin(), names.end());
    std::string list;
    for (const auto& n : names) FormatAppend(list, "%P", n);
    server->Settings().FileList = list;
  }
  std::string error;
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
    TDataFileStationSensorItem*& group = groups[file->Path()];
    if (!group) {
      group = request.AddItem(std::make_unique<TDataFileStationSensorItem>(
          file->Path(), std::filesystem::path(file->Path()).filename().string()));
      if (group->DataFile->Open()) group->DataFile->Close();
    }
    const std::size_t dot = sensor.find('.');
    group->Stations.push_back(sensor.substr(0, dot));
    group->Sensors.push_back(dot == std::string::npos ? std::string() : sensor.substr(dot + 1));
    ++request.Count;
  }
  return all;
}

int CmdTime(Args args) {
  if (!TakeNowOption(args)) return kExitUsage;
  if (args.size() != 1) return UsageError("usage: kvq time EXPR [--now \"MM/DD/YYYY HH:MM:SS\"]");
  const TimeTag t = EvaluateTimeExpression(args[0], 0);
  std::printf("%s\n", FormatStr("%j", t).c_str());
  return kExitOk;
}

void TRequestArgs::Take(Args& args, bool& missing) {
  TakeOption(args, "-d", Folder, missing);
  TakeOption(args, "--alias", Alias, missing);
  TakeOption(args, "--user", User, missing);
  TakeOption(args, "--from", From, missing);
  TakeOption(args, "--to", To, missing);
}

std::string TRequestArgs::Problem() const {
  if (Folder.empty() == Alias.empty()) return "give either -d DIR or --alias A";
  if (From.empty() || To.empty()) return "--from and --to are needed";
  return {};
}

bool TRequestArgs::Range(TDataFileStationSensor& request) const {
  request.Start = EvaluateTimeExpression(From, 0);
  request.End = EvaluateTimeExpression(To, 0);
  if (request.Start < request.End) return true;
  UsageError("Error 1410: The starting time must be earlier than the ending time.");
  return false;
}

}  // namespace kvq::cli
