/*
 * Loads a plain-text report template made of bracketed sections: Report keys, Parameters, Page
 * Header, Body and Page Footer. It splits the header, body and footer into pieces of literal HTML
 * and {{name}} placeholders. After Load, callers set parameter values by number or by name and may
 * bind a table; the table's records repeat the body's {{#Rows}} part. Render fills the pieces into
 * HTML, lays the body out as text-document pages sized between the header and footer heights, and
 * paints each page on a paged device. WritePdf runs Render through a PDF writer into an output
 * file. Close, or any failed Load, discards the whole parse.
 */
#include "views/print/Report.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextDocument>

#include "data/OutputDevice.h"
#include "foundation/OutputFile.h"

namespace kvq {

// Load's parser produces these pieces and Fill turns them back into HTML: Text is copied as it is,
// Parameter and Field values are escaped, and Page, Pages and PrintDate are generated at render
// time.
struct TReport::TPiece {
  enum Kind { Text, Parameter, Field, Page, Pages, PrintDate } kind = Text;
  QString text;   // the literal, or the field's name
  int index = 0;  // parameter index (0-based), or the piece's row-field slot
};

namespace {

// Positions here are the indexes Load uses for its section array: 0 Report, 1 Parameters, 2 Page
// Header, 3 Body, 4 Page Footer. A section header must match one of these names exactly, letter
// case included.
const QStringList kSections = {"Report", "Parameters", "Page Header", "Body", "Page Footer"};

bool ValidName(const QString& name) {
  // An identifier rule: "Data1" and "_x" pass; "1Data", "Page Number" and the empty string fail.
  static const QRegularExpression pattern(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
  return pattern.match(name).hasMatch();
}

// Holds the raw text gathered under one section header, so that each section can be parsed once
// the whole file has been read.
struct TSection {
  QString text;
  int firstLine = 0;  // the file's line number of the section's first text line
  bool present = false;
};

}  // namespace

QString ReportEscape(const QString& text) {
  QString escaped = text.toHtmlEscaped();
  // CR LF is replaced before lone LF and CR, so a heading's CR LF makes one <br>, not two.
  escaped.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
  escaped.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
  escaped.replace(QLatin1Char('\r'), QStringLiteral("<br>"));
  return escaped;
}

TReport::TReport() = default;
TReport::~TReport() = default;

// table_ is only dropped, never freed; the bound table belongs to the caller.
void TReport::Close() {
  open_ = false;
  path_.clear();
  reportKeys_.clear();
  reportValues_.clear();
  parameters_.clear();
  values_.clear();
  set_.clear();
  header_.reset();
  bodyBefore_.reset();
  row_.reset();
  bodyAfter_.reset();
  footer_.reset();
  rowFields_.clear();
  table_ = nullptr;
}

bool TReport::Load(const QString& path, QString* error, int dataColumns) {
  // Closing first means a failed load leaves no report open. The fail lambda closes again to
  // discard anything parsed before the error.
  Close();
  auto fail = [&](const QString& text) {
    Close();
    if (error) *error = text;
    return false;
  };
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return fail(QStringLiteral("Cannot read the report template \"%1\": %2").arg(path, file.errorString()));
  const QByteArray bytes = file.readAll();
  // A NUL byte means the file is binary, not a text template.
  if (bytes.contains('\0')) return fail(QStringLiteral("\"%1\" is not a report template.").arg(path));
  QString content = QString::fromUtf8(bytes);
  if (content.startsWith(QChar(0xFEFF))) content.remove(0, 1);
  // Line ends become LF before the cell pattern runs and lines are counted, so the line numbers in
  // messages match the file.
  content.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  // Removes only whole table cells holding nothing but {{FieldName n}} or {{Data n}}, plus spaces
  // or tags, with n above dataColumns. With dataColumns 6, <td><b>{{Data9}}</b></td> is dropped
  // while <td>{{Data3}}</td> stays. The \1 backreference makes the closing tag match the opening
  // th or td.
  if (dataColumns > 0) {
    // cells of the columns the list does not have, each within its line
    // (tags of any letter case, markup such as <b> around the placeholder)
    static const QRegularExpression cell(
        QStringLiteral("<t([hd])\\b[^>\n]*>(?:[ \t]|<[^>\n]*>)*\\{\\{(?:FieldName|Data)(\\d+)\\}\\}(?:[ \t]|<[^>\n]*>)*</t\\1>"),
        QRegularExpression::CaseInsensitiveOption);
    QString kept;
    qsizetype at = 0;
    for (auto it = cell.globalMatch(content); it.hasNext();) {
      const QRegularExpressionMatch m = it.next();
      if (m.captured(2).toInt() <= dataColumns) continue;
      kept += content.mid(at, m.capturedStart() - at);
      at = m.capturedEnd();
    }
    content = kept + content.mid(at);
  }
  const QStringList lines = content.split(QLatin1Char('\n'));

  auto where = [&](int line) { return QStringLiteral("%1, line %2: ").arg(path).arg(line); };
  TSection sections[5];
  int current = -1;
  for (int i = 0; i < lines.size(); ++i) {
    const QString& line = lines[i];
    const QString trimmed = line.trimmed();
    // A bracketed line containing '<' is treated as markup, not as a section header.
    if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']')) && !trimmed.contains(QLatin1Char('<'))) {
      const int at = static_cast<int>(kSections.indexOf(trimmed.mid(1, trimmed.size() - 2)));
      if (at < 0) return fail(where(i + 1) + QStringLiteral("unknown section %1").arg(trimmed));
      if (sections[at].present) return fail(where(i + 1) + QStringLiteral("section %1 appears twice").arg(trimmed));
      sections[at].present = true;
      sections[at].firstLine = i + 2;
      current = at;
      continue;
    }
    // Before the first section, only blank lines and ';' comments are allowed.
    if (current < 0) {
      if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';'))) continue;
      return fail(where(i + 1) + QStringLiteral("text before the first section"));
    }
    sections[current].text += line;
    sections[current].text += QLatin1Char('\n');
  }
  // Only [Body] is required; any other section that is absent parses as empty text.
  if (!sections[3].present) return fail(path + QStringLiteral(": the template has no [Body] section"));

  // [Report]
  {
    const QStringList items = sections[0].text.split(QLatin1Char('\n'));
    for (int i = 0; i < items.size(); ++i) {
      const QString item = items[i].trimmed();
      if (item.isEmpty() || item.startsWith(QLatin1Char(';'))) continue;
      const qsizetype eq = item.indexOf(QLatin1Char('='));
      // eq <= 0 rejects both a line without '=' and a line with an empty key.
      if (eq <= 0) return fail(where(sections[0].firstLine + i) + QStringLiteral("expected Key=Value"));
      reportKeys_ << item.left(eq).trimmed();
      reportValues_ << item.mid(eq + 1).trimmed();
    }
  }
  // [Parameters]
  {
    const QStringList items = sections[1].text.split(QLatin1Char('\n'));
    for (int i = 0; i < items.size(); ++i) {
      const QString name = items[i].trimmed();
      if (name.isEmpty() || name.startsWith(QLatin1Char(';'))) continue;
      if (!ValidName(name))
        return fail(where(sections[1].firstLine + i) + QStringLiteral("\"%1\" is not a parameter name").arg(name));
      // Names are unique regardless of letter case, so looking a name up case-insensitively can
      // find at most one parameter.
      for (const QString& known : parameters_)
        if (known.compare(name, Qt::CaseInsensitive) == 0)
          return fail(where(sections[1].firstLine + i) + QStringLiteral("parameter %1 is declared twice").arg(name));
      parameters_ << name;
    }
    // Every parameter starts unset; set_ separates "never set" from "set to empty".
    values_.assign(parameters_.size(), QString());
    set_.assign(parameters_.size(), false);
  }

  // Splits a section's text into pieces; `inRow` lets unknown names stand for
  // fields of the bound table, `paging` allows the page numbers and the date.
  QString problem;
  // Returns false and leaves the message in `problem`. For example, "Total {{Count}} items"
  // becomes Text, Parameter and Text pieces when Count is declared.
  auto parse = [&](const QString& text, int firstLine, bool inRow, bool paging, TPieces& out) {
    qsizetype at = 0;
    auto lineOf = [&](qsizetype offset) { return firstLine + static_cast<int>(text.left(offset).count(QLatin1Char('\n'))); };
    while (at < text.size()) {
      const qsizetype open = text.indexOf(QStringLiteral("{{"), at);
      if (open < 0) {
        out.push_back({TPiece::Text, text.mid(at), 0});
        break;
      }
      if (open > at) out.push_back({TPiece::Text, text.mid(at, open - at), 0});
      const qsizetype close = text.indexOf(QStringLiteral("}}"), open + 2);
      if (close < 0) {
        problem = where(lineOf(open)) + QStringLiteral("\"{{\" without \"}}\"");
        return false;
      }
      const QString name = text.mid(open + 2, close - open - 2).trimmed();
      at = close + 2;
      // Page names are matched exactly and only where paging is allowed, so a {{Page}} in the body
      // is looked up as a parameter and fails unless one is declared.
      if (paging && name == QLatin1String("Page")) {
        out.push_back({TPiece::Page, {}, 0});
      } else if (paging && name == QLatin1String("Pages")) {
        out.push_back({TPiece::Pages, {}, 0});
      } else if (paging && name == QLatin1String("PrintDate")) {
        out.push_back({TPiece::PrintDate, {}, 0});
      } else {
        int found = -1;
        for (int p = 0; p < parameters_.size(); ++p)
          if (parameters_[p].compare(name, Qt::CaseInsensitive) == 0) found = p;
        if (found >= 0) {
          out.push_back({TPiece::Parameter, {}, found});
        } else if (inRow && ValidName(name)) {
          out.push_back({TPiece::Field, name, 0});
        } else {
          problem = where(lineOf(open)) + QStringLiteral("{{%1}} is not a parameter of the template").arg(name);
          return false;
        }
      }
    }
    return true;
  };

  // All five lists are created even when empty, so Fill, BodyHtml and Render can dereference them
  // after any successful load.
  header_ = std::make_unique<TPieces>();
  bodyBefore_ = std::make_unique<TPieces>();
  row_ = std::make_unique<TPieces>();
  bodyAfter_ = std::make_unique<TPieces>();
  footer_ = std::make_unique<TPieces>();
  if (!parse(sections[2].text, sections[2].firstLine, false, true, *header_) ||
      !parse(sections[4].text, sections[4].firstLine, false, true, *footer_))
    return fail(problem);

  const QString& body = sections[3].text;
  const qsizetype rowsOpen = body.indexOf(QStringLiteral("{{#Rows}}"));
  const qsizetype rowsClose = body.indexOf(QStringLiteral("{{/Rows}}"));
  auto bodyLine = [&](qsizetype offset) {
    return sections[3].firstLine + static_cast<int>(body.left(offset).count(QLatin1Char('\n')));
  };
  if (rowsOpen < 0 && rowsClose < 0) {
    if (!parse(body, sections[3].firstLine, false, false, *bodyBefore_)) return fail(problem);
  } else {
    // what is missing or out of place, and where the other tag stands
    if (rowsClose < 0)
      return fail(path + QStringLiteral(": {{#Rows}} opened at line %1 is never closed ({{/Rows}} is missing)")
                             .arg(bodyLine(rowsOpen)));
    if (rowsOpen < 0)
      return fail(where(bodyLine(rowsClose)) + QStringLiteral("{{/Rows}} closes no {{#Rows}} ({{#Rows}} is missing)"));
    if (rowsClose < rowsOpen)
      return fail(where(bodyLine(rowsClose)) +
                  QStringLiteral("{{/Rows}} comes before the {{#Rows}} it closes (line %1)").arg(bodyLine(rowsOpen)));
    if (const qsizetype again = body.indexOf(QStringLiteral("{{#Rows}}"), rowsOpen + 1); again >= 0)
      return fail(where(bodyLine(again)) + QStringLiteral("a second {{#Rows}}: the body repeats one row only"));
    if (const qsizetype again = body.indexOf(QStringLiteral("{{/Rows}}"), rowsClose + 1); again >= 0)
      return fail(where(bodyLine(again)) + QStringLiteral("a second {{/Rows}}: the body repeats one row only"));
    // 9 is the length of both "{{#Rows}}" and "{{/Rows}}"; the row text lies strictly between the
    // two markers.
    const qsizetype rowStart = rowsOpen + 9;
    if (!parse(body.left(rowsOpen), sections[3].firstLine, false, false, *bodyBefore_) ||
        !parse(body.mid(rowStart, rowsClose - rowStart), bodyLine(rowStart), true, false, *row_) ||
        !parse(body.mid(rowsClose + 9), bodyLine(rowsClose + 9), false, false, *bodyAfter_))
      return fail(problem);
  }
  // The path is stored and the report marked open only after every section has parsed.
  path_ = path;
  open_ = true;
  return true;
}

