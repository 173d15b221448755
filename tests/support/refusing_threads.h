// The system's threads up to a start that fails, as under a limit on the
// user's threads: that start and every one after it are refused.
#pragma once

#include <functional>
#include <utility>

#include "platform/thread_starter.h"

namespace qv::testing {

class RefusingThreads final : public ThreadStarter {
 public:
  // refusedStart counts from 1; 0 refuses none.
  explicit RefusingThreads(int refusedStart) : refusedStart_(refusedStart) {}

  bool start(std::function<void()> work) override {
    if (refusedStart_ > 0 && ++asked_ >= refusedStart_) return false;
    if (!system_.start(std::move(work))) return false;
    ++started;
    return true;
  }
  void joinAll() override { system_.joinAll(); }

  int started = 0;

 private:
  SystemThreads system_;
  int refusedStart_;
  int asked_ = 0;
};

}  // namespace qv::testing
