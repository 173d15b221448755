#include "platform/browser_platform.h"

#include <emscripten/emscripten.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/files.h"

namespace qv {

namespace {

// The script's side, on the object Module of the worker: each answers 1 when
// it has done what was asked. A part of the page is handed over as a view of
// the memory, valid only during the call.
// clang-format off
EM_JS(void, qvBrowserPrint, (const char* text, size_t size), {
  Module["qvPrint"](UTF8ToString(text, size));
});
EM_JS(void, qvBrowserProgress, (const char* text, size_t size), {
  Module["qvProgress"](UTF8ToString(text, size));
});
EM_JS(int, qvBrowserPageStart, (const char* path), {
  return Module["qvPageStart"](UTF8ToString(path)) ? 1 : 0;
});
EM_JS(int, qvBrowserPagePart, (const char* data, size_t size), {
  return Module["qvPagePart"](HEAPU8.subarray(data, data + size)) ? 1 : 0;
});
EM_JS(int, qvBrowserPageCommit, (), {
  return Module["qvPageCommit"]() ? 1 : 0;
});
EM_JS(void, qvBrowserPageDrop, (), {
  Module["qvPageDrop"]();
});
// clang-format on

// The page handed to the script in parts as they are written: the page's
// writer buffers 8 MiB, and each of its writes is one part, handed over as
// a view of the writer's own buffer, with no copy of ours between (the
// script takes the one copy out of the WebAssembly memory that it needs
// anyway). Large parts cost the browser much less than many small ones.
// Once a part is refused (the browser could not hold it) every later write
// fails too.
class ScriptPage final : public PageFile {
 public:
  ~ScriptPage() override {
    if (!committed_) qvBrowserPageDrop();
  }

  bool write(const char* data, size_t size) override {
    if (!failed_ && size > 0 && qvBrowserPagePart(data, size) == 0) failed_ = true;
    return !failed_;
  }

  // Nothing more goes to the script, and the page it holds is dropped.
  void discard() override { failed_ = true; }

  bool commit() override {
    committed_ = !failed_ && qvBrowserPageCommit() != 0;
    return committed_;
  }

  size_t writeSize() const override { return kPartSize; }

 private:
  static constexpr size_t kPartSize = size_t{8} << 20;

  bool failed_ = false;
  bool committed_ = false;
};

class BrowserPlatform final : public Platform {
 public:
  void print(std::string_view text) override { qvBrowserPrint(text.data(), text.size()); }
  int readKey() override { return kNoConsole; }
  int readWord(std::string&) override { return kReadAtEnd; }
  int readNumber(int32_t&) override { return kReadAtEnd; }
  void pauseSeconds(int) override {}

  std::optional<std::string> currentDirectory() override {
    char buffer[256];
    if (::getcwd(buffer, sizeof buffer) == nullptr) return std::nullopt;
    return std::string(buffer);
  }

  std::unique_ptr<ByteReader> openForReading(const char* path) override { return openFileForReading(path); }

  // The page goes to the script, not to a file; a folder in its name that
  // does not exist ends the run as the console's failed opening does.
  std::unique_ptr<PageFile> createPage(const char* path) override {
    const std::string_view name(path);
    const size_t cut = name.rfind('/');
    struct stat about {};
    if (cut != std::string_view::npos && cut > 0 &&
        (::stat(std::string(name.substr(0, cut)).c_str(), &about) != 0 || !S_ISDIR(about.st_mode))) {
      return nullptr;
    }
    if (qvBrowserPageStart(path) == 0) return nullptr;
    return std::make_unique<ScriptPage>();
  }

  bool sameFile(const char* first, const char* second) override { return isSameFile(first, second); }

  void showProgress(std::string_view text) override { qvBrowserProgress(text.data(), text.size()); }

  double elapsedSeconds() override { return emscripten_get_now() / 1000.0; }
};

}  // namespace

std::unique_ptr<Platform> makeBrowserPlatform() { return std::make_unique<BrowserPlatform>(); }

}  // namespace qv
