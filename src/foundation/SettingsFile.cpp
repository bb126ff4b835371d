/*
 * Keeps an INI-style settings file in memory as an ordered list of sections, each an ordered list
 * of key and value pairs, with names matched case-insensitively through SameText. The constructor
 * calls Reload, which reads the whole file and passes it to Parse. The Read and Write methods work
 * only on the sections in memory, and nothing reaches the disk until Flush rebuilds the text with
 * Text() and writes it through TOutputFile. When Reload sets unreadable_, Flush refuses to write,
 * so a file that could not be read is never replaced; only Clear or a successful Reload lifts that
 * flag.
 */
#include "foundation/SettingsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "foundation/Directive.h"
#include "foundation/OutputFile.h"

namespace kvq {

namespace {

// Strips blanks and tabs from both ends, and also a CR from the end only, so the lines of a file
// with CRLF line ends lose their CR.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

TSettingsFile::TSettingsFile(std::string path) : path_(std::move(path)) { Reload(); }

bool TSettingsFile::Reload() {
  sections_.clear();
  unreadable_ = false;
  std::error_code ec;
  // A missing file is not an error: the settings start empty, and a later Flush creates the file.
  if (!std::filesystem::exists(path_, ec)) return true;
  std::ifstream in(path_, std::ios::binary);
  if (!in) {
    unreadable_ = true;
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    unreadable_ = true;
    return false;
  }
  const std::string contents = text.str();
  // A file saved as UTF-16 (or anything binary) holds NUL bytes: its lines
  // cannot be read here, and writing it back would keep only this program's
  // own keys.
  if (contents.find('\0') != std::string::npos) {
    unreadable_ = true;
    return false;
  }
  Parse(contents);
  return true;
}

void TSettingsFile::Parse(std::string_view text) {
  sections_.clear();
  // Some editors save a UTF-8 byte-order mark first; it would otherwise spoil
  // the first section's header. Text() writes no mark back: every reader of
  // these files, this one's older builds included, reads a file without one.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  Section* current = nullptr;
  std::size_t pos = 0;
  // Lines are split at LF only; setting pos to end + 1 steps past the newline, and past the text
  // on the last line, which ends the loop.
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    // Empty lines and lines starting with ";" are dropped, so Text() never writes them back.
    if (line.empty() || line.front() == ';') continue;
    // A header needs both brackets on the trimmed line: "[Main] ;note" is no header, and since it
    // holds no "=", it is dropped.
    if (line.front() == '[' && line.back() == ']') {
      // A repeated header such as "[Main]" followed later by "[main]" joins the same section
      // through FindOrAdd.
      current = &FindOrAdd(Trim(line.substr(1, line.size() - 2)));
      continue;
    }
    const std::size_t eq = line.find('=');
    // Key lines before the first header and lines without "=" are dropped.
    if (!current || eq == std::string_view::npos) continue;
    std::string_view key = Trim(line.substr(0, eq));
    if (key.empty()) continue;
    bool known = false;
    // The first occurrence of a key wins: with "a=1" and then "A=2" in one section, ReadString
    // returns "1", and the second line disappears at the next Flush.
    for (const auto& kv : current->values) known = known || SameText(kv.first, key);
    if (!known) current->values.emplace_back(std::string(key), std::string(Trim(line.substr(eq + 1))));
  }
}

// Sections are separated by one empty line; each key keeps the spelling and order it was first
// added with.
std::string TSettingsFile::Text() const {
  std::string out;
  for (const auto& s : sections_) {
    if (!out.empty()) out += '\n';
    out += '[';
    out += s.name;
    out += "]\n";
    for (const auto& [k, v] : s.values) {
      out += k;
      out += '=';
      out += v;
      out += '\n';
    }
  }
  return out;
}

// The steps run in this order: refuse an unreadable file, follow links so messages and folder
// creation use the real file, create missing folders, reject a target that is not a regular file,
// then write.
bool TSettingsFile::Flush(std::string* error) {
  std::string target;
  auto fail = [&](const std::string& what, const char* reason = nullptr) {
    const char* why = reason ? reason : std::strerror(errno);
    if (error) {
      *error = what + " \"" + path_ + "\"";
      if (!target.empty() && target != path_) *error += " (a link to \"" + target + "\")";
      *error += ": ";
      *error += why;
    }
    return false;
  };
  // What could not be read is not overwritten with what was not read.
  if (unreadable_)
    return fail("Not saving over the settings file it could not read (is it saved as UTF-16?)",
                "it was left as it was");
  // A link is kept: the file it names is replaced, beside itself.
  if (!FollowLinks(path_, target)) return fail("Cannot follow the link");
  const std::filesystem::path file(target);
  std::error_code ec;
  // An error here is ignored; when the folder is still missing, the Open below fails and reports
  // it.
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists && !S_ISREG(old.st_mode)) return fail("Cannot replace settings file", "not a regular file");

