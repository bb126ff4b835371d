// The import into the station database without a widget: what the Import
// dialog (TfrmImportSelect) and `kvq import` run. Data files (.DAT, read
// through the file store with RAW commands) and log files (.LOG, one value a
// line) become rows of KV_DATA1; every station touched has its LAST_UPDATE
// moved forward to the newest time imported; what could not be written goes
// to the import log "QuillonImport.log" in the application data folder.
//
// Writes go in transactions of one batch: 10,000 values (each commit waits
// for the disk, so fewer and larger ones keep the import fast) and the last
// updates of that batch together, so that a killed import leaves whole batches only
// and running it again completes it without twin rows.
#pragma once

#include <QtCore/qglobal.h>

#include <cstdint>
#include <functional>
#include <string>

#include "foundation/Messages.h"

QT_FORWARD_DECLARE_CLASS(QSqlDatabase)

namespace kvq {

// The items of cboFormat, by index.
enum TImportFormat : int {
  kImportFormatNone = -1,  // nothing chosen yet
  kImportFormatDat = 0,    // "Ombrix2 Data Files  (DAT)"
  kImportFormatXml = 1,    // "XML Files (XML)": offered, not implemented
  kImportFormatLog = 2,    // "Log Files (LOG)"
};

// The question asked before a directory is imported (Yes/No).
inline constexpr const char* kImportDirectoryQuestion =
    "Import all data in the directory may take hours to complete.  Continue?";

// The file name of the import log, and its full path: DataFolder() + "/" +
// that name.
inline constexpr const char* kImportLogName = "QuillonImport.log";
std::string ImportLogPath();

// The source code of a cbxSource index: 0 "C", 1 "T", 2 "S", 3 "R", any
// other index "C".
std::string SourceCodeOf(int sourceIndex);

// What the dialog's controls say.
struct TImportOptions {
  int Format = kImportFormatNone;  // cboFormat index (TImportFormat)
  bool Directory = false;          // rdoDir: every file of the format in the folder Path
  std::string Path;                // edtFileName: the file, or the folder
  int SourceIndex = 0;             // cbxSource index; the code goes with log-file values
  bool IgnoreFirstLine = false;    // cbxIgnoreFirstLine: log files only
  bool SkipLastUpdate = false;     // cbxSkipLastUpdate: KV_SITES.LAST_UPDATE is not touched
  bool UseGMT = false;             // the option "GMT To Local": times are stored in UTC
  std::string LogPath;             // the import log; empty: ImportLogPath()
};

// Where a run is, passed to TImportCallbacks::Progress.
struct TImportProgress {
  std::string FileName;           // the file being imported (lblFileName)
  int FileIndex = 0;              // 0-based among FileCount
  int FileCount = 0;
  std::int64_t Position = 0;      // bytes read of a log file, records read of a data file
  std::int64_t Total = 0;         // the file's size in bytes, or its record count
  std::int64_t ValuesWritten = 0; // values committed so far in this run
  std::int64_t LinesRefused = 0;
  std::int64_t ValuesFailed = 0;

  // Position of Total in percent (0..100); 0 while Total is not known. At
  // the end of a file it is 100, also for an empty one.
  int Percent() const;
};

// What the caller lends a run. Every member may be left empty.
struct TImportCallbacks {
  // Called at the start and end of each file, every 100 values or lines
  // in between, and once more when the last batch is written; the dialog
  // updates its labels and lets pending events run here (which is where
  // its Cancel button is pressed).
  std::function<void(const TImportProgress&)> Progress;
  // Checked between values and lines; true stops the run after the value
  // in hand (the values read so far are still written, their last updates
  // too). TImportEngine::RequestCancel does the same.
  std::function<bool()> Cancelled;
  // The directory question (kImportDirectoryQuestion), asked before a
  // directory run starts; false ends the run before anything is done.
  // Empty: the answer is yes (kvq).
  std::function<bool(const std::string& question)> Confirm;
};

// How a run ended, and the message the caller shows for it.
enum class TImportOutcome : std::uint8_t {
  Declined,        // the directory question was answered no: no message
  Refused,         // nothing to run (no format, no file name, no database): Message says why
  Complete,        // every value written, every line read: "Import complete."
  Cancelled,       // stopped by the user: "Import cancelled." (with the counts when there were problems)
  NotImplemented,  // XML: "Not implemented yet."
  Problems,        // values refused or failed, or a file unreadable: a warning with the counts and the log path
};

struct TImportSummary {
  TImportOutcome Outcome = TImportOutcome::Refused;
  std::int64_t ValuesWritten = 0;  // values written (inserted or updated) and committed
  std::int64_t LinesRefused = 0;   // log lines not read as one value (each has a line in the log)
  std::int64_t ValuesFailed = 0;   // values the database did not take (each has a line in the log)
  // stations whose KV_SITES.LAST_UPDATE could not be moved on (each has a
  // line in the log); their values were written
  std::int64_t LastUpdatesFailed = 0;
  int FilesRead = 0;               // files imported to their end (or to the cancel)
  int FilesFailed = 0;             // files that could not be opened or read (Error 606 ...)
  bool Cancelled = false;
  // Why the run stopped before its end (the database cannot take values any
  // more: a missing table, a full disk, a lost connection); empty otherwise.
  std::string StopReason;
  // Lines of log files the run did not read because it stopped (the rest of
  // the file it was in, and the files after it in a folder).
  std::int64_t LinesNotRead = 0;
  std::string LogPath;             // the import log of the run
  // Why the import log could not be written (the system's reason), when a
  // line was to go there and could not; empty otherwise.
  std::string LogTrouble;
  // The text to show at the end ("Import complete.", the warning ...) and
  // how to show it: Info, Warning or Error. Empty for Declined.
  std::string Message;
  MessageKind Kind = MessageKind::Info;
};

// One import at a time. The engine keeps no state between runs but the
// running and cancel flags; it lives as long as the dialog (or kvq import).
class TImportEngine {
 public:
  TImportEngine() = default;
  TImportEngine(const TImportEngine&) = delete;
  TImportEngine& operator=(const TImportEngine&) = delete;

  // Imports what `options` names into the database `db` (open; the
  // program's connection) as a source of type `sourceType`: 4 a plain
  // database (insert-or-update keeping ORIG_VALUE, KV_SITES update), 5 HDB
  // and 6 INSQL (KV_INSERT_OR_UPDATE_DATA_ONLY and KV_UPDATE_LAST_UPDATE);
  // any other type writes nothing (Refused). Needs a format and a path.
  // Runs on the calling thread and returns when done; re-entered while
  // running it refuses. Unreadable data files are also shown through the
  // messages seam as they happen ("Error 606: Unable to read data from
  // file ..."); the end message is only returned, never shown.
  TImportSummary Run(const TImportOptions& options, const QSqlDatabase& db, int sourceType,
                     const TImportCallbacks& callbacks = {});

  // Whether Run is under way (the dialog's Run is disabled, closing refused).
  bool Running() const { return running_; }
  // Asks the run under way to stop after the value in hand; nothing when
  // none runs. Cleared when the next run starts.
  void RequestCancel() { cancel_ = running_; }
  bool CancelRequested() const { return cancel_; }

 private:
  bool running_ = false;
  bool cancel_ = false;
};

}  // namespace kvq
