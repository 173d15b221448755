#include "platform/thread_starter.h"

#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace qv {

struct SystemThreads::Started {
  std::vector<std::thread> threads;
};

SystemThreads::SystemThreads() = default;

SystemThreads::~SystemThreads() { joinAll(); }

bool SystemThreads::start(std::function<void()> work) {
  try {
    if (!started_) started_ = std::make_unique<Started>();
    // Room first: a thread that runs must never be dropped unjoined.
    started_->threads.reserve(started_->threads.size() + 1);
    started_->threads.emplace_back(std::move(work));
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
