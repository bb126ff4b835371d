/*
 * Writes a BIFF2 worksheet. TBIFF2 opens a temporary file beside the target and writes BOF,
 * CODEPAGE and DIMENSIONS at once; WriteCell appends one record per cell, built in a stack buffer;
 * Commit writes EOF and puts the file in place. Every record goes through Put, which keeps the
 * first write error in error_; once it is set, Put, WriteCell and Commit all return false.
 * WriteXlsFile walks the model's series in order, one row per point, stops at 65,536 rows and
 * counts what was left out.
 */
#include "views/export/WriteXls.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/Directive.h"
#include "foundation/OutputFile.h"
#include "foundation/TextCodec.h"
#include "foundation/TimeBase.h"
#include "views/export/ExportWriters.h"
#include "views/graph/GraphModel.h"

namespace kvq {

namespace {

// Record numbers.
constexpr std::uint16_t kRecDimensions = 0x0000;
constexpr std::uint16_t kRecBlank = 0x0001;
constexpr std::uint16_t kRecInteger = 0x0002;
constexpr std::uint16_t kRecNumber = 0x0003;
constexpr std::uint16_t kRecLabel = 0x0004;
constexpr std::uint16_t kRecBoolErr = 0x0005;
constexpr std::uint16_t kRecBof = 0x0009;
constexpr std::uint16_t kRecEof = 0x000A;
constexpr std::uint16_t kRecCodePage = 0x0042;

constexpr std::uint16_t kCodePageWindows1252 = 1252;

// The rows a worksheet holds.
constexpr std::size_t kMaxRows = 65536;

// Code points below 0x80 and in 0xA0..0xFF are the same byte in Windows-1252. Above 0xFF, the
// bytes 0x80..0x9F are searched for one that Windows1252Char maps to the code point. A code point
// in 0x80..0x9F itself becomes '?'.
char FromCodePoint(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
  if (c > 0xFF)
    for (unsigned b = 0x80; b < 0xA0; ++b)
      if (Windows1252Char(static_cast<unsigned char>(b)) == c) return static_cast<char>(b);
  return '?';
}

// Low byte first, as in every BIFF field: 0x0203 is written as 03 02.
void PutU16(unsigned char* at, std::uint16_t v) {
  at[0] = static_cast<unsigned char>(v & 0xFF);
  at[1] = static_cast<unsigned char>(v >> 8);
}

// A record header; for a cell also its row, column and attribute bytes;
// returns the length written.
std::size_t PutHeader(unsigned char* at, std::uint16_t record, std::uint16_t length) {
  PutU16(at, record);
  PutU16(at + 2, length);
  return 4;
}

// The header, row, column and three zero attribute bytes make 4 + 2 + 2 + 3 = 11 bytes. `length`
// counts only the data after the header, so a blank cell's 7 is its row, column and attributes.
std::size_t PutCellStart(unsigned char* at, std::uint16_t record, std::uint16_t length, std::uint16_t row,
                         std::uint16_t column) {
  PutHeader(at, record, length);
  PutU16(at + 4, row);
  PutU16(at + 6, column);
  at[8] = at[9] = at[10] = 0;
  return 11;
}

}  // namespace

// ASCII bytes are copied as they are; any other byte starts a UTF-8 decode. When DecodeUtf8
// reports length 0, that single byte is judged as Windows-1252 and the scan moves one byte on, so
// bad UTF-8 cannot stall the loop.
std::string ToWindows1252(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    std::size_t length;
    const char32_t c = DecodeUtf8(text, i, length);
    if (length != 0) {
      out += FromCodePoint(c);
      i += length;
    } else {
      // a byte of some 8-bit text: kept when Windows-1252 has a character there
      out += Windows1252Char(b) != 0 ? static_cast<char>(b) : '?';
      ++i;
    }
  }
  return out;
}

// ---- TBIFF2 -------------------------------------------------------------------

