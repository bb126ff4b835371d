#include "app/Filters.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "data/AliasCatalogue.h"

namespace kvq {

namespace {

bool Blank(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

std::string Trimmed(const std::string& s) {
  const std::size_t first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

bool ReadFilterLines(const std::string& path, std::vector<std::string>& lines, std::string* error) {
  lines.clear();
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    if (error) *error = "The filter file \"" + path + "\" cannot be read: " + std::strerror(EISDIR);
    return false;
  }
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "The filter file \"" + path + "\" cannot be read: " + std::strerror(errno ? errno : ENOENT);
    return false;
  }
  std::string bytes;
  try {
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    in.setstate(std::ios::badbit);
  }
  if (in.bad()) {
    if (error) *error = "The filter file \"" + path + "\" cannot be read.";
    return false;
  }
  std::string text, failure;
  if (!DecodeFilterBytes(bytes, text, &failure)) {
    if (error) *error = "The filter file \"" + path + "\": " + failure;
    return false;
  }
  // a line ends at LF, CR LF or a lone CR, as the databases count lines
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\n' && c != '\r') {
      line += c;
      continue;
    }
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    lines.push_back(line);
    line.clear();
  }
  if (!line.empty()) lines.push_back(line);
  return true;
}

std::string JoinFilterLines(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
  return text;
}

std::string FilterClause(const std::string& condition) {
  if (Blank(condition)) return {};
  return " AND (" + condition + ")";
}

TSqlDialect AliasDialect(const std::string& alias) {
  TAliasInfo info;
  return FindAlias(alias, info) ? DialectOfDriver(info.Driver) : TSqlDialect::Other;
}

TFilterStep PrepareFilter(bool enabled, const std::string& file, TSqlDialect dialect) {
  TFilterStep step;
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
  const TFilterReading reading = ReadFilter(text, dialect);
  if (!reading.Accepted) return fail(reading.Refusal, "\n" + text);
  step.PanelText = heading + "\n" + text;
  if (reading.Condition.empty()) {
    step.PanelText += "\n\nWarning: The filter file holds no condition. The tree is not filtered.";
    return step;
  }
  step.Condition = reading.Condition;
  return step;
}

}  // namespace kvq
