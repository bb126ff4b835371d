// kvq import: data files and log files into the station database of an
// alias, with the Import dialog's own engine (src/import), for scripts and
// for imports that run for hours.
#include <QCoreApplication>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

#include <QLocale>

#include "app/LocaleSeparators.h"
#include "cli/CliCommon.h"
#include "data/AppPaths.h"
#include "data/DBConnect.h"
#include "data/DataSource.h"
#include "foundation/Directive.h"
#include "import/ImportEngine.h"

namespace kvq::cli {

namespace {

const char kImportUsage[] =
    "usage: kvq import --alias A [--user U] --format dat|log [--source C|T|S|R] [--skip-first-line]\n"
    "       [--skip-last-update] [--gmt] [--settings FILE] [--aliases FILE] PATH...";

// Ctrl-C or a TERM signal asks the import to stop after the value in hand:
// what was read is written, with its last updates.
volatile std::sig_atomic_t interrupted = 0;
void Interrupt(int) { interrupted = 1; }

// Terminal lines: the messages' "\r\n" becomes "\n".
std::string Lines(std::string text) {
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
  return text;
}

std::string Count(std::int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The progress line on a terminal: file, percent, values written; redrawn
// at most four times a second.
class TProgressLine {
 public:
  TProgressLine() : on_(isatty(fileno(stderr)) != 0) {}
  ~TProgressLine() { Clear(); }
  TProgressLine(const TProgressLine&) = delete;
  TProgressLine& operator=(const TProgressLine&) = delete;

  void Show(const TImportProgress& p) {
    if (!on_) return;
    const auto now = std::chrono::steady_clock::now();
    if (shown_ && now - last_ < std::chrono::milliseconds(250)) return;
    last_ = now;
    shown_ = true;
    std::string name = std::filesystem::path(p.FileName).filename().string();
    if (name.size() > 40) name = "..." + name.substr(name.size() - 37);
    std::fprintf(stderr, "\r\033[K%s (%d/%d) %3d%%  %lld values written", name.c_str(), p.FileIndex + 1,
                 p.FileCount, p.Percent(), static_cast<long long>(p.ValuesWritten));
    std::fflush(stderr);
  }
  void Clear() {
    if (!shown_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown_ = false;
  }

 private:
  bool on_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace

int CmdImport(Args args) {
  std::string alias, user, formatText, source, settingsPath;
  if (!TakeAliasesOption(args)) return kExitUsage;
  if (TakeOption(args, "--settings", settingsPath)) SetMainSettingsPath(settingsPath);
  TakeOption(args, "--alias", alias);
  TakeOption(args, "--user", user);
  TakeOption(args, "--format", formatText);
  const bool sourceGiven = TakeOption(args, "--source", source);
  TImportOptions options;
  options.IgnoreFirstLine = TakeFlag(args, "--skip-first-line");
  options.SkipLastUpdate = TakeFlag(args, "--skip-last-update");
  options.UseGMT = TakeFlag(args, "--gmt");
  if (alias.empty() || formatText.empty() || args.empty())
    return UsageError(std::string("--alias, --format and a PATH are needed\n") + kImportUsage);
  if (SameText(formatText, "dat"))
    options.Format = kImportFormatDat;
  else if (SameText(formatText, "log"))
    options.Format = kImportFormatLog;
  else if (SameText(formatText, "xml"))
    options.Format = kImportFormatXml;
  else
    return UsageError("--format " + formatText + ": the formats are dat and log");
  if (sourceGiven) {
    static const char* const kCodes[] = {"C", "T", "S", "R"};
    options.SourceIndex = -1;
    for (int i = 0; i < 4; ++i)
      if (SameText(source, kCodes[i])) options.SourceIndex = i;
    if (options.SourceIndex < 0) return UsageError("--source " + source + ": the source codes are C, T, S and R");
  }
  if (options.IgnoreFirstLine && options.Format != kImportFormatLog)
    return UsageError("--skip-first-line is for log files only");

  const auto app = MakeQtCore();
  // log files read as the desktop program reads them: the manual's layout,
  // and dates with the locale's separators
  ApplyRegionalSeparators(QLocale::system());
  const int sourceType = AliasSourceType(alias);
  std::string error;
  if (!ConnectAlias(alias, user, error)) {
    std::fprintf(stderr, "kvq: %s\n", error.c_str());
    return kExitFailed;
  }

  std::signal(SIGINT, Interrupt);
  std::signal(SIGTERM, Interrupt);
  TImportEngine engine;
  TProgressLine line;
  TImportCallbacks callbacks;
  callbacks.Progress = [&line](const TImportProgress& p) { line.Show(p); };
  callbacks.Cancelled = [] { return interrupted != 0; };
  // the directory question is answered yes: the command line asked for it

  TImportSummary total;
  bool failed = false;
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string& path = args[k];
    std::error_code ec;
    options.Path = path;
    options.Directory = std::filesystem::is_directory(path, ec);
    const TImportSummary s = engine.Run(options, DBConnection().Database(), sourceType, callbacks);
    line.Clear();
    total.LogPath = s.LogPath;
    total.ValuesWritten += s.ValuesWritten;
    total.LinesRefused += s.LinesRefused;
    total.ValuesFailed += s.ValuesFailed;
    total.FilesFailed += s.FilesFailed;
    if (s.Outcome == TImportOutcome::Complete) continue;
    failed = true;
    std::fprintf(stderr, "kvq: %s: %s\n", path.c_str(), Lines(s.Message).c_str());
    if (s.Cancelled || interrupted) break;
    if (!s.StopReason.empty()) {
      // the database takes no more values: the other paths are not read
      for (std::size_t rest = k + 1; rest < args.size(); ++rest)
        std::fprintf(stderr, "kvq: %s: not read, the import stopped\n", args[rest].c_str());
      break;
    }
  }
  DBConnection().Disconnect();

  std::printf("%s written, %s refused, %s failed", Count(total.ValuesWritten, "value", "values").c_str(),
              Count(total.LinesRefused, "line", "lines").c_str(), Count(total.ValuesFailed, "value", "values").c_str());
  if (total.FilesFailed > 0) std::printf(", %s unreadable", Count(total.FilesFailed, "file", "files").c_str());
  std::printf("\nimport log: %s\n", total.LogPath.c_str());
  if (total.LinesRefused > 0 || total.ValuesFailed > 0 || total.FilesFailed > 0) failed = true;
  if (!failed) std::printf("Import complete.\n");
  if (!FlushOutput()) return kExitFailed;
  return failed ? kExitFailed : kExitOk;
}

}  // namespace kvq::cli
