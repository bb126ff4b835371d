#include "import/ImportLog.h"

#include <cerrno>
#include <cstring>

#include <cstdio>
#include <filesystem>

#include "foundation/Directive.h"
#include "foundation/TimeBase.h"

namespace kvq {

namespace {

// One layout in every import log, the one the manual gives for log files,
// whatever separators the desktop program or kvq runs with.
std::string TimeText(TimeTag tag) {
  const DateTimeParts p = DecodeTimeTag(tag);
  char text[32];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", p.month, p.day, p.year, p.hours, p.minutes,
                p.seconds);
  return text;
}

// Control characters of a refused line would break the log's lines.
std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) out += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
  return out;
}

// A refused line is shown up to this many bytes: enough to find it in its
// file, and a binary file named by mistake cannot flood the log.
constexpr std::size_t kShownLineBytes = 200;

}  // namespace

TImportLog::~TImportLog() {
  if (file_) std::fclose(file_);
}

std::string TImportLog::FailureLine(TimeTag now, int sourceType, const std::string& error, const std::string& station,
                                    const std::string& sensor, DateTimeValue time) {
  return TimeText(now) + (sourceType == 4 ? "   " : "") + Printable(error) + " - " + station + "." + sensor + " @ " +
         TimeText(DateTimeToTimeTag(time));
}

std::string TImportLog::RefusedLine(TimeTag now, const std::string& file, std::int64_t number,
                                    const std::string& reason, std::string_view line) {
  return TimeText(now) + "   Line " + std::to_string(number) + " of " + file + " refused (" + reason +
         "): " + (line.size() <= kShownLineBytes ? Printable(line) : Printable(line.substr(0, kShownLineBytes)) + "...");
}

void TImportLog::ValueFailed(int sourceType, const std::string& error, const std::string& station,
                             const std::string& sensor, DateTimeValue time) {
  Append(FailureLine(NowTimeTag(), sourceType, error, station, sensor, time));
}

void TImportLog::LineRefused(const std::string& file, std::int64_t number, const std::string& reason,
                             std::string_view line) {
  Append(RefusedLine(NowTimeTag(), file, number, reason, line));
}

void TImportLog::FileFailed(const std::string& text) { Append(TimeText(NowTimeTag()) + "   " + Printable(text)); }

void TImportLog::LastUpdateFailed(const std::string& station, DateTimeValue time, const std::string& error) {
  Append(TimeText(NowTimeTag()) + "   Last update of " + Printable(station) + " to " +
         TimeText(DateTimeToTimeTag(time)) + " not written: " + Printable(error));
}

void TImportLog::Append(const std::string& line) {
  ++lines_;
  if (!file_ && !writeFailed_) {
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::path(path_).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    file_ = std::fopen(path_.c_str(), "ab");
  }
  if (!file_) {
    if (!writeFailed_) writeError_ = std::strerror(errno);
    writeFailed_ = true;
    return;
  }
  const std::string text = line + "\n";
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() || std::fflush(file_) != 0) {
    if (!writeFailed_) writeError_ = std::strerror(errno ? errno : EIO);
    writeFailed_ = true;
  }
}

}  // namespace kvq
