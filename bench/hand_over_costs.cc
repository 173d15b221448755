// What handing a stretch of page from one thread to another costs on this
// machine, the two prices between which a threaded page writer chooses:
//
//   wake   A thread asleep on a condition is notified: how long until it
//          runs. The page writer hands its turn on this way after each run
//          of stretches, so the page file waits this long each time.
//   fill   A buffer of a run's size is filled with small stores, as the
//          markup writer fills its stretch buffer, right after its bytes
//          were written to a file: by the same thread (as the page writer
//          does it, each thread writing what it made), by another thread (as
//          a writer thread of its own would), and by another thread with the
//          buffer's lines fetched for writing first.
//
//     hand_over_costs FOLDER [ROUNDS]
//
// Writes scratch files in FOLDER (removed at the end) and prints the median
// and the quartiles of each. No thread spins: every wait is on a condition,
// as in the program.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// About one run of stretches of the photo's table page.
constexpr size_t kRunBytes = 1100000;

double microseconds(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void printQuartiles(const char* what, std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const auto at = [&](double q) { return values[static_cast<size_t>(q * double(values.size() - 1))]; };
  std::printf("%-44s median %8.1f us   quartiles %8.1f - %8.1f us\n", what, at(0.5), at(0.25), at(0.75));
}

// Cells of 24 bytes written piece by piece, as the markup writer writes them.
void fill(char* buffer, uint64_t seed) {
  for (size_t at = 0; at + 24 <= kRunBytes; at += 24) {
    const uint64_t colour = seed * 0x9E3779B97F4A7C15u + at;
    std::memcpy(buffer + at, "<td bgcolor=#", 13);
    std::memcpy(buffer + at + 13, &colour, 8);
    std::memcpy(buffer + at + 21, "</>", 3);
  }
}

bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// One thread notifies, the other wakes: the time from the notification to the
// woken thread running, with the woken thread idle long enough before each
// that its processor may rest, as a thread waiting for its turn does.
std::vector<double> wakeTimes(int rounds) {
  std::mutex mutex;
  std::condition_variable changed;
  int notified = -1;
  Clock::time_point sent;
  std::vector<double> times;
  std::thread sleeper([&] {
    for (int r = 0; r < rounds; ++r) {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return notified >= r; });
      times.push_back(microseconds(Clock::now() - sent));
    }
  });
  for (int r = 0; r < rounds; ++r) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    {
      std::lock_guard<std::mutex> lock(mutex);
      notified = r;
      sent = Clock::now();
    }
    changed.notify_one();
  }
  sleeper.join();
  return times;
}

enum class Writer { same, other, otherFetched };

// The fill times of rounds buffers, each written to the file after it is
// filled, by the filling thread or by another.
std::vector<double> fillTimes(const std::string& path, Writer writer, int rounds) {
  const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
  if (fd < 0) std::exit(1);
  std::vector<char> buffer(kRunBytes);
  std::vector<double> times;
  std::mutex mutex;
  std::condition_variable changed;
  int filled = -1;
  int written = -1;
  std::thread other;
  if (writer != Writer::same) {
    other = std::thread([&] {
      for (int r = 0; r < rounds; ++r) {
        {
          std::unique_lock<std::mutex> lock(mutex);
          changed.wait(lock, [&] { return filled >= r; });
        }
        if (!writeAll(fd, buffer.data(), buffer.size())) std::exit(1);
        {
          std::lock_guard<std::mutex> lock(mutex);
          written = r;
        }
        changed.notify_all();
      }
    });
  }
  for (int r = 0; r < rounds; ++r) {
    if (writer != Writer::same) {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return written >= r - 1; });
    }
    const Clock::time_point start = Clock::now();
    if (writer == Writer::otherFetched) {
      for (size_t at = 0; at < buffer.size(); at += 64) __builtin_prefetch(buffer.data() + at, 1, 3);
    }
    fill(buffer.data(), uint64_t(r));
    times.push_back(microseconds(Clock::now() - start));
    if (writer == Writer::same) {
      if (!writeAll(fd, buffer.data(), buffer.size())) std::exit(1);
    } else {
      {
        std::lock_guard<std::mutex> lock(mutex);
        filled = r;
      }
      changed.notify_all();
    }
  }
  if (other.joinable()) other.join();
  ::close(fd);
  ::unlink(path.c_str());
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: hand_over_costs FOLDER [ROUNDS]\n");
    return 2;
  }
  const std::string path = std::string(argv[1]) + "/hand_over_costs.scratch";
  const int rounds = argc > 2 ? std::max(10, std::atoi(argv[2])) : 500;
  printQuartiles("wake of a thread asleep on a condition", wakeTimes(rounds));
  printQuartiles("fill after the same thread wrote it", fillTimes(path, Writer::same, rounds));
  printQuartiles("fill after another thread wrote it", fillTimes(path, Writer::other, rounds));
  printQuartiles("the same, its lines fetched for writing first", fillTimes(path, Writer::otherFetched, rounds));
  return 0;
}
