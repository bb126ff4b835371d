// The file of `kvq cmd --raw-file`: whole records, also after an append
// that was stopped part way by the end of its process.
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "StoreFixture.h"
#include "store/RecordFile.h"

using namespace kvq;
using namespace kvqtest;

namespace {

class RecordFileTest : public TempFolder {
 protected:
  // `count` records of `size` bytes, each byte its record's number plus `seed`.
  static std::string Records(int count, int size, int seed) {
    std::string out;
    for (int r = 0; r < count; ++r) out.append(static_cast<std::size_t>(size), static_cast<char>(r + seed));
    return out;
  }
  static std::string Text(const std::string& path) {
    const auto b = Bytes(path);
    return std::string(b.begin(), b.end());
  }
};

// A process ended part way through an append (here by its file size limit,
// whose signal ends it as a kill does) leaves half a record at the end. The
// next append, of this program or another one, cuts it off first: the file
// holds the whole records of the stopped append, then the new ones, each
// on a record boundary; what the file held before either stays. Where the
// file system keeps no extended attributes (ramfs) the note of the append
// under way lies beside the file (under a name of its own where the file's
// name is too long to be part of it), and is gone again afterwards. A file
// written over since, or another one put at its name, keeps every byte.
TEST_F(RecordFileTest, AnAppendStoppedPartWayIsMendedByTheNext) {
  enum class Then { Nothing, WrittenOver, AnotherFile };
  const std::string names[] = {"raw", std::string(250, 'r')};
  for (const bool ramfs : {false, true})
    for (const Then then : {Then::Nothing, Then::WrittenOver, Then::AnotherFile})
      for (const std::string& name : names) {
        SCOPED_TRACE(std::string(ramfs ? "ramfs" : "the temporary folder") +
                     (then == Then::Nothing ? "" : then == Then::WrittenOver ? ", written over" : ", another file") +
                     (name.size() > 3 ? ", a long name" : ""));
        const CaseFolder place(ramfs ? Path("ramfs") : Dir(), ramfs);
        if (!place.Usable()) continue;
        const std::string path = place.Path() + "/" + name;
        const std::string before = "held before";  // not a whole number of records
        WriteBytes(path, std::vector<unsigned char>(before.begin(), before.end()));
        const std::string first = Records(500, 12, 1), second = Records(40, 12, 100);
        ChildProcess stopped([&] {
          struct rlimit limit {};
          limit.rlim_cur = limit.rlim_max = 0;
          ::setrlimit(RLIMIT_CORE, &limit);
          limit.rlim_cur = limit.rlim_max = before.size() + 3000 + 5;  // inside the 251st record
          ::setrlimit(RLIMIT_FSIZE, &limit);
          ::signal(SIGXFSZ, SIG_DFL);
          TRecordFile file;
          if (!file.Open(path)) ::_exit(3);
          file.Append(first.data(), first.size(), 12);
          ::_exit(4);  // not reached: the limit's signal ends the process
        });
        const int status = stopped.Wait();
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
        ASSERT_EQ(Text(path).size(), before.size() + 3005);
        // somebody's own file of the same size, in its place or over it
        const std::string mine = Records(1, static_cast<int>(before.size()) + 3005, 'a');
        if (then == Then::AnotherFile) fs::rename(path, path + ".old");
        if (then != Then::Nothing) WriteBytes(path, std::vector<unsigned char>(mine.begin(), mine.end()));
        const std::string held = then == Then::Nothing ? before + first.substr(0, 3000) : mine;

        TRecordFile file;
        ASSERT_TRUE(file.Open(path));
        ASSERT_TRUE(file.Append(second.data(), second.size(), 12));
        EXPECT_EQ(file.NoteTrouble(), "");
        ASSERT_TRUE(file.Close());
        const std::string got = Text(path);
        EXPECT_EQ(got.size(), held.size() + second.size());
        EXPECT_TRUE(got == held + second) << "the file holds other bytes";
        // and no note is left on it or beside it
        char note[8];
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_LT(::getxattr(path.c_str(), TRecordFile::kNoteName, note, sizeof note), 0);
        EXPECT_FALSE(fs::exists(TRecordFile::NoteName(path, st.st_dev, st.st_ino)));
        fs::remove(path);
        fs::remove(path + ".old");
      }
}

// Two programs appending ranges to one file at once, each range held
// whole: the file holds one range after the other, never pieces of both.
TEST_F(RecordFileTest, RangesHeldWholeNeverInterleave) {
  const std::string path = Path("raw");
  std::vector<std::unique_ptr<ChildProcess>> copies;
  for (int c = 0; c < 2; ++c)
    copies.push_back(std::make_unique<ChildProcess>([&, c] {
      TRecordFile file;
      if (!file.Open(path)) ::_exit(3);
      TRecordFile::THold whole(file);
      for (int piece = 0; piece < 200; ++piece) {
        const std::string records = Records(50, 8, c * 100);
        if (!file.Append(records.data(), records.size(), 8)) ::_exit(4);
      }
      ::_exit(file.Close() ? 0 : 5);
    }));
  for (auto& c : copies) EXPECT_EQ(c->Wait(), 0);
  const std::string text = Text(path);
  ASSERT_EQ(text.size(), 2u * 200 * 50 * 8);
  const std::string one = [&] {
    std::string r;
    for (int piece = 0; piece < 200; ++piece) r += Records(50, 8, 0);
    return r;
  }();
  std::string other;
  for (int piece = 0; piece < 200; ++piece) other += Records(50, 8, 100);
  EXPECT_TRUE(text == one + other || text == other + one);
}

// A write that fails part way (a full disk, here the size limit with its
// signal ignored) takes back what it wrote: the file holds what it held.
TEST_F(RecordFileTest, AFailedAppendLeavesTheFileAsItWas) {
  const std::string path = Path("raw");
  const std::string before = Records(10, 8, 1);
  WriteBytes(path, std::vector<unsigned char>(before.begin(), before.end()));
  ChildProcess limited([&] {
    struct rlimit limit {};
    limit.rlim_cur = limit.rlim_max = before.size() + 100;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, SIG_IGN);
    TRecordFile file;
    const std::string more = Records(50, 8, 20);
    const bool appended = file.Open(path) && file.Append(more.data(), more.size(), 8);
    ::_exit(!appended && file.Error() == "File too large" ? 0 : 1);
  });
  EXPECT_EQ(limited.Wait(), 0);
  const std::string got = Text(path);
  EXPECT_EQ(got.size(), before.size());
  EXPECT_TRUE(got == before) << "the file holds other bytes";
}

}  // namespace
