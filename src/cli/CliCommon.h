// Shared pieces of the kvq command-line tool.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "foundation/Directive.h"
#include "foundation/TimeBase.h"

class QCoreApplication;

namespace kvq {
class TDataFileStationSensor;
class TFileServer;
enum TStatKind : int;
struct TIntervalItem;
class TIntervalList;
class TDBListModel;
}

namespace kvq::cli {

// Exit codes: 0 success, 1 the operation failed, 2 the command line is wrong.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// -v / --verbose: the database layer's own warnings are printed too.
void SetVerbose(bool verbose);
bool Verbose();

// Writes out what stdout still buffers; false, with the reason on stderr,
// when the output could not be written (a full disk).
bool FlushOutput();

// Where a command that writes the file `out` prints its summary line:
// stderr when `out` is "-" (standard output), so that a pipe gets the file
// alone; stdout otherwise.
std::FILE* SummaryStream(const std::string& out);

// The whole text one integer ("900", "-300"): not "1e3", "60abc" or "".
bool ReadWholeNumber(const std::string& text, std::int32_t& value);

// Prints "kvq: " + text to stderr and returns kExitUsage.
int UsageError(const std::string& text);

// Takes "--now TIME" out of args when present and pins the clock to it.
// False (after the usage error) when it is not a time (ReadStrictTime).
bool TakeNowOption(Args& args);

// Reads a command-line time strictly, for commands that change stored
// values: "MM/DD/YYYY[ HH:MM[:SS]]", ISO 8601 "YYYY-MM-DD[(T| )HH:MM[:SS]]"
// (read as what it says, local time), or a keyword of the time expressions
// ("NOW", "TODAY", "LAST 2 HOURS" ...); the first and the keywords may be
// followed by a sign and an offset ("NOW-1:00", "TODAY-0/1/0"). False with
// the reason in `why` for anything else, nothing guessed.
bool ReadStrictTime(const std::string& text, TimeTag& time, std::string& why);
// The first and the last time the time base holds.
inline constexpr const char* kFirstTimeText = "01/01/1985 00:00:00";
inline constexpr const char* kLastTimeText = "01/18/2053 03:14:07";
// ReadStrictTime for the value of `option` ("--from"; empty for a word):
// false after the usage error that shows the text and the forms.
bool ReadTimeArgument(const std::string& option, const std::string& text, TimeTag& time);

// Takes the option NAME (its long name) and its value out of args; true
// when it was given (the parser has seen to its value).
bool TakeOption(Args& args, const std::string& name, std::string& value);
bool TakeFlag(Args& args, const std::string& name);
// After a command took the options it uses: an option left is one that
// does not go with the others given (kvq list --alias ... --top): a usage
// error naming it, exit 2. 0 when none is left.
int RefuseOptionsLeft(const Args& args, const char* command);

// A file server over DIR, whose file list is every ".DAT" file there (any
// letter case), or over nothing when DIR is empty; its messages go to stderr
// (with `quiet`, only its warnings and errors).
std::unique_ptr<TFileServer> MakeFolderServer(const std::string& dir, bool quiet = false);
// How many store errors the servers of MakeFolderServer have shown so far;
// after CountStoreErrors, the errors of the store's files (shown through the
// program's message sink) too.
int StoreErrorsShown();
void CountStoreErrors();

// Qt's SQL drivers need an application object; commands that reach a
// database make one (null when one exists already). The database layer's
// own warnings are routed away then, unless Verbose().
std::unique_ptr<QCoreApplication> MakeQtCore();

// MakeQtCore for commands that draw (charts, fonts, printouts): a widget
// application on the offscreen platform unless QT_QPA_PLATFORM names another,
// so that no display is needed.
std::unique_ptr<QCoreApplication> MakeQtGui();

// Opens the program's database connection to `alias` as `user`, the
// password from the environment variable KVQ_PASSWORD (never from the
// command line, where other users could read it). False with the reason in
// `error`.
bool ConnectAlias(const std::string& alias, const std::string& user, std::string& error);

// The type of the data source that reads `alias` in the main settings file:
// the current source when it is that alias, else the first stored one (in
// type order); a plain database (4) when no source names it.
int AliasSourceType(const std::string& alias);

// Takes "--aliases FILE" out of args and points the alias catalogue at it.
bool TakeAliasesOption(Args& args);

// A database request for `sensors` ("STATION.SENSOR": the sensor name after
// the last dot, so a station ID may hold dots) in one group, loaded into the
// view data cache as the main window loads it: connects to `alias` as `user`
// (ConnectAlias), reads post-processed data of the data label `label` when
// it is not empty, else the sensor data. The caller sets the range and the
// source type first. A sensor the database does not have (KV_SITESENSORS;
// KV_PPLIST with a label) is named on stderr and left out, and `allFound`
// is set false. False with the reason printed on stderr when the database
// cannot be read.
bool LoadDatabaseRequest(const std::string& alias, const std::string& user, const Args& sensors,
                         const std::string& label, TDataFileStationSensor& request, bool* allFound = nullptr);

// A data-file request for `sensors` ("STATION.SENSOR", the station before
// the first dot) over the ".DAT" files of the folder `dir`: one group per
// data file that holds one of them, the sensors in the order given. The
// caller sets the range. A sensor that no file holds is named on stderr and
// left out; false when one was.
bool LoadFolderRequest(const std::string& dir, const Args& sensors, TDataFileStationSensor& request);

// The options of the commands over a request of sensors: -d DIR or --alias A
// [--user U], and --from TIME --to TIME.
struct TRequestArgs {
  std::string Folder, Alias, User, From, To;
  // Takes the five options out of `args`.
  void Take(Args& args);
  // What is wrong with them ("" when -d or --alias, not both, and both times
  // are given).
  std::string Problem() const;
  // The request's range from --from and --to; false (after the usage error
  // "Error 1410: ...") when it is empty.
  bool Range(TDataFileStationSensor& request) const;
};

// The interval and statistics of the list as kvq list and kvq print take
// them: --interval NAME ("1 Hour", letter case ignored) and --stats KINDS
// ("Avg,min,TimeMax"). Parse is false after a usage error that names the
// list's intervals or kinds; Apply sets them on a list before it loads.
// Database: the database list's intervals and kinds (Good and Bad too)
// rather than the data-file list's.
struct TListChoice {
  bool Database = false;
  const TIntervalItem* Interval = nullptr;
  int IntervalIndex = -1;
  bool Statistics = false;
  std::vector<TStatKind> Kinds;
  bool Parse(const std::string& intervalName, bool statistics, const std::string& kindsText);
  void Apply(TIntervalList& list) const;
  void Apply(TDBListModel& list) const;
};

// Takes "--approx MINUTES" (0 to 60; not with "(All Data)") out of args for
// the database list: false after the usage error. 0 without the option;
// `given` says whether it was there.
bool TakeApproxOption(Args& args, const TListChoice& choice, int& deadband, bool& given);

int CmdTime(Args args);
int CmdCmd(Args args);
int CmdPut(Args args);
int CmdDemoFiles(Args args);
int CmdDbAliases(Args args);
int CmdDbInit(Args args);
int CmdValues(Args args);
int CmdStats(Args args);
int CmdDemo(Args args);
int CmdPlot(Args args);
int CmdEdit(Args args);
int CmdHistory(Args args);
int CmdList(Args args);
int CmdExport(Args args);
int CmdEntries(Args args);
int CmdPrint(Args args);
int CmdImport(Args args);

}  // namespace kvq::cli
