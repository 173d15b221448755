#include "layout/turn_queue.h"

#include <algorithm>
#include <cassert>

namespace qv::layout {

void TurnQueue::forThreads(size_t threads) { waiters_.assign(threads + 1, Waiter{}); }

bool TurnQueue::take(StretchRun& run) {
  std::lock_guard<ExclusiveLock> lock(mutex_);
  if (stopped_ || next_ >= stretches_.size()) return false;
  // This thread holds none; every other thread one at most.
  assert(nextRun_ - writtenRuns_ < waiters_.size() - 1);
  run.number = nextRun_++;
  run.first = next_;
  run.end = next_ + 1;
  if (writtenTiles_ > 0) {
    // The tiles that make kRunBytes at the page's bytes a tile so far, and
    // no more than a kShareOfThreads-th of each thread's share of the page's
    // tiles, down to those that make kLeastRunBytes.
    const uint64_t tileBytes = writtenBytes_ / writtenTiles_ + 1;
    const uint64_t pageTiles = uint64_t(stretches_.back().end - stretches_.front().first);
    const uint64_t share = pageTiles / (kShareOfThreads * (waiters_.size() - 1));
    const uint64_t mostTiles = std::min(kRunBytes / tileBytes, std::max(share, kLeastRunBytes / tileBytes));
    uint64_t tiles = uint64_t(stretches_[run.first].end - stretches_[run.first].first);
    for (; run.end < stretches_.size(); ++run.end) {
      const Stretch& more = stretches_[run.end];
      tiles += uint64_t(more.end - more.first);
      if (more.band != stretches_[run.first].band || tiles > mostTiles) break;
    }
  }
  next_ = run.end;
  return true;
}

bool TurnQueue::waitForTurn(const StretchRun& run, Condition& turnCame) {
  std::unique_lock<ExclusiveLock> lock(mutex_);
  if (!stopped_ && writtenRuns_ != run.number) {
    // Taken and not written, so no other waiting run shares its slot.
    assert(writtenRuns_ < run.number && run.number < nextRun_);
    Waiter& slot = waiters_[run.number % waiters_.size()];
    assert(slot.turnCame == nullptr);
    slot = {&turnCame, run.number};
    turnCame.wait(lock, [&] { return stopped_ || writtenRuns_ == run.number; });
    slot = Waiter{};
  }
  assert(stopped_ || written_ == run.first);
  return !stopped_;
}

void TurnQueue::handOn(const StretchRun& run, uint64_t bytes) {
  Condition* next = nullptr;
  {
    std::lock_guard<ExclusiveLock> lock(mutex_);
    assert(writtenRuns_ == run.number && written_ == run.first && run.number < nextRun_);
    writtenRuns_ = run.number + 1;
    written_ = run.end;
    writtenBytes_ += bytes;
    writtenTiles_ += uint64_t(stretches_[run.end - 1].end - stretches_[run.first].first);
    const Waiter& slot = waiters_[writtenRuns_ % waiters_.size()];
    if (slot.turnCame != nullptr && slot.run == writtenRuns_) next = slot.turnCame;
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
  return written_ == stretches_.size();
}

}  // namespace qv::layout
