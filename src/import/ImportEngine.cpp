#include "import/ImportEngine.h"

#include <QSqlDatabase>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "data/AppPaths.h"
#include "data/DataSource.h"
#include "foundation/Directive.h"
#include "import/DatReader.h"
#include "import/ImportLog.h"
#include "import/LogLine.h"
#include "import/ValueWriter.h"

namespace kvq {

namespace {

// Progress is passed on every so many values or lines.
constexpr std::int64_t kProgressStep = 100;

// The extension of the files of a format in directory mode.
const char* ExtensionOf(int format) {
  switch (format) {
    case kImportFormatDat: return ".DAT";
    case kImportFormatXml: return ".XML";
    default: return ".LOG";
  }
}

// The regular files directly in `dir` whose names end in `extension` (any
// letter case), sorted by name without regard to case. False when the
// folder cannot be read.
bool ListFiles(const std::string& dir, const std::string& extension, std::vector<std::string>& files,
               std::string& error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) {
    error = ec.message();
    return false;
  }
  std::vector<std::pair<std::string, std::string>> found;  // name, path
  for (const fs::directory_entry& e : it) {
    const std::string name = e.path().filename().string();
    // a link is taken too, also one whose file is gone: that file is then
    // counted as unreadable, not passed over in silence
    std::error_code kind, link;
    if ((!e.is_regular_file(kind) && !e.is_symlink(link)) || name.size() <= extension.size()) continue;
    if (!SameText(std::string_view(name).substr(name.size() - extension.size()), extension)) continue;
    found.emplace_back(name, e.path().string());
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    if (TextLess{}(a.first, b.first)) return true;
    if (TextLess{}(b.first, a.first)) return false;
    return a.first < b.first;
  });
  for (auto& f : found) files.push_back(std::move(f.second));
  return true;
}

