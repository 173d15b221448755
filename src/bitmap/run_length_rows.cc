#include "bitmap/run_length_rows.h"

#include <algorithm>
#include <utility>

#include "bitmap/byte_source.h"
#include "bitmap/row_order.h"

namespace qv::bitmap {

namespace {

constexpr size_t kGroupPixels = 4096;

// The file's bytes from begin up to end, read front to back.
class FileStretch final : public ByteReader {
 public:
  FileStretch(const RandomAccessFile& file, uint64_t begin, uint64_t end) : file_(file), next_(begin), end_(end) {}

  size_t read(uint8_t* dest, size_t size) override {
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(size, end_ > next_ ? end_ - next_ : 0));
    const size_t got = wanted == 0 ? 0 : file_.readAt(next_, dest, wanted);
    next_ += got;
    return got;
  }

 private:
  const RandomAccessFile& file_;
  uint64_t next_;
  uint64_t end_;
};

}  // namespace

size_t RunLengthRows::groupRowsFor(size_t width) {
  return std::max<size_t>(1, kGroupPixels / std::max<size_t>(width, 1));
}

RunLengthRows::RunLengthRows(const RandomAccessFile& file, RunLengthKind kind, const Palette& palette, size_t width,
                             size_t rows, bool topDown, RunLengthIndex index)
    : file_(file),
      kind_(kind),
      palette_(palette),
      width_(width),
      rows_(rows),
      topDown_(topDown),
      index_(std::move(index)) {}

void RunLengthRows::decodeRows(int32_t top, int32_t count, uint32_t* dest) const {
  const size_t rows = static_cast<size_t>(count);
  std::fill(dest, dest + rows * width_, palette_.colours[0]);
  // The band's rows in file order: lowest up to (not including) highest.
  const size_t lowest = topDown_ ? static_cast<size_t>(top) : rows_ - static_cast<size_t>(top) - rows;
  const size_t highest = lowest + rows;
  // The first row the decoding enters from the band's group on; none, or
  // one below the band, leaves the band palette entry 0.
  const RunLengthEntry* from = nullptr;
  for (size_t g = lowest / index_.groupRows; g < index_.groups.size(); ++g) {
    if (index_.groups[g].row != RunLengthEntry::kNone) {
      from = &index_.groups[g];
      break;
    }
    if ((g + 1) * index_.groupRows >= highest) break;
  }
  if (from == nullptr || from->row >= highest) return;
  FileStretch codes(file_, from->offset, index_.end);
  ByteSource source(codes);
  readRunLengthBand(source, kind_, palette_, *from, rows_, RowOrder{dest, width_, rows, topDown_}, lowest);
}

}  // namespace qv::bitmap