QString TReport::Title() const {
  // The key lookup is case-sensitive, and the first "Title" entry wins.
  const qsizetype at = reportKeys_.indexOf(QStringLiteral("Title"));
  return at < 0 ? QString() : reportValues_[at];
}

QString TReport::ParameterName(int number) const {
  return number >= 1 && number <= ParameterCount() ? parameters_[number - 1] : QString();
}

void TReport::SetParameter(int number, const QString& value) {
  if (number < 1 || number > ParameterCount()) return;
  // Numbers outside 1 to ParameterCount are ignored without a message.
  values_[static_cast<std::size_t>(number - 1)] = value;
  set_[static_cast<std::size_t>(number - 1)] = true;
}

void TReport::ClearParameter(int number) {
  if (number < 1 || number > ParameterCount()) return;
  values_[static_cast<std::size_t>(number - 1)].clear();
  set_[static_cast<std::size_t>(number - 1)] = false;
}

bool TReport::HasValue(int number) const {
  return number >= 1 && number <= ParameterCount() && set_[static_cast<std::size_t>(number - 1)];
}

QString TReport::ParameterValue(int number) const {
  return HasValue(number) ? values_[static_cast<std::size_t>(number - 1)] : QString();
}

// The match ignores letter case; false means the template declares no parameter of that name.
bool TReport::SetParameter(const QString& name, const QString& value) {
  for (int p = 0; p < ParameterCount(); ++p)
    if (parameters_[p].compare(name, Qt::CaseInsensitive) == 0) {
      SetParameter(p + 1, value);
      return true;
    }
  return false;
}

