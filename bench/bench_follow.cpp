// Following a live file: the interval list left open on a 64-sensor file
// of 1-second records while another thread, as the collection software,
// appends one record a second. The list looks at the file every poll (2 s
// for 1-second records), reads the page again when it changed and moves on
// with the data. The figure is the CPU time the list's thread spends, as a
// share of one core over the run (KVQ_BENCH_FOLLOW_SECONDS, 60 by default),
// against the same list idle (not following) over the same time. The
// drawing of the grid is not part of it; the cells' texts are.
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "BenchRequest.h"
#include "foundation/Directive.h"
#include "foundation/GroupSetup.h"
#include "foundation/TimeBase.h"
#include "store/Dayfile.h"
#include "views/lists/IntervalList.h"
#include "views/lists/ListPieces.h"

using namespace kvq;

namespace {

constexpr int kSensors = 64;
constexpr int kHistory = 3600;  // an hour of records before the run

double ThreadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::vector<std::uint32_t> Record(long r) {
  std::vector<std::uint32_t> values(kSensors);
  for (int s = 0; s < kSensors; ++s) {
    const float v = static_cast<float>(s) + static_cast<float>(r % 600) / 10.0f;
    std::memcpy(&values[static_cast<std::size_t>(s)], &v, 4);
  }
  return values;
}

// The list's thread over `seconds`: polling when `follow`, else idle.
// Returns its CPU seconds and the records it showed last.
double Run(TIntervalList& list, bool follow, int seconds, long& shownLast) {
  const double cpu0 = ThreadSeconds();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  const auto pause = std::chrono::milliseconds(list.PollMilliseconds());
  std::size_t texts = 0;
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(pause);
    if (!follow || !list.Poll()) continue;
    // what the grid shows: every cell's text
    for (int r = 0; r < list.RowCount(); ++r)
      for (int c = 0; c < list.ColumnCount(); ++c) texts += list.Cell(r, c).Text.size();
    for (int r = 0; r < list.RowCount(); ++r)
      if (list.RowTime(r) != 0) shownLast = list.RowTime(r);
  }
  if (texts == 0 && follow) std::fprintf(stderr, "bench_follow: the list showed nothing new\n");
  return ThreadSeconds() - cpu0;
}

}  // namespace

int main() {
  const char* text = std::getenv("KVQ_BENCH_FOLLOW_SECONDS");
  const int seconds = text && std::atoi(text) > 0 ? std::atoi(text) : 60;
  QTemporaryDir dir;
  if (!dir.isValid()) return 1;
  const std::string folder = dir.path().toStdString();
  const std::string path = folder + "/LIVE.DAT";
  std::string description = "\"LIVE\",01/01/2009,00:00:00,00:00:01,No";
  std::vector<std::string> names;
  for (int s = 0; s < kSensors; ++s) {
    names.push_back("S" + std::to_string(s));
    description += ",LIVE.S" + std::to_string(s) + ",2";
  }
  {
    TDataFile f(path, folder + "/LIVE");
    if (!f.CreateFile(description)) return 1;
    std::vector<std::uint32_t> all;
    for (long r = 0; r < kHistory; ++r) {
      const auto v = Record(r);
      all.insert(all.end(), v.begin(), v.end());
    }
    f.AppendRecords(all);
  }
  const TimeTag start = EncodeTimeTag(2009, 1, 1, 0, 0, 0);
  auto request = kvqbench::DataFileRequest(path, start, start + kHistory - 1, "LIVE", names);
  if (!request) return 1;
  TIntervalList list(GetGroupSetup("1"));
  list.SetRowCount(40);
  if (!list.Load(*request)) return 1;
  list.SetFollow(true);
  list.MoveEnd();

  // the collection software: one record a second, through its own file object
  std::atomic<bool> stop{false};
  std::atomic<long> written{kHistory};
  std::thread writer([&] {
    TDataFile f(path, folder + "/LIVE");
    if (!f.Open()) return;
    while (!stop) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      f.AppendRecords(Record(written));
      ++written;
    }
  });
  long shown = 0;
  std::printf("Following a %d-sensor file of 1-second records, one appended a second, for %d s (poll every %d ms)\n",
              kSensors, seconds, list.PollMilliseconds());
  const double following = Run(list, true, seconds, shown);
  stop = true;
  writer.join();
  const long behind = start + written - 1 - shown;
  list.SetFollow(false);
  long ignored = 0;
  const double idle = Run(list, false, seconds, ignored);
  std::printf("  following: %.3f s of CPU, %ld records written, the list %ld s behind the last at the end\n",
              following, written - kHistory, behind);
  std::printf("  idle:      %.3f s of CPU\n", idle);
  std::printf("follow mode CPU above idle, %% of one core: %.3f (goal <= 2)\n", 100.0 * (following - idle) / seconds);
  return 0;
}