TBIFF2::TBIFF2(const std::string& path) : file_(std::make_unique<TOutputFile>()), target_(path) {
  // No header is written after a failed open; error_ is set, so Ok() is false and every later call
  // returns false.
  if (!file_->Open(path)) {
    error_ = file_->Error();
    return;
  }
  // BOF (4+4), CODEPAGE (4+2) and DIMENSIONS (4+8) make 26 bytes, which fits in 30.
  unsigned char head[30];
  std::size_t n = PutHeader(head, kRecBof, 4);
  PutU16(head + n, 0x0000);  // version
  PutU16(head + n + 2, 0x0010);  // a worksheet
  n += 4;
  n += PutHeader(head + n, kRecCodePage, 2);
  PutU16(head + n, kCodePageWindows1252);
  n += 2;
  n += PutHeader(head + n, kRecDimensions, 8);
  PutU16(head + n, 0x0000);  // first row
  PutU16(head + n + 2, 0xFFFF);  // last row
  PutU16(head + n + 4, 0x0000);  // first column
  PutU16(head + n + 6, 0xFFFF);  // last column
  n += 8;
  Put(head, n);
}

TBIFF2::~TBIFF2() = default;  // an uncommitted file goes with file_

// When fwrite fails without setting errno, EIO is reported instead, so error_ is never left empty
// after a failed write; an empty error_ would make Ok() true again.
bool TBIFF2::Put(const unsigned char* bytes, std::size_t size) {
  if (!Ok()) return false;
  if (std::fwrite(bytes, 1, size, file_->Stream()) != size) {
    const int e = errno;
    error_ = target_ + ": " + std::strerror(e != 0 ? e : EIO);
    return false;
  }
  return true;
}

bool TBIFF2::WriteCell(int kind, std::uint16_t row, std::uint16_t column, const void* data) {
  if (committed_ || !Ok()) return false;
  // Sized for the largest record, a label: 11 start bytes, one length byte and 255 text bytes.
  unsigned char record[11 + 1 + kMaxLabel];
  std::size_t n;
  switch (kind) {
    case kCellBlank:
      n = PutCellStart(record, kRecBlank, 7, row, column);
      break;
    case kCellInteger:
      if (!data) return false;
      n = PutCellStart(record, kRecInteger, 9, row, column);
      PutU16(record + n, *static_cast<const std::uint16_t*>(data));
      n += 2;
      break;
    case kCellNumber: {
      if (!data) return false;
      n = PutCellStart(record, kRecNumber, 15, row, column);
      // The double's bit pattern is copied and written low byte first. The data length is 7 start
      // bytes plus 8 value bytes, which is 15.
      std::uint64_t bits;
      std::memcpy(&bits, data, sizeof bits);
      for (int k = 0; k < 8; ++k) record[n++] = static_cast<unsigned char>(bits >> (8 * k));
      break;
    }
    case kCellLabel: {
      if (!data) return false;
      std::string text = ToWindows1252(static_cast<const char*>(data));
      // one byte of length: longer text is cut (a single-byte code page never
      // splits a character)
      if (text.size() > kMaxLabel) text.resize(kMaxLabel);
      // The data length is row, column and attributes (7), plus the length byte, plus the text: a
      // 5-byte label gives 8 + 5 = 13.
      n = PutCellStart(record, kRecLabel, static_cast<std::uint16_t>(8 + text.size()), row, column);
      record[n++] = static_cast<unsigned char>(text.size());
      std::memcpy(record + n, text.data(), text.size());
      n += text.size();
      break;
    }
    case kCellBoolErr:
      if (!data) return false;
      n = PutCellStart(record, kRecBoolErr, 9, row, column);
      record[n++] = *static_cast<const std::uint8_t*>(data) != 0 ? 1 : 0;
      record[n++] = 0;  // a value, not an error
      break;
    default:
      return true;  // no record for this kind
  }
  return Put(record, n);
}

