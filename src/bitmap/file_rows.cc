#include "bitmap/file_rows.h"

#include <algorithm>
#include <vector>

#include "bitmap/pixel_rows.h"

namespace qv::bitmap {

namespace {

// The bytes asked of the file at a time: several rows of a usual picture,
// and a buffer that the allocator hands back from its pool each time. A
// multiple of 8 pixels of any depth fits a part of a wider row.
constexpr size_t kReadBytes = size_t{64} * 1024;
constexpr size_t kRowPartPixels = 8192;

}  // namespace

FileRows::FileRows(const RandomAccessFile& file, const RowPlace& place, const RowDecoder& decoder,
                   const Palette& palette)
    : file_(file), place_(place), palette_(palette), decoder_(decoder), rule_(endRuleFor(decoder.format)) {
  decoder_.palette = &palette_;
  const uint64_t usedBytes = decoder_.bytesFor(place_.width);
  stride_ = usedBytes + (4 - usedBytes % 4) % 4;
  const uint64_t size = file_.size();
  end_.delivered = size > place_.dataStart ? size - place_.dataStart : 0;
  // The last two bytes of pixel data the file gives decide the made-up ones.
  uint8_t tail[2] = {};
  if (end_.delivered >= 2 && file_.readAt(place_.dataStart + end_.delivered - 2, tail, 2) == 2) {
    end_.beforeLast = tail[0];
    end_.last = tail[1];
  } else if (end_.delivered == 1 && file_.readAt(place_.dataStart, tail, 1) == 1) {
    end_.last = tail[0];
  }
}

void FileRows::fetch(uint64_t offset, uint8_t* dest, size_t size) const {
  size_t got = 0;
  if (offset < end_.delivered) {
    const size_t inFile = static_cast<size_t>(std::min<uint64_t>(size, end_.delivered - offset));
    got = file_.readAt(place_.dataStart + offset, dest, inFile);
  }
  // A file that shrank since it was opened gives fewer bytes: they are made
  // up alike, so the rows stay whole.
  if (got < size) makeUpBytes(rule_, end_, offset + got, dest + got, size - got);
}

void FileRows::decodeRows(int32_t top, int32_t count, uint32_t* dest) const {
  const size_t width = place_.width;
  const size_t first = static_cast<size_t>(top);
  const size_t rows = static_cast<size_t>(count);
  // A file that ends before its pixel data leaves the picture 0.
  if (end_.delivered == 0) {
    std::fill(dest, dest + rows * width, uint32_t{0});
    return;
  }
  if (stride_ <= kReadBytes) {
    std::vector<uint8_t> bytes(static_cast<size_t>(std::min<uint64_t>(kReadBytes, rows * stride_)));
    // Rows next to each other in the picture are next to each other in the
    // file, in one order or the other: several come in one read.
    const size_t rowsPerRead = kReadBytes / static_cast<size_t>(stride_);
    for (size_t done = 0; done < rows;) {
      const size_t n = std::min(rowsPerRead, rows - done);
      const size_t lowest = std::min(fileRow(first + done), fileRow(first + done + n - 1));
      fetch(lowest * stride_, bytes.data(), static_cast<size_t>(n * stride_));
      for (size_t k = 0; k < n; ++k) {
        const uint8_t* row = bytes.data() + (fileRow(first + done + k) - lowest) * stride_;
        decoder_.decode(row, dest + (done + k) * width, width);
      }
      done += n;
    }
    return;
  }
  // A row wider than a read: a part of it at a time.
  std::vector<uint8_t> bytes(kReadBytes);
  for (size_t k = 0; k < rows; ++k) {
    const uint64_t rowOffset = fileRow(first + k) * stride_;
    for (size_t x = 0; x < width; x += kRowPartPixels) {
      const size_t n = std::min(kRowPartPixels, width - x);
      fetch(rowOffset + decoder_.bytesFor(x), bytes.data(), static_cast<size_t>(decoder_.bytesFor(n)));
      decoder_.decode(bytes.data(), dest + k * width + x, n);
    }
  }
}

}  // namespace qv::bitmap
