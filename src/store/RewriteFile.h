// A whole-file rewrite (CHANGE, ADJUST, SPLIT) builds its result beside the
// target under a name of our own, "<target>.kvq-rewrite", and renames it over
// the target when it is complete, so that a crash at any moment leaves the old
// or the new file whole. The builder holds an exclusive flock on the file for
// as long as it works; the lock dies with the process, so a file of that name
// that nobody holds locked is what a killed rewrite left behind, and whoever
// next opens or rewrites the data file removes it.
//
// Other software of the station network uses side files of its own (".NEW",
// ".OLD", ".BAK", ".tmp"): only the exact ".kvq-rewrite" names are ever
// created or removed here.
#pragma once

#include <string>

namespace kvq {

// The file a rewrite of `target` builds: target + ".kvq-rewrite".
std::string RewritePathOf(const std::string& target);

// Removes `rewritePath` when it is what a killed rewrite left: a regular file
// (not a link, folder or pipe) that no process holds locked, still under that
// name once the lock is had. Anything else is left alone. True when removed.
// Costs one failed lstat when there is no such file.
bool RemoveStaleRewrite(const std::string& rewritePath);

// The file one rewrite builds, created and locked by Create, renamed over its
// target by Commit. Destroyed uncommitted, it removes the file it made.
class TRewriteFile {
 public:
  TRewriteFile() = default;
  ~TRewriteFile();
  TRewriteFile(const TRewriteFile&) = delete;
  TRewriteFile& operator=(const TRewriteFile&) = delete;

  // Creates RewritePathOf(target) new and empty with permission bits `mode`
  // and locks it; a stale file of that name is removed first. False, with a
  // message, when a rewrite in progress elsewhere holds the name or something
  // not ours stands under it; false when the folder refuses the file.
  bool Create(const std::string& target, unsigned mode);

  // Renames the file over the target, makes the rename durable and lets go
  // of the lock. False, the target untouched, when the rename fails.
  bool Commit();

  // The descriptor to write through (open for reading and writing), owned
  // here; -1 before Create and after Commit.
  int Fd() const { return fd_; }
  const std::string& Path() const { return path_; }

 private:
  void Discard();

  std::string target_;
  std::string path_;
  int fd_ = -1;  // holds the lock while open
};

}  // namespace kvq
