// Pictures as pixel words in memory: made from words for the layout's tests,
// and read back whole from any picture by asking for all its rows.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "bitmap/pixel_image.h"

namespace qv::testing {

// Rows served from words held whole, width words a row, top row first.
class WordRows final : public RowSource {
 public:
  WordRows(std::vector<uint32_t> words, int32_t width) : words_(std::move(words)), width_(static_cast<size_t>(width)) {}
  bool decodeRows(int32_t top, int32_t count, uint32_t* dest) const override {
    assert((static_cast<size_t>(top) + static_cast<size_t>(count)) * width_ <= words_.size());
    std::copy_n(words_.data() + static_cast<size_t>(top) * width_, static_cast<size_t>(count) * width_, dest);
    return true;
  }
  const std::vector<uint32_t>& words() const { return words_; }

 private:
  std::vector<uint32_t> words_;
  size_t width_;
};

// A top-down picture of width x height words (none when it has no pixels).
inline PixelImage imageOfWords(int32_t width, int32_t height, std::vector<uint32_t> words) {
  PixelImage image;
  image.width = width;
  image.height = height;
  if (image.hasPixels()) {
    if (words.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
      throw std::invalid_argument("not width x height words");
    }
    image.rowSource = std::make_shared<WordRows>(std::move(words), width);
  }
  return image;
}

// Every pixel word of the picture, top row first, asked for in one band;
// none for a picture without pixels. Throws when its rows cannot be read.
inline std::vector<uint32_t> allRows(const PixelImage& image) {
  if (!image.hasPixels()) return {};
  std::vector<uint32_t> words(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
  if (!image.decodeRows(0, image.height, words.data())) throw std::runtime_error("the rows could not be read");
  return words;
}

}  // namespace qv::testing
