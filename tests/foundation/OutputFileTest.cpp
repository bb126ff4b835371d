// The output writer over the kinds of target a user points it at, and what
// a killed or concurrent run leaves behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/OutputFile.h"

using namespace kvq;
namespace fs = std::filesystem;

namespace {

class OutputFileTest : public ::testing::Test {
 public:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kvq-output-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  static void Put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Everything in the folder but the names given.
  std::vector<std::string> Others(std::vector<std::string> known) const {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir_)) {
      const std::string n = e.path().filename().string();
      if (std::find(known.begin(), known.end(), n) == known.end()) found.push_back(n);
    }
    return found;
  }
  fs::path dir_;
};

// Reads a FIFO (or pipe end) whole on a thread.
class TReader {
 public:
  explicit TReader(const std::string& fifo) : thread_([this, fifo] {
      std::ifstream in(fifo, std::ios::binary);
      text_.assign(std::istreambuf_iterator<char>(in), {});
    }) {}
  std::string Take() {
    thread_.join();
    return text_;
  }

 private:
  std::string text_;
  std::thread thread_;
};

TEST_F(OutputFileTest, TargetKinds) {
  const std::string text(300000, 'x');  // larger than the stream's buffer
  struct Case {
    const char* name;
    std::function<std::string(OutputFileTest&)> make;  // returns the target to write
    std::function<void(OutputFileTest&, const std::string& target)> check;
  };
  // new, existing, link, dangling link, link chain, relative link
  const std::vector<Case> cases = {
      {"new file", [](OutputFileTest& t) { return t.Path("new.log"); },
       [&](OutputFileTest& t, const std::string& p) {
         EXPECT_EQ(Read(p), text);
         EXPECT_EQ(t.Others({"new.log"}), std::vector<std::string>{});
       }},
      {"existing file keeps its permissions",
       [](OutputFileTest& t) {
         Put(t.Path("old.log"), "old");
         ::chmod(t.Path("old.log").c_str(), 0640);
         return t.Path("old.log");
       },
       [&](OutputFileTest&, const std::string& p) {
         EXPECT_EQ(Read(p), text);
         struct stat st {};
         ::stat(p.c_str(), &st);
         EXPECT_EQ(st.st_mode & 07777, 0640u);
       }},
      {"link: its target written, the link kept",
       [](OutputFileTest& t) {
         fs::create_directories(t.dir_ / "archive");
         Put(t.Path("archive/2024-03.log"), "march");
         fs::create_symlink("archive/2024-03.log", t.dir_ / "current.log");
         return t.Path("current.log");
       },
       [&](OutputFileTest& t, const std::string& p) {
         EXPECT_TRUE(fs::is_symlink(p));
         EXPECT_EQ(Read(t.Path("archive/2024-03.log")), text);
       }},
      {"dangling link: the file it names is made",
       [](OutputFileTest& t) {
         fs::create_symlink(t.Path("later.log"), t.dir_ / "soon.log");
         return t.Path("soon.log");
       },
       [&](OutputFileTest& t, const std::string& p) {
         EXPECT_TRUE(fs::is_symlink(p));
         EXPECT_EQ(Read(t.Path("later.log")), text);
       }},
  };
  // a name as long as a name may be (255 bytes): its temporary file's name
  // is cut to fit
  const std::string longest = std::string(251, 'n') + ".log";
  TOutputFile longName;
  ASSERT_TRUE(longName.Open(Path(longest))) << longName.Error();
  ASSERT_TRUE(longName.Write(text));
  ASSERT_TRUE(longName.Commit()) << longName.Error();
  EXPECT_EQ(Read(Path(longest)), text);
  fs::remove(Path(longest));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = c.make(*this);
    TOutputFile out;
    ASSERT_TRUE(out.Open(target)) << out.Error();
    EXPECT_FALSE(out.Direct());
    ASSERT_TRUE(out.Write(text));
    ASSERT_TRUE(out.Commit()) << out.Error();
    c.check(*this, target);
    EXPECT_EQ(Others({"new.log", "old.log", "current.log", "archive", "soon.log", "later.log"}),
              std::vector<std::string>{});
  }
}

