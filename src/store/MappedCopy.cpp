#include "store/MappedCopy.h"

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <mutex>

namespace kvq {

namespace {

// Where a copy of this thread goes on after a bus error: set only while it
// copies.
thread_local sigjmp_buf* tResume = nullptr;
struct sigaction gBefore {};

void OnBusError(int signal, siginfo_t* info, void* context) {
  if (tResume) siglongjmp(*tResume, 1);
  // not one of our copies: what was there before us
  if ((gBefore.sa_flags & SA_SIGINFO) && gBefore.sa_sigaction) {
    gBefore.sa_sigaction(signal, info, context);
  } else if (gBefore.sa_handler != SIG_DFL && gBefore.sa_handler != SIG_IGN && gBefore.sa_handler) {
    gBefore.sa_handler(signal);
  } else {
    // the default: the faulting access, made again on return, ends the program
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(SIGBUS, &dfl, nullptr);
  }
}

void CatchBusErrors() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    // not deferred: the jump out of the handler leaves the signal unblocked
    action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &gBefore);
  });
}

}  // namespace

bool CopyFromMapping(void* to, const void* from, std::size_t size) {
  CatchBusErrors();
  sigjmp_buf resume;
  if (sigsetjmp(resume, 0) != 0) {
    tResume = nullptr;
    return false;
  }
  tResume = &resume;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(to, from, size);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  tResume = nullptr;
  return true;
}

}  // namespace kvq
