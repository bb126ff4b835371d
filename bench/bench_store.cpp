// The data-file store under load, against `cat` on the same warm file:
//  - RAW read of a 1-year, 1-minute, 32-sensor file (67 MB) through Execute,
//    continuing from each reply's continuation time as the data manager does;
//  - appending single values in time order through Store (POINT), with the
//    write lock every value takes when the folder is shared, and without;
//  - TAG text read of the same file (MB/s of text produced);
//  - CHANGE of a 64-sensor year file from one-minute to five-minute records,
//    against cat of the old file.
// The ratio to `cat` is printed last.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchDataFile.h"
#include "BenchTiming.h"
#include "foundation/Directive.h"
#include "foundation/TimeBase.h"
#include "store/FileSrvr.h"
#include "store/GenClient.h"

using namespace kvq;
using Clock = kvqbench::Clock;

namespace {

using kvqbench::Best;
using kvqbench::Seconds;

// the shared generator of the year file
const auto MakeFile = kvqbench::MakeDataFile;

}  // namespace

int main(int argc, char** argv) {
  // "raw [N]": only the RAW read, N times (once by default); "points": only
  // the appends with locks, once (for profiling)
  const bool rawOnly = argc > 1 && std::string(argv[1]) == "raw";
  const bool pointsOnly = argc > 1 && std::string(argv[1]) == "points";
  const std::string dir = std::filesystem::temp_directory_path().string() + "/kvq-bench-store-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  const std::string path = MakeFile(dir, "BIG", 32, 60, 365);
  const double megabytes = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
  std::printf("file: %s, %.1f MB (525600 records of 32 sensors)\n", path.c_str(), megabytes);

  TFileServer server(DefaultGroupSetup("1"));
  server.Settings().FileList = dir + "/BIG";
  std::string error;
  if (!server.Initialize("bench", error)) std::fprintf(stderr, "%s\n", error.c_str());
  TGenClient client(&server);
  const std::string cat = "cat '" + path + "' > /dev/null";
  // the new file on disk first, so that its writing back does not run into
  // the timed reads of either side
  if (const int fd = ::open(path.c_str(), O_RDONLY); fd >= 0) ::fsync(fd), ::close(fd);
  if (std::system(cat.c_str()) != 0) return 1;  // warm the file

  std::size_t bytes = 0;
  int commands = 0;
  const TimeTag start = EncodeTimeTag(2009, 1, 1, 0, 0, 0), end = start + 365 * 86400 - 60;
  const int rawRuns = rawOnly ? (argc > 2 ? std::max(1, std::atoi(argv[2])) : 1) : pointsOnly ? 1 : 9;
  const double raw = Best(rawRuns, [&] {
    bytes = 0;
    commands = 0;
    std::string reply, command;
    TimeTag from = start;
    while (true) {
      command = "RAW," + dir + "/BIG,";
      FormatAppend(command, "%j,%j", from, end);
      // a continuation past the file's last record ends the range, as in the data manager
      if (!client.Execute(command, reply, 1)) {
        if (commands == 0) std::exit(2);
        break;
      }
      ++commands;
      bytes += reply.size() - 4;
      TimeTag cont;
      std::memcpy(&cont, reply.data(), 4);
      if (cont == 0) break;
      from = cont;
    }
  });
  if (rawOnly) {
    std::printf("RAW read: %d commands in %.1f ms\n", commands, raw * 1e3);
    std::filesystem::remove_all(dir);
    return 0;
  }
  const double catTime = Best(9, [&] {
    if (std::system(cat.c_str()) != 0) std::exit(3);
  });
  std::printf("RAW read: %d commands, %.1f MB in %.1f ms (%.0f MB/s)\n", commands, bytes / 1e6, raw * 1e3,
              bytes / 1e6 / raw);
  std::printf("cat:      %.1f ms\n", catTime * 1e3);

  // appending single values in time order through Store, each under the
  // file's write lock as when other programs share the folder, and the same
  // loop on a file whose writes take no lock
  const int values = 400000;
  std::vector<std::string> commandsText;
  commandsText.reserve(values);
  const TimeTag appendStart = EncodeTimeTag(2009, 1, 2, 0, 0, 0);
  for (int i = 0; i < values; ++i)
    commandsText.push_back(FormatStr("POINT,STA0.S%w,%j", i % 8, appendStart + (i / 8) * 60));
  auto appendRate = [&](bool locking) {
    std::filesystem::remove(dir + "/APPEND.DAT");
    MakeFile(dir, "APPEND", 8, 60, 1);
    server.Settings().FileList = dir + "/APPEND";
    server.Initialize("bench", error);
    if (!locking) server.FindFile(dir + "/APPEND")->MarkUnshared();
    const auto a = Clock::now();
    {
      // one write burst, as a program that stores a run of values holds
      TWriteBurst burst;
      for (int i = 0; i < values; ++i)
        if (!client.Store(commandsText[static_cast<std::size_t>(i)], "12.5", 1)) std::exit(4);
    }
    return values / Seconds(a, Clock::now());
  };
  double locked = 0, unlocked = 0;
  if (pointsOnly) {
    std::printf("POINT appends with locks: %.0f values/s\n", appendRate(true));
    std::filesystem::remove_all(dir);
    return 0;
  }
  for (int round = 0; round < 3; ++round) {  // best of three, alternating
    locked = std::max(locked, appendRate(true));
    unlocked = std::max(unlocked, appendRate(false));
  }
  std::printf("Store POINT append without locks: %.0f values/s\n", unlocked);
  std::printf("Store POINT append with locks:    %.0f values/s\n", locked);

  // TAG text of the big file, 60000-byte replies continued from their last line
  server.Settings().FileList = dir + "/BIG";
  server.Initialize("bench", error);
  std::size_t text = 0;
  const double tag = Best(2, [&] {
    text = 0;
    std::string reply;
    TimeTag from = start;
    while (from <= end) {
      if (!client.Execute(FormatStr("TAG,%p,%j,%j", dir + "/BIG", from, end), reply, 1)) std::exit(5);
      text += reply.size();
      const std::size_t last = reply.rfind("\r\n", reply.size() - 3);
      TimeTag t = 0;
      if (last == std::string::npos || !ScanStr(reply.substr(last + 2, 19), "%j", t)) break;
      from = t + 60;
    }
  });
  std::printf("TAG text read: %.1f MB of text in %.0f ms = %.0f MB/s of text\n", text / 1e6, tag * 1e3, text / 1e6 / tag);

  // CHANGE of a 64-sensor year of one-minute records to five minutes: the
  // old file is read once and a fifth of it written, against cat of the old
  // file (warm)
  server.Settings().FileList.clear();
  server.Initialize("bench", error);
  double change = 0, catChange = 0;
  {
    std::string description = "\"YEAR\",01/01/2009,00:00:00,00:05:00,No";
    for (int i = 0; i < 64; ++i) description += ",STA" + std::to_string(i / 8) + ".S" + std::to_string(i % 8) + ",2";
    const std::string yearPath = MakeFile(dir, "YEAR", 64, 60, 365);
    const std::string catYear = "cat '" + yearPath + "' > /dev/null";
    catChange = Best(3, [&] {
      if (std::system(catYear.c_str()) != 0) std::exit(6);
    });
    const auto c = Clock::now();
    std::string reply;
    if (!client.Execute("CHANGE," + dir + "/YEAR," + description, reply, 1) || reply != "1") std::exit(7);
    change = Seconds(c, Clock::now());
    std::printf("CHANGE of a 64-sensor year, 1 to 5 minutes (%.0f MB): %.0f ms; cat of the old file: %.0f ms\n",
                64.0 * 4 * 525600 / 1e6, change * 1e3, catChange * 1e3);
  }

  std::filesystem::remove_all(dir);
  std::printf("CHANGE / cat time ratio: %.1f (reported)\n", change / catChange);
  std::printf("Store POINT append with locks / without: %.2f (goal >= 0.9)\n", locked / unlocked);
  std::printf("Store POINT append with locks: %.0f values/s (goal >= 1000000)\n", locked);
  std::printf("RAW read / cat time ratio: %.2f (goal <= 1.5)\n", raw / catTime);
  return 0;
}
