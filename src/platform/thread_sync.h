// The lock and the condition that the page writer's threads share.
//
// On Windows they are the system's own slim reader/writer lock and condition
// variable, which wait in user space where they can. The standard ones of
// MinGW-w64's posix thread model (winpthreads) wait on kernel events, a
// system call for every wait and wake; under Wine each is a round trip to
// its server, which made the threaded page slower than one thread. Elsewhere
// they are the standard library's.
#pragma once

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <mutex>
#else
#include <condition_variable>
#include <mutex>
#endif

namespace qv {

#if defined(_WIN32)

// A lock that one thread holds at a time (the SRW lock taken exclusively),
// for std::lock_guard and std::unique_lock.
class ExclusiveLock {
 public:
  ExclusiveLock() = default;
  ExclusiveLock(const ExclusiveLock&) = delete;
  ExclusiveLock& operator=(const ExclusiveLock&) = delete;
  void lock() { AcquireSRWLockExclusive(&lock_); }
  void unlock() { ReleaseSRWLockExclusive(&lock_); }
  SRWLOCK* native() { return &lock_; }

 private:
  SRWLOCK lock_ = SRWLOCK_INIT;
};

// Waits under an ExclusiveLock until a condition holds.
class Condition {
 public:
  Condition() = default;
  Condition(const Condition&) = delete;
  Condition& operator=(const Condition&) = delete;
  template <typename Done>
  void wait(std::unique_lock<ExclusiveLock>& held, Done done) {
    while (!done()) SleepConditionVariableSRW(&condition_, held.mutex()->native(), INFINITE, 0);
  }
  void notify_all() { WakeAllConditionVariable(&condition_); }
  void notify_one() { WakeConditionVariable(&condition_); }

 private:
  CONDITION_VARIABLE condition_ = CONDITION_VARIABLE_INIT;
};

#else

using ExclusiveLock = std::mutex;
using Condition = std::condition_variable;

#endif

}  // namespace qv
