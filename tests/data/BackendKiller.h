// Killing a backend of the tests' PostgreSQL server while the program waits
// for its rows.
#pragma once

#include <atomic>
#include <thread>

namespace kvq::test {

// A second connection of the server's administrator, in a thread of its
// own: waits until a backend of the shared server sleeps (pg_sleep, as a slow
// view of a test makes it), lets it go on for 0.3 s and terminates it
// (pg_terminate_backend), as a DBA killing a session does. Gives up after
// 20 s.
class TBackendKiller {
 public:
  TBackendKiller();
  ~TBackendKiller();  // Join()
  TBackendKiller(const TBackendKiller&) = delete;
  TBackendKiller& operator=(const TBackendKiller&) = delete;
  // Waits for the thread; true when it terminated a backend.
  bool Join();

 private:
  std::atomic<bool> killed_{false};
  std::thread thread_;
};

}  // namespace kvq::test
