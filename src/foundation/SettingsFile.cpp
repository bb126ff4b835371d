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

namespace kvq {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The longest chain of symbolic links followed, as the kernel's own limit.
constexpr int kMaxLinks = 40;

// The file that `path` finally names: symbolic links are followed one at a
// time (a relative one from the folder holding the link), so that a link whose
// target does not exist yet still names the file to create. Nothing is made
// canonical: "a/../b" is left to the kernel, which walks it as it would on
// open(). False with errno set when a link cannot be read or the chain does not
// end (a loop). A path that cannot be examined is returned as it is; writing it
// reports why.
bool FollowLinks(const std::string& path, std::string& target) {
  target = path;
  for (int links = 0; links < kMaxLinks; ++links) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    std::string to(256, '\0');
    for (;;) {
      const ssize_t n = ::readlink(target.c_str(), to.data(), to.size());
      if (n < 0) return false;
      if (static_cast<std::size_t>(n) < to.size()) {
        to.resize(static_cast<std::size_t>(n));
        break;
      }
      to.resize(to.size() * 2);
    }
    if (to.empty()) {
      errno = ENOENT;
      return false;
    }
    if (to.front() == '/') {
      target = std::move(to);
    } else {
      const std::size_t slash = target.rfind('/');
      target = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + to;
    }
  }
  errno = ELOOP;
  return false;
}

// Creates a new file beside `target` for writing, named after it, with
// permissions `mode` (less the umask). -1 with errno set on failure.
int CreateTemporary(const std::string& target, mode_t mode, std::string& name) {
  static std::atomic<unsigned> calls{0};
  std::mt19937_64 random(static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                         (static_cast<std::uint64_t>(::getpid()) << 32) ^ calls.fetch_add(1));
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = target + ".tmp-";
    for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

TSettingsFile::TSettingsFile(std::string path) : path_(std::move(path)) { Reload(); }

bool TSettingsFile::Reload() {
  sections_.clear();
  unreadable_ = false;
  std::error_code ec;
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
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      current = &FindOrAdd(Trim(line.substr(1, line.size() - 2)));
      continue;
    }
    const std::size_t eq = line.find('=');
    if (!current || eq == std::string_view::npos) continue;
    std::string_view key = Trim(line.substr(0, eq));
    if (key.empty()) continue;
    bool known = false;
    for (const auto& kv : current->values) known = known || SameText(kv.first, key);
    if (!known) current->values.emplace_back(std::string(key), std::string(Trim(line.substr(eq + 1))));
  }
}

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
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists && !S_ISREG(old.st_mode)) return fail("Cannot replace settings file", "not a regular file");

  // A rewritten file keeps its permissions; the temporary file is private
  // until it is complete, then takes them. A new one is private if asked.
  std::string temporary;
  const int fd = CreateTemporary(target, exists || private_ ? 0600 : 0666, temporary);
  if (fd < 0) return fail("Cannot write settings file");
  auto discard = [&](const char* what) {
    const int err = errno;
    ::close(fd);
    ::unlink(temporary.c_str());
    errno = err;
    return fail(what);
  };
  const std::string text = Text();
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return discard("Cannot write settings file");
    }
    done += static_cast<std::size_t>(n);
  }
  if (exists) {
    // The owner and group as well, where this process may give them; a file
    // of another user's rewritten by root must stay theirs.
    // Where not allowed, the file becomes this user's, as any rewrite would.
    struct stat now {};
    if (::fstat(fd, &now) == 0 && (now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
        ::fchown(fd, old.st_uid, old.st_gid) != 0 && ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
      errno = 0;
    }
    if (::fchmod(fd, old.st_mode & 07777) != 0) return discard("Cannot write settings file");
  }
  if (::fsync(fd) != 0) return discard("Cannot write settings file");
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(temporary.c_str());
    errno = err;
    return fail("Cannot write settings file");
  }
  if (std::rename(temporary.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(temporary.c_str());
    errno = err;
    return fail("Cannot replace settings file");
  }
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
  const std::string text = ReadString(section, key, "");
  std::string_view t = Trim(text);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  int value = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), value);
  if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size()) return fallback;
  return value;
}

bool TSettingsFile::ReadBool(std::string_view section, std::string_view key, bool fallback) const {
  return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

void TSettingsFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  std::string v(value);
  for (char& c : v)
    if (c == '\r' || c == '\n') c = ' ';
  Section& s = FindOrAdd(section);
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
