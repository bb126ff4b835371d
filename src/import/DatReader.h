// Reading every value of one Ombrix2 data file for the import, through the
// data-file store as everything else reads it: a private file server with
// the group settings of group "0", its sensor list, and RAW commands of the
// command client that continue from the time each reply names.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "foundation/Types.h"

namespace kvq {

enum class TDatReadResult : std::uint8_t {
  Done,        // every record read
  Stopped,     // the value callback asked to stop
  Unopenable,  // the file server could not open the file (not a data file, no such file)
  ReadFailed,  // a RAW command failed: "Error 606: Unable to read data from file " + name
};

struct TDatValue {
  std::string Station;  // before the last "." of the file's sensor name, upper case
  std::string Sensor;   // after it, upper case
  TimeTag Time = 0;     // the record's time (offset and end of interval taken into account)
  double Value = 0.0;   // the 32-bit float as the shortest decimal that reads back to it
};

class TDatReader {
 public:
  // Called for every value that is there (missing and non-finite words are
  // left out), record by record, sensors in file order. False stops.
  using ValueFn = std::function<bool(const TDatValue& value)>;
  // Called after every reply: records read so far and the file's record count.
  using ProgressFn = std::function<void(std::int64_t records, std::int64_t total)>;

  // Reads the file at `path` from its first record's time to its last
  // record's time. Stops when a reply's continuation does not move on past
  // the block it asked for (a file that another program shortened), or
  // lies beyond the last record. `message` gets the text of a failure.
  TDatReadResult Read(const std::string& path, const ValueFn& value, const ProgressFn& progress,
                      std::string* message);
};

}  // namespace kvq
