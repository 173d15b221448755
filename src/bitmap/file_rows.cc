#include "bitmap/file_rows.h"

#include <algorithm>
#include <cassert>
#include <utility>
#include <vector>

#include "bitmap/pixel_bytes.h"

namespace qv::bitmap {

namespace {

// The bytes asked of the file at a time: several rows of a usual picture,
// and a buffer that the allocator hands back from its pool each time. A
// multiple of 8 pixels of any depth fits a part of a wider row.
constexpr size_t kReadBytes = size_t{64} * 1024;
constexpr size_t kRowPartPixels = 8192;

EndRule endRuleFor(RowFormat format) {
  switch (format) {
    case RowFormat::masked16: return EndRule::repeatValue16;
    case RowFormat::masked32:
    case RowFormat::bgrx32: return EndRule::zeros;
    default: return EndRule::repeatByte;
  }
}

class FileRows final : public RowSource {
 public:
  FileRows(std::shared_ptr<const RandomAccessFile> file, const RowPlace& place, const RowDecoder& decoder,
           const Palette& palette, const DataEnd& end)
      : file_(std::move(file)),
        place_(place),
        palette_(palette),
        decoder_(decoder),
        rule_(endRuleFor(decoder.format)),
        stride_(rowStride(decoder, place.width)),
        end_(end) {
    decoder_.palette = &palette_;
  }
  FileRows(const FileRows&) = delete;
  FileRows& operator=(const FileRows&) = delete;

  bool decodeRows(int32_t top, int32_t count, uint32_t* dest) const override;
  bool stillAsLoaded() const override { return file_->stillAsOpened(); }

 private:
  // The pixel data bytes [offset, offset + size), read or made up.
  bool fetch(uint64_t offset, uint8_t* dest, size_t size) const;
  size_t fileRow(size_t row) const { return place_.topDown ? row : place_.rows - 1 - row; }

  std::shared_ptr<const RandomAccessFile> file_;
  RowPlace place_;
  Palette palette_;
  RowDecoder decoder_;
  EndRule rule_;
  uint64_t stride_;  // bytes of a row, padding included
  DataEnd end_;      // how the file's pixel data ends
};

bool FileRows::fetch(uint64_t offset, uint8_t* dest, size_t size) const {
  ReadResult got;
  if (offset < end_.delivered) {
    const size_t inFile = static_cast<size_t>(std::min<uint64_t>(size, end_.delivered - offset));
    got = file_->readAt(place_.dataStart + offset, dest, inFile);
  }
  // A read that stops short (a file changed since load, a read error) is
  // made up alike, so the rows stay whole; failed says they are not the
  // picture's.
  if (got.count < size) makeUpBytes(rule_, end_, offset + got.count, dest + got.count, size - got.count);
  return !got.failed;
}

bool FileRows::decodeRows(int32_t top, int32_t count, uint32_t* dest) const {
  const size_t width = place_.width;
  const size_t first = static_cast<size_t>(top);
  const size_t rows = static_cast<size_t>(count);
  // A file that ends before its pixel data leaves the picture 0.
  if (end_.delivered == 0) {
    std::fill(dest, dest + rows * width, uint32_t{0});
    return true;
  }
  if (stride_ <= kReadBytes) {
    // A read is widened to the file's read grid on both sides, where the
    // grid is fine enough: bytes it reads anyway then reach the rows
    // without another copy.
    const RandomAccessFile::ReadGrid grid = file_->readGrid();
    const uint64_t step = grid.step <= kReadBytes && grid.origin <= place_.dataStart ? grid.step : 1;
    // The first step of the grid within the pixel data.
    const uint64_t shift = (step - (place_.dataStart - grid.origin) % step) % step;
    const auto down = [&](uint64_t at) { return at < shift ? at : at - (at - shift) % step; };
    const auto up = [&](uint64_t at) { return at < shift ? shift : at + (step - (at - shift) % step) % step; };
    std::vector<uint8_t> bytes(static_cast<size_t>(std::min<uint64_t>(kReadBytes, rows * stride_) + 2 * (step - 1)));
    // Rows next to each other in the picture are next to each other in the
    // file, in one order or the other: several come in one read.
    const size_t rowsPerRead = kReadBytes / static_cast<size_t>(stride_);
    for (size_t done = 0; done < rows;) {
      const size_t n = std::min(rowsPerRead, rows - done);
      const size_t lowest = std::min(fileRow(first + done), fileRow(first + done + n - 1));
      const uint64_t from = lowest * stride_;
      const uint64_t begin = down(from), end = up(from + n * stride_);
      assert(end - begin <= bytes.size());
      if (!fetch(begin, bytes.data(), static_cast<size_t>(end - begin))) return false;
      const uint8_t* const firstRow = bytes.data() + (from - begin);
      for (size_t k = 0; k < n; ++k) {
        const uint8_t* row = firstRow + (fileRow(first + done + k) - lowest) * stride_;
        decoder_.decode(row, dest + (done + k) * width, width);
      }
      done += n;
    }
    return true;
  }
  // A row wider than a read: a part of it at a time.
  std::vector<uint8_t> bytes(kReadBytes);
  for (size_t k = 0; k < rows; ++k) {
    const uint64_t rowOffset = fileRow(first + k) * stride_;
    for (size_t x = 0; x < width; x += kRowPartPixels) {
      const size_t n = std::min(kRowPartPixels, width - x);
      if (!fetch(rowOffset + decoder_.bytesFor(x), bytes.data(), static_cast<size_t>(decoder_.bytesFor(n)))) {
        return false;
      }
      decoder_.decode(bytes.data(), dest + k * width + x, n);
    }
  }
  return true;
}

}  // namespace

uint64_t rowStride(const RowDecoder& decoder, size_t width) {
  const uint64_t usedBytes = decoder.bytesFor(width);
  return usedBytes + (4 - usedBytes % 4) % 4;
}

std::shared_ptr<const RowSource> fileRows(std::shared_ptr<const RandomAccessFile> file, const RowPlace& place,
                                          const RowDecoder& decoder, const Palette& palette) {
  DataEnd end;
  const uint64_t size = file->size();
  end.delivered = size > place.dataStart ? size - place.dataStart : 0;
  // The last two bytes of pixel data the file gives decide the made-up ones.
  uint8_t tail[2] = {};
  const size_t tailSize = static_cast<size_t>(std::min<uint64_t>(end.delivered, 2));
  const ReadResult got = file->readAt(place.dataStart + end.delivered - tailSize, tail, tailSize);
  if (got.failed) return nullptr;
  if (got.count == 2) {
    end.beforeLast = tail[0];
    end.last = tail[1];
  } else if (tailSize == 1 && got.count == 1) {
    end.last = tail[0];
  }
  return std::make_shared<FileRows>(std::move(file), place, decoder, palette, end);
}

}  // namespace qv::bitmap
