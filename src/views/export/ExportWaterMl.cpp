// The WaterML 2.0 writer of the graph's export: one document streamed point
// by point into a TOutputFile, as the XML export is.
#include <QDateTime>
#include <QString>
#include <QUrl>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>
#include <map>

#include "BuildInfo.h"
#include "data/OutputDevice.h"
#include "foundation/OutputFile.h"
#include "data/SqlDateTime.h"
#include "views/export/ExportFacts.h"
#include "views/export/ExportWriters.h"
#include "views/export/IsoTime.h"
#include "views/graph/GraphModel.h"

namespace kvq {

namespace {

const char kWaterMlError[] = "Unable to export graph data to the WaterML file.";

// Namespace URIs of the document, bound to their prefixes on the root element.
const QString kWml2 = QStringLiteral("http://www.opengis.net/waterml/2.0");
const QString kGml = QStringLiteral("http://www.opengis.net/gml/3.2");
const QString kOm = QStringLiteral("http://www.opengis.net/om/2.0");
const QString kSa = QStringLiteral("http://www.opengis.net/sampling/2.0");
const QString kSams = QStringLiteral("http://www.opengis.net/samplingSpatial/2.0");
const QString kSwe = QStringLiteral("http://www.opengis.net/swe/2.0");
const QString kXlink = QStringLiteral("http://www.w3.org/1999/xlink");
const QString kXsi = QStringLiteral("http://www.w3.org/2001/XMLSchema-instance");
// Prefixes to which an interpolation type, a quality word or a nil reason is appended to form a
// URI.
const char kInterpolation[] = "http://www.opengis.net/def/waterml/2.0/interpolationType/";
const char kQuality[] = "http://www.opengis.net/def/waterml/2.0/quality/";
const char kNilReason[] = "http://www.opengis.net/def/nil/OGC/0/";

// Why a point has no value: no number stored ("missing"), or a value above
// or below what the sensor measures (an infinite one).
const char* NilReason(double value) {
  // Only reached for non-finite values: NaN is missing, and an infinity goes by its sign, so +inf
  // is AboveDetectionRange and -inf BelowDetectionRange.
  if (std::isnan(value)) return "missing";
  return value > 0 ? "AboveDetectionRange" : "BelowDetectionRange";
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

// A name inside a URN: percent-encoded, so that blanks, dots and non-ASCII
// letters of station names make a valid URI.
QString UrnPart(const std::string& name) {
  // Everything but ASCII letters, digits and ".-_~" is percent-encoded from UTF-8, so "St Paul"
  // becomes "St%20Paul"; the result is ASCII, which makes the Latin-1 conversion exact.
  return QString::fromLatin1(QUrl::toPercentEncoding(Q(name), QByteArray(".-_~")));
}

// What the classes of a value mean as WaterML qualifiers.
struct TClassWords {
  TFlagClass Class;
  const char* Name;
};
// The order of this table is the order of the qualifiers in a point's metadata.
constexpr TClassWords kClasses[] = {
    {kFlagCorrected, "corrected"}, {kFlagAlarm, "alarm"}, {kFlagMarked, "flagged"}};

// Thin helpers over a QXmlStreamWriter; each Start must be matched by an End, since the caller
// keeps the nesting.
class TWaterMlWriter {
 public:
  explicit TWaterMlWriter(QXmlStreamWriter& xml) : xml_(xml) {}

  void Text(const QString& ns, const char* name, const QString& text) {
    xml_.writeTextElement(ns, QLatin1String(name), text);
  }
  // An element carrying only xlink attributes; the title attribute is left out when empty.
  void Link(const QString& ns, const char* name, const QString& href, const QString& title = {}) {
    xml_.writeStartElement(ns, QLatin1String(name));
    xml_.writeAttribute(kXlink, QStringLiteral("href"), href);
    if (!title.isEmpty()) xml_.writeAttribute(kXlink, QStringLiteral("title"), title);
    xml_.writeEndElement();
  }
  // Opens an element and gives it a gml:id when one is passed.
  void Start(const QString& ns, const char* name, const QString& id = {}) {
    xml_.writeStartElement(ns, QLatin1String(name));
    if (!id.isEmpty()) xml_.writeAttribute(kGml, QStringLiteral("id"), id);
  }
  void End() { xml_.writeEndElement(); }

  // A value's qualifiers: the quality "suspect" for an alarm, why it has
  // no value (`nilReason`, when not null), then a swe:Category for each
  // class with the database's words.
  void PointMetadata(const TPointFlags& flags, const char* nilReason) {
    Start(kWml2, "metadata");
    Start(kWml2, "TVPMeasurementMetadata");
    if (flags.Classes & kFlagAlarm) Link(kWml2, "quality", QLatin1String(kQuality) + QStringLiteral("suspect"), QStringLiteral("Suspect"));
    if (nilReason) Link(kWml2, "nilReason", QLatin1String(kNilReason) + QLatin1String(nilReason));
    for (const TClassWords& c : kClasses) {
      if (!(flags.Classes & c.Class)) continue;
      Start(kWml2, "qualifier");
      xml_.writeStartElement(kSwe, QStringLiteral("Category"));
      xml_.writeAttribute(QStringLiteral("definition"), QStringLiteral("urn:kvquillon:flag:") + QLatin1String(c.Name));
      Text(kSwe, "label", QLatin1String(c.Name));
      // The words stored for that class of the point go in the category's value.
      Text(kSwe, "value", Q(FlagClassWords(flags, c.Class)));
      xml_.writeEndElement();
      End();
    }
    End();
    End();
  }

 private:
  QXmlStreamWriter& xml_;
};

}  // namespace

bool WriteWaterMlFile(const TGraphModel& model, const std::vector<TSeriesFacts>* facts, const std::string& path,
                      std::string* error) {
  // The fixed message comes first, with the reason, when there is one, on a line of its own.
  const auto fail = [error](const std::string& reason) {
    if (error) *error = reason.empty() ? std::string(kWaterMlError) : std::string(kWaterMlError) + "\n" + reason;
    return false;
  };
  TOutputFile file;
  if (!file.Open(path)) return fail(file.Error());
  const std::vector<TGraphSeries>& series = model.Series();
  const auto factsOf = [&](std::size_t k) -> const TSeriesFacts* {
    // A null facts pointer or a shorter vector gives a series no facts: no position, the unit
    // "unknown", no flags and a name-based interpolation type.
    return facts && k < facts->size() ? &(*facts)[k] : nullptr;
  };
  // timeOf reuses one buffer for every time and formats it according to whether the model stores
  // UTC.
  TIsoTimes times(model.StoredInUtc());
  std::string timeText;
  const auto timeOf = [&](DateTimeValue t) {
    timeText.clear();
    times.Append(timeText, t);
    return Q(timeText);
  };
  // One generation time serves the document metadata and every observation's resultTime.
  const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
  {
    // The block ends the device and the writer before Commit is called on the file.
    TOutputDevice device(file);
    QXmlStreamWriter xml(&device);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(1);
    TWaterMlWriter w(xml);
    xml.writeStartDocument();
    // Declared before the root element starts, so the declarations appear on Collection.
    for (const auto& [prefix, ns] : {std::pair{"wml2", kWml2}, {"gml", kGml}, {"om", kOm}, {"sa", kSa},
                                     {"sams", kSams}, {"swe", kSwe}, {"xlink", kXlink}, {"xsi", kXsi}})
      xml.writeNamespace(ns, QLatin1String(prefix));
    w.Start(kWml2, "Collection", QStringLiteral("kvq.collection"));
    xml.writeAttribute(kXsi, QStringLiteral("schemaLocation"),
                       kWml2 + QStringLiteral(" http://schemas.opengis.net/waterml/2.0/waterml2.xsd"));
    w.Text(kGml, "description", QStringLiteral("Exported data from KV Quillon"));
    w.Start(kWml2, "metadata");
    w.Start(kWml2, "DocumentMetadata", QStringLiteral("kvq.document"));
    w.Text(kWml2, "generationDate", now);
    w.Text(kWml2, "generationSystem", QStringLiteral("KV Quillon " KVQ_FULL_VERSION));
    w.End();
    w.End();

    // the stations with a position, one monitoring point each
    std::map<std::string, QString> pointIds;
    // One MonitoringPoint per station with a position, numbered in first-seen order: stations A,
    // B, A give kvq.station.1 and kvq.station.2.
    for (std::size_t k = 0; k < series.size(); ++k) {
      const TGraphSeries& s = series[k];
      const TSeriesFacts* f = factsOf(k);
      // Skipped: reference lines, series without facts or position, and stations already written.
      if (s.Role != TSeriesRole::Sensor || !f || !f->HasPosition || pointIds.count(s.Station)) continue;
      const QString id = QStringLiteral("kvq.station.%1").arg(pointIds.size() + 1);
      pointIds[s.Station] = id;
      w.Start(kWml2, "samplingFeatureMember");
      w.Start(kWml2, "MonitoringPoint", id);
      if (!f->StationName.empty()) w.Text(kGml, "description", Q(f->StationName));
      w.Text(kGml, "name", Q(s.Station));
      w.Link(kSa, "sampledFeature", QStringLiteral("urn:kvquillon:station:") + UrnPart(s.Station), Q(s.Station));
      w.Start(kSams, "shape");
      w.Start(kGml, "Point", id + QStringLiteral(".position"));
      xml.writeAttribute(QStringLiteral("srsName"), QStringLiteral("urn:ogc:def:crs:EPSG::4326"));
      // Latitude before longitude, as EPSG:4326 orders its axes, with up to 10 significant digits.
      w.Text(kGml, "pos", QString::number(f->Latitude, 'g', 10) + QLatin1Char(' ') + QString::number(f->Longitude, 'g', 10));
      w.End();
      w.End();
      w.End();
      w.End();
    }

    int observation = 0;
    // The loop stops at the first writer error, so no further series are fed to a failed device.
    for (std::size_t k = 0; k < series.size() && !xml.hasError(); ++k) {
      const TGraphSeries& s = series[k];
      if (s.Role != TSeriesRole::Sensor) continue;  // reference lines are no measurements
      const TSeriesFacts* f = factsOf(k);
      // Observation ids count sensor series only, so reference lines leave no gaps in the
      // numbering.
      const QString id = QStringLiteral("kvq.observation.%1").arg(++observation);
      // Only as many points as the shorter of Times and Values are written.
      const std::size_t n = std::min(s.Times.size(), s.Values.size());
      w.Start(kWml2, "observationMember");
      w.Start(kOm, "OM_Observation", id);
      w.Text(kGml, "name", Q(s.Title));
      w.Start(kOm, "phenomenonTime");
      w.Start(kGml, "TimePeriod", id + QStringLiteral(".period"));
      // An empty series still gets a period, taken from the model's Start and End.
      const DateTimeValue first = n ? s.Times.front() : TimeTagToDateTime(model.Start);
      const DateTimeValue last = n ? s.Times[n - 1] : TimeTagToDateTime(model.End);
      w.Text(kGml, "beginPosition", timeOf(first));
      w.Text(kGml, "endPosition", timeOf(last));
      w.End();
      w.End();
      w.Start(kOm, "resultTime");
      w.Start(kGml, "TimeInstant", id + QStringLiteral(".result"));
      w.Text(kGml, "timePosition", now);
      w.End();
      w.End();
      w.Link(kOm, "procedure", QStringLiteral("urn:kvquillon:sensor:") + UrnPart(s.Station) + QLatin1Char(':') +
                                   UrnPart(s.Sensor), Q(s.Station + "." + s.Sensor));
      w.Link(kOm, "observedProperty", QStringLiteral("urn:kvquillon:property:") + UrnPart(s.Sensor), Q(s.Sensor));
      const auto point = pointIds.find(s.Station);
      // Points at the MonitoringPoint in this document when the station has a position, else at a
      // station URN.
      if (point != pointIds.end())
        w.Link(kOm, "featureOfInterest", QLatin1Char('#') + point->second, Q(s.Station));
      else
        w.Link(kOm, "featureOfInterest", QStringLiteral("urn:kvquillon:station:") + UrnPart(s.Station), Q(s.Station));
      w.Start(kOm, "result");
      w.Start(kWml2, "MeasurementTimeseries", id + QStringLiteral(".series"));
      w.Start(kWml2, "defaultPointMetadata");
      w.Start(kWml2, "DefaultTVPMeasurementMetadata");
      // every measurement series has its unit: "unknown" where none is stored
      w.Start(kWml2, "uom");
      xml.writeAttribute(QStringLiteral("code"), f && !f->Units.empty() ? Q(f->Units) : QStringLiteral("unknown"));
      w.End();
      const std::string interpolation = InterpolationType(s.Sensor, f ? f->ShefPe : std::string());
      // The link title reads "Preceding total" for TotalPrec and "Continuous" otherwise.
      w.Link(kWml2, "interpolationType", QLatin1String(kInterpolation) + Q(interpolation),
             interpolation == "TotalPrec" ? QStringLiteral("Preceding total") : QStringLiteral("Continuous"));
      w.End();
      w.End();
      // A cursor into the flags that is carried across points and only moves forward, so matches
      // are found only when flags and point times both ascend.
      std::size_t flag = 0;
      for (std::size_t i = 0; i < n && !xml.hasError(); ++i) {
        w.Start(kWml2, "point");
        w.Start(kWml2, "MeasurementTVP");
        w.Text(kWml2, "time", timeOf(s.Times[i]));
        // NaN and infinities are written as a nil value with a reason instead of a number.
        const bool number = std::isfinite(s.Values[i]);
        if (number) {
          w.Text(kWml2, "value", Q(ExportValueText(s, s.Values[i])));
        } else {  // no number: a value without one, and why
          w.Start(kWml2, "value");
          xml.writeAttribute(kXsi, QStringLiteral("nil"), QStringLiteral("true"));
          w.End();
        }
        const TPointFlags* flags = nullptr;
        if (f && !f->Flags.empty()) {
          // Matching is to the millisecond: flags at 10:00 and 10:05 with points at 10:00, 10:02
          // and 10:05 attach to the first and third points only.
          const std::int64_t at = DateTimeToMilliseconds(s.Times[i]);
          while (flag < f->Flags.size() && DateTimeToMilliseconds(f->Flags[flag].Time) < at) ++flag;
          if (flag < f->Flags.size() && DateTimeToMilliseconds(f->Flags[flag].Time) == at) flags = &f->Flags[flag];
        }
        // Metadata is written only for a flagged or non-numeric point; an unflagged non-numeric
        // one gets empty classes, so only its nilReason.
        if (flags || !number) w.PointMetadata(flags ? *flags : TPointFlags{}, number ? nullptr : NilReason(s.Values[i]));
        w.End();
        w.End();
      }
      w.End();
      w.End();
      w.End();
      w.End();
    }
    w.End();
    xml.writeEndDocument();
    // The device's own failure text is preferred over the general one.
    if (xml.hasError())
      return fail(path + ": " + (!device.Failure().empty() ? device.Failure() : std::string("the XML writer refused the text")));
  }
  // Reached only once the document is complete; every earlier return leaves the file uncommitted.
  if (!file.Commit()) return fail(file.Error());
  return true;
}

}  // namespace kvq
