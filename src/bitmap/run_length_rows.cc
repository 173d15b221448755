#include "bitmap/run_length_rows.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "bitmap/byte_source.h"
#include "bitmap/row_order.h"
#include "bitmap/run_length_pieces.h"

namespace qv::bitmap {

namespace {

constexpr size_t kGroupPixels = 4096;

// The file's bytes from begin up to end, read front to back.
class FileStretch final : public ByteReader {
 public:
  FileStretch(const RandomAccessFile& file, uint64_t begin, uint64_t end) : file_(file), next_(begin), end_(end) {}

  ReadResult read(uint8_t* dest, size_t size) override {
    // Reads that end on the file's read grid: after the first, each begins
    // on it too, and a file checked in blocks hands them out uncopied.
    const size_t wanted = file_.readGrid().endingOnStep(
        next_, static_cast<size_t>(std::min<uint64_t>(size, end_ > next_ ? end_ - next_ : 0)), end_);
    const ReadResult got = wanted == 0 ? ReadResult{} : file_.readAt(next_, dest, wanted);
    next_ += got.count;
    return got;
  }

 private:
  const RandomAccessFile& file_;
  uint64_t next_;
  uint64_t end_;
};

class RunLengthRows final : public RowSource {
 public:
  RunLengthRows(std::shared_ptr<const RandomAccessFile> file, RunLengthKind kind, const Palette& palette,
                const RowPlace& place, RunLengthIndex index)
      : file_(std::move(file)), kind_(kind), palette_(palette), place_(place), index_(std::move(index)) {}
  RunLengthRows(const RunLengthRows&) = delete;
  RunLengthRows& operator=(const RunLengthRows&) = delete;

  bool decodeRows(int32_t top, int32_t count, uint32_t* dest) const override {
    const size_t rows = static_cast<size_t>(count);
    // Must come before the early return and the decoding, which writes only pixels the codes
    // reach.
    std::fill(dest, dest + rows * place_.width, palette_.colours[0]);
    // The band's rows in file order: lowest up to (not including) highest.
    const size_t lowest = place_.topDown ? static_cast<size_t>(top) : place_.rows - static_cast<size_t>(top) - rows;
    // Bottom-up example: of 10 rows, top 2 and count 3 give file rows 5 up to 8.
    const size_t highest = lowest + rows;
    // The first row the decoding enters from the band's group on; none, or
    // one below the band, leaves the band palette entry 0.
    const RunLengthEntry* from = nullptr;
    for (size_t g = lowest / index_.groupRows; g < index_.groups.size(); ++g) {
      if (index_.groups[g].row != RunLengthEntry::kNone) {
        from = &index_.groups[g];
        break;
      }
      // Group g + 1 begins at or past the band's end, so no later entry can matter.
      if ((g + 1) * index_.groupRows >= highest) break;
    }
    if (from == nullptr || from->row >= highest) return true;
    FileStretch codes(*file_, from->offset, index_.end);
    ByteSource source(codes, from->offset);
    readRunLengthBand(source, kind_, palette_, *from, place_.rows, RowOrder{dest, place_.width, rows, place_.topDown},
                      lowest);
    return !source.failed();
  }

  bool stillAsLoaded() const override { return file_->stillAsOpened(); }

 private:
  std::shared_ptr<const RandomAccessFile> file_;
  RunLengthKind kind_;
  Palette palette_;
  RowPlace place_;
  RunLengthIndex index_;
};

}  // namespace

// Width 100 gives 40 rows; width 5000 would give 0 and is raised to 1.
size_t runLengthGroupRows(size_t width) { return std::max<size_t>(1, kGroupPixels / std::max<size_t>(width, 1)); }

IndexedRunLength runLengthRows(std::shared_ptr<const RandomAccessFile> file, RunLengthKind kind, const Palette& palette,
                               const RowPlace& place, WorkThreads threads) {
  const uint64_t codeBytes = file->size() > place.dataStart ? file->size() - place.dataStart : 0;
  if (threads.starter != nullptr && threads.count > 1 && codeBytes >= 2 * kRunLengthPiece) {
    std::optional<RunLengthIndex> index = indexRunLengthInPieces(*file, place.dataStart, kind, place.width, place.rows,
                                                                 runLengthGroupRows(place.width), threads);
    if (!index) return {};
    const uint64_t end = index->end;
    return {std::make_shared<RunLengthRows>(std::move(file), kind, palette, place, std::move(*index)), end};
  }
  FileStretch stretch(*file, place.dataStart, file->size());
  ByteSource codes(stretch, place.dataStart);
  return runLengthRows(std::move(file), kind, palette, place, codes);
}

IndexedRunLength runLengthRows(std::shared_ptr<const RandomAccessFile> file, RunLengthKind kind, const Palette& palette,
                               const RowPlace& place, ByteSource& codes) {
  RunLengthIndex index = indexRunLengthRows(codes, kind, place.width, place.rows, runLengthGroupRows(place.width));
  if (codes.failed()) return {};
  const uint64_t end = index.end;
  return {std::make_shared<RunLengthRows>(std::move(file), kind, palette, place, std::move(index)), end};
}

}  // namespace qv::bitmap
