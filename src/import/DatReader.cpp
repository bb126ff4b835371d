#include "import/DatReader.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/Directive.h"
#include "foundation/TextCodec.h"
#include "foundation/GroupSetup.h"
#include "store/Dayfile.h"
#include "store/FileSrvr.h"
#include "store/GenClient.h"

namespace kvq {

namespace {

std::uint32_t WordAt(const std::string& reply, std::size_t index) {
  std::uint32_t w = 0;
  std::memcpy(&w, reply.data() + index * 4, 4);
  return w;  // the store writes little-endian, as this machine is
}

// The float's shortest decimal text read as a double: 12.4 is stored as
// 12.4, not as 12.399999618530273.
double ShortestDouble(float f) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, f);
  double d = f;
  std::from_chars(buf, r.ptr, d);
  return d;
}

}  // namespace

TDatReadResult TDatReader::Read(const std::string& path, const ValueFn& value, const ProgressFn& progress,
                                std::string* message) {
  const auto fail = [message](TDatReadResult result, const std::string& text) {
    if (message) *message = text;
    return result;
  };
  // a private file server over the one file
  TFileServer server(GetGroupSetup("0"));
  std::string error;
  server.Initialize("KVQuillon", error);
  if (server.AddFile(path, "", false) != 1)
    return fail(TDatReadResult::Unopenable, "Unable to open data file " + path);
  TDataFile* file = server.FindFile(path);
  std::vector<std::string> names;
  if (!file || !server.ListSensors(path, names) || names.empty() || file->Interval <= 0)
    return fail(TDatReadResult::Unopenable, "Unable to open data file " + path);

  struct TColumn {
    std::string station, sensor;
  };
  std::vector<TColumn> columns;
  for (const std::string& name : names) {
    TColumn c;
    // once a column, not once a value
    SplitSensorName(UpperCase(TextAsUtf8(name)), c.station, c.sensor);
    columns.push_back(std::move(c));
  }
  const std::size_t perRecord = columns.size();
  // the layout the columns are of: a reply read under another one is not
  // taken apart by them
  const std::uint64_t layout = file->LayoutKey();
  const std::int32_t interval = file->Interval;
  const std::int64_t total = file->RecordCount();
  if (total <= 0) return TDatReadResult::Done;
  // the first and the last record's times: the grid starts at the file's
  // start day, and each record's time has the offset and, at the end of
  // the interval, the interval added
  const TimeTag first = file->TagOfGrid(file->StartTime());
  const TimeTag last = file->TagOfGrid(static_cast<TimeTag>(file->StartTime() + (total - 1) * file->Interval));

  TGenClient client(&server);
  std::string reply;
  std::int64_t records = 0;
  TDatValue v;
  for (TimeTag from = first;;) {
    const bool ok = client.Execute(FormatStr("RAW,%\",%j,%j", path, from, last), reply, 1) && reply.size() >= 4;
    if (client.ReplyLayout() != 0 && client.ReplyLayout() != layout)
      return fail(TDatReadResult::ReadFailed, LayoutChangedText(path));
    if (!ok) return fail(TDatReadResult::ReadFailed, "Error 606: Unable to read data from file " + path);
    const TimeTag continuation = static_cast<TimeTag>(WordAt(reply, 0));
    const std::size_t rows = (reply.size() / 4 - 1) / perRecord;
    // the server starts at the record that holds `from`
    const TimeTag t0 = file->TagOfGrid(file->GridOf(from));
    for (std::size_t r = 0; r < rows; ++r) {
      v.Time = static_cast<TimeTag>(t0 + static_cast<std::int64_t>(r) * interval);
      for (std::size_t k = 0; k < perRecord; ++k) {
        const std::uint32_t bits = WordAt(reply, 1 + r * perRecord + k);
        float f = 0;
        std::memcpy(&f, &bits, 4);
        if (bits == kMissingValueBits || !std::isfinite(f)) continue;
        v.Station = columns[k].station;
        v.Sensor = columns[k].sensor;
        v.Value = ShortestDouble(f);
        if (!value(v)) return TDatReadResult::Stopped;
      }
    }
    records += static_cast<std::int64_t>(rows);
    if (progress) progress(std::min(records, total), total);
    // no more records, or a continuation that does not move on (it would
    // read the same block for ever) or lies past the last record
    if (continuation == 0 || continuation <= from || continuation > last || rows == 0)
      break;
    from = continuation;
  }
  return TDatReadResult::Done;
}

}  // namespace kvq
