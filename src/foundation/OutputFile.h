// Every file the program writes goes through TOutputFile, so that it lands
// whole where the user pointed or not at all:
// - a regular file, or a name where nothing is yet, is written beside itself
//   as a file without a name (O_TMPFILE; where the file system has none, a
//   locked "<name>.kvq-tmp-XXXXXX"), flushed and synced, then given the
//   name, replacing the old file in one step. An old file keeps its place
//   and contents until then, also when the run is killed or the disk fills.
// - a symbolic link is followed (also one whose target does not exist yet)
//   and the file it names is written that way; the link stays.
// - a FIFO, a character device (a terminal, /dev/null, /dev/full), a socket
//   and "-" (standard output) are written directly, as a stream.
// Every failure says which file and why, in the system's words.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace kvq {

struct TOutputOptions {
  // Permission bits of a new file (less the umask). A replaced file keeps its
  // own permissions, owner and group where this process may give them.
  unsigned NewMode = 0666;
  // False refuses targets that are not regular files (settings files).
  bool DirectAllowed = true;
};

class TOutputFile {
 public:
  TOutputFile() = default;
  ~TOutputFile();  // an uncommitted file is dropped; the target stays as it was
  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;

  // Prepares writing to `target` ("-" is standard output). False with Error().
  // A file that a killed run of this program left beside the target is
  // removed here.
  bool Open(const std::string& target, const TOutputOptions& options = {});

  // The buffered stream to write through (null before Open). Errors stick
  // to the stream and are reported by Commit.
  std::FILE* Stream() const { return stream_; }
  bool Write(std::string_view bytes);

  // Everything written is flushed (and for a file synced and put in place).
  // False with Error(); a file target is then as it was before Open.
  bool Commit();

  // Drops what was written (a regular target stays as it was).
  void Discard();

  const std::string& Error() const { return error_; }
  // The reason alone, without the file's name.
  const std::string& Reason() const { return reason_; }
  // The file written: the target with links followed ("-" for standard output).
  const std::string& Resolved() const { return resolved_; }
  // True when the target is written directly (FIFO, device, standard output).
  bool Direct() const { return direct_; }

 private:
  bool Fail(const std::string& reason);
  bool FailErrno(int err);
  bool CreateBeside(unsigned mode);
  // Writes through `fd` (just opened, or -1 with errno set) as it is.
  bool WriteDirectly(int fd);
  bool NameTemporary();

  std::string target_, resolved_, named_, error_, reason_;
  std::FILE* stream_ = nullptr;
  bool direct_ = false, unnamed_ = false, stdout_ = false;
  // the file replaced: its permissions, owner and group go to the new one
  bool replacing_ = false;
  unsigned oldMode_ = 0;
  uid_t oldUid_ = 0;
  gid_t oldGid_ = 0;
};

// Writes `bytes` to `target` as one TOutputFile. False with `error`.
bool WriteWholeFile(const std::string& target, std::string_view bytes, std::string* error = nullptr,
                    const TOutputOptions& options = {});

// ---- pieces shared with the data files' rewrites ----

// The file that `path` finally names: symbolic links are followed one at a
// time (a relative one from the folder holding the link), so that a link
// whose target does not exist yet still names the file to create. False with
// errno set when a link cannot be read or the chain does not end.
bool FollowLinks(const std::string& path, std::string& target);

// True when `path` itself (not what a link points at) is the file open as `fd`.
bool NamesFileOf(const std::string& path, int fd);

// Locks a file this process has just made (flock, exclusive). Only a sweep
// (RemoveUnheldFile) can hold it, and only for a moment; the wait ends after
// a second. True when locked, and when the file system has no locks.
bool LockNewFile(int fd);

// Removes `path` when it is a regular file (not a link, folder or pipe) that
// no process holds locked, still under that name once the lock is had: what
// a killed writer left. True when removed.
bool RemoveUnheldFile(const std::string& path);

// Makes a rename or a new name in the folder holding `path` durable.
void SyncFolderOf(const std::string& path);

}  // namespace kvq
