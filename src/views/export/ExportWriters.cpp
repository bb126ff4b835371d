// The XML and log writers of the graph's export, and the dispatch by format.
// Both stream point by point into a TOutputFile, so a million points need no
// document in memory and a failure leaves the old file as it was.
#include "views/export/ExportFacts.h"
#include "views/export/ExportWriters.h"

#include <QIODevice>
#include <QString>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <vector>

#include "data/OutputDevice.h"
#include "foundation/Directive.h"
#include "foundation/OutputFile.h"
#include "foundation/TimeBase.h"
#include "views/export/IsoTime.h"
#include "views/graph/GraphModel.h"

namespace kvq {

namespace {

const char kXmlError[] = "Error 1408: Unable to export graph data to XML file.";
const char kLogError[] = "Error 1409: Unable to export graph data to CSV file.";
const char kCsvError[] = "Unable to export graph data to the CSV file.";

// The message shown for a failed export, with the reason on its own line.
void Fail(std::string* error, const char* message, const std::string& reason) {
  if (error) *error = reason.empty() ? std::string(message) : std::string(message) + "\n" + reason;
}

// XML 1.0 allows tab, line feed, carriage return and the characters from
// U+0020 on, except the surrogates and U+FFFE/U+FFFF. Anything else (a
// control character in a station name) becomes U+FFFD, as a byte that is no
// UTF-8 does when the name is decoded; a surrogate pair stays.
QString XmlText(const std::string& bytes) {
  QString text = QString::fromStdString(bytes);
  const qsizetype n = text.size();
  QChar* c = text.data();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t u = c[i].unicode();
    bool allowed = u >= 0x20 || u == 0x09 || u == 0x0A || u == 0x0D;
    if (u == 0xFFFE || u == 0xFFFF) allowed = false;
    if (QChar::isHighSurrogate(u)) {
      if (i + 1 < n && QChar::isLowSurrogate(c[i + 1].unicode())) {
        ++i;
        continue;
      }
      allowed = false;
    } else if (QChar::isLowSurrogate(u)) {
      allowed = false;
    }
    if (!allowed) c[i] = QChar(QChar::ReplacementCharacter);
  }
  return text;
}

// Sets `text` to the ASCII in [begin, end) without a new allocation once it
// has room.
void SetAscii(QString& text, const char* begin, const char* end) {
  text.resize(end - begin);
  QChar* out = text.data();
  for (const char* p = begin; p != end; ++p) *out++ = QLatin1Char(*p);
}

void AppendTwoDigits(QString& text, int v) {
  text.append(QLatin1Char(static_cast<char>('0' + v / 10 % 10)));
  text.append(QLatin1Char(static_cast<char>('0' + v % 10)));
}

// "yyyy-mm-dd hh:nn:ss" with the regional time separator `sep`, into `text`
// (its room kept from point to point).
void XmlTime(QString& text, DateTimeValue value, const QString& sep) {
  const DateTimeParts t = DecodeTimeTag(DateTimeToTimeTag(value));
  char year[16];
  const char* end = std::to_chars(year, year + sizeof year, t.year).ptr;
  text.truncate(0);
  text.append(QLatin1String(year, static_cast<qsizetype>(end - year)));
  text.append(QLatin1Char('-'));
  AppendTwoDigits(text, t.month);
  text.append(QLatin1Char('-'));
  AppendTwoDigits(text, t.day);
  text.append(QLatin1Char(' '));
  AppendTwoDigits(text, t.hours);
  text.append(sep);
  AppendTwoDigits(text, t.minutes);
  text.append(sep);
  AppendTwoDigits(text, t.seconds);
}

// The value text into buf (at least 64 bytes); its length.
std::size_t ValueChars(char* buf, std::size_t size, bool float32, double value) {
  // no number: spelled as the import reads it back
  if (const std::string_view word = NonFiniteText(value); !word.empty()) {
    std::memcpy(buf, word.data(), word.size());
    return word.size();
  }
  const auto r = float32 ? std::to_chars(buf, buf + size, static_cast<float>(value))
                         : std::to_chars(buf, buf + size, value, std::chars_format::general, 15);
  return r.ec == std::errc() ? static_cast<std::size_t>(r.ptr - buf) : 0;
}


// A CSV field: quoted, quotes doubled, where it holds a comma, a quote or a
// line break, or starts or ends with a blank a reader would trim.
void AppendCsvField(std::string& out, const std::string& field) {
  bool quote = !field.empty() && (field.front() == ' ' || field.back() == ' ');
  for (const char c : field)
    if (c == ',' || c == '"' || c == '\r' || c == '\n') quote = true;
  if (!quote) {
    out += field;
    return;
  }
  out += '"';
  for (const char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// Writes `out` to the file when it holds a chunk (or `last`); false on a
// write error.
bool FlushChunk(std::string& out, std::FILE* stream, bool last) {
  if (!last && out.size() < (1u << 16)) return true;
  const bool ok = std::fwrite(out.data(), 1, out.size(), stream) == out.size();
  out.clear();
  return ok;
}

}  // namespace

std::string ExportValueText(const TGraphSeries& series, double value) {
  char buf[64];
  return std::string(buf, ValueChars(buf, sizeof buf, series.Float32, value));
}

bool WriteXmlFile(const TGraphModel& model, const std::string& path, std::string* error) {
  TOutputFile file;
  if (!file.Open(path)) {
    Fail(error, kXmlError, file.Error());
    return false;
  }
  {
    TOutputDevice device(file);
    QXmlStreamWriter xml(&device);  // UTF-8, no indentation
    // the declaration as a processing instruction, the comment, the root;
    // a line break after the first two as a document tree is saved
    xml.writeProcessingInstruction(QStringLiteral("xml"), QStringLiteral("version=\"1.0\""));
    xml.writeCharacters(QStringLiteral("\n"));
    xml.writeComment(QStringLiteral("Exported data from KVQuillon"));
    xml.writeCharacters(QStringLiteral("\n"));
    xml.writeStartElement(QStringLiteral("KV_DATA"));
    const QString data = QStringLiteral("DATA"), stationTag = QStringLiteral("STATION_ID"),
                  sensorTag = QStringLiteral("SENSORNAME"), timeTag = QStringLiteral("TIME_TAG"),
                  sourceTag = QStringLiteral("SOURCE"), valueTag = QStringLiteral("VALUE"),
                  blank = QStringLiteral(" ");
    const QString separator = QString::fromStdString(TimeSeparator());
    QString time, value;
    char buf[64];
    for (const TGraphSeries& s : model.Series()) {
      const QString station = XmlText(StationPart(s)), sensor = XmlText(SensorPart(s));
      const std::size_t n = std::min(s.Times.size(), s.Values.size());
      for (std::size_t i = 0; i < n && !xml.hasError(); ++i) {
        xml.writeStartElement(data);
        xml.writeTextElement(stationTag, station);
        xml.writeTextElement(sensorTag, sensor);
        XmlTime(time, s.Times[i], separator);
        xml.writeTextElement(timeTag, time);
        xml.writeTextElement(sourceTag, blank);
        SetAscii(value, buf, buf + ValueChars(buf, sizeof buf, s.Float32, s.Values[i]));
        xml.writeTextElement(valueTag, value);
        xml.writeEndElement();
      }
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    if (xml.hasError()) {
      Fail(error, kXmlError,
           path + ": " + (!device.Failure().empty() ? device.Failure() : std::string("the XML writer refused the text")));
      return false;  // the temporary file goes with `file`
    }
  }
  if (!file.Commit()) {
    Fail(error, kXmlError, file.Error());
    return false;
  }
  return true;
}

bool WriteLogFile(const TGraphModel& model, const std::string& path, std::string* error) {
  TOutputFile file;
  if (!file.Open(path)) {
    Fail(error, kLogError, file.Error());
    return false;
  }
  // lines gathered into a buffer and written in large pieces
  constexpr std::size_t kChunk = 1 << 16;
  std::string out;
  out.reserve(kChunk + 512);
  const auto flush = [&] {
    const bool ok = std::fwrite(out.data(), 1, out.size(), file.Stream()) == out.size();
    out.clear();
    return ok;
  };
  char buf[64];
  for (const TGraphSeries& s : model.Series()) {
    // quoted, quotes doubled, when the import would not read it back byte
    // for byte: a comma, a quote, a control character, blanks at its ends
    std::string name = StationPart(s) + "." + SensorPart(s);
    const auto plain = [](const std::string& n) {
      if (!n.empty() && (n.front() == ' ' || n.front() == '\t' || n.back() == ' ' || n.back() == '\t')) return false;
      for (const char c : n)
        if (c == ',' || c == '"' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
      // blanks around the dot would be dropped as well
      const std::size_t dot = n.rfind('.');
      return dot == std::string::npos ||
             !((dot > 0 && (n[dot - 1] == ' ' || n[dot - 1] == '\t')) ||
               (dot + 1 < n.size() && (n[dot + 1] == ' ' || n[dot + 1] == '\t')));
    };
    if (!plain(name)) {
      std::string quoted = "\"";
      for (char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
      name = quoted + "\"";
    }
    const std::size_t n = std::min(s.Times.size(), s.Values.size());
    for (std::size_t i = 0; i < n; ++i) {
      FormatAppend(out, "%j", DateTimeToTimeTag(s.Times[i]));
      out += ',';
      out += name;
      out += ',';
      out.append(buf, ValueChars(buf, sizeof buf, s.Float32, s.Values[i]));
      out += "\r\n";
      if (out.size() >= kChunk && !flush()) {
        Fail(error, kLogError, path + ": " + std::strerror(errno ? errno : EIO));
        return false;
      }
    }
  }
  if (!out.empty() && !flush()) {
    Fail(error, kLogError, path + ": " + std::strerror(errno ? errno : EIO));
    return false;
  }
  if (!file.Commit()) {
    Fail(error, kLogError, file.Error());
    return false;
  }
  return true;
}

bool WriteCsvFile(const TGraphModel& model, bool longForm, const std::string& path, std::string* error) {
  TOutputFile file;
  if (!file.Open(path)) {
    Fail(error, kCsvError, file.Error());
    return false;
  }
  const std::vector<TGraphSeries>& series = model.Series();
  std::string out;
  out.reserve((1u << 16) + 4096);
  TIsoTimes times(model.StoredInUtc());
  char buf[64];
  bool ok = true;
  if (longForm) {
    out += "time,station,sensor,value\r\n";
    for (const TGraphSeries& s : series) {
      const std::string station = StationPart(s), sensor = SensorPart(s);
      const std::size_t n = std::min(s.Times.size(), s.Values.size());
      for (std::size_t i = 0; i < n && ok; ++i) {
        times.Append(out, s.Times[i]);
        out += ',';
        AppendCsvField(out, station);
        out += ',';
        AppendCsvField(out, sensor);
        out += ',';
        out.append(buf, ValueChars(buf, sizeof buf, s.Float32, s.Values[i]));
        out += "\r\n";
        ok = FlushChunk(out, file.Stream(), false);
      }
    }
  } else {
    out += "time";
    for (const TGraphSeries& s : series) {
      out += ',';
      AppendCsvField(out, s.Title);
    }
    out += "\r\n";
    // the series merged by time, to the millisecond: one row a time
    std::vector<std::size_t> next(series.size(), 0);
    std::vector<std::int64_t> at(series.size());
    const auto pointMs = [&](std::size_t k) {
      const TGraphSeries& s = series[k];
      return next[k] < std::min(s.Times.size(), s.Values.size()) ? MillisecondsOfDateTime(s.Times[next[k]])
                                                                 : INT64_MAX;
    };
    for (std::size_t k = 0; k < series.size(); ++k) at[k] = pointMs(k);
    while (ok) {
      const std::int64_t row = *std::min_element(at.begin(), at.end());
      if (row == INT64_MAX) break;
      std::size_t first = 0;
      while (at[first] != row) ++first;
      times.Append(out, series[first].Times[next[first]]);
      for (std::size_t k = 0; k < series.size(); ++k) {
        out += ',';
        if (at[k] != row) continue;
        const TGraphSeries& s = series[k];
        out.append(buf, ValueChars(buf, sizeof buf, s.Float32, s.Values[next[k]]));
        // a second point of the series at the same millisecond takes a row of its own
        ++next[k];
        at[k] = pointMs(k);
      }
      out += "\r\n";
      ok = FlushChunk(out, file.Stream(), false);
    }
  }
  if (!ok || !FlushChunk(out, file.Stream(), true)) {
    Fail(error, kCsvError, path + ": " + std::strerror(errno ? errno : EIO));
    return false;
  }
  if (!file.Commit()) {
    Fail(error, kCsvError, file.Error());
    return false;
  }
  return true;
}

bool WriteExport(const TGraphModel& model, int format, const std::string& path, std::string* error,
                 std::string* warning, const std::vector<TSeriesFacts>* facts) {
  if (warning) warning->clear();
  switch (format) {
    case kExportXml: return WriteXmlFile(model, path, error);
    case kExportXls: return WriteXlsFile(model, path, error, warning);
    case kExportCsv: return WriteCsvFile(model, false, path, error);
    case kExportCsvLong: return WriteCsvFile(model, true, path, error);
    case kExportWaterMl: return WriteWaterMlFile(model, facts, path, error);
    default: return WriteLogFile(model, path, error);  // the log layout, also as text
  }
}

std::string ExportSummary(const TGraphModel& model, const std::string& path) {
  return path + ": " + std::to_string(model.Series().size()) + " series, " + std::to_string(model.PointCount()) +
         " points";
}

}  // namespace kvq
