// One data file, several processes: writers side by side, a file server kept
// open while others write, rewrites racing writers, a writer killed while it
// holds the lock, and writes that fail part way. Every process reaches the
// folder through a file server of its own, as another program would.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <memory>

#include "StoreFixture.h"
#include "foundation/Directive.h"
#include "store/FileSrvr.h"
#include "store/GenClient.h"
#include "store/RewriteFile.h"

using namespace kvq;
using namespace kvqtest;

namespace {

// One value to store: "POINT,<key>,<time>" with `value` (sensors of 2 digits).
struct Put {
  std::string key;
  TimeTag time;
  int value;
};

std::string Expected(int value) { return FormatStr("%1.2r", static_cast<double>(value)); }

// A file server of its own over a folder, reached through a client: what
// another program has. (A forked child must not write through its parent's
// open files: a flock belongs to the open file description, which the fork
// shares.)
class Program {
 public:
  Program(const std::string& folder, const std::string& fileList) : server_(DefaultGroupSetup("1")), client_(&server_) {
    server_.SetMessageHandler([this](MessageKind kind, const std::string& text) {
      if (kind == MessageKind::Error) lastError_ = text;
    });
    server_.Settings().DataFolder = folder;
    server_.Settings().FileList = fileList;
    std::string error;
    server_.Initialize("elsewhere", error);
  }
  std::string Exec(const std::string& command) {
    std::string reply;
    client_.Execute(command, reply, 1);
    return reply;
  }
  bool Store(const Put& p) {
    return client_.Store("POINT," + p.key + "," + FormatStr("%j", p.time), std::to_string(p.value), 1);
  }
  bool StoreText(const std::string& command, const std::string& value) { return client_.Store(command, value, 1); }
  std::string Point(const std::string& key, TimeTag t) { return Exec("POINT," + key + "," + FormatStr("%j", t)); }
  // The change count of a file, after a look for a reader that keeps what it read.
  std::uint64_t Generation(const std::string& file) {
    std::uint64_t generation = 0;
    EXPECT_TRUE(server_.FileGeneration(file, generation));
    return generation;
  }
  // The layout the last RAW reply was read under.
  std::uint64_t ReplyLayout() const { return client_.ReplyLayout(); }
  // The last error the store reported.
  const std::string& LastError() const { return lastError_; }

 private:
  TFileServer server_;
  TGenClient client_;
  std::string lastError_;
};

// A child process whose body hands a text back through a pipe.
class Elsewhere {
 public:
  explicit Elsewhere(const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
    child_ = std::make_unique<ChildProcess>([&] {
      ::close(fds[0]);
      const std::string text = body();
      for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fds[1], text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
    });
    ::close(fds[1]);
    fd_ = fds[0];
  }
  ~Elsewhere() {
    if (fd_ >= 0) ::close(fd_);
  }
  Elsewhere(const Elsewhere&) = delete;
  Elsewhere& operator=(const Elsewhere&) = delete;

  // The body's text, once the child has ended; `status` gets its wait status.
  std::string Text(int* status = nullptr) {
    std::string text;
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    const int s = child_->Wait();
    if (status) *status = s;
    return text;
  }
  ChildProcess& Process() { return *child_; }

 private:
  std::unique_ptr<ChildProcess> child_;
  int fd_ = -1;
};

// Holds the children that pass it back until Open, so that they start
// writing together. Every child forked while it is closed must pass it.
class StartGate {
 public:
  StartGate() {
    if (::pipe2(fds_, O_CLOEXEC) != 0) std::abort();
  }
  ~StartGate() {
    Open();
    ::close(fds_[0]);
  }
  StartGate(const StartGate&) = delete;
  StartGate& operator=(const StartGate&) = delete;
  void Pass() {
    ::close(fds_[1]);
    char c;
    while (::read(fds_[0], &c, 1) < 0 && errno == EINTR) {
    }
  }
  void Open() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  int fds_[2] = {-1, -1};
};

// How a child writes.
struct Writing {
  StartGate* gate = nullptr;  // passed once the program is open
  bool readBack = false;      // each value read back (POINT) after its store, as an editor does
  bool burst = false;         // all values in one write burst
  std::function<void(std::size_t)> before;  // called with each value's index first
};

// A child's work: stores `puts` one at a time through a program of its own.
// One character a value comes back: '1' stored (and read back when asked),
// '0' refused, 'r' stored but read back otherwise.
std::string StoreAll(const std::string& folder, const std::string& fileList, const std::vector<Put>& puts,
                     const Writing& how = {}) {
  Program program(folder, fileList);
  if (how.gate) how.gate->Pass();
  std::optional<TWriteBurst> burst;
  if (how.burst) burst.emplace();
  std::string stored;
  for (std::size_t i = 0; i < puts.size(); ++i) {
    if (how.before) how.before(i);
    const Put& p = puts[i];
    if (!program.Store(p))
      stored += '0';
    else
      stored += !how.readBack || program.Point(p.key, p.time) == Expected(p.value) ? '1' : 'r';
  }
  return stored;
}

// The values of `puts` that `stored` does not flag as refused and that
// `reader` does not give back at their time; empty when all are there.
std::string Lost(Program& reader, const std::vector<Put>& puts, const std::string& stored) {
  std::string lost;
  int count = 0;
  for (std::size_t i = 0; i < puts.size(); ++i) {
    if (i >= stored.size() || stored[i] == '0') continue;
    const std::string got = reader.Point(puts[i].key, puts[i].time);
    if (got == Expected(puts[i].value)) continue;
    if (++count <= 5)
      lost += FormatStr("%p at %j: \"%p\" instead of %p; ", puts[i].key, puts[i].time, got, Expected(puts[i].value));
  }
  if (count > 5) lost += FormatStr("%w lost in all", count);
  return lost;
}

// Sets the lock wait for a scope.
class LockWait {
 public:
  explicit LockWait(int milliseconds) : before_(TDataFile::LockWait()) { TDataFile::SetLockWait(milliseconds); }
  ~LockWait() { TDataFile::SetLockWait(before_); }
  LockWait(const LockWait&) = delete;
  LockWait& operator=(const LockWait&) = delete;

