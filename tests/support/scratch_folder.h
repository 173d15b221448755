// A folder of the tests' own on the real disk, for runs of the binary, the
// outside encoders and the page files.
#pragma once

#include <filesystem>
#include <string>

namespace qv::testing {

// A new folder under the system's temporary folder, removed with everything in
// it when this goes, folders a test made read-only included.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  std::string path() const { return path_.string(); }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace qv::testing