// EOF goes through Put, so a failed write lands in error_ and the Ok() check catches it. Setting
// committed_ then blocks further cells and a second Commit.
bool TBIFF2::Commit() {
  if (committed_ || !Ok()) return false;
  unsigned char eof[4];
  Put(eof, PutHeader(eof, kRecEof, 0));
  if (!Ok()) return false;
  if (!file_->Commit()) {
    error_ = file_->Error();
    return false;
  }
  committed_ = true;
  return true;
}

// ---- the graph's series as a spreadsheet ----------------------------------------

namespace {

// The point's date-time as the system's short date and long time; the date
// alone at exact midnight.
std::string DateTimeCell(DateTimeValue time) {
  const TimeTag tag = DateTimeToTimeTag(time);
  std::string text = FormatStr("%j", tag);
  // The month and day take two digits each, the year four, plus two separators: with "/" that is 8
  // + 2 = 10 characters.
  if (tag % 86400 == 0) text.resize(8 + 2 * DateSeparator().size());  // mm/dd/yyyy
  return text;
}

// The value as the cell holds it: a data file's 32-bit float as the number
// its shortest text says (12.4, not 12.3999996185303).
double CellValue(const TGraphSeries& series, double value) {
  // Only a finite 32-bit float is rewritten: its shortest text is parsed back as a double. When
  // the parse fails or stops before the end of the text, the raw value is kept.
  if (!series.Float32 || !std::isfinite(value)) return value;
  const std::string text = ExportValueText(series, value);
  double shortest;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), shortest);
  return r.ec == std::errc() && r.ptr == text.data() + text.size() ? shortest : value;
}

}  // namespace

bool WriteXlsFile(const TGraphModel& model, const std::string& path, std::string* error, std::string* warning) {
  if (warning) warning->clear();
  // Every message begins with the same sentence and ends with TBIFF2's reason. Returning early
  // destroys the sheet without a Commit.
  const auto fail = [&](const std::string& reason) {
    if (error) *error = "Unable to export graph data to Excel file. " + reason;
    return false;
  };
  TBIFF2 sheet(path);
  if (!sheet.Ok()) return fail(sheet.Error());

  const char* const blank = " ";
  std::size_t row = 0, total = 0;
  for (const TGraphSeries& series : model.Series()) {
    // Times and values are paired by index, so only the shorter count is used. total counts the
    // points of every series, even those past the row limit.
    const std::size_t points = std::min(series.Times.size(), series.Values.size());
    total += points;
    // Once the sheet is full, later series are still counted for the warning but not written.
    if (row >= kMaxRows) continue;
    const std::string station = StationPart(series);
    const std::string sensor = SensorPart(series);
    for (std::size_t i = 0; i < points && row < kMaxRows; ++i, ++row) {
      // Here row is below 65,536, so the cast to 16 bits cannot wrap.
      const auto r = static_cast<std::uint16_t>(row);
      const std::string when = DateTimeCell(series.Times[i]);
      const double value = CellValue(series, series.Values[i]);
      sheet.WriteCell(station.empty() ? kCellBlank : kCellLabel, r, 0, station.c_str());
      sheet.WriteCell(sensor.empty() ? kCellBlank : kCellLabel, r, 1, sensor.c_str());
      sheet.WriteCell(kCellLabel, r, 2, when.c_str());
      sheet.WriteCell(kCellLabel, r, 3, blank);
      // Only the number cell's result is checked. An earlier failed cell sets error_, which makes
      // this WriteCell return false as well, so the write stops.
      if (!sheet.WriteCell(kCellNumber, r, 4, &value)) return fail(sheet.Error());
    }
  }
  if (!sheet.Commit()) return fail(sheet.Error());
  // With 70,000 points, 65,536 are written and 4,464 left out. The warning is set only after a
  // successful Commit.
  if (total > row && warning)
    *warning = "The spreadsheet holds " + std::to_string(kMaxRows) + " rows: the first " + std::to_string(row) +
               " of " + std::to_string(total) + " points were written, " + std::to_string(total - row) +
               " left out.";
  return true;
}

}  // namespace kvq
