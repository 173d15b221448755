#include "platform/browser_platform.h"

#include <emscripten/emscripten.h>
#include <unistd.h>

#include <string>

#include "platform/files.h"

namespace qv {

namespace {

// The script's side, on the object Module of the worker: each answers 1 when
// it has done what was asked.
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
  return Module["qvPagePart"](HEAPU8.slice(data, data + size)) ? 1 : 0;
});
EM_JS(int, qvBrowserPageCommit, (), {
  return Module["qvPageCommit"]() ? 1 : 0;
});
EM_JS(void, qvBrowserPageDrop, (), {
  Module["qvPageDrop"]();
});
// clang-format on

// The page handed to the script part by part. Once a part is refused (the
// browser could not hold it) every later write fails too.
class ScriptPage final : public PageFile {
 public:
  ~ScriptPage() override {
    if (!committed_) qvBrowserPageDrop();
  }

  bool write(const char* data, size_t size) override {
    if (failed_) return false;
    if (size > 0 && qvBrowserPagePart(data, size) == 0) failed_ = true;
    return !failed_;
  }

  bool commit() override {
    committed_ = !failed_ && qvBrowserPageCommit() != 0;
    return committed_;
  }

 private:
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

  std::unique_ptr<PageFile> createPage(const char* path) override {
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
