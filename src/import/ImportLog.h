// The import log: what an import could not write, one line each, appended
// to a text file that outlives the run (the application data folder's
// "QuillonImport.log" unless the caller names another).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "foundation/TimeBase.h"

namespace kvq {

class TImportLog {
 public:
  explicit TImportLog(std::string path) : path_(std::move(path)) {}
  ~TImportLog();
  TImportLog(const TImportLog&) = delete;
  TImportLog& operator=(const TImportLog&) = delete;

  const std::string& Path() const { return path_; }

  // A value the database did not take, in the form of the source type:
  //   4:    now + "   " + error + " - " + STATION.SENSOR + " @ " + time
  //   5, 6: now + error + " - " + STATION.SENSOR + " @ " + time
  // Dates and times with the regional separators ("%j"); `time` is the
  // value's time as read.
  void ValueFailed(int sourceType, const std::string& error, const std::string& station, const std::string& sensor,
                   DateTimeValue time);
  // A line of a log file that is not one value:
  //   now + "   Line " + number + " of " + file + " refused (" + reason + "): " + the line
  // (control characters shown as "?", a line over 200 bytes cut there and
  // ended with "...")
  void LineRefused(const std::string& file, std::int64_t number, const std::string& reason, std::string_view line);
  // A file that could not be imported: now + "   " + text.
  void FileFailed(const std::string& text);
  // A station's LAST_UPDATE that could not be moved on:
  //   now + "   Last update of " + station + " to " + time + " not written: " + error
  // (its values were written; it is not tried again in the run)
  void LastUpdateFailed(const std::string& station, DateTimeValue time, const std::string& error);

  // The lines as they are written (without the line end), for tests.
  static std::string FailureLine(TimeTag now, int sourceType, const std::string& error, const std::string& station,
                                 const std::string& sensor, DateTimeValue time);
  static std::string RefusedLine(TimeTag now, const std::string& file, std::int64_t number, const std::string& reason,
                                 std::string_view line);

  // Lines written by this object, and whether writing one failed (a failed
  // write stops no import).
  std::int64_t Lines() const { return lines_; }
  bool WriteFailed() const { return writeFailed_; }
  // The system's reason of the first failed write; empty while none failed.
  const std::string& WriteError() const { return writeError_; }

 private:
  // Appends one line and flushes it, so that a line is whole on disk before
  // the import goes on; the file is opened on the first line (created when
  // absent) and stays open for the object's lifetime.
  void Append(const std::string& line);

  std::string path_;
  std::FILE* file_ = nullptr;
  std::int64_t lines_ = 0;
  bool writeFailed_ = false;
  std::string writeError_;
};

}  // namespace kvq
