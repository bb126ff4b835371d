// A file that receives whole records, as `kvq cmd --raw-file` appends the
// records of RAW replies to it for scripts that read it record by record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kvq {

// Appends whole records at the end of a file, a pipe or a device. Other
// programs may append to the same file meanwhile: on a regular file each
// append holds the file's lock (and a THold keeps it over a run of them, a
// whole range), so that the records of two appenders never interleave.
// Before each append a note says where the append begins, ends, how long
// its records are and how they begin (in an extended attribute of the
// file, or, where the file system keeps none, in a hidden file beside it,
// NoteName); an append that a kill stopped part way leaves that note
// behind, and the next append (of this or another process) cuts the
// record it left half written off first, so that every later record stands
// on a record boundary. A note that no longer fits the file (another file
// put in its place, the file written over) is dropped, nothing cut. A
// write that fails (a full disk) is taken back to where it began, unless
// another program wrote after it.
class TRecordFile {
 public:
  TRecordFile() = default;
  ~TRecordFile();
  TRecordFile(const TRecordFile&) = delete;
  TRecordFile& operator=(const TRecordFile&) = delete;

  // Opens `path` for appending, making it when missing. False, Error() set,
  // when it cannot be opened.
  bool Open(const std::string& path);
  bool IsOpen() const { return fd_ >= 0; }
  // Open made the file (it was not there before).
  bool Created() const { return created_; }
  // Nothing has been appended by this object.
  bool Untouched() const { return !appended_; }
  // Where the note of an append can be kept neither on the file nor beside
  // it (a read-only folder on a file system without extended attributes):
  // the reason; empty otherwise. A kill may then leave half a record.
  const std::string& NoteTrouble() const { return noteTrouble_; }
  // The device and inode of the open file.
  bool Identity(std::uint64_t& device, std::uint64_t& inode) const;

  // Appends `size` bytes, whole records of `recordSize` bytes. False, with
  // Error() set, when the write fails; nothing is appended after a failure.
  bool Append(const char* data, std::size_t size, std::size_t recordSize);

  // Keeps the file's lock over the appends of its scope: no other
  // appender's records come between them. Scopes nest.
  class THold {
   public:
    explicit THold(TRecordFile& file) : file_(file) { file_.Lock(); }
    ~THold() { file_.Unlock(); }
    THold(const THold&) = delete;
    THold& operator=(const THold&) = delete;

   private:
    TRecordFile& file_;
  };

  // Closes the file; false when that or an earlier append failed.
  bool Close();
  bool Failed() const { return !error_.empty(); }
  // The system's reason of the first failure.
  const std::string& Error() const { return error_; }

  // The name of the extended attribute that holds the note of an append
  // under way: "RECORDSIZE BEGIN END".
  static constexpr const char* kNoteName = "user.kvquillon.append";
  // The file beside `path` (the file `device` and `inode`) that holds the
  // note where the file system keeps no extended attributes:
  // ".NAME.kvq-append" in the same folder, or ".kvq-append-DEVICE-INODE"
  // where that name would be too long.
  static std::string NoteName(const std::string& path, std::uint64_t device, std::uint64_t inode);

 private:
  bool Fail(int error);
  // Cuts off what an append stopped part way left: the bytes after the
  // last whole record it wrote, while the file ends within that append.
  void MendTail();
  bool WriteAll(const char* data, std::size_t size, std::size_t& done);
  // The note of an append under way, on the file or beside it.
  bool ReadNote(std::string& text);
  bool WriteNote(const std::string& text);
  void RemoveNote();
  void Lock();
  void Unlock();

  int fd_ = -1;
  int readFd_ = -1;          // the same file open for reading, where it may be read
  std::string notePath_;     // the note beside the file, where it has no extended attributes
  bool regular_ = false;
  bool created_ = false;
  bool appended_ = false;
  bool attributes_ = true;   // the file system keeps extended attributes
  int lockDepth_ = 0;        // nesting of THold scopes and appends
  bool noteLeft_ = false;    // the note of this run's last append is there (it went whole)
  std::string noteTrouble_;  // NoteTrouble
  std::string error_;
};

}  // namespace kvq
