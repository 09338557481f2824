#pragma once
// A pthread mutex of a chosen kind. The adaptive kind spins briefly before it sleeps: for locks
// that many threads take for well under a microsecond, where sleeping and waking on a busy lock
// cost far more than the wait.
// Thread contract: a mutex; Lockable, so std::lock_guard and std::unique_lock take it.

#include <pthread.h>

namespace zelto::util {

class PosixMutex {
 public:
  enum class Kind { Adaptive, Recursive };

  explicit PosixMutex(Kind kind = Kind::Adaptive) noexcept {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(
        &attributes, kind == Kind::Recursive ? PTHREAD_MUTEX_RECURSIVE : PTHREAD_MUTEX_ADAPTIVE_NP);
    pthread_mutex_init(&handle_, &attributes);
    pthread_mutexattr_destroy(&attributes);
  }
  ~PosixMutex() { pthread_mutex_destroy(&handle_); }
  PosixMutex(const PosixMutex&) = delete;
  PosixMutex& operator=(const PosixMutex&) = delete;

  void lock() noexcept { pthread_mutex_lock(&handle_); }
  bool try_lock() noexcept { return pthread_mutex_trylock(&handle_) == 0; }
  void unlock() noexcept { pthread_mutex_unlock(&handle_); }

 private:
  pthread_mutex_t handle_;
};

}  // namespace zelto::util