QString TReport::Fill(const TPieces& pieces, int page, int pages, bool row) const {
  QString out;
  // slot counts Field pieces in order, so the k-th field pairs with rowFields_[k], which BodyHtml
  // builds in the same order.
  std::size_t slot = 0;
  for (const TPiece& piece : pieces) {
    switch (piece.kind) {
      case TPiece::Text: out += piece.text; break;
      case TPiece::Parameter: out += ReportEscape(values_[static_cast<std::size_t>(piece.index)]); break;
      case TPiece::Field:
        // A field with no matching table column (-1), or one filled outside a row, prints nothing.
        if (row && table_ && slot < rowFields_.size() && rowFields_[slot] >= 0)
          out += ReportEscape(table_->FieldValue(rowFields_[slot]));
        ++slot;
        break;
      case TPiece::Page: out += QString::number(page); break;
      case TPiece::Pages: out += QString::number(pages); break;
      case TPiece::PrintDate: {
        // printDate_ is used when valid; otherwise the current time is taken at the moment this
        // piece is filled.
        const QDateTime when = printDate_.isValid() ? printDate_ : QDateTime::currentDateTime();
        out += when.toString(QStringLiteral("MM/dd/yyyy hh:mm"));
        break;
      }
    }
  }
  return out;
}

QString TReport::BodyHtml() {
  if (!open_) return {};
  QString html = Fill(*bodyBefore_, 0, 0, false);
  // Without a bound table, or without a {{#Rows}} part, only the text before and after the rows is
  // produced.
  if (table_ && !row_->empty()) {
    // The name-to-field map is rebuilt on each call against the currently bound table; if names
    // repeat, the last match wins.
    rowFields_.clear();
    QStringList names;
    for (int f = 0; f < table_->FieldCount(); ++f) names << table_->FieldName(f);
    for (const TPiece& piece : *row_) {
      if (piece.kind != TPiece::Field) continue;
      int found = -1;
      for (int f = 0; f < names.size(); ++f)
        if (names[f].compare(piece.text, Qt::CaseInsensitive) == 0) found = f;
      rowFields_.push_back(found);
    }
    // Each record fills the row pieces once: a grid source with 8 records repeats the row 8 times.
    for (table_->First(); !table_->Eof(); table_->Next()) html += Fill(*row_, 0, 0, true);
  }
  html += Fill(*bodyAfter_, 0, 0, false);
  return html;
}

