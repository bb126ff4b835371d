/*
 * Writes an export under "<target>.kvq-export" and renames it over the target only in Commit, so a
 * failed or abandoned export leaves the target untouched. The destructor closes and deletes a file
 * that was never committed. StationPart and SensorPart split a series title into its station and
 * sensor parts.
 */
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "views/ExportWriters.h"
#include "views/GraphModel.h"

namespace kvq {

TExportFile::TExportFile(std::string target) : target_(std::move(target)), temporary_(target_ + ".kvq-export") {
  file_ = std::fopen(temporary_.c_str(), "wb");
  if (!file_) error_ = target_ + ": " + std::strerror(errno);
}

TExportFile::~TExportFile() {
  if (!file_) return;
  std::fclose(file_);
  std::error_code ec;
  std::filesystem::remove(temporary_, ec);
}

bool TExportFile::Commit() {
  if (!file_) return false;
  const bool written = std::fflush(file_) == 0 && !std::ferror(file_);
  // Saved before fclose, which may overwrite errno, so a failed flush reports its own reason.
  const int savedErrno = errno;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  std::error_code ec;
  if (!written || !closed) {
    error_ = target_ + ": " + std::strerror(written ? errno : savedErrno);
    std::filesystem::remove(temporary_, ec);
    return false;
  }
  std::filesystem::rename(temporary_, target_, ec);
  if (ec) {
    error_ = target_ + ": " + ec.message();
    std::filesystem::remove(temporary_, ec);
    return false;
  }
  return true;
}

std::string StationPart(const TGraphSeries& series) { return series.Station; }

// Example: Station "AB" and Title "AB.T1.Ref1" give "T1.Ref1"; a title no longer than "AB." gives
// Sensor instead.
std::string SensorPart(const TGraphSeries& series) {
  // the title is STATION.SENSOR[.LABEL | .Ref1 | .Ref2]
  return series.Title.size() > series.Station.size() + 1 ? series.Title.substr(series.Station.size() + 1)
                                                         : series.Sensor;
}

}  // namespace kvq
