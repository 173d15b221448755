#include "layout/band_ring.h"

#include <cassert>

namespace qv::layout {

BandRing::BandRing(const PixelImage& image, const std::vector<Band>& bands, const std::vector<Stretch>& stretches)
    : image_(image), bands_(bands), stretches_(stretches) {}

void BandRing::grow(size_t buffers, size_t words) {
  if (steps_.empty()) {
    steps_.assign(bands_.size(), Step::unclaimed);
    using_.assign(bands_.size(), 0);
    for (const Stretch& stretch : stretches_) ++using_[stretch.band];
  }
  ring_.reserve(buffers);
  while (ring_.size() < buffers) ring_.emplace_back(words);
}

void BandRing::keep(size_t buffers) {
  if (buffers < ring_.size()) ring_.resize(buffers);
}

bool BandRing::rowsFor(size_t b, const uint32_t*& rows) {
  rows = rowsOf(b);
  {
    std::unique_lock<ExclusiveLock> lock(mutex_);
    if (stopped_) return false;
    if (!claim(b)) {
      changed_.wait(lock, [&] { return stopped_ || steps_[b] == Step::ready; });
      return !stopped_;
    }
  }
  return decodeClaimed(b);
}

void BandRing::doneWith(size_t b, size_t stretches) {
  std::lock_guard<ExclusiveLock> lock(mutex_);
  assert(using_[b] >= stretches);
  using_[b] -= stretches;
}

bool BandRing::decodeAhead(size_t b) {
  if (b >= bands_.size()) return true;
  {
    std::lock_guard<ExclusiveLock> lock(mutex_);
    if (stopped_ || !claim(b)) return true;
  }
  return decodeClaimed(b);
}

void BandRing::stop() {
  {
    std::lock_guard<ExclusiveLock> lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
}

// Under the lock.
bool BandRing::claim(size_t b) {
  if (steps_[b] != Step::unclaimed) return false;
  assert(b < ring_.size() || using_[b - ring_.size()] == 0);
  steps_[b] = Step::decoding;
  return true;
}

// Outside the lock: the buffer is the claiming thread's until the band is
// ready, and then read only.
bool BandRing::decodeClaimed(size_t b) {
  if (!decodeBand(image_, bands_[b], rowsOf(b))) {
    stop();
    return false;
  }
  {
    std::lock_guard<ExclusiveLock> lock(mutex_);
    steps_[b] = Step::ready;
  }
  changed_.notify_all();
  return true;
}

}  // namespace qv::layout