std::string Count(std::int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// One run: the writer, the log and the counts.
class TRun {
 public:
  TRun(bool& cancel, const TImportOptions& options, const QSqlDatabase& db, int sourceType,
       const TImportCallbacks& callbacks, TImportSummary& summary)
      : cancel_(cancel),
        options_(options),
        callbacks_(callbacks),
        summary_(summary),
        source_(SourceCodeOf(options.SourceIndex)),
        log_(summary.LogPath),
        writer_(db, sourceType, options.UseGMT, options.SkipLastUpdate, log_) {}

  void ImportFile(const std::string& path, int index, int count) {
    progress_.FileName = path;
    progress_.FileIndex = index;
    progress_.FileCount = count;
    progress_.Position = 0;
    progress_.Total = 0;
    Report();
    if (options_.Format == kImportFormatDat)
      ImportDat(path);
    else
      ImportLog(path);
    // a file read to its end is done, whatever was known of its size
    if (!cancel_ && writer_.StopReason().empty()) {
      if (progress_.Total <= 0) progress_.Total = 1;
      progress_.Position = progress_.Total;
    }
    Report();
  }

  bool Prepare() { return writer_.Prepare(); }

  // Writes what is queued; the counts into the summary.
  void Finish() {
    writer_.Flush();
    summary_.ValuesWritten = writer_.Written();
    summary_.ValuesFailed = writer_.Failed();
    summary_.LastUpdatesFailed = writer_.LastUpdatesFailed();
    summary_.LinesRefused = refused_;
    summary_.LogTrouble = log_.WriteError();
    if (progress_.FileCount > 0) Report();  // the counts after the last batch
  }

  // True when the run must end: cancelled, or the database is gone.
  bool Stop() {
    if (!writer_.StopReason().empty()) return true;
    if (!cancel_ && callbacks_.Cancelled && callbacks_.Cancelled()) cancel_ = true;
    return cancel_;
  }
  bool Cancelled() const { return cancel_; }
  const std::string& StopReason() const { return writer_.StopReason(); }

 private:
  void Report() {
    if (!callbacks_.Progress) return;
    progress_.ValuesWritten = writer_.Written();
    progress_.ValuesFailed = writer_.Failed();
    progress_.LinesRefused = refused_;
    callbacks_.Progress(progress_);
  }

  void FileFailed(const std::string& text) {
    ++summary_.FilesFailed;
    log_.FileFailed(text);
  }

  void ImportLog(const std::string& path) {
    TLogFileReader reader;
    std::string error;
    if (!reader.Open(path, &error)) {
      FileFailed("Unable to open log file " + path + ": " + error);
      return;
    }
    progress_.Total = reader.Size();
    std::string_view line;
    std::int64_t number = 0;
    if (options_.IgnoreFirstLine) reader.Next(line, number);
    TLogValue value;
    std::string reason;
    std::int64_t lines = 0;
    std::string joined;  // the lines of a quoted field that holds line breaks
    bool joinedCrLf = false;  // the last line joined ended with CR LF
    std::int64_t first = 0;
    // the longest quoted name that may run over several lines
    constexpr std::size_t kMaxQuoted = 4096;
    while (!Stop() && reader.Next(line, number)) {
      if (reader.TooLong()) {
        ++refused_;
        log_.LineRefused(path, number, "longer than 1 MB", line);
        joined.clear();
        continue;
      }
      if (!joined.empty()) {
        // A quoted name goes on here (empty lines too), unless this line is
        // a value of its own or the name would be longer than any name: then
        // the line before was cut off inside its quotes and is refused alone.
        TLogValue alone;
        const TLogLineKind kind = ReadLogLine(line, alone);
        if (kind == TLogLineKind::Value || joined.size() + line.size() > kMaxQuoted) {
          ++refused_;
          log_.LineRefused(path, first, "a quote that is not closed", joined);
          joined.clear();
        } else {
          joined += joinedCrLf ? "\r\n" : "\n";
          joined += line;
          line = joined;
        }
      }
      joinedCrLf = reader.EndedWithCrLf();
      const TLogLineKind kind = ReadLogLine(line, value, &reason);
      if (kind == TLogLineKind::Open) {
        if (joined.empty()) {
          joined.assign(line);
          first = number;
        }
        continue;
      }
      const std::int64_t lineNumber = joined.empty() ? number : first;
      switch (kind) {
        case TLogLineKind::Open:
        case TLogLineKind::Skipped:
          joined.clear();
          continue;  // comments count for nothing, not even progress
        case TLogLineKind::Refused:
          ++refused_;
          log_.LineRefused(path, lineNumber, reason, line);
          break;
        case TLogLineKind::Value:
          // A last line without its line end may be cut in the middle of
          // its number ("1236.25" read while the logger writes it is
          // "123"): stored, it would pass for a good value.
          if (reader.NoLineEnd()) {
            ++refused_;
            log_.LineRefused(path, lineNumber, "it has no end: the file may still be being written", line);
            break;
          }
          writer_.Add(TImportRow{std::move(value.Station), std::move(value.Sensor), TimeTagToDateTime(value.Time),
                                 value.Value, source_});
          break;
      }
      joined.clear();
      if (++lines % kProgressStep == 0) {
        progress_.Position = reader.Position();
        Report();
      }
    }
    if (!joined.empty()) {
      ++refused_;
      log_.LineRefused(path, first, "a quote that is not closed", joined);
    }
    // a run the database stopped says how much of the file it did not try
    if (!writer_.StopReason().empty())
      while (reader.Next(line, number)) ++summary_.LinesNotRead;
    progress_.Position = reader.Position();
    if (reader.Failed()) FileFailed("Unable to read log file " + path);
    else ++summary_.FilesRead;
  }

  void ImportDat(const std::string& path) {
    TDatReader reader;
    std::int64_t values = 0;
    std::string message;
    const TDatReadResult result = reader.Read(
        path,
        [&](const TDatValue& v) {
          // a data file's values carry no source code: a single blank
          writer_.Add(TImportRow{v.Station, v.Sensor, TimeTagToDateTime(v.Time), v.Value, " "});
          if (++values % kProgressStep == 0) Report();
          return !Stop();
        },
        [&](std::int64_t records, std::int64_t total) {
          progress_.Position = records;
          progress_.Total = total;
        },
        &message);
    switch (result) {
      case TDatReadResult::Done:
      case TDatReadResult::Stopped:
        ++summary_.FilesRead;
        break;
      case TDatReadResult::Unopenable:
        FileFailed(message);
        break;
      case TDatReadResult::ReadFailed:
        ShowError(message);
        FileFailed(message);
        break;
    }
  }

  bool& cancel_;
  const TImportOptions& options_;
  const TImportCallbacks& callbacks_;
  TImportSummary& summary_;
  const std::string source_;  // the code of log-file values
  TImportLog log_;
  TValueWriter writer_;
  TImportProgress progress_;
  std::int64_t refused_ = 0;
};

}  // namespace

std::string ImportLogPath() { return DataFolder() + "/" + kImportLogName; }

std::string SourceCodeOf(int sourceIndex) {
  static const char* const kCodes[] = {"C", "T", "S", "R"};
  return sourceIndex >= 0 && sourceIndex < 4 ? kCodes[sourceIndex] : "C";
}

int TImportProgress::Percent() const {
  if (Total <= 0) return 0;
  return static_cast<int>(std::clamp<std::int64_t>(Position * 100 / Total, 0, 100));
}

