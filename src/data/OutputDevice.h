// A write-only Qt device over a TOutputFile, so that Qt's writers (XML, PDF,
// SVG) stream into the file the output writer prepared and a short write is
// seen: the device fails from the first write that does, and Commit then
// refuses to put anything in place.
#pragma once

#include <QIODevice>

#include <string>

#include "foundation/OutputFile.h"

namespace kvq {

class TOutputDevice : public QIODevice {
 public:
  explicit TOutputDevice(TOutputFile& file);
  // The system's reason for the first failed write; empty while none failed.
  const std::string& Failure() const { return failure_; }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 size) override;

 private:
  TOutputFile& file_;
  std::string failure_;
};

}  // namespace kvq
