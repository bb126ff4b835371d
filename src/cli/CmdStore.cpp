// kvq cmd, kvq put, kvq demo-files: the data-file store from the command line,
// through the same command client the program uses.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include "cli/CliCommon.h"
#include "foundation/Directive.h"
#include "foundation/TimeBase.h"
#include "store/DemoFiles.h"
#include "store/FileSrvr.h"
#include "store/GenClient.h"
#include "store/RecordFile.h"

namespace kvq::cli {

namespace {

namespace fs = std::filesystem;

bool TakeDir(Args& args, std::string& dir) {
  TakeOption(args, "-d", dir);
  std::error_code ec;
  if (!dir.empty() && !fs::is_directory(dir, ec)) {
    UsageError("-d " + dir + ": no such folder");
    return false;
  }
  return true;
}

std::string Hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The same command from another start time: VERB,A,start,rest.
std::string WithStart(const std::string& command, const std::string& start) {
  std::string verb, a, oldStart;
  int pos = 1;
  ScanStrAt(command, pos, "%P%P%P", verb, a, oldStart);
  const std::string rest = command.substr(std::min<std::size_t>(static_cast<std::size_t>(pos - 1), command.size()));
  return verb + "," + a + "," + start + "," + rest;
}

// Takes "--lock-wait SECONDS" out of args: how long a write waits for a
// data file another program holds locked. False (usage error) when bad.
bool TakeLockWait(Args& args) {
  std::string text;
  if (!TakeOption(args, "--lock-wait", text)) return true;
  double seconds = 0;
  if (!TryParseReal(text, seconds) || seconds < 0 || seconds > 86400) {
    UsageError("--lock-wait " + text + " is not a number of seconds");
    return false;
  }
  TDataFile::SetLockWait(static_cast<int>(seconds * 1000));
  return true;
}

// The verbs whose reply is "1" (done) or "2" (failed): DELETE, SPLIT,
// ADJUST, CHANGE, DEACTIVATE, by their place in TGenClient::kVerbs.
bool IsStatusVerb(int verb) { return verb == 15 || verb == 17 || verb == 18 || verb == 19 || verb == 24; }

// The file of --raw-file: RAW records appended, the replies one append
// each, a whole range in pieces of about a megabyte, always whole records
// (see TRecordFile). Nothing more is written after a failed write.
class RawFile {
 public:
  bool Open(const std::string& path) {
    path_ = path;
    return file_.Open(path);
  }
  bool IsOpen() const { return file_.IsOpen(); }

  // Why the file may not take records, or empty: it is a data file (of the
  // folder or named by its path, also through a link, or anywhere by what
  // it holds), or it would be taken for one, made here in `folder` (or
  // `named`'s folder) under a data file's name.
  std::string Refusal(const TFileServer& server, const std::string& folder, const TDataFile* named) const {
    std::uint64_t device = 0, inode = 0;
    if (!file_.Identity(device, inode)) return {};
    const auto same = [&](const std::string& path) {
      struct stat st {};
      return ::stat(path.c_str(), &st) == 0 && st.st_dev == device && st.st_ino == inode;
    };
    const auto isData = [&](const std::string& path) { return "is the data file " + path; };
    if (named && same(named->Path())) return isData(named->Path());
    for (const TDataFile* file : server.Files())
      if (same(file->Path())) return isData(file->Path());
    // what the file holds: a data file of another folder too
    const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      struct stat st {};
      const bool data = ::fstat(fd, &st) == 0 && st.st_dev == device && st.st_ino == inode && LooksLikeDataFile(fd);
      ::close(fd);
      if (data) return isData(path_);
    }
    // and what the store keeps beside them: archives, rewrites under way
    const std::string where = named ? fs::path(named->Path()).parent_path().string() : folder;
    const auto storeName = [](const std::string& name) {
      const std::size_t dot = name.rfind('.');
      const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
      for (const char* x : {".DAT", ".OLD", ".NEW", ".BAK"})
        if (SameText(extension, x)) return true;
      return false;
    };
    std::error_code ec;
    if (!where.empty()) {
      // a file made here now, named as the store names its files, would be
      // taken for a broken data file by every reader of the folder
      struct stat dir {}, parent {};
      const fs::path made = fs::absolute(path_, ec);
      if (file_.Created() && storeName(made.filename().string()) && ::stat(where.c_str(), &dir) == 0 &&
          ::stat(made.parent_path().c_str(), &parent) == 0 && dir.st_dev == parent.st_dev &&
          dir.st_ino == parent.st_ino)
        return "would be taken for a data file of " + where;
      for (const auto& e : fs::directory_iterator(where, ec))
        if (storeName(e.path().filename().string()) && same(e.path().string())) return isData(e.path().string());
    }
    return {};
  }

