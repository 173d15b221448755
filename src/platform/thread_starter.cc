#include "platform/thread_starter.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace qv {

namespace {

// Waits for the threads of a starter when it goes, by a return or an
// exception alike.
class JoinOnExit {
 public:
  explicit JoinOnExit(ThreadStarter& starter) : starter_(starter) {}
  ~JoinOnExit() { starter_.joinAll(); }
  JoinOnExit(const JoinOnExit&) = delete;
  JoinOnExit& operator=(const JoinOnExit&) = delete;

 private:
  ThreadStarter& starter_;
};

// Room for this many threads at the first start: one reservation for any
// machine up to that many processors.
constexpr size_t kFirstRoom = 16;

}  // namespace

void runOnThreads(WorkThreads threads, size_t most, const std::function<void()>& work) {
  const size_t others = std::min(static_cast<size_t>(std::max(threads.count, 1) - 1), std::max<size_t>(most, 1) - 1);
  if (threads.starter == nullptr || others == 0) {
    work();
    return;
  }
  const JoinOnExit joined(*threads.starter);
  for (size_t i = 0; i < others; ++i) {
    const bool started = threads.starter->start([&work] {
      try {
        work();
      } catch (const std::bad_alloc&) {  // its pieces fall to the others
      }
    });
    if (!started) break;
  }
  work();
}

struct SystemThreads::Started {
  std::vector<std::thread> threads;
};

SystemThreads::SystemThreads() = default;

SystemThreads::~SystemThreads() { joinAll(); }

bool SystemThreads::start(std::function<void()> work) {
  try {
    if (!started_) started_ = std::make_unique<Started>();
    // Room first: a thread that runs must never be dropped unjoined. The
    // room grows by doubling, so that starts seldom move the threads.
    std::vector<std::thread>& threads = started_->threads;
    if (threads.size() == threads.capacity()) threads.reserve(std::max(kFirstRoom, 2 * threads.capacity()));
    threads.emplace_back(std::move(work));
    return true;
  } catch (const std::system_error&) {  // no thread to be had
    return false;
  } catch (const std::bad_alloc&) {  // no memory for its state
    return false;
  }
}

void SystemThreads::joinAll() {
  if (!started_) return;
  for (std::thread& thread : started_->threads) thread.join();
  started_->threads.clear();
}

}  // namespace qv
