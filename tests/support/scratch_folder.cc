/*
 * Makes a randomly named folder for a test and deletes it with its contents on destruction.
 */
#include "support/scratch_folder.h"

#include <random>
#include <system_error>

namespace qv::testing {

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder() {
  std::random_device random;
  const fs::path base = fs::temp_directory_path();
  for (;;) {
    path_ = base / ("qv-test-" + std::to_string(random()) + std::to_string(random()));
    // False means that the name was taken, so another is drawn; other errors throw.
    if (fs::create_directory(path_)) break;
  }
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  // A folder without write permission keeps its entries: open each up first.
  for (auto entry = fs::recursive_directory_iterator(path_, ignored); entry != fs::recursive_directory_iterator();
       entry.increment(ignored)) {
    // is_directory follows links, so without the second test a link's target outside the folder
    // would have its permissions changed.
    if (entry->is_directory(ignored) && !entry->is_symlink(ignored)) {
      fs::permissions(entry->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(path_, ignored);
}

}  // namespace qv::testing
