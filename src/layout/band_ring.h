// The picture's bands, decoded for the page writer's threads into a ring of
// buffers as the threads ask for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "bitmap/pixel_image.h"
#include "layout/page_cuts.h"
#include "platform/thread_sync.h"

namespace qv::layout {

// Band b is decoded into buffer b modulo the ring's size R. A band is
// unclaimed, being decoded by the thread that claimed it, or ready; the
// threads that ask for it meanwhile wait until it is ready.
//
// The invariant: when band b is claimed, every stretch of band b - R, the
// buffer's last user, is done with its rows. The ring asserts it and its
// users keep it: R is above the number of threads, or one for each band;
// stretches are taken and written in page order, in runs within one band,
// each thread holding at most one run that is taken and not written
// (TurnQueue); and a stretch is done with its rows before it is written. So
// whenever a run of band b is taken, at most R - 1 runs are unwritten; were
// a stretch of band b - R among them, so would be a run of each of the R - 1
// bands between and the one taken. A thread that asks for band b + 1 ahead
// has just written a run of b, and R is at least 2.
class BandRing {
 public:
  BandRing(const PixelImage& image, const std::vector<Band>& bands, const std::vector<Stretch>& stretches);

  // Makes buffers of words each up to that many, one at a time: at the first
  // that cannot be had, std::bad_alloc with those made so far kept.
  void grow(size_t buffers, size_t words);
  // Keeps the first buffers of those made.
  void keep(size_t buffers);
  size_t buffers() const { return ring_.size(); }

  // The rows of band b for a stretch of it, into rows: decoded by the
  // calling thread when it asks first, else once the thread that does has
  // decoded them (none for a picture without pixels). False when the ring
  // stopped, or the rows cannot be read (which stops it).
  bool rowsFor(size_t b, const uint32_t*& rows);

  // That many stretches of band b read its rows no more.
  void doneWith(size_t b, size_t stretches);

  // Decodes band b now if it exists and no thread has claimed it: the next
  // band is then mostly ready before its first stretch is taken. False when
  // its rows cannot be read (which stops the ring).
  bool decodeAhead(size_t b);

  // Wakes every waiting thread, and none waits again.
  void stop();

 private:
  enum class Step { unclaimed, decoding, ready };

  bool claim(size_t b);
  bool decodeClaimed(size_t b);
  uint32_t* rowsOf(size_t b) { return ring_[b % ring_.size()].data(); }

  const PixelImage& image_;
  const std::vector<Band>& bands_;
  const std::vector<Stretch>& stretches_;
  std::vector<PixelWords> ring_;

  ExclusiveLock mutex_;
  Condition changed_;          // a band is ready, or the ring stopped
  std::vector<Step> steps_;    // of each band
  std::vector<size_t> using_;  // of each band: its stretches not yet done with its rows
  bool stopped_ = false;
};

}  // namespace qv::layout
