#include "web/page_estimate.h"

#include <cstring>
#include <limits>

#include "bitmap/bitmap_header.h"
#include "bitmap/bitmap_reader.h"
#include "bitmap/byte_source.h"
#include "front/names.h"
#include "front/option_loop.h"
#include "layout/cell_markup.h"
#include "layout/page_frame.h"
#include "layout/run_settings.h"
#include "layout/sink.h"
#include "layout/tile_grid.h"

namespace qv {

namespace {

class MemoryReader final : public ByteReader {
 public:
  MemoryReader(const uint8_t* data, size_t size) : data_(data), left_(size) {}
  ReadResult read(uint8_t* dest, size_t size) override {
    const size_t count = size < left_ ? size : left_;
    if (count > 0) std::memcpy(dest, data_, count);
    data_ += count;
    left_ -= count;
    return {count, false};
  }

 private:
  const uint8_t* data_;
  size_t left_;
};

class Counter final : public ByteWriter {
 public:
  bool write(const char*, size_t size) override {
    bytes += size;
    return true;
  }
  uint64_t bytes = 0;
};

class Silent final : public Console {
 public:
  void print(std::string_view) override {}
  int readKey() override { return kNoConsole; }
  int readWord(std::string&) override { return kReadAtEnd; }
  int readNumber(int32_t&) override { return kReadAtEnd; }
  void pauseSeconds(int) override {}
  void showProgress(std::string_view) override {}
  double elapsedSeconds() override { return 0; }
};

// The bytes the writes of put make.
template <typename Put>
uint64_t bytesOf(Put put) {
  Counter counter;
  {
    Sink sink(counter);
    put(sink);
    sink.flush();
  }
  return counter.bytes;
}

// The tile rows (or columns) of a grid as three kinds, each with how many
// there are: the first, those between, and the last.
struct Kind {
  int32_t index;
  uint64_t count;
};
int kinds(int32_t last, Kind (&out)[3]) {
  int n = 0;
  out[n++] = {0, 1};
  if (last >= 2) out[n++] = {1, static_cast<uint64_t>(last - 1)};
  if (last >= 1) out[n++] = {last, 1};
  return n;
}

}  // namespace

std::optional<PageEstimate> estimatePage(const uint8_t* header, size_t size, const char* title, int argc,
                                         const char* const* argv) {
  if (size < 2 || header[0] != 'B' || header[1] != 'M') return std::nullopt;
  MemoryReader reader(header, size);
  bitmap::ByteSource source(reader);
  const bitmap::BitmapHeader read = bitmap::readBitmapHeader(source);
  const int64_t width = read.width;
  const int64_t height = read.height < 0 ? -int64_t{read.height} : read.height;
  if (width <= 0 || height <= 0 || countedPixels(read.width, read.height) > kMaxPixelCount) return std::nullopt;

  RunSettings settings = commandLineStart();
  Names names;
  Silent silent;
  readOptions(argc, argv, settings, names, silent);
  settings = finishedSettings(settings);

  const auto w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
  const layout::TileGrid grid = layout::TileGrid::of(w, h, settings.blockSize);
  const layout::PageFrame frame(settings, grid, w, h);
  const layout::CellMarkup markup(settings, 1);

  // A cell of one pixel in a colour that is not the background's, with a
  // fourth byte where the pixel words can have one.
  const bool fourthByte = read.depth == 32 || read.compression == bitmap::kCompressionAlphaBitFields;
  const uint32_t colour = fourthByte ? 0xFFFFFFFFu : (static_cast<uint32_t>(settings.backgroundValue) ^ 1u) & 0xFFFFFFu;
  char cell[layout::CellMarkup::kCellRoom];
  const auto cellBytes = static_cast<uint64_t>(markup.appendCell(cell, cell + sizeof cell, colour, 1, 1) - cell);
  const uint64_t rowEnd = markup.rowEnd().size();

  uint64_t total =
      bytesOf([&](Sink& sink) { frame.putHead(sink, title); }) + bytesOf([&](Sink& sink) { frame.putPageEnd(sink); });
  Kind rows[3], columns[3];
  const int rowKinds = kinds(grid.lastRow, rows), columnKinds = kinds(grid.lastColumn, columns);
  for (int r = 0; r < rowKinds; ++r) {
    for (int c = 0; c < columnKinds; ++c) {
      const layout::Tile tile = grid.tile(rows[r].index, columns[c].index);
      const uint64_t around = bytesOf([&](Sink& sink) {
        frame.putTileOpening(sink, tile);
        frame.putTileClosing(sink, tile);
      });
      const uint64_t row =
          markup.rowStart(tile.width).view().size() + static_cast<uint64_t>(tile.width) * cellBytes + rowEnd;
      total += rows[r].count * columns[c].count * (around + static_cast<uint64_t>(tile.height) * row);
    }
  }
  return PageEstimate{w, h, total};
}

}  // namespace qv
