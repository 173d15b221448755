// Where the other threads of a run come from (the reader's digests, the
// page writer's stretches): the system's, or a test's that refuses some
// starts.
#pragma once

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
