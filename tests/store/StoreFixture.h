// A temporary folder for data-file tests, removed afterwards, with a fixed clock.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "foundation/Messages.h"
#include "foundation/TimeBase.h"

namespace kvqtest {

namespace fs = std::filesystem;

class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           ("kvq-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    kvq::SetClockSource([] { return kvq::EncodeTimeTag(2009, 3, 9, 12, 0, 0); });
  }
  void TearDown() override {
    kvq::SetClockSource(nullptr);
    fs::remove_all(dir_);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  std::string Dir() const { return dir_.string(); }

  static std::vector<unsigned char> Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), {});
  }
  static void WriteBytes(const std::string& path, const std::vector<unsigned char>& b) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  static std::uint32_t Bits(float f) {
    std::uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
  }

  kvq::TRecordingSink messages_;
  fs::path dir_;
};

// A forked child process that runs `body` and ends with _exit(0) unless the
// body ends it first; it never returns into the test framework. Killed and
// reaped when this goes out of scope, so a failed assertion leaves no child.
class ChildProcess {
 public:
  explicit ChildProcess(const std::function<void()>& body) : pid_(::fork()) {
    if (pid_ == 0) {
      ::alarm(20);  // a child the test forgot ends all the same
      body();
      ::_exit(0);
    }
  }
  ~ChildProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  void Kill() { ::kill(pid_, SIGKILL); }
  // Lets a stopped child go on.
  void Continue() { ::kill(pid_, SIGCONT); }
  // Waits until the child stops (SIGSTOP); false when it ended instead.
  bool WaitStopped() {
    int status = 0;
    while (::waitpid(pid_, &status, WUNTRACED) < 0 && errno == EINTR) {
    }
    if (WIFSTOPPED(status)) return true;
    status_ = status;
    pid_ = -1;
    return false;
  }
  // Waits for the child's end; its wait status.
  int Wait() {
    if (pid_ > 0) {
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      status_ = status;
      pid_ = -1;
    }
    return status_;
  }

 private:
  pid_t pid_;
  int status_ = -1;
};

// The folder of a case: `folder` itself, or with `ramfs` a ramfs mounted
// at `folder` for the scope (a file system whose clock ticks coarsely and
// that keeps no extended attributes, as network shares may be). Where this
// process may not mount one, Usable() is false and the reason is said.
class CaseFolder {
 public:
  CaseFolder(const std::string& folder, bool ramfs) : path_(folder) {
    if (!ramfs) return;
    fs::create_directories(folder);
    mounted_ = ::mount("ramfs", folder.c_str(), "ramfs", 0, nullptr) == 0;
    if (!mounted_) std::printf("(ramfs cannot be mounted here: %s; not tried)\n", std::strerror(errno));
    usable_ = mounted_;
  }
  ~CaseFolder() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  CaseFolder(const CaseFolder&) = delete;
  CaseFolder& operator=(const CaseFolder&) = delete;
  bool Usable() const { return usable_; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  bool mounted_ = false;
  bool usable_ = true;
};

inline kvq::TimeTag Tag(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return kvq::EncodeTimeTag(y, mo, d, h, mi, s);
}

}  // namespace kvqtest