 private:
  int before_;
};

const std::string kRiverDesc = "\"RIVER1\",03/07/2009,00:00:00,00:15:00,No,RIVER1.STAGE,2,RIVER1.RAIN,2";

class SharingTest : public TempFolder {
 protected:
  // Creates RIVER1 with STAGE = 1000 + record and RAIN = 2000 + record for
  // `records` quarter hours from 03/07/2009 00:00; the puts made.
  std::vector<Put> FillRiver(int records) {
    Program program(Dir(), "");
    EXPECT_EQ(program.Exec("CREATE,RIVER1," + kRiverDesc), std::string(NotAvailable));
    std::vector<Put> puts;
    for (int r = 0; r < records; ++r) {
      const TimeTag t = Tag(2009, 3, 7) + r * 900;
      puts.push_back({"RIVER1.STAGE", t, 1000 + r});
      puts.push_back({"RIVER1.RAIN", t, 2000 + r});
    }
    for (const Put& p : puts) EXPECT_TRUE(program.Store(p));
    return puts;
  }
  std::string River() const { return Path("RIVER1.DAT"); }
};

// Writers in processes of their own, all started together on one file: with
// the lock and the catching up under it no value any of them was told was
// stored goes missing, whether they write different sensors of the same
// records or one sensor at interleaved times (each appending past the end
// the others just moved), and whether or not they read between writes
// (a read catches up without the lock, while the others append).
TEST_F(SharingTest, WritersSideBySideLoseNothing) {
  constexpr int kValues = 400;  // per writer
  const struct {
    const char* name;
    int writers;
    bool sameTimes;
    bool readBack;
  } cases[] = {
      {"2 writers, own sensors, same times", 2, true, false},
      {"4 writers, own sensors, same times", 4, true, false},
      {"2 writers, one sensor, interleaved times", 2, false, false},
      {"4 writers, one sensor, interleaved times", 4, false, false},
      {"2 writers, one sensor, interleaved times, reading back", 2, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      Program creator(Dir(), "");
      creator.Exec("CREATE,W,\"W\",03/07/2009,00:00:00,00:05:00,No,W.S0,2,W.S1,2,W.S2,2,W.S3,2");
    }
    ASSERT_TRUE(fs::exists(Path("W.DAT")));
    std::vector<std::vector<Put>> puts(static_cast<std::size_t>(c.writers));
    for (int w = 0; w < c.writers; ++w)
      for (int i = 0; i < kValues; ++i) {
        const int slot = c.sameTimes ? i : i * c.writers + w;
        puts[static_cast<std::size_t>(w)].push_back(
            {"W.S" + std::to_string(c.sameTimes ? w : 0), Tag(2009, 3, 7) + slot * 300, w * 10000 + i + 1});
      }
    std::vector<std::unique_ptr<Elsewhere>> writers;
    {
      StartGate gate;
      for (const auto& mine : puts)
        writers.push_back(std::make_unique<Elsewhere>([&] {
          Writing how;
          how.gate = &gate;
          how.readBack = c.readBack;
          return StoreAll(Dir(), "W", mine, how);
        }));
    }  // opens the gate
    Program reader(Dir(), "W");
    for (int w = 0; w < c.writers; ++w) {
      const std::string stored = writers[static_cast<std::size_t>(w)]->Text();
      EXPECT_EQ(stored, std::string(kValues, '1')) << "writer " << w;
      EXPECT_EQ(Lost(reader, puts[static_cast<std::size_t>(w)], stored), "") << "writer " << w;
    }
    const int records = c.sameTimes ? kValues : kValues * c.writers;
    EXPECT_EQ(reader.Exec("INFO,W"),
              FormatStr("\"W\",03/07/2009,%j,00:00:00,00:05:00,No,4", Tag(2009, 3, 7) + records * 300));
    fs::remove(Path("W.DAT"));
  }
}

// Writers that store their values in write bursts, which keep the lock
// from one value to the next, beside writers that store one value at a
// time: nobody waits longer than a burst's bound for its turn, and no
// value anybody was told was stored goes missing, whether the writers fill
// different sensors of the same records or append one sensor at
// interleaved times.
TEST_F(SharingTest, WriteBurstsShareTheFile) {
  constexpr int kValues = 3000;  // per writer: more than a burst's time bound
  const struct {
    const char* name;
    std::vector<bool> bursts;  // per writer
    bool sameTimes;
  } cases[] = {
      {"2 bursts, own sensors", {true, true}, true},
      {"2 bursts and 2 single writers, own sensors", {true, false, true, false}, true},
      {"2 bursts and a single writer, one sensor, interleaved times", {true, true, false}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      Program creator(Dir(), "");
      creator.Exec("CREATE,W,\"W\",03/07/2009,00:00:00,00:01:00,No,W.S0,2,W.S1,2,W.S2,2,W.S3,2");
    }
    const int writers = static_cast<int>(c.bursts.size());
    std::vector<std::vector<Put>> puts(c.bursts.size());
    for (int w = 0; w < writers; ++w)
      for (int i = 0; i < kValues; ++i) {
        const int slot = c.sameTimes ? i : i * writers + w;
        puts[static_cast<std::size_t>(w)].push_back(
            {"W.S" + std::to_string(c.sameTimes ? w : 0), Tag(2009, 3, 7) + slot * 60, w * 10000 + i + 1});
      }
    std::vector<std::unique_ptr<Elsewhere>> children;
    {
      StartGate gate;
      for (int w = 0; w < writers; ++w)
        children.push_back(std::make_unique<Elsewhere>([&, w] {
          Writing how;
          how.gate = &gate;
          how.burst = c.bursts[static_cast<std::size_t>(w)];
          return StoreAll(Dir(), "W", puts[static_cast<std::size_t>(w)], how);
        }));
    }
    Program reader(Dir(), "W");
    for (int w = 0; w < writers; ++w) {
      const std::string stored = children[static_cast<std::size_t>(w)]->Text();
      EXPECT_EQ(stored, std::string(kValues, '1')) << "writer " << w;
      EXPECT_EQ(Lost(reader, puts[static_cast<std::size_t>(w)], stored), "") << "writer " << w;
    }
    const int records = c.sameTimes ? kValues : kValues * writers;
    EXPECT_EQ(reader.Exec("INFO,W"),
              FormatStr("\"W\",03/07/2009,%j,00:00:00,00:01:00,No,4", Tag(2009, 3, 7) + records * 60));
    fs::remove(Path("W.DAT"));
  }
}

// A write burst keeps the lock between its writes, so that another
// program's write waits while the burst lasts, even an idle one; it lets
// go before a message waits for a person, and when it ends. A burst that writes without end still lets a program
// that waits in, each time it reaches its bound: single values stored
// meanwhile all land, each within a short lock wait.
TEST_F(SharingTest, WriteBurstKeepsTheLockAndLetsWaitersIn) {
  FillRiver(8);
  const TimeTag end = Tag(2009, 3, 7, 2);
  LockWait wait(300);
  {
    Program bursting(Dir(), "RIVER1");
    TWriteBurst burst;
    EXPECT_TRUE(bursting.Store({"RIVER1.STAGE", end, 1}));
    Elsewhere during([&] {
      Program other(Dir(), "RIVER1");
      return std::string(other.Store({"RIVER1.RAIN", end, 2}) ? "1" : "0");
    });
    EXPECT_EQ(during.Text(), "0");
    // a message waits for a person: the lock goes first, and comes back with the next write
    ShowInfo("stored");
    Elsewhere message([&] {
      Program other(Dir(), "RIVER1");
      return std::string(other.Store({"RIVER1.RAIN", end, 4}) ? "1" : "0");
    });
    EXPECT_EQ(message.Text(), "1");
    EXPECT_TRUE(bursting.Store({"RIVER1.STAGE", end, 5}));
    Elsewhere again([&] {
      Program other(Dir(), "RIVER1");
      return std::string(other.Store({"RIVER1.RAIN", end, 6}) ? "1" : "0");
    });
    EXPECT_EQ(again.Text(), "0");
  }
  Elsewhere after([&] {
    Program other(Dir(), "RIVER1");
    return std::string(other.Store({"RIVER1.RAIN", end, 3}) ? "1" : "0");
  });
  EXPECT_EQ(after.Text(), "1");

  // a burst that goes on until the single writer is done (or 15 s have passed)
  int done[2], going[2];
  ASSERT_EQ(::pipe2(done, O_CLOEXEC | O_NONBLOCK), 0);
  ASSERT_EQ(::pipe2(going, O_CLOEXEC), 0);
  Elsewhere endless([&] {
    ::close(done[1]);
    ::close(going[0]);
    Program program(Dir(), "RIVER1");
    TWriteBurst burst;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    char c = 'g';
    for (int i = 0; std::chrono::steady_clock::now() < until && ::read(done[0], &c, 1) < 0; ++i) {
      if (!program.Store({"RIVER1.STAGE", end + 900 * (1 + i % 4000), i % 100})) return std::string("refused");
      if (i == 0 && ::write(going[1], &c, 1) != 1) return std::string("no start");
    }
    return std::string(std::chrono::steady_clock::now() < until ? "stopped" : "timed out");
  });
  ::close(done[0]);
  ::close(going[1]);
  char c;
  ASSERT_EQ(::read(going[0], &c, 1), 1);  // the burst holds the lock
  ::close(going[0]);
  Program single(Dir(), "RIVER1");
  std::vector<Put> puts;
  for (int i = 0; i < 20; ++i) puts.push_back({"RIVER1.RAIN", end + 900 * (1 + i), 500 + i});
  std::string stored;
  for (const Put& p : puts) stored += single.Store(p) ? '1' : '0';
  ::close(done[1]);
  EXPECT_EQ(endless.Text(), "stopped");
  EXPECT_EQ(stored, std::string(puts.size(), '1'));
  EXPECT_EQ(Lost(single, puts, stored), "");
}

// Two programs whose write bursts store to the same two files in opposite
// orders: each keeps the lock of the file it wrote last while it goes on to
// the other. Neither waits for the other while keeping a lock, so both
// store every value, each long before a lock wait runs out.
TEST_F(SharingTest, BurstsOverTwoFilesInOppositeOrdersNeverWaitForEachOther) {
  {
    Program creator(Dir(), "");
    creator.Exec("CREATE,A,\"A\",03/07/2009,00:00:00,00:01:00,No,A.X,2");
    creator.Exec("CREATE,B,\"B\",03/07/2009,00:00:00,00:01:00,No,B.X,2");
  }
  LockWait wait(3000);
  constexpr int kRounds = 400;
  std::vector<Put> ab, ba;
  for (int i = 0; i < kRounds; ++i) {
    ab.push_back({"A.X", Tag(2009, 3, 7) + 120 * i, i + 1});
    ab.push_back({"B.X", Tag(2009, 3, 7) + 120 * i, i + 1});
    ba.push_back({"B.X", Tag(2009, 3, 7) + 120 * i + 60, 5000 + i});
    ba.push_back({"A.X", Tag(2009, 3, 7) + 120 * i + 60, 5000 + i});
  }
  std::vector<std::unique_ptr<Elsewhere>> children;
  {
    StartGate gate;
    for (const auto* puts : {&ab, &ba})
      children.push_back(std::make_unique<Elsewhere>([&, puts] {
        Writing how;
        how.gate = &gate;
        how.burst = true;
        return StoreAll(Dir(), "A,B", *puts, how);
      }));
  }
  Program reader(Dir(), "A,B");
  for (std::size_t c = 0; c < children.size(); ++c) {
    const std::string stored = children[c]->Text();
    const std::vector<Put>& puts = c == 0 ? ab : ba;
    EXPECT_EQ(stored, std::string(puts.size(), '1')) << "burst " << c;
    EXPECT_EQ(Lost(reader, puts, stored), "") << "burst " << c;
  }
}

// A burst that has moved on from a file to another one no longer keeps the
// first one locked: a program that stores to it meanwhile has its turn
// within a short lock wait, while the burst is still writing.
TEST_F(SharingTest, ABurstLetsGoOfAFileItStoppedWriting) {
  FillRiver(8);
  {
    Program creator(Dir(), "");
    creator.Exec("CREATE,B,\"B\",03/07/2009,00:00:00,00:01:00,No,B.X,2");
  }
  LockWait wait(200);
  Program bursting(Dir(), "RIVER1,B");
  TWriteBurst burst;
  ASSERT_TRUE(bursting.Store({"RIVER1.STAGE", Tag(2009, 3, 7, 3), 1}));
  ASSERT_TRUE(bursting.Store({"B.X", Tag(2009, 3, 7), 1}));
  Elsewhere other([&] {
    Program program(Dir(), "RIVER1");
    return std::string(program.Store({"RIVER1.RAIN", Tag(2009, 3, 7, 3), 2}) ? "1" : "0");
  });
  // the burst writes B on, for longer than the other program would wait
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
  for (int i = 1; std::chrono::steady_clock::now() < until; ++i)
    ASSERT_TRUE(bursting.Store({"B.X", Tag(2009, 3, 7) + 60 * (i % 1000), i % 100}));
  EXPECT_EQ(other.Text(), "1");
}

// A value written in place that leaves the file's size and modification
// time as they were is still seen by a reader that keeps what it read:
// written by a program that sets the time back (the change time tells),
// or twice within one tick of a file system's coarse clock (ramfs; network
// shares), where a file modified that shortly before a look counts as
// changed. A file left alone for a while is no longer counted as changed
// at every look.
TEST_F(SharingTest, AWriteInPlaceThatLeavesTheTimesIsSeen) {
  const TimeTag at = Tag(2009, 3, 7, 1);
  for (const bool ramfs : {false, true}) {
    SCOPED_TRACE(ramfs ? "two writes within a tick on ramfs" : "the time set back");
    const CaseFolder place(ramfs ? Path("coarse") : Dir(), ramfs);
    if (!place.Usable()) continue;
    const std::string& folder = place.Path();
    {
      Program writer(folder, "");
      writer.Exec("CREATE,RIVER1," + kRiverDesc);
      for (int r = 0; r < 8; ++r) ASSERT_TRUE(writer.Store({"RIVER1.STAGE", Tag(2009, 3, 7) + r * 900, 1000 + r}));
      Program reader(folder, "RIVER1");
      EXPECT_EQ(reader.Point("RIVER1.STAGE", at), Expected(1004));
      const std::uint64_t before = reader.Generation("RIVER1");
      struct stat st {};
      ASSERT_EQ(::stat((folder + "/RIVER1.DAT").c_str(), &st), 0);
      ASSERT_TRUE(writer.Store({"RIVER1.STAGE", at, 77}));
      if (!ramfs) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, (folder + "/RIVER1.DAT").c_str(), times, 0), 0);
      }
      EXPECT_NE(reader.Generation("RIVER1"), before);
      EXPECT_EQ(reader.Point("RIVER1.STAGE", at), Expected(77));
      // left alone since an hour
      struct timespec old[2] = {{0, UTIME_OMIT}, {0, 0}};
      ::clock_gettime(CLOCK_REALTIME, &old[1]);
      old[1].tv_sec -= 3600;
      ASSERT_EQ(::utimensat(AT_FDCWD, (folder + "/RIVER1.DAT").c_str(), old, 0), 0);
      const std::uint64_t settled = reader.Generation("RIVER1");
      EXPECT_EQ(reader.Generation("RIVER1"), settled);
      EXPECT_EQ(reader.Generation("RIVER1"), settled);
    }
  }
}

