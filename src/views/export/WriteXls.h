// The spreadsheet writer: Excel files in the BIFF2 record format, one
// worksheet of cells. WriteXlsFile (ExportWriters.h) fills one with the
// graph's series.
//
// A file is BOF, CODEPAGE (Windows-1252), DIMENSIONS, the cell records in
// the order written, and EOF. Every record is a 16-bit record number and a
// 16-bit data length, then its data, all little-endian; a cell record's data
// starts with its row, its column and three attribute bytes 00 00 00.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kvq {

class TOutputFile;

// The cell kinds of WriteCell and what `data` points to for each.
enum TCellKind : int {
  kCellBlank = 1,    // nothing (data is not read)
  kCellInteger = 2,  // const std::uint16_t*
  kCellNumber = 4,   // const double*
  kCellLabel = 8,    // const char*, zero-terminated UTF-8 text
  kCellBoolErr = 16  // const std::uint8_t*: 1 when not 0
};

// An abstract cell writer.
class TBaseSave {
 public:
  virtual ~TBaseSave() = default;
  // Writes the cell of `kind` (TCellKind) at `row`, `column`; any other kind
  // writes nothing. False when the cell could not be written (a write error,
  // or no data for a kind that needs some).
  virtual bool WriteCell(int kind, std::uint16_t row, std::uint16_t column, const void* data) = 0;
};

// The BIFF2 worksheet. Created on a file name, it writes beside that file
// under a temporary name (BOF, CODEPAGE and DIMENSIONS at once); Commit()
// writes EOF and renames the file over the target. A writer destroyed
// without a successful Commit() removes its file and leaves the target as
// it was.
//
// Labels are written in Windows-1252 (characters it lacks become "?"; a
// byte that is not part of UTF-8 text is taken as a Windows-1252 character)
// and cut at 255 characters, the most a LABEL record holds.
class TBIFF2 final : public TBaseSave {
 public:
  explicit TBIFF2(const std::string& path);
  ~TBIFF2() override;
  TBIFF2(const TBIFF2&) = delete;
  TBIFF2& operator=(const TBIFF2&) = delete;

  bool WriteCell(int kind, std::uint16_t row, std::uint16_t column, const void* data) override;
  // Writes EOF and puts the file in place of the target; false with Error()
  // after any failure, the target then untouched.
  bool Commit();
  // True until the file could not be created or a write failed.
  bool Ok() const { return error_.empty(); }
  const std::string& Error() const { return error_; }

  // The longest label text in bytes.
  static constexpr std::size_t kMaxLabel = 255;

 private:
  bool Put(const unsigned char* bytes, std::size_t size);

  std::unique_ptr<TOutputFile> file_;
  std::string target_;
  std::string error_;
  bool committed_ = false;
};

// UTF-8 text in Windows-1252: characters outside it become "?", bytes that
// are not UTF-8 are kept when Windows-1252 defines them.
std::string ToWindows1252(std::string_view text);

}  // namespace kvq