bool TReport::Render(QPagedPaintDevice& device, QString* error, int* pages) {
  auto fail = [&](const QString& text) {
    if (error) *error = text;
    return false;
  };
  if (!open_) return fail(QStringLiteral("No report is open."));
  // The page's paintable area, in device pixels at the device's logical DPI; every height below
  // uses the same units.
  const QSizeF area = device.pageLayout().paintRectPixels(device.logicalDpiX()).size();
  if (area.width() < 10 || area.height() < 10) return fail(QStringLiteral("The page has no room to print on."));
  const qreal gap = device.logicalDpiX() / 12.0;  // a sixth of an inch between the parts of a page

  auto makeDocument = [&](QTextDocument& document, const QString& html) {
    document.documentLayout()->setPaintDevice(&device);
    document.setDocumentMargin(0);
    document.setHtml(html);
    document.setTextWidth(area.width());
  };
  // the header and footer heights with room for long page numbers
  QTextDocument sizing;
  // Page numbers of 9999 reserve room for four digits, so a later page's real numbers never make
  // the header taller than measured.
  makeDocument(sizing, Fill(*header_, 9999, 9999, false));
  const qreal headerHeight = header_->empty() ? 0 : sizing.size().height() + gap;
  makeDocument(sizing, Fill(*footer_, 9999, 9999, false));
  const qreal footerHeight = footer_->empty() ? 0 : sizing.size().height() + gap;
  const qreal bodyHeight = area.height() - headerHeight - footerHeight;
  // The body must keep at least a quarter of the page. For example, an area 3000 px high with a
  // 500 px header and a 400 px footer leaves 2100 px, which passes because the limit is 750 px.
  if (bodyHeight < area.height() / 4) return fail(QStringLiteral("The page is too small for the report's header and footer."));

  QTextDocument body;
  body.documentLayout()->setPaintDevice(&device);
  body.setDocumentMargin(0);
  body.setHtml(BodyHtml());
  // Giving the document a page size makes it paginate the body into slices bodyHeight tall.
  body.setPageSize(QSizeF(area.width(), bodyHeight));
  // At least one page, so an empty body still prints its header and footer.
  const int count = std::max(1, body.pageCount());

  QPainter painter;
  if (!painter.begin(&device)) return fail(QStringLiteral("The printer cannot be opened."));
  QAbstractTextDocumentLayout::PaintContext context;
  context.palette.setColor(QPalette::Text, Qt::black);
  for (int page = 0; page < count; ++page) {
    // Every page after the first needs newPage; the painter is ended before returning on failure.
    if (page > 0 && !device.newPage()) {
      painter.end();
      return fail(QStringLiteral("The printer refused page %1.").arg(page + 1));
    }
    if (!header_->empty()) {
      QTextDocument header;
      makeDocument(header, Fill(*header_, page + 1, count, false));
      context.clip = QRectF(QPointF(0, 0), area);
      header.documentLayout()->draw(&painter, context);
    }
    painter.save();
    // This shifts the page-th slice of the single long body layout up under the header. With
    // bodyHeight 2000, page 2 shows body y 4000 to 6000, drawn starting at headerHeight.
    painter.translate(0, headerHeight - page * bodyHeight);
    context.clip = QRectF(0, page * bodyHeight, area.width(), bodyHeight);
    painter.setClipRect(context.clip);
    body.documentLayout()->draw(&painter, context);
    painter.restore();
    if (!footer_->empty()) {
      QTextDocument footer;
      makeDocument(footer, Fill(*footer_, page + 1, count, false));
      painter.save();
      // The footer sits flush with the bottom of the area at its own measured height; footerHeight
      // is used only to size the body.
      painter.translate(0, area.height() - footer.size().height());
      context.clip = QRectF(QPointF(0, 0), footer.size());
      footer.documentLayout()->draw(&painter, context);
      painter.restore();
    }
  }
  if (!painter.end()) return fail(QStringLiteral("The printer could not finish the report."));
  if (pages) *pages = count;
  return true;
}

bool TReport::WritePdf(const QString& path, const QPageLayout& layout, QString* error, int* pages) {
  const auto fail = [&](const std::string& reason) {
    if (error) *error = QStringLiteral("Cannot write \"%1\": %2").arg(path, QString::fromStdString(reason));
    return false;
  };
  // streamed into the output writer's file, which replaces the target only
  // when every byte was written
  TOutputFile file;
  if (!file.Open(path.toStdString())) return fail(file.Reason());
  TOutputDevice device(file);
  bool rendered = false;
  {
    QPdfWriter writer(&device);
    // At 300 dpi, Render measures in 300-pixel inches, so the gap between parts comes to 25 px.
    writer.setResolution(300);
    writer.setCreator(QStringLiteral("KV Quillon"));
    writer.setTitle(Title());
    writer.setPageLayout(layout);
    rendered = Render(writer, error, pages);
  }
  // On a render failure, Render has already written the error, and the file is never committed.
  if (!rendered) return false;
  if (!device.Failure().empty()) return fail(device.Failure());
  if (!file.Commit()) return fail(file.Reason());
  return true;
}

}  // namespace kvq
