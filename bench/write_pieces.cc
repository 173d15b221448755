// Notes the size of every write to a regular file, for LD_PRELOAD: the
// pieces in which a program writes its page. bench/versus-copy runs each
// binary once with it (outside the timed rounds) and then times the write
// floor (bench/write_floor.cc) writing the same pieces, so that what the
// pieces cost is told apart from what the program adds to them.
//
//   QV_PIECES=pieces.txt LD_PRELOAD=write_pieces.so quorvendaliska ...
//   c++ -std=c++20 -O2 -shared -fPIC -o write_pieces.so bench/write_pieces.cc -ldl
//
// Each write's size goes to the end of the file that QV_PIECES names, one a
// line, in the order of the writes (the page writer's threads write one at
// a time, in page order).
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

using WriteCall = ssize_t (*)(int, const void*, size_t);

WriteCall realWrite() {
  static const WriteCall real = reinterpret_cast<WriteCall>(dlsym(RTLD_NEXT, "write"));
  return real;
}

std::mutex noting;

void note(size_t size) {
  static const int out = [] {
    const char* path = std::getenv("QV_PIECES");
    return path == nullptr ? -1 : ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  }();
  if (out < 0) return;
  char line[32];
  const int length = std::snprintf(line, sizeof line, "%zu\n", size);
  if (length > 0) realWrite()(out, line, static_cast<size_t>(length));
}

}  // namespace

extern "C" ssize_t write(int fd, const void* data, size_t size) {
  struct stat about {};
  if (size > 0 && ::fstat(fd, &about) == 0 && S_ISREG(about.st_mode)) {
    const std::lock_guard<std::mutex> lock(noting);
    note(size);
  }
  return realWrite()(fd, data, size);
}