  // Refused: a file this run made goes again, while nothing went into it.
  void Forget() {
    if (file_.Created() && file_.Untouched()) {
      file_.Close();
      ::unlink(path_.c_str());
    }
  }

  // Said once: a copy killed part way may leave half a record.
  void WarnOfNotes() {
    if (file_.NoteTrouble().empty() || warned_) return;
    warned_ = true;
    std::fprintf(stderr,
                 "kvq: warning: %s can keep no note of the copy under way (%s): a copy killed part way may leave "
                 "half a record at its end\n",
                 path_.c_str(), file_.NoteTrouble().c_str());
  }

  bool Append(const char* data, std::size_t size, std::size_t recordSize) {
    const bool ok = file_.Append(data, size, recordSize);
    WarnOfNotes();
    return ok;
  }

  // The records of a RAW command's whole chain of replies, handed over by
  // the store at once (see TGenClient::CopyRaw) and appended: kCopied when
  // it did; kNotPossible when it could not, nothing written (the replies
  // are to be written instead); kReadFailed when the data file ended early
  // or changed its layout (the store said so); kWriteFailed when writing failed.
  TGenServer::TCopyResult CopyChain(TGenClient& client, std::string_view command, std::size_t recordSize) {
    if (!file_.IsOpen() || file_.Failed()) return TGenServer::TCopyResult::kNotPossible;
    std::int64_t copied = 0;
    return client.CopyRaw(
        command, [this, recordSize](const char* data, std::size_t size) { return Append(data, size, recordSize); },
        copied);
  }

  // Closes the file; false when that or an earlier write failed.
  bool Close() { return file_.Close(); }
  TRecordFile& File() { return file_; }

  // "kvq: cannot write FILE: reason"
  void ReportError() const { std::fprintf(stderr, "kvq: cannot write %s: %s\n", path_.c_str(), file_.Error().c_str()); }

 private:
  std::string path_;
  TRecordFile file_;
  bool warned_ = false;
};

}  // namespace

