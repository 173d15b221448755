// Whole files read and written at once, for the tests that need a real disk
// (the end-to-end runs of the binary and the outside encoders).
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace qv::testing {

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace qv::testing
