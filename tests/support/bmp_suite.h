// The public BMP test suite, read in place from ../shared/bmpsuite beside the
// checkout (the tests' QV_SOURCE_DIR); nothing of it is copied into the
// project. Its folders: g (good files), q (questionable), b (bad).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace qv::testing {

// Empty when the tests were started without QV_SOURCE_DIR.
inline std::filesystem::path bmpSuiteFolder() {
  const char* source = std::getenv("QV_SOURCE_DIR");
  if (source == nullptr) return {};
  return std::filesystem::path(source) / ".." / "shared" / "bmpsuite";
}

inline bool haveBmpSuite() { return std::filesystem::is_directory(bmpSuiteFolder() / "g"); }

// Ends a test that needs the suite, with the notice where it was looked for.
#define SKIP_WITHOUT_BMP_SUITE() \
  if (!qv::testing::haveBmpSuite()) GTEST_SKIP() << "no BMP suite at " << qv::testing::bmpSuiteFolder().string()

// The .bmp files of one of the suite's folders, sorted; none where it is absent.
inline std::vector<std::filesystem::path> bmpSuiteFiles(const std::string& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(bmpSuiteFolder() / folder, error)) {
    if (entry.path().extension() == ".bmp") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace qv::testing
