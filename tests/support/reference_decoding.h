// Real files for the reader's tests: a scratch folder, the outside encoders,
// and ImageMagick's own decoding of a bitmap to compare with.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bitmap/bitmap_reader.h"
#include "support/scratch_folder.h"

namespace qv::testing {

// ImageMagick's converter. An earlier entry on PATH may be a stand-in, so it is
// always called by its full path.
inline const char* const kConvert = "/usr/bin/convert";
inline const char* const kPpmToBmp = "/usr/bin/ppmtobmp";

bool haveProgram(const char* path);

// Runs a shell command; true when it exits with status 0. Its error output
// goes to the file errors (when given) so a failure can be shown.
bool runCommand(const std::string& command, const std::string& errors = "");

std::string readText(const std::string& path);

// Writes a picture as a binary PPM (3 bytes a pixel: red, green, blue) or,
// with alpha, as a PAM of 4 bytes a pixel; rows top first.
void writeNetpbm(const std::string& path, int width, int height, const std::vector<uint8_t>& samples, bool alpha);

// ImageMagick's decoding of the file as 8-bit red, green, blue, top row first;
// nothing when it cannot read the file.
std::optional<std::vector<uint8_t>> referenceDecoding(const std::string& bitmap, const ScratchFolder& scratch);

// Loads a file from disk through the program's own file reader.
LoadStatus loadFile(const std::string& path, PixelImage& image);

// How many bits each of red, green and blue has in the file; 8 for
// byte-sized channels and palette colours.
using ChannelBits = std::array<int, 3>;
inline constexpr ChannelBits kByteChannels{8, 8, 8};

// Compares a loaded image (top row first) with a reference decoding. The
// only difference allowed is the documented one: a channel of n < 8 bits is
// its value shifted left by 8 - n, where ImageMagick spreads it over 0-255.
// Empty when they match, else what differs (how many pixels, the first one).
std::string referenceMismatch(const PixelImage& image, const std::vector<uint8_t>& reference, ChannelBits bits);

}  // namespace qv::testing
