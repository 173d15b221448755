// Where the other threads of a run come from (the reader's digests, the
// page writer's stretches): the system's, or a test's that refuses some
// starts.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace qv {

class ThreadStarter {
 public:
  virtual ~ThreadStarter() = default;
  // Runs work on a thread of its own and gives true, or gives false when no
  // thread could be started (a limit on the user's threads, no memory for a
  // stack); work then never runs.
  virtual bool start(std::function<void()> work) = 0;
  // Waits until every thread started here has ended.
  virtual void joinAll() = 0;
};

// How many threads a piece of work may use, the calling one among them, and
// where the others come from (none: the calling thread alone).
struct WorkThreads {
  int count = 1;
  ThreadStarter* starter = nullptr;
};

// Runs work on the calling thread and at once on up to threads.count - 1
// threads more, most in all, and returns only once every one of them has
// ended, however the calling thread's share ends: an exception thrown there
// goes on from here after the others have ended, so that no thread outlives
// the caller's locals it works on. The threads divide the work among
// themselves as they go (each takes the next piece until none is left), so
// a thread that cannot be started, or whose share runs out of memory
// (std::bad_alloc) on a thread of its own, leaves its pieces to the others.
void runOnThreads(WorkThreads threads, size_t most, const std::function<void()>& work);

// The system's threads. Waits for what it started when it goes.
class SystemThreads final : public ThreadStarter {
 public:
  SystemThreads();
  ~SystemThreads() override;
  SystemThreads(const SystemThreads&) = delete;
  SystemThreads& operator=(const SystemThreads&) = delete;

  bool start(std::function<void()> work) override;
  void joinAll() override;

 private:
  // The threads, of a type the header need not show.
  struct Started;
  std::unique_ptr<Started> started_;
};

}  // namespace qv
