#include "layout/sink.h"

namespace qv {

Sink::Sink(ByteWriter& out, size_t capacity)
    : out_(out), capacity_(std::max(capacity, kLargestClaim)), buffer_(capacity_) {}

bool Sink::flush() {
  if (used_ > 0) {
    // After a failed write the rest of the page is dropped: the writer keeps
    // failing anyway, and the page is already lost.
    if (ok_) ok_ = out_.write(buffer_.data(), used_);
    used_ = 0;
  }
  return ok_;
}

void Sink::writeThrough(std::string_view text) {
  if (ok_) ok_ = out_.write(text.data(), text.size());
}

}  // namespace qv
