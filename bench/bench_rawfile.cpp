// `kvq cmd --follow --raw-file` of a 1-year, 1-minute, 32-sensor data file
// (67 MB) against `cat` of the same warm file into a file: the whole command
// line path, process start, the RAW replies and their writes included. Both
// run through the shell into a file removed before each run, best of five.
// The ratio to `cat` is printed last.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "BenchDataFile.h"
#include "BenchTiming.h"

namespace fs = std::filesystem;

int main() {
  const fs::path kvq = fs::read_symlink("/proc/self/exe").parent_path() / "kvq";
  if (!fs::exists(kvq)) {
    std::fprintf(stderr, "%s is not built\n", kvq.c_str());
    return 1;
  }
  const std::string dir = fs::temp_directory_path().string() + "/kvq-bench-rawfile-" + std::to_string(::getpid());
  fs::create_directories(dir);
  const std::string path = kvqbench::MakeDataFile(dir, "YEAR", 32, 60, 365);
  const std::string out = dir + "/out.raw";
  const std::uintmax_t bytes = 525600ull * 32 * 4;  // the records without the header
  std::printf("file: %s, %.1f MB (525600 records of 32 sensors)\n", path.c_str(), fs::file_size(path) / 1e6);

  const std::string kvqCommand = "'" + kvq.string() + "' cmd -d '" + dir + "' --follow --raw-file '" + out +
                                 "' 'RAW,YEAR,01/01/2009 00:00:00,12/31/2009 23:59:00'";
  const std::string catCommand = "cat '" + path + "' > '" + out + "'";
  auto run = [&](const std::string& command) {
    fs::remove(out);
    const auto a = kvqbench::Clock::now();
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "failed: %s\n", command.c_str());
      std::exit(2);
    }
    return kvqbench::Seconds(a, kvqbench::Clock::now());
  };
  run(catCommand);  // warm the file and the programs
  run(kvqCommand);
  if (fs::file_size(out) != bytes) {
    std::fprintf(stderr, "kvq wrote %ju bytes, not %ju\n", fs::file_size(out), bytes);
    return 3;
  }
  double kvqTime = 1e30, catTime = 1e30;
  for (int round = 0; round < 5; ++round) {  // alternating, so both see the same machine
    kvqTime = std::min(kvqTime, run(kvqCommand));
    catTime = std::min(catTime, run(catCommand));
  }
  fs::remove_all(dir);
  std::printf("kvq cmd --raw-file: %.1f ms; cat into a file: %.1f ms\n", kvqTime * 1e3, catTime * 1e3);
  std::printf("kvq cmd --raw-file of a year vs cat: %.2f (goal <= 2)\n", kvqTime / catTime);
  return 0;
}
