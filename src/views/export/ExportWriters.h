// Writing the graph's series to files: XML, a comma-separated log, an
// Excel (BIFF2) spreadsheet, CSV for pandas, R and spreadsheets, and OGC
// WaterML 2.0. Every series in chart order, reference lines included, each
// point in its order. The graph's Export and `kvq export` use these.
#pragma once

#include <cstdio>
#include <string>
#include <vector>


namespace kvq {

class TGraphModel;
struct TGraphSeries;
struct TSeriesFacts;

// The formats in the order of the export dialog's list; any other position
// writes the log layout as text.
enum TExportFormat : int { kExportXml = 0, kExportLog = 1, kExportXls = 2, kExportCsv = 3, kExportCsvLong = 4,
                           kExportWaterMl = 5 };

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
// CSV (RFC 4180: CR LF after every line, a field with a comma, quote or
// line break quoted, quotes doubled), UTF-8. The times in ISO 8601 with
// their offset from UTC ("2009-03-08T03:00:00-05:00"; milliseconds where a
// point has them). Wide: the header "time" and each series' title, then a
// row for every time any series has a point at, empty where a series has
// none. Long: the header "time,station,sensor,value", a row a point.
bool WriteCsvFile(const TGraphModel& model, bool longForm, const std::string& path, std::string* error = nullptr);
// OGC WaterML 2.0: a wml2:Collection with a MonitoringPoint per station and
// an OM_Observation holding a MeasurementTimeseries per sensor series
// (reference lines left out), each time with its UTC offset, the sensor's
// unit, its interpolation type, and a qualifier for each flag class a value
// carries (with the database's words in it). `facts` (parallel to the
// series, or null) says what a database knows of each.
bool WriteWaterMlFile(const TGraphModel& model, const std::vector<TSeriesFacts>* facts, const std::string& path,
                      std::string* error = nullptr);
// The writer of a format position (the log layout for any other); `facts`
// for WaterML.
bool WriteExport(const TGraphModel& model, int format, const std::string& path, std::string* error = nullptr,
                 std::string* warning = nullptr, const std::vector<TSeriesFacts>* facts = nullptr);
// What an export wrote: "PATH: 2 series, 1440 points".
std::string ExportSummary(const TGraphModel& model, const std::string& path);

}  // namespace kvq
