/*
 * Reads a filter file into lines, joins them into one condition text, wraps an accepted condition
 * into the clause the tree statement gets, and builds the filter step for loading the tree.
 * PrepareFilter runs the chain: ReadFilterLines checks, reads and decodes the file,
 * JoinFilterLines turns its lines into one text, and ReadFilter accepts or refuses that text for
 * the source's dialect. Each outcome becomes a TFilterStep. The panel text and the Failed flag say
 * what the main window shows and whether it builds the tree.
 */
#include "app/Filters.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "data/AliasCatalogue.h"

namespace kvq {

namespace {

// True for an empty string and for one made only of spaces, tabs, CRs and LFs.
bool Blank(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

std::string Trimmed(const std::string& s) {
  const std::size_t first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  // Example: "  a b \n" has its first kept character at 2 and its last at 4, so substr(2, 3) gives
  // "a b"; inner spaces stay.
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

bool ReadFilterLines(const std::string& path, std::vector<std::string>& lines, std::string* error) {
  lines.clear();
  const auto fail = [&](const std::string& why) {
    if (error) *error = "The filter file \"" + path + "\"" + why;
    return false;
  };
  // a FIFO would block, a device or /dev/zero never end: a filter is a file
  std::error_code ec;
  // The error_code overload does not throw; a missing path or a denied folder sets ec and is
  // reported with its system message.
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (ec) return fail(std::string(" cannot be read: ") + std::strerror(ec.value()));
  if (!std::filesystem::is_regular_file(status)) return fail(" cannot be read: it is not a regular file.");
  // errno is cleared so a stale value is not reported; a stream that fails without setting errno
  // is reported as ENOENT.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(std::string(" cannot be read: ") + std::strerror(errno ? errno : ENOENT));
  // One byte more than the limit is asked for, so an oversized file shows itself by gcount without
  // being read whole.
  std::string bytes(kFilterMaxBytes + 1, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A short read at end of file sets failbit and eofbit, so only bad() marks a real read failure.
  if (in.bad()) return fail(" cannot be read.");
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  if (bytes.size() > kFilterMaxBytes) return fail(" is larger than 4 MiB; a filter is a few lines of conditions.");
  std::string text, failure;
  if (!DecodeFilterBytes(bytes, text, &failure)) return fail(": " + failure);
  // a line ends at LF, CR LF or a lone CR, as the databases count lines
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\n' && c != '\r') {
      line += c;
      continue;
    }
    // CR LF counts as one break: "a\r\nb" gives "a", "b" and not "a", "", "b".
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    lines.push_back(line);
    line.clear();
  }
  // A last line without a break is kept, and a final break adds no empty line: "a\n" gives ["a"],
  // but "a\n\n" gives ["a", ""].
  if (!line.empty()) lines.push_back(line);
  return true;
}

std::string JoinFilterLines(const std::vector<std::string>& lines) {
  std::string text;
  // Lines are separated by "\n" with no trailing break: ["x", "y"] gives "x\ny".
  for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
  return text;
}

std::string FilterClause(const std::string& condition) {
  if (Blank(condition)) return {};
  return " AND (" + condition + ")";
}

TSqlDialect AliasDialect(const std::string& alias) {
  TAliasInfo info;
  // An alias that FindAlias does not know gives Other, whatever its name.
  return FindAlias(alias, info) ? DialectOfDriver(info.Driver) : TSqlDialect::Other;
}

TFilterStep PrepareFilter(bool enabled, const std::string& file, TSqlDialect dialect,
                          const TFilterColumns* columns) {
  TFilterStep step;
  // Not enabled or a blank file name: the default step, with nothing shown, nothing failed and no
  // condition.
  if (!enabled || Trimmed(file).empty()) return step;
  step.Shown = true;
  const std::string heading = "Filter File: " + file + "\n\nFilter:";
  // a filter that cannot be used says so first, where the small panel shows it
  const auto fail = [&](const std::string& reason, const std::string& text) {
    step.Failed = true;
    step.PanelText = "Warning: " + reason + " The filter is not applied; the tree is left as it was.\n\n" + heading + text;
    return step;
  };
  std::vector<std::string> lines;
  std::string failure;
  if (!ReadFilterLines(file, lines, &failure)) return fail(failure, "");
  const std::string text = JoinFilterLines(lines);
  const TFilterReading reading = ReadFilter(text, dialect, columns);
  if (!reading.Accepted) return fail(reading.Refusal, "\n" + text);
  step.PanelText = heading + "\n" + text;
  // Accepted but empty: the panel is shown, Failed stays false and Condition stays empty, so the
  // tree is built unfiltered.
  if (reading.Condition.empty()) {
    step.PanelText += "\n\nWarning: The filter file holds no condition. The tree is not filtered.";
    return step;
  }
  step.Condition = reading.Condition;
  return step;
}

}  // namespace kvq
