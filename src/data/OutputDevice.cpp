/*
 * Passes Qt's writes straight to the output file's stream and keeps the first failure, after which
 * every write returns -1.
 */
#include "data/OutputDevice.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kvq {

TOutputDevice::TOutputDevice(TOutputFile& file) : file_(file) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }

qint64 TOutputDevice::writeData(const char* data, qint64 size) {
  if (!failure_.empty() || !file_.Stream()) return -1;
  errno = 0;
  if (std::fwrite(data, 1, static_cast<std::size_t>(size), file_.Stream()) == static_cast<std::size_t>(size))
    return size;
  // errno is cleared first so no stale value is reported; EIO stands in when fwrite set none.
  failure_ = std::strerror(errno ? errno : EIO);
  return -1;
}

}  // namespace kvq