TImportSummary TImportEngine::Run(const TImportOptions& options, const QSqlDatabase& db, int sourceType,
                                  const TImportCallbacks& callbacks) {
  TImportSummary summary;
  summary.LogPath = options.LogPath.empty() ? ImportLogPath() : options.LogPath;
  const auto refuse = [&summary](const std::string& text) {
    summary.Outcome = TImportOutcome::Refused;
    summary.Message = text;
    summary.Kind = MessageKind::Error;
    return summary;
  };
  if (running_) return refuse("An import is running already.");
  if (options.Format < kImportFormatDat || options.Format > kImportFormatLog)
    return refuse("Choose the format of the files to import.");
  std::string path = options.Path;
  while (!path.empty() && (path.back() == ' ' || path.back() == '\t')) path.pop_back();
  while (!path.empty() && (path.front() == ' ' || path.front() == '\t')) path.erase(0, 1);
  if (path.empty()) return refuse(options.Directory ? "Choose the directory to import." : "Choose the file to import.");
  if (!IsDatabaseSource(sourceType))
    return refuse("Import needs a database source (Database, HDB or INSQL).");
  if (!db.isOpen()) return refuse("The database is not connected.");

  if (options.Directory && callbacks.Confirm && !callbacks.Confirm(kImportDirectoryQuestion)) {
    summary.Outcome = TImportOutcome::Declined;
    return summary;
  }

  // running until the end of this function, whatever way it ends
  struct TRunning {
    bool& flag;
    explicit TRunning(bool& f) : flag(f) { flag = true; }
    ~TRunning() { flag = false; }
  } running(running_);
  cancel_ = false;

  std::vector<std::string> files;
  if (options.Directory) {
    std::string error;
    if (!ListFiles(path, ExtensionOf(options.Format), files, error))
      return refuse("Unable to read the directory " + path + ": " + error);
    if (files.empty())
      return refuse(std::string("There are no ") + (ExtensionOf(options.Format) + 1) + " files in the directory " +
                    path + ".");
  } else {
    files.push_back(path);
  }
  if (options.Format == kImportFormatXml) {
    summary.Outcome = TImportOutcome::NotImplemented;
    summary.Message = "Not implemented yet.";
    summary.Kind = MessageKind::Info;
    return summary;
  }

  TRun run(cancel_, options, db, sourceType, callbacks, summary);
  run.Prepare();  // a database that cannot take the values stops the run before a file is read
  std::size_t started = 0;
  for (std::size_t i = 0; i < files.size() && !run.Stop(); ++i, ++started)
    run.ImportFile(files[i], static_cast<int>(i), static_cast<int>(files.size()));
  run.Finish();
  const std::size_t unread = files.size() - started;

  summary.Cancelled = run.Cancelled();
  summary.StopReason = run.StopReason();
  const bool problems = summary.LinesRefused > 0 || summary.ValuesFailed > 0 || summary.FilesFailed > 0 ||
                        summary.LastUpdatesFailed > 0 || !run.StopReason().empty();
  std::string problemText;
  if (problems) {
    problemText = "The import did not write everything: " + Count(summary.ValuesWritten, "value", "values") +
                  " written, " + Count(summary.LinesRefused, "line", "lines") + " refused, " +
                  Count(summary.ValuesFailed, "value", "values") + " failed";
    if (summary.FilesFailed > 0) problemText += ", " + Count(summary.FilesFailed, "file", "files") + " unreadable";
    if (summary.LastUpdatesFailed > 0)
      problemText += ", the last update of " + Count(summary.LastUpdatesFailed, "station", "stations") + " not written";
    problemText += ".";
    if (!run.StopReason().empty()) {
      problemText += "\r\nThe import stopped: " + run.StopReason();
      if (summary.LinesNotRead > 0)
        problemText += "\r\n" + Count(summary.LinesNotRead, "line", "lines") + " of the file not read";
      if (unread > 0)
        problemText += files.size() == 1 ? std::string("\r\nThe file was not read")
                                         : "\r\n" + Count(static_cast<std::int64_t>(unread), "file", "files") + " not read";
    }
    problemText += summary.LogTrouble.empty()
                       ? "\r\nSee the import log " + summary.LogPath
                       : "\r\nThe import log " + summary.LogPath + " could not be written (" + summary.LogTrouble +
                             "): what went wrong is not listed there";
  }
  if (summary.Cancelled) {
    summary.Outcome = TImportOutcome::Cancelled;
    summary.Message = problems ? "Import cancelled.\r\n" + problemText : "Import cancelled.";
    summary.Kind = problems ? MessageKind::Warning : MessageKind::Info;
  } else if (problems) {
    summary.Outcome = TImportOutcome::Problems;
    summary.Message = problemText;
    summary.Kind = MessageKind::Warning;
  } else {
    summary.Outcome = TImportOutcome::Complete;
    summary.Message = "Import complete.";
    summary.Kind = MessageKind::Info;
  }
  return summary;
}

}  // namespace kvq
