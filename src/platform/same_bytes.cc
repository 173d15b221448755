#include "platform/same_bytes.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace qv {

namespace {

constexpr size_t kPiece = size_t{1} << 20;

}  // namespace

bool holdSameBytes(const RandomAccessFile& one, const RandomAccessFile& other) {
  const uint64_t size = one.size();
  if (other.size() != size) return false;
  const std::unique_ptr<uint8_t[]> a(new (std::nothrow) uint8_t[kPiece]), b(new (std::nothrow) uint8_t[kPiece]);
  if (!a || !b) return false;
  for (uint64_t at = 0; at < size;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kPiece, size - at));
    const ReadResult x = one.readAt(at, a.get(), n), y = other.readAt(at, b.get(), n);
    if (x.failed || y.failed || x.count != n || y.count != n || std::memcmp(a.get(), b.get(), n) != 0) return false;
    at += n;
  }
  return true;
}

}  // namespace qv
