#include "app/Filters.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace kvq {

namespace {

bool Blank(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

bool NameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

std::string Trimmed(const std::string& s) {
  const std::size_t first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

bool ReadFilterLines(const std::string& path, std::vector<std::string>& lines, std::string* error) {
  lines.clear();
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "The filter file \"" + path + "\" cannot be read: " + std::strerror(errno ? errno : ENOENT);
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  if (in.bad()) {
    if (error) *error = "The filter file \"" + path + "\" cannot be read.";
    lines.clear();
    return false;
  }
  return true;
}

std::string FilterRefusal(const std::string& text) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const char c = text[i];
    const char next = i + 1 < n ? text[i + 1] : '\0';
    const bool afterName = i > 0 && NameChar(text[i - 1]);
    if (c == ';') return "A filter is one condition: the \";\" outside quoted text is not accepted.";
    if (c == '`' || c == '[')
      return std::string("Names quoted with \"") + c + "\" are not accepted in a filter; quote names with \".";
    if (c == '$' && !afterName) {
      std::size_t j = i + 1;
      while (j < n && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_')) ++j;
      if (j < n && text[j] == '$') return "Dollar-quoted text is not accepted in a filter; quote text with '.";
    }
    if (c == '-' && next == '-') {
      i = text.find('\n', i);
      if (i == std::string::npos) break;
      continue;
    }
    if (c == '/' && next == '*') {
      const std::size_t end = text.find("*/", i + 2);
      if (end == std::string::npos) return "A comment in the filter is not closed (\"*/\").";
      if (text.substr(i + 2, end - i - 2).find("/*") != std::string::npos)
        return "Nested comments are not accepted in a filter.";
      i = end + 2;
      continue;
    }
    if (c == '\'' || c == '"') {
      std::size_t j = i + 1;
      for (;; ++j) {
        if (j >= n)
          return c == '\'' ? "A text in quotes (') is not closed in the filter."
                           : "A name in quotes (\") is not closed in the filter.";
        // a backslash escapes the quote in some strings of some databases
        // only: the end of the text would be in doubt
        if (c == '\'' && text[j] == '\\' && j + 1 < n && text[j + 1] == '\'')
          return "A backslash before a quote is not accepted in a filter; write a quote in text as ''.";
        if (text[j] != c) continue;
        if (j + 1 < n && text[j + 1] == c) {
          ++j;
          continue;
        }
        break;
      }
      i = j + 1;
      continue;
    }
    ++i;
  }
  return {};
}

std::string FilterClause(const std::string& text) {
  if (Blank(text)) return {};
  return " AND (" + text + "\n)";
}

TFilterStep PrepareFilter(bool enabled, const std::string& file) {
  TFilterStep step;
  if (!enabled || Trimmed(file).empty()) return step;
  step.Shown = true;
  step.PanelText = "Filter File: " + file + "\n\nFilter:";
  std::vector<std::string> lines;
  std::string failure;
  if (!ReadFilterLines(file, lines, &failure)) {
    step.PanelText += "\n\nWarning: " + failure + " The tree is not filtered.";
    return step;
  }
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
  step.PanelText += "\n" + text;
  if (Blank(text)) {
    step.PanelText += "\n\nWarning: The filter file holds no condition. The tree is not filtered.";
    return step;
  }
  const std::string refusal = FilterRefusal(text);
  if (!refusal.empty()) {
    step.PanelText += "\n\nWarning: " + refusal + " The tree is not filtered.";
    return step;
  }
  step.Condition = text;
  return step;
}

}  // namespace kvq
