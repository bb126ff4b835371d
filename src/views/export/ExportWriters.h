// Writing the graph's series to files: XML, a comma-separated log, and an
// Excel (BIFF2) spreadsheet. Every series in chart order, reference lines
// included, each point in its order. The graph's Export and `kvq export`
// use these.
#pragma once

#include <cstdio>
#include <string>

namespace kvq {

class TGraphModel;
struct TGraphSeries;

// The formats in the order of the export dialog's list; any other position
// writes the log layout as text.
enum TExportFormat : int { kExportXml = 0, kExportLog = 1, kExportXls = 2 };

// The station and sensor parts of a series, from its identity (a station
// may hold dots): "ST.1" and "STAGE.Ref1" for ST.1.STAGE's first reference.
std::string StationPart(const TGraphSeries& series);
std::string SensorPart(const TGraphSeries& series);
// A value in its shortest form with "." as the decimal sign: a data file's
// 32-bit float in its shortest float form, else up to 15 significant digits.
std::string ExportValueText(const TGraphSeries& series, double value);

// The writers: true when the file was written; else false with the reason
// in `error` and the target as it was. The spreadsheet holds at most 65,536
// rows; `warning` then says how many points were left out.
bool WriteXmlFile(const TGraphModel& model, const std::string& path, std::string* error = nullptr);
bool WriteLogFile(const TGraphModel& model, const std::string& path, std::string* error = nullptr);
bool WriteXlsFile(const TGraphModel& model, const std::string& path, std::string* error = nullptr,
                  std::string* warning = nullptr);
// The writer of a format position (the log layout for any other).
bool WriteExport(const TGraphModel& model, int format, const std::string& path, std::string* error = nullptr,
                 std::string* warning = nullptr);
// What an export wrote: "PATH: 2 series, 1440 points".
std::string ExportSummary(const TGraphModel& model, const std::string& path);

}  // namespace kvq
