/*
 * Checks loaded bitmaps against ImageMagick's decoding. referenceDecoding has convert write a
 * bitmap's samples to a scratch file and reads them back; referenceMismatch sets those bytes
 * beside the pixel words of an image, such as one loadFile filled, after bringing each reference
 * channel to the form expected of the loader. writeNetpbm and runCommand can supply the pictures,
 * by writing a source and running an encoder on it.
 */
#include "support/reference_decoding.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "platform/files.h"
#include "support/picture_words.h"

namespace qv::testing {

bool haveProgram(const char* path) {
  // With the error_code overload a missing path gives false instead of an exception.
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

bool runCommand(const std::string& command, const std::string& errors) {
  // One thread: ImageMagick's thread pool costs far more than it saves on
  // pictures this small.
  const std::string redirected =
      "MAGICK_THREAD_LIMIT=1 OMP_NUM_THREADS=1 " + command + (errors.empty() ? " 2>/dev/null" : " 2>'" + errors + "'");
  // system returns a wait status, which is 0 only when the shell exited with 0; a death by signal
  // counts as failure too.
  return std::system(redirected.c_str()) == 0;
}

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeNetpbm(const std::string& path, int width, int height, const std::vector<uint8_t>& samples, bool alpha) {
  std::ofstream out(path, std::ios::binary);
  if (alpha) {
    out << "P7\nWIDTH " << width << "\nHEIGHT " << height << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  } else {
    out << "P6\n" << width << " " << height << "\n255\n";
  }
  out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size()));
}

std::optional<std::vector<uint8_t>> referenceDecoding(const std::string& bitmap, const ScratchFolder& scratch) {
  const std::string raw = scratch.file("reference.rgb");
  // Output left from an earlier call must not pass for this one's; removing a file that isn't
  // there is no error.
  std::filesystem::remove(raw);
  if (!runCommand(std::string(kConvert) + " '" + bitmap + "' -depth 8 'rgb:" + raw + "'")) return std::nullopt;
  const std::string bytes = readText(raw);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

LoadStatus loadFile(const std::string& path, PixelImage& image) {
  std::unique_ptr<ByteReader> reader = openFileForReading(path.c_str());
  if (!reader) throw std::runtime_error("cannot open " + path);
  return loadBitmap(std::move(reader), image);
}

namespace {

// What the reader gives for a channel that ImageMagick decoded as value.
int expectedChannel(int value, int bits) {
  if (bits >= 8) return value;
  // For 5 bits top is 31: a value of 132 gives (4092 + 127) / 255 = 16, and 16 << 3 is 128. Adding
  // 127 rounds to the nearest stored value.
  const int top = (1 << bits) - 1;
  const int stored = (value * top + 127) / 255;  // the channel as the file holds it
  return stored << (8 - bits);
}

}  // namespace

std::string referenceMismatch(const PixelImage& image, const std::vector<uint8_t>& reference, ChannelBits bits) {
  const std::vector<uint32_t> words = allRows(image);
  const size_t count = words.size();
  // Checked first, since the loop below reads three reference bytes for each word.
  if (reference.size() != count * 3) {
    std::ostringstream sizes;
    sizes << "the reference has " << reference.size() << " bytes for " << image.width << " x " << image.height
          << " pixels";
    return sizes.str();
  }
  size_t wrong = 0;
  std::ostringstream first;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t word = words[i];
    const int ours[3] = {static_cast<int>(word >> 16 & 0xFF), static_cast<int>(word >> 8 & 0xFF),
                         static_cast<int>(word & 0xFF)};
    // The top byte holds no colour and must be zero, or the pixel counts as different.
    bool same = (word >> 24) == 0;
    int expected[3];
    for (int c = 0; c < 3; ++c) {
      expected[c] = expectedChannel(reference[i * 3 + static_cast<size_t>(c)], bits[static_cast<size_t>(c)]);
      same = same && ours[c] == expected[c];
    }
    // wrong counts each differing pixel, but only the first is described: in a picture 5 wide, i =
    // 13 is column 3, row 2.
    if (!same && wrong++ == 0) {
      char text[128];
      std::snprintf(text, sizeof text, "first at column %zu, row %zu: word %08x, expected %02x%02x%02x",
                    i % static_cast<size_t>(image.width), i / static_cast<size_t>(image.width), word, expected[0],
                    expected[1], expected[2]);
      first << text;
    }
  }
  if (wrong == 0) return "";
  std::ostringstream summary;
  summary << wrong << " of " << count << " pixels differ, " << first.str();
  return summary.str();
}

}  // namespace qv::testing