int CmdCmd(Args args) {
  std::string dir, modeText, rawFile;
  if (!TakeNowOption(args) || !TakeDir(args, dir) || !TakeLockWait(args)) return kExitUsage;
  const bool modeGiven = TakeOption(args, "-m", modeText);
  TakeOption(args, "--raw-file", rawFile);
  const bool follow = TakeFlag(args, "--follow");
  int mode = 1;
  if (modeGiven && (!ReadWholeNumber(modeText, mode) || mode < 0 || mode > 1))
    return UsageError("-m " + modeText + " is not a mode: 0, or 1 that also allows RAW");
  if (args.empty())
    return UsageError(
        "usage: kvq cmd [-d DIR] [-m MODE] [--now TIME] [--lock-wait SECONDS] [--raw-file FILE] [--follow] "
        "COMMAND...");

  // progress messages ("Reading - FILE") only with -v; warnings and errors always
  auto server = MakeFolderServer(dir, !Verbose());
  TGenClient client(server.get());
  // (opened once the folder's files are: a file made here is none of them)
  RawFile raw;
  if (!rawFile.empty() && !raw.Open(rawFile)) {
    raw.ReportError();
    return kExitFailed;
  }
  // records appended to a data file would become its records
  if (raw.IsOpen())
    if (const std::string refusal = raw.Refusal(*server, dir, nullptr); !refusal.empty()) {
      raw.Forget();
      return UsageError("--raw-file " + rawFile + " " + refusal);
    }
  bool allOk = true, written = true;
  for (std::string command : args) {
    if (!written) break;  // the records of later commands would be lost as well
    // the verb and the end of the range stay as the start moves on
    int pos = 1;
    const int verb = NextFieldIndex(command, pos, TGenClient::kVerbs);
    TimeTag to = 0;
    std::string rawName;  // the data file of a range
    if (verb >= 3 && verb <= 10) {
      // the file as the client reads it: quoted where it holds a comma
      int at = 1;
      std::string v;
      ScanStrAt(command, at, "%P", v);
      ScanStrAt(command, at, "%\",", rawName);
    }
    if (verb == 2) {
      std::string v;
      TimeTag from = 0;
      ScanStr(command, "%P%P%J%J", v, rawName, from, to);
      // records appended to the data file read would become its records
      const TDataFile* file = raw.IsOpen() ? server->Ensure(rawName) : nullptr;
      if (file)
        if (const std::string refusal = raw.Refusal(*server, {}, file); !refusal.empty()) {
          raw.Forget();
          return UsageError("--raw-file " + rawFile + " " + refusal);
        }
    }
    // the records' size, and the layout the first reply is read under:
    // every later reply of the range must have been read under it
    const TDataFile* rawData = verb == 2 ? server->FindFile(rawName) : nullptr;
    const std::size_t recordSize = rawData ? rawData->RecordSize : 0;
    std::uint64_t layout = 0;
    // the records of a range go into the raw file as one run: another
    // copy into it at the same time comes before or after them
    std::optional<TRecordFile::THold> whole;
    if (verb == 2 && raw.IsOpen()) whole.emplace(raw.File());
    // A whole range into the raw file: the records go there at once, by
    // the kernel where it can, without the replies (progress messages ask
    // for the replies one by one).
    if (verb == 2 && follow && raw.IsOpen() && mode == 1 && !Verbose()) {
      const int errorsBefore = StoreErrorsShown();
      const TGenServer::TCopyResult copy = raw.CopyChain(client, command, recordSize);
      if (StoreErrorsShown() != errorsBefore || copy == TGenServer::TCopyResult::kReadFailed) allOk = false;
      if (copy == TGenServer::TCopyResult::kWriteFailed) {
        written = false;
        break;
      }
      if (copy != TGenServer::TCopyResult::kNotPossible) continue;
    }
    for (int round = 0;; ++round) {
      std::string reply;
      const int errorsBefore = StoreErrorsShown();
      // a command whose store error was printed failed, whatever it replied
      // (a refused CREATE still replies the not-available marker)
      const bool ok = client.Execute(command, reply, mode);
      if (StoreErrorsShown() != errorsBefore) allOk = false;
      // a failure the store gave no reason for (an unknown verb, a file it
      // does not know) is named all the same
      else if (!ok && !(round > 0 && verb == 2))
        std::fprintf(stderr, "kvq: \"%s\" failed%s\n", command.c_str(),
                     verb == 0 ? ": no such store command" : "");
      // A later reply of a raw range that fails (the file cut short meanwhile)
      // ends the range; the store said why.
      if (!ok && round > 0 && verb == 2) break;
      // A reply read after another program restructured the data file part
      // way holds records (or lines) of another layout than those before
      // it: the range ends, without it.
      const bool ranged = verb >= 2 && verb <= 10;  // RAW, BLOCK..., TAG...
      if (ranged && ok && round == 0) layout = client.ReplyLayout();
      if (ranged && ok && client.ReplyLayout() != layout) {
        const TDataFile* file = server->FindFile(rawName);
        std::fprintf(stderr, "kvq: %s\n", LayoutChangedText(file ? file->Path() : rawName).c_str());
        allOk = false;
        break;
      }
      allOk = allOk && ok && !(IsStatusVerb(verb) && reply == "2");
      const bool isRaw = verb == 2 && ok;
      if (IsNotAvailable(reply)) {
        std::printf("N/A\n");
      } else if (isRaw && raw.IsOpen()) {
        if (!raw.Append(reply.data() + std::min<std::size_t>(4, reply.size()), reply.size() > 4 ? reply.size() - 4 : 0,
                        recordSize)) {
          written = false;
          break;
        }
      } else {
        std::printf("%s\n", isRaw ? Hex(reply).c_str() : reply.c_str());
      }
      if (!follow || !ok) break;
      // a cut range goes on from its continuation time
      std::string next;
      if (isRaw && reply.size() >= 4) {
        TimeTag cont;
        std::memcpy(&cont, reply.data(), 4);
        // A reply that took the file's last records exactly still names
        // a continuation: where it is the end of the file as it is now, the
        // range is done (a file cut short before it fails the next reply).
        // (the file is looked at again only when its known end says so)
        TDataFile* file = server->FindFile(rawName);
        std::uint64_t generation = 0;
        const bool pastEnd = file && file->GridOf(cont) >= file->EndTime() &&
                             server->FileGeneration(rawName, generation) && file->GridOf(cont) == file->EndTime();
        if (cont != 0 && cont <= to && !pastEnd) next = FormatStr("%j", cont);
      } else if (verb == 4 || verb == 6 || verb == 8) {  // BLOCK+, TAG+, TAG#
        const std::string first = reply.substr(0, reply.find("\r\n"));
        if (first != "00/00/0000 00:00:00") next = first;
      }
      if (next.empty()) break;
      const std::string following = WithStart(command, next);
      if (following == command) break;  // no progress: stop rather than loop
      command = following;
    }
  }
  if (!raw.Close()) {
    raw.ReportError();
    written = false;
  }
  if (!FlushOutput()) written = false;
  return allOk && written ? kExitOk : kExitFailed;
}

