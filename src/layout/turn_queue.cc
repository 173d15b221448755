#include "layout/turn_queue.h"

#include <cassert>

namespace qv::layout {

void TurnQueue::forThreads(size_t threads) { waiters_.assign(threads + 1, Waiter{}); }

bool TurnQueue::take(size_t& stretch) {
  std::lock_guard<ExclusiveLock> lock(mutex_);
  if (stopped_ || next_ >= stretches_) return false;
  // This thread holds none; every other thread one at most.
  assert(next_ - written_ < waiters_.size() - 1);
  stretch = next_++;
  return true;
}

bool TurnQueue::waitForTurn(size_t stretch, Condition& turnCame) {
  std::unique_lock<ExclusiveLock> lock(mutex_);
  if (!stopped_ && written_ != stretch) {
    // Taken and not written, so no other waiting stretch shares its slot.
    assert(written_ < stretch && stretch < next_);
    Waiter& slot = waiters_[stretch % waiters_.size()];
    assert(slot.turnCame == nullptr);
    slot = {&turnCame, stretch};
    turnCame.wait(lock, [&] { return stopped_ || written_ == stretch; });
    slot = Waiter{};
  }
  return !stopped_;
}

void TurnQueue::handOn(size_t stretch) {
  Condition* next = nullptr;
  {
    std::lock_guard<ExclusiveLock> lock(mutex_);
    assert(written_ == stretch && stretch < next_);
    written_ = stretch + 1;
    const Waiter& slot = waiters_[written_ % waiters_.size()];
    if (slot.turnCame != nullptr && slot.stretch == written_) next = slot.turnCame;
  }
  // Outside the lock, so that the woken thread need not wait for it; its
  // condition lasts the run, whether or not the thread still waits on it.
  if (next != nullptr) next->notify_one();
}

void TurnQueue::stop() {
  std::lock_guard<ExclusiveLock> lock(mutex_);
  stopped_ = true;
  for (const Waiter& slot : waiters_) {
    if (slot.turnCame != nullptr) slot.turnCame->notify_all();
  }
}

bool TurnQueue::stopped() const {
  std::lock_guard<ExclusiveLock> lock(mutex_);
  return stopped_;
}

bool TurnQueue::allWritten() const {
  std::lock_guard<ExclusiveLock> lock(mutex_);
  return written_ == stretches_;
}

}  // namespace qv::layout