// Another program restructures a file between two reads of it, the
// replies of a chain or two commands on their own: by a rewrite renamed
// over it, the same rewritten in place, or a new start day (ADJUST). Every
// reply is read under one layout, and says which: the one after a
// restructuring gives the records of the new layout under the new key;
// after a new start day, the values at the times asked for, under the same
// key when the file was renamed over (every value kept its time), under a
// new one when the start was written in place.
TEST_F(SharingTest, EveryRawReplyIsReadUnderTheLayoutItNames) {
  const TimeTag start = Tag(2009, 3, 7), last = start + 599 * 900, next = start + 512 * 900;
  const std::string swapped = "\"RIVER1\",03/07/2009,00:00:00,00:15:00,No,RIVER1.RAIN,2,RIVER1.STAGE,2";
  const struct {
    const char* name;
    std::string command;  // run by the other program
    bool inPlace;         // its result then written over the file, same inode
    bool sameLayout;
    bool chain;           // between the replies of a chain, else between two commands
    float first;          // the first value of the reply after it
  } cases[] = {
      {"sensors swapped, renamed over, in a chain", "CHANGE,RIVER1," + swapped, false, false, true, 2000 + 512},
      {"sensors swapped, written in place, in a chain", "CHANGE,RIVER1," + swapped, true, false, true, 2000 + 512},
      {"sensors swapped, written in place, between commands", "CHANGE,RIVER1," + swapped, true, false, false,
       2000 + 512},
      {"a day earlier, renamed over, in a chain", "ADJUST,RIVER1,03/06/2009", false, true, true, 1000 + 512},
      {"a day earlier, written in place, in a chain", "ADJUST,RIVER1,03/06/2009", true, false, true, 1000 + 512},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FillRiver(600);
    Program reader(Dir(), "RIVER1");
    const std::string first = reader.Exec(FormatStr("RAW,RIVER1,%j,%j", start, c.chain ? last : start));
    ASSERT_EQ(first.size(), 4u + (c.chain ? 4096u : 8u));
    const std::uint64_t layout = reader.ReplyLayout();
    ASSERT_NE(layout, 0u);
    if (c.inPlace) {
      const std::string elsewhere = Path("new");
      fs::create_directories(elsewhere);
      fs::copy_file(River(), elsewhere + "/RIVER1.DAT");
      {
        Program other(elsewhere, "RIVER1");
        ASSERT_EQ(other.Exec(c.command), "1");
      }
      const auto bytes = Bytes(elsewhere + "/RIVER1.DAT");
      std::ofstream(River(), std::ios::binary | std::ios::in | std::ios::out)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      fs::remove_all(elsewhere);
    } else {
      Program other(Dir(), "RIVER1");
      ASSERT_EQ(other.Exec(c.command), "1");
    }
    const std::string rest = reader.Exec(FormatStr("RAW,RIVER1,%j,%j", next, last));
    ASSERT_EQ(rest.size(), 4u + 88 * 8);
    EXPECT_EQ(reader.ReplyLayout() == layout, c.sameLayout);
    float firstValue = 0;
    std::memcpy(&firstValue, rest.data() + 4, 4);
    EXPECT_EQ(firstValue, c.first);
    fs::remove(River());
  }
}