  // A rewritten file keeps its permissions, owner and group; a new one is
  // private if asked. The old file stays whole until the new one replaces it.
  TOutputOptions options;
  options.NewMode = private_ ? 0600 : 0666;
  options.DirectAllowed = false;
  TOutputFile out;
  // Open receives path_ rather than target and follows the links itself, so the link stays and the
  // file it names is replaced.
  if (!out.Open(path_, options) || !out.Write(Text()) || !out.Commit())
    return fail("Cannot write settings file", out.Reason().c_str());
  return true;
}

const TSettingsFile::Section* TSettingsFile::Find(std::string_view section) const {
  for (const auto& s : sections_)
    if (SameText(s.name, section)) return &s;
  return nullptr;
}

TSettingsFile::Section& TSettingsFile::FindOrAdd(std::string_view section) {
  for (auto& s : sections_)
    if (SameText(s.name, section)) return s;
  // A new section goes after all existing ones, so Text() writes it last.
  sections_.push_back({std::string(section), {}});
  return sections_.back();
}

std::string TSettingsFile::ReadString(std::string_view section, std::string_view key,
                                      std::string_view fallback) const {
  if (const Section* s = Find(section))
    for (const auto& [k, v] : s->values)
      if (SameText(k, key)) return v;
  return std::string(fallback);
}

int TSettingsFile::ReadInteger(std::string_view section, std::string_view key, int fallback) const {
  // A missing key reads as empty text and so returns the fallback.
  const std::string text = ReadString(section, key, "");
  std::string_view t = Trim(text);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  int value = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), value);
  // Only a whole decimal integer in int range is accepted: "12", "+12" and "-3" are read, while
  // "12abc", "1.5" and "99999999999" return the fallback.
  if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size()) return fallback;
  return value;
}

bool TSettingsFile::ReadBool(std::string_view section, std::string_view key, bool fallback) const {
  // Any nonzero integer counts as true, for example "2" or "-1"; "yes" is no integer and returns
  // the fallback.
  return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

void TSettingsFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  // Line ends become blanks, because a value holding one would break into a second line, which
  // would read back as another key or header. Leading and trailing blanks do not survive a Flush
  // and Reload, since Parse trims them.
  std::string v(value);
  for (char& c : v)
    if (c == '\r' || c == '\n') c = ' ';
  Section& s = FindOrAdd(section);
  // An existing key keeps its original spelling; only its value changes.
  for (auto& kv : s.values)
    if (SameText(kv.first, key)) {
      kv.second = std::move(v);
      return;
    }
  s.values.emplace_back(std::string(key), std::move(v));
}

void TSettingsFile::WriteInteger(std::string_view section, std::string_view key, int value) {
  WriteString(section, key, std::to_string(value));
}

void TSettingsFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

bool TSettingsFile::SectionExists(std::string_view section) const { return Find(section) != nullptr; }

bool TSettingsFile::ValueExists(std::string_view section, std::string_view key) const {
  if (const Section* s = Find(section))
    for (const auto& kv : s->values)
      if (SameText(kv.first, key)) return true;
  return false;
}

std::vector<std::string> TSettingsFile::Sections() const {
  std::vector<std::string> r;
  for (const auto& s : sections_) r.push_back(s.name);
  return r;
}

std::vector<std::string> TSettingsFile::Keys(std::string_view section) const {
  std::vector<std::string> r;
  if (const Section* s = Find(section))
    for (const auto& kv : s->values) r.push_back(kv.first);
  return r;
}

std::vector<std::pair<std::string, std::string>> TSettingsFile::Values(std::string_view section) const {
  // Returns a copy of the pairs, so later writes do not change it.
  if (const Section* s = Find(section)) return s->values;
  return {};
}

void TSettingsFile::EraseSection(std::string_view section) {
  for (auto it = sections_.begin(); it != sections_.end(); ++it)
    if (SameText(it->name, section)) {
      sections_.erase(it);
      return;
    }
}

void TSettingsFile::DeleteKey(std::string_view section, std::string_view key) {
  for (auto& s : sections_)
    if (SameText(s.name, section))
      for (auto it = s.values.begin(); it != s.values.end(); ++it)
        if (SameText(it->first, key)) {
          s.values.erase(it);
          return;
        }
}

void TSettingsFile::Clear() {
  sections_.clear();
  unreadable_ = false;  // new contents on purpose: they may replace the file
}

}  // namespace kvq