TEST_F(OutputFileTest, StreamsAreWrittenDirectly) {
  const std::string text(200000, 'y');
  // a FIFO with a reader gets every byte; it stays a FIFO
  const std::string fifo = Path("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  TReader reader(fifo);
  TOutputFile out;
  ASSERT_TRUE(out.Open(fifo)) << out.Error();
  EXPECT_TRUE(out.Direct());
  ASSERT_TRUE(out.Write(text));
  ASSERT_TRUE(out.Commit()) << out.Error();
  EXPECT_EQ(reader.Take(), text);
  struct stat st {};
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  // "-" is standard output
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::string piped;
  std::thread drain([&] {
    char buf[65536];
    for (ssize_t n; (n = ::read(ends[0], buf, sizeof buf)) > 0;) piped.append(buf, static_cast<std::size_t>(n));
  });
  std::fflush(stdout);
  const int saved = ::dup(1);
  ::dup2(ends[1], 1);
  ::close(ends[1]);
  {
    TOutputFile dash;
    const bool ok = dash.Open("-") && dash.Write(text) && dash.Commit();
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    EXPECT_TRUE(ok) << dash.Error();
  }
  drain.join();
  ::close(ends[0]);
  EXPECT_EQ(piped, text);

  // "/dev/stdout", "/dev/fd/N" are the descriptors the shell opened: a file
  // opened to append keeps what it held, as with a redirection
  for (const char* name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
    SCOPED_TRACE(name);
    const std::string appended = Path("running.log");
    Put(appended, "before\n");
    const pid_t child = ::fork();
    if (child == 0) {
      const int fd = ::open(appended.c_str(), O_WRONLY | O_APPEND);
      ::dup2(fd, 1);
      TOutputFile out;
      const bool ok = out.Open(name) && out.Write("after\n") && out.Commit();
      std::fflush(stdout);
      ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(Read(appended), "before\nafter\n");
  }
}

TEST_F(OutputFileTest, FailuresNameTheFileAndLeaveTheOldOne) {
  // a device that is full: the error is the system's, the device stays
  TOutputFile full;
  ASSERT_TRUE(full.Open("/dev/full"));
  full.Write(std::string(100000, 'z'));
  EXPECT_FALSE(full.Commit());
  EXPECT_EQ(full.Error(), "/dev/full: No space left on device");
  struct stat st {};
  ASSERT_EQ(::stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));

  // a folder, and a folder that does not exist
  TOutputFile folder;
  EXPECT_FALSE(folder.Open(dir_.string()));
  EXPECT_EQ(folder.Error(), dir_.string() + ": Is a directory");
  TOutputFile nowhere;
  EXPECT_FALSE(nowhere.Open(Path("no/such/file.log")));
  EXPECT_EQ(nowhere.Error(), Path("no/such/file.log") + ": No such file or directory");

  // a link loop
  fs::create_symlink("b", dir_ / "a");
  fs::create_symlink("a", dir_ / "b");
  TOutputFile loop;
  EXPECT_FALSE(loop.Open(Path("a")));
  EXPECT_NE(loop.Error().find("Too many levels of symbolic links"), std::string::npos) << loop.Error();

  // a write that fails part way (the file-size limit stands in for a full
  // disk): the old file is as it was, nothing is left beside it
  const std::string old = Path("old.xml");
  Put(old, "<old/>");
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{100000, 100000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    TOutputFile out;
    const bool ok = out.Open(old) && out.Write(std::string(300000, 'w')) && out.Commit();
    const bool named = out.Error() == old + ": File too large";
    ::_exit(ok ? 1 : named ? 0 : 2);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(Read(old), "<old/>");
  EXPECT_EQ(Others({"old.xml", "a", "b"}), std::vector<std::string>{});

  // a block device is never written
  TOutputFile disk;
  for (const char* dev : {"/dev/loop0", "/dev/sda", "/dev/vda"}) {
    if (::stat(dev, &st) == 0 && S_ISBLK(st.st_mode)) {
      EXPECT_FALSE(disk.Open(dev));
      EXPECT_EQ(disk.Error(), std::string(dev) + ": not a regular file");
      break;
    }
  }
}

TEST_F(OutputFileTest, KilledAndConcurrentWriters) {
  const std::string target = Path("export.log");
  Put(target, "before");
  // a writer killed part way at several moments: the target holds the old
  // text, and the next writer finds nothing left over
  for (int delayMs : {0, 5, 30}) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      TOutputFile out;
      if (!out.Open(target)) ::_exit(2);
      const char c = 'r';
      [[maybe_unused]] const ssize_t n = ::write(ready[1], &c, 1);
      for (;;) out.Write(std::string(1 << 20, 'k'));
    }
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_EQ(Read(target), "before");
  }
  EXPECT_EQ(Others({"export.log"}), std::vector<std::string>{});

  // what a killed run of a writer without unnamed files left (a named
  // temporary nobody holds) goes at the next Open; one a live writer holds
  // stays
  const std::string stale = target + ".kvq-tmp-AbC123", held = target + ".kvq-tmp-XyZ789",
                    older = target + ".kvq-export";
  Put(stale, std::string(1000, 's'));
  Put(older, "o");
  Put(held, "h");
  const int holder = ::open(held.c_str(), O_RDWR);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  // (a lock of this process on another descriptor stands for another process)
  {
    TOutputFile out;
    ASSERT_TRUE(out.Open(target));
    ASSERT_TRUE(out.Write("after"));
    ASSERT_TRUE(out.Commit());
  }
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_FALSE(fs::exists(older));
  EXPECT_TRUE(fs::exists(held));
  ::close(holder);
  fs::remove(held);
  EXPECT_EQ(Read(target), "after");

  // several writers at once to one target: each succeeds and the file is
  // one of them, whole
  std::vector<pid_t> children;
  for (char c : {'a', 'b', 'c', 'd'}) {
    const pid_t child = ::fork();
    if (child == 0) {
      TOutputFile out;
      const bool ok = out.Open(target) && out.Write(std::string(500000, c)) && out.Commit();
      ::_exit(ok ? 0 : 1);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string result = Read(target);
  ASSERT_EQ(result.size(), 500000u);
  EXPECT_EQ(result, std::string(500000, result[0]));
  EXPECT_EQ(Others({"export.log"}), std::vector<std::string>{});
}

}  // namespace