int CmdPut(Args args) {
  std::string dir;
  if (!TakeNowOption(args) || !TakeDir(args, dir) || !TakeLockWait(args)) return kExitUsage;
  if (args.size() != 2)
    return UsageError("usage: kvq put [-d DIR] [--now TIME] [--lock-wait SECONDS] \"POINT,STATION.SENSOR,TIME\" VALUE");
  // the time read strictly, as every time of the command line: a day-first
  // date or a typo would store the value at another time
  const std::string& point = args[0];
  const std::size_t first = point.find(','), second = first == std::string::npos ? first : point.find(',', first + 1);
  if (second == std::string::npos || !SameText(point.substr(0, first), "POINT") || second == first + 1)
    return UsageError("\"" + point + "\" is not \"POINT,STATION.SENSOR,TIME\"");
  TimeTag time = 0;
  if (!ReadTimeArgument("", point.substr(second + 1), time)) return kExitUsage;
  auto server = MakeFolderServer(dir, !Verbose());
  TGenClient client(server.get());
  return client.Store(point.substr(0, second + 1) + FormatStr("%j", time), args[1], 1) ? kExitOk : kExitFailed;
}

int CmdDemoFiles(Args args) {
  if (!TakeNowOption(args)) return kExitUsage;
  if (args.size() != 1) return UsageError("usage: kvq demo-files DIR [--now TIME]");
  std::string error;
  if (!WriteDemoFiles(args[0], NowTimeTag(), error)) {
    std::fprintf(stderr, "kvq: %s\n", error.c_str());
    return kExitFailed;
  }
  std::printf("Wrote MILLBROOK.DAT, LAKEVIEW.DAT and HILLTOP.DAT into %s\n", args[0].c_str());
  return kExitOk;
}

}  // namespace kvq::cli