// A file server open since before another process changed the file sees
// the change on its next reading command (POINT, RAW, TAG, INFO), and its
// own next write, made before it reads anything, lands beside what the
// other process appended rather than over it, in the sensor's column of
// the file as it is now. What that write found out (a restructured file)
// reaches the server's sensor index too.
TEST_F(SharingTest, OpenServerSeesWhatAnotherProcessWrote) {
  const std::string k15 = "00:15:00";
  const struct {
    const char* name;
    std::string command;  // run by the other process before it appends
    std::string start;    // the file start afterwards
    std::string interval;
    int sensors;
  } cases[] = {
      {"append only", "", "03/07/2009", k15, 2},
      {"CHANGE: a sensor in front, 5 minute records",
       "CHANGE,RIVER1,\"RIVER1\",03/07/2009,00:00:00,00:05:00,No,RIVER1.WIND,1,RIVER1.STAGE,2,RIVER1.RAIN,2",
       "03/07/2009", "00:05:00", 3},
      {"ADJUST to a day earlier", "ADJUST,RIVER1,03/06/2009", "03/06/2009", k15, 2},
      {"SPLIT", "SPLIT,RIVER1,03/08/2009", "03/08/2009", k15, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FillRiver(120);  // to 03/08/2009 06:00
    Program open(Dir(), "RIVER1");
    EXPECT_EQ(open.Exec("INFO,RIVER1"), "\"RIVER1\",03/07/2009,03/08/2009 06:00:00,00:00:00,00:15:00,No,2");
    const TimeTag end = Tag(2009, 3, 8, 6);
    std::vector<Put> first, second;
    for (int i = 0; i < 8; ++i) {
      first.push_back({"RIVER1.STAGE", end + i * 900, 3000 + i});
      second.push_back({"RIVER1.STAGE", end + (9 + i) * 900, 4000 + i});
    }
    Elsewhere other([&] {
      Program program(Dir(), "RIVER1");
      const std::string reply = c.command.empty() ? "1" : program.Exec(c.command);
      std::string stored;
      for (const Put& p : first) stored += program.Store(p) ? '1' : '0';
      return reply + stored;
    });
    ASSERT_EQ(other.Text(), "1" + std::string(first.size(), '1'));
    // the next record, written without a read in between
    const Put own{"RIVER1.STAGE", end + 8 * 900, 3999};
    EXPECT_TRUE(open.Store(own));
    Elsewhere appender([&] { return StoreAll(Dir(), "RIVER1", second); });
    ASSERT_EQ(appender.Text(), std::string(second.size(), '1'));

    std::vector<Put> all = first;
    all.push_back(own);
    all.insert(all.end(), second.begin(), second.end());
    const TimeTag interval = c.interval == k15 ? 900 : 300;
    const TimeTag newEnd = second.back().time + interval;
    EXPECT_EQ(open.Exec("INFO,RIVER1"), FormatStr("\"RIVER1\",%p,%j,00:00:00,%p,No,%w", c.start, newEnd, c.interval,
                                                  c.sensors));
    EXPECT_EQ(Lost(open, all, std::string(all.size(), '1')), "");
    std::string tag = "DATE/TIME,RIVER1.STAGE\r\n";
    for (const Put& p : all) tag += FormatStr("%j,%p\r\n", p.time, Expected(p.value));
    EXPECT_EQ(open.Exec(FormatStr("TAG,RIVER1,%j,%j,00:15:00,RIVER1.STAGE", all.front().time, all.back().time)), tag);
    // RAW: whole records, STAGE in the column the file has now
    const int column = c.sensors == 3 ? 1 : 0;
    for (const Put& p : {all.front(), own, all.back()}) {
      const std::string raw = open.Exec(FormatStr("RAW,RIVER1,%j,%j", p.time, p.time));
      ASSERT_EQ(raw.size(), 4u + 4u * static_cast<std::size_t>(c.sensors)) << FormatStr("%j", p.time);
      float v = 0;
      std::memcpy(&v, raw.data() + 4 + 4 * column, 4);
      EXPECT_EQ(v, static_cast<float>(p.value)) << FormatStr("%j", p.time);
    }
    // and a program that opens the folder now finds the same, with the old values kept
    Program fresh(Dir(), "RIVER1");
    EXPECT_EQ(Lost(fresh, all, std::string(all.size(), '1')), "");
    EXPECT_EQ(fresh.Point("RIVER1.RAIN", Tag(2009, 3, 8, 5, 45)), Expected(2000 + 119));
    fs::remove(River());
    fs::remove(Path("RIVER1.OLD"));
  }
}

// What another program does between the replies of a chain of raw
// replies: every reply is read as the file is when its bytes are read.
// A file written over in place with another start gives the values the file
// now holds at the times asked for; one cut short fails the next reply,
// with the reason, never with the zeros that the rest of a cut page of the
// mapping the records are read from holds; a read that starts afresh sees
// the file as it is now: the whole records that are left and no more.
TEST_F(SharingTest, RawReplyChainMeetsAnotherProgram) {
  const TimeTag start = Tag(2009, 3, 7), last = start + 599 * 900, next = start + 512 * 900;
  const struct {
    const char* name;
    std::int64_t cutTo;    // bytes left; 0: written over from a day earlier
    std::size_t rest;      // records in the next reply of the chain; 0: failed
    float restLast;        // the stage of its last record
  } cases[] = {
      {"written over in place from a day earlier", 0, 88, 5000.0f + 96 + 599},
      {"cut in the middle of a record", 280 + 550 * 8 + 3, 0, 1000.0f + 549},
      {"cut before the continuation", 280 + 100 * 8, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FillRiver(600);  // more records than one raw reply holds
    Program reader(Dir(), "RIVER1");
    const std::string first = reader.Exec(FormatStr("RAW,RIVER1,%j,%j", start, last));
    ASSERT_EQ(first.size(), 4u + 4096u);
    TimeTag continuation = 0;
    std::memcpy(&continuation, first.data(), 4);
    ASSERT_EQ(continuation, next);
    if (c.cutTo > 0) {
      ASSERT_EQ(::truncate(River().c_str(), c.cutTo), 0);
    } else {
      // made elsewhere, then written over the file in place (same inode)
      const std::string elsewhere = Path("new");
      fs::create_directories(elsewhere);
      {
        Program other(elsewhere, "");
        other.Exec("CREATE,RIVER1,\"RIVER1\",03/06/2009,00:00:00,00:15:00,No,RIVER1.STAGE,2,RIVER1.RAIN,2");
        for (int r = 0; r < 96 + 600; ++r)
          ASSERT_TRUE(other.Store({"RIVER1.STAGE", Tag(2009, 3, 6) + r * 900, 5000 + r}));
      }
      const auto bytes = Bytes(elsewhere + "/RIVER1.DAT");
      std::ofstream(River(), std::ios::binary | std::ios::trunc)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      fs::remove_all(elsewhere);
    }
    const std::string rest = reader.Exec(FormatStr("RAW,RIVER1,%j,%j", next, last));
    if (c.rest == 0) {
      EXPECT_EQ(rest, std::string(NotAvailable));
      EXPECT_EQ(reader.LastError(), "Error 606: Unable to read data from file " + River() +
                                        ": another program cut it short during the read");
      // afresh: the whole records left
      if (c.cutTo > 280 + 512 * 8) {
        const std::string left = reader.Exec(FormatStr("RAW,RIVER1,%j,%j", next, last));
        ASSERT_EQ(left.size(), 4u + (static_cast<std::size_t>(c.cutTo) - 280) / 8 * 8 - 512 * 8);
        float stage = 0;
        std::memcpy(&stage, left.data() + left.size() - 8, 4);
        EXPECT_EQ(stage, c.restLast);
      }
    } else {
      ASSERT_EQ(rest.size(), 4 + c.rest * 8);
      float stage = 0;
      std::memcpy(&stage, rest.data() + 4 + (c.rest - 1) * 8, 4);
      EXPECT_EQ(stage, c.restLast);
    }
    fs::remove(River());
  }
}

// A file cut short behind the reply being read: that reply is whole, and
// the chain then fails where the records it still had to deliver are
// gone, with the reason, instead of ending early as if the range were done.
// Records appended meanwhile are no cut.
TEST_F(SharingTest, AChainFailsWhereTheFileWasCutShortBehindIt) {
  const TimeTag start = Tag(2009, 3, 7), last = start + 1499 * 900;
  for (const bool appended : {false, true}) {
    SCOPED_TRACE(appended ? "appended to" : "cut short");
    FillRiver(1500);  // three replies
    Program reader(Dir(), "RIVER1");
    std::string reply = reader.Exec(FormatStr("RAW,RIVER1,%j,%j", start, last));
    ASSERT_EQ(reply.size(), 4u + 4096u);
    if (appended) {
      Program other(Dir(), "RIVER1");
      ASSERT_TRUE(other.Store({"RIVER1.STAGE", start + 1600 * 900, 1}));
    } else {
      ASSERT_EQ(::truncate(River().c_str(), 280 + 1100 * 8 + 5), 0);
    }
    TimeTag next = 0;
    std::memcpy(&next, reply.data(), 4);
    reply = reader.Exec(FormatStr("RAW,RIVER1,%j,%j", next, last));
    ASSERT_EQ(reply.size(), 4u + 4096u);
    std::memcpy(&next, reply.data(), 4);
    ASSERT_EQ(next, start + 1024 * 900);
    reply = reader.Exec(FormatStr("RAW,RIVER1,%j,%j", next, last));
    if (appended) {
      EXPECT_EQ(reply.size(), 4u + 476u * 8);
    } else {
      EXPECT_EQ(reply, std::string(NotAvailable));
      EXPECT_EQ(reader.LastError(),
                "Error 606: Unable to read data from file " + River() + ": another program cut it short during the read");
    }
    fs::remove(River());
  }
}

// Rewrites (CHANGE, ADJUST, SPLIT) in one process while others keep storing
// values: every value a writer was told was stored is at its time afterwards
// (values before a split in the ".OLD" archive), and so is what the file
// held before. In each of several rounds over the writers' run the rewrites
// follow one another with no pause, so that a writer, waiting for the lock,
// may find the file replaced more than once; with two writers, one may
// append to the new file while the other is still opening it. The rewriter
// has the file open before the writers are forked, so they hold a copy of
// its descriptor, as a program's forked child may: the lock on a replaced
// file must go all the same.
TEST_F(SharingTest, RewritesRacingWritersLoseNothing) {
  constexpr int kValues = 360;  // half-hourly STAGE values per writer
  constexpr std::size_t kRounds = 10, kFirst = 60, kStep = 28;
  const std::string change = "CHANGE,RIVER1,\"RIVER1\",03/07/2009,00:00:00,";
  const std::vector<std::string> intervals = {change + "00:05:00,No,RIVER1.STAGE,2,RIVER1.RAIN,2",
                                              change + "00:30:00,No,RIVER1.STAGE,2,RIVER1.RAIN,2",
                                              change + "00:15:00,No,RIVER1.STAGE,2,RIVER1.RAIN,2"};
  const std::vector<std::string> adjust = {"ADJUST,RIVER1,03/06/2009", "ADJUST,RIVER1,03/07/2009"};
  const struct {
    const char* name;
    std::vector<std::string> rewrites;  // one after the other in each round
    int writers;
    TimeTag splitDay;  // values before it end in the archive
  } cases[] = {
      {"CHANGE to other intervals", intervals, 1, 0},
      {"CHANGE to another sensor list",
       {change + "00:15:00,No,RIVER1.WIND,1,RIVER1.STAGE,2,RIVER1.RAIN,2",
        change + "00:15:00,No,RIVER1.RAIN,2,RIVER1.STAGE,2"},
       1, 0},
      {"ADJUST", adjust, 1, 0},
      {"SPLIT", {"SPLIT,RIVER1,03/10/2009"}, 1, Tag(2009, 3, 10)},
      {"CHANGE to other intervals, two writers", intervals, 2, 0},
      {"ADJUST, two writers", adjust, 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Put> before = FillRiver(96);  // 03/07, on the quarter hours
    // Early and late times in turn, so that a split meets writes on both
    // sides; two writers take every other half hour.
    std::vector<std::vector<Put>> puts(static_cast<std::size_t>(c.writers));
    for (int w = 0; w < c.writers; ++w)
      for (int i = 0; i < kValues; ++i) {
        const int slot = (i % 2 == 0 ? i / 2 : kValues / 2 + i / 2) * c.writers + w;
        puts[static_cast<std::size_t>(w)].push_back(
            {"RIVER1.STAGE", Tag(2009, 3, 7) + slot * 1800, 5000 + 1000 * w + i});
      }
    // Each writer stops itself before the value of each round; let go on,
    // it races that round's rewrites.
    const auto round = [&](std::size_t i) {
      return i >= kFirst && (i - kFirst) % kStep == 0 && (i - kFirst) / kStep < kRounds;
    };
    Program rewriter(Dir(), "RIVER1");
    std::vector<std::unique_ptr<Elsewhere>> writers;
    for (const auto& mine : puts)
      writers.push_back(std::make_unique<Elsewhere>([&] {
        Writing how;
        how.before = [&](std::size_t i) {
          if (round(i)) ::raise(SIGSTOP);
        };
        return StoreAll(Dir(), "RIVER1", mine, how);
      }));
    for (std::size_t r = 0; r < kRounds; ++r) {
      for (auto& writer : writers) ASSERT_TRUE(writer->Process().WaitStopped()) << r;
      for (auto& writer : writers) writer->Process().Continue();
      for (const std::string& rewrite : c.rewrites) EXPECT_EQ(rewriter.Exec(rewrite), "1") << r << " " << rewrite;
    }
    Program reader(Dir(), "RIVER1");
    std::unique_ptr<Program> archive;
    if (c.splitDay) archive = std::make_unique<Program>(Dir(), "RIVER1.OLD");
    for (int w = 0; w < c.writers; ++w) {
      const std::vector<Put>& mine = puts[static_cast<std::size_t>(w)];
      const std::string stored = writers[static_cast<std::size_t>(w)]->Text();
      ASSERT_EQ(stored.size(), mine.size());
      std::vector<Put> archived, kept;
      std::string archivedStored, keptStored;
      for (std::size_t i = 0; i < mine.size(); ++i) {
        const bool old = c.splitDay && mine[i].time < c.splitDay;
        (old ? archived : kept).push_back(mine[i]);
        (old ? archivedStored : keptStored) += stored[i];
      }
      // no store may be refused but one for a time a split moved out of the file
      EXPECT_EQ(keptStored, std::string(kept.size(), '1')) << "writer " << w;
      EXPECT_EQ(Lost(reader, kept, keptStored), "") << "writer " << w;
      if (archive) {
        EXPECT_EQ(Lost(*archive, archived, archivedStored), "");
        EXPECT_NE(archivedStored.find('1'), std::string::npos) << "no value went into the archive";
      }
    }
    // What the file held before: STAGE the writers wrote over, RAIN stays
    // (on the half hours: a change to 30 minutes keeps one record in two).
    std::erase_if(before, [](const Put& p) { return p.key == "RIVER1.STAGE" || p.time % 1800 != 0; });
    EXPECT_EQ(Lost(archive ? *archive : reader, before, std::string(before.size(), '1')), "");
    fs::remove(River());
    fs::remove(Path("RIVER1.OLD"));
  }
}

// A writer stopped while it holds the lock: another process's write waits
// the lock wait, then fails with Error 622 and writes nothing. Killed
// (SIGKILL, no chance to clean up), it leaves the file valid and its lock
// goes with it: the next write succeeds within the same short wait. Stopped
// part way through an append, the cut record it leaves counts as not
// written and the next write completes it.
TEST_F(SharingTest, WriterKilledWhileHoldingTheLock) {
  const struct {
    const char* name;
    bool midAppend;
  } cases[] = {{"holding the lock between writes", false}, {"part way through an append", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Put> before = FillRiver(8);
    const TimeTag end = Tag(2009, 3, 7, 2);
    const std::int64_t size = static_cast<std::int64_t>(fs::file_size(River()));
    Program open(Dir(), "RIVER1");
    ChildProcess holder([&] {
      if (!c.midAppend) {
        TDataFile file(River(), Path("RIVER1"));
        TDataFile::TWriteLock lock(file);
        if (lock.Held()) ::raise(SIGSTOP);
        return;
      }
      Program program(Dir(), "RIVER1");
      // the file may grow by half a record; the write past that stops the process
      const rlimit limit{static_cast<rlim_t>(size + 4), static_cast<rlim_t>(size + 4)};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      ::signal(SIGXFSZ, +[](int) { ::raise(SIGSTOP); });
      program.Store({"RIVER1.STAGE", end, 77});
    });
    ASSERT_TRUE(holder.WaitStopped());
    const auto bytes = Bytes(River());
    EXPECT_EQ(static_cast<std::int64_t>(bytes.size()), c.midAppend ? size + 4 : size);
    {
      LockWait wait(200);
      messages_.entries.clear();
      EXPECT_FALSE(open.Store({"RIVER1.RAIN", end, 55}));
      EXPECT_EQ(messages_.Texts(MessageKind::Error),
                std::vector<std::string>{"Error 622: Unable to lock file " + River() +
                                         " for writing: another program has held it for 0.2 s; nothing was written"});
      EXPECT_EQ(Bytes(River()), bytes);
      holder.Kill();
      const int status = holder.Wait();
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
      // the lock went with the process
      EXPECT_TRUE(open.Store({"RIVER1.RAIN", end, 55}));
    }
    EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(River())), size + 8);
    Program fresh(Dir(), "RIVER1");
    EXPECT_EQ(fresh.Exec("INFO,RIVER1"), "\"RIVER1\",03/07/2009,03/07/2009 02:15:00,00:00:00,00:15:00,No,2");
    EXPECT_EQ(Lost(fresh, before, std::string(before.size(), '1')), "");
    EXPECT_EQ(fresh.Point("RIVER1.RAIN", end), Expected(55));
    EXPECT_EQ(fresh.Point("RIVER1.STAGE", end), "");  // the killed store never finished
    fs::remove(River());
  }
}

// Writes that the file-size limit cuts off (as a full disk would) in a
// process of their own: each reports failure, shows Error 623 once with the
// data file's name, and leaves the file byte for byte as it was, with no
// rewrite file behind. The file takes the next write as before.
TEST_F(SharingTest, FailedWritesLeaveTheFileAsItWas) {
  const struct {
    const char* name;
    std::string command;  // a command, or with `value` a POINT to store
    std::string value;
  } cases[] = {
      {"append the next record", "POINT,RIVER1.STAGE,03/07/2009 02:00:00", "5"},
      {"append after a gap", "POINT,RIVER1.STAGE,03/08/2009 02:00:00", "5"},
      {"CHANGE adding a sensor",
       "CHANGE,RIVER1,\"RIVER1\",03/07/2009,00:00:00,00:15:00,No,RIVER1.STAGE,2,RIVER1.RAIN,2,RIVER1.WIND,1", ""},
      {"ADJUST to an earlier start", "ADJUST,RIVER1,03/06/2009", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Put> before = FillRiver(8);
    const auto bytes = Bytes(River());
    Elsewhere child([&] {
      messages_.entries.clear();
      Program program(Dir(), "RIVER1");
      // just above the file's size: a part of the first record or block fits
      const rlimit limit{bytes.size() + 2, bytes.size() + 2};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      ::signal(SIGXFSZ, SIG_IGN);
      const std::string reply =
          c.value.empty() ? program.Exec(c.command) : (program.StoreText(c.command, c.value) ? "1" : "2");
      std::string text = reply;
      for (const std::string& error : messages_.Texts(MessageKind::Error)) text += "\n" + error;
      return text;
    });
    int status = 0;
    EXPECT_EQ(child.Text(&status), "2\nError 623: Unable to write to file " + River() + ": File too large");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(Bytes(River()), bytes);
    EXPECT_FALSE(fs::exists(RewritePathOf(River())));
    Program next(Dir(), "RIVER1");
    EXPECT_TRUE(next.Store({"RIVER1.STAGE", Tag(2009, 3, 7, 2), 42}));
    EXPECT_EQ(next.Exec("INFO,RIVER1"), "\"RIVER1\",03/07/2009,03/07/2009 02:15:00,00:00:00,00:15:00,No,2");
    EXPECT_EQ(Lost(next, before, std::string(before.size(), '1')), "");
    fs::remove(River());
  }
}

}  // namespace
