// The converter page's entry, called by the page's worker for each
// conversion:
//
//   main(["quorvendaliska", BROWSER_NAME, PAGE_NAME, OPTION...])
//
// The worker has put the bitmap's bytes at kUpload in the runtime's
// in-memory file system. The bitmap takes the name the console would take
// (web/browser_names.h) in the folder of the run, which the page is shown,
// and the run is the console's command line with the form's options on it.
// The page's name typed in the form (empty where none was) is handed over
// apart from the options, as the bitmap's is: no option is read out of it.
#include <emscripten/emscripten.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "front/names.h"
#include "front/program_flow.h"
#include "platform/browser_platform.h"
#include "primitives/bounded_text.h"
#include "web/browser_names.h"
#include "web/page_estimate.h"

namespace {

constexpr char kFolder[] = "/in";
constexpr char kUpload[] = "/in/upload";

// The longest bitmap name whose paths fit: the folder, a separator, and the
// page's name, which is one longer (".bmp" gives ".html").
constexpr size_t kLongestName = qv::kNameSize - 1 - (sizeof kFolder - 1) - 1 - 1;

// clang-format off
EM_JS(void, qvBrowserBitmapName, (const char* name), {
  Module["qvBitmapName"](UTF8ToString(name));
});
// clang-format on

// Copies text into out (size bytes, a zero behind it); false when it does not fit.
bool copyOut(const std::string& text, char* out, int size) {
  if (static_cast<int>(text.size()) >= size) return false;
  text.copy(out, text.size());
  out[text.size()] = '\0';
  return true;
}

}  // namespace

// The two names the page shows as soon as a file is chosen: the bitmap's
// name for the console and the page's name made from it as the console makes
// it (empty when the console could not make one). 1 when both fit.
extern "C" EMSCRIPTEN_KEEPALIVE int qv_names(const char* given, char* bitmap, char* page, int size) {
  const std::string name = qv::consoleBitmapName(given, kLongestName);
  qv::Names names;
  qv::seedWorkingPath(names, kFolder);
  qv::clearBuffer(names.inputName, qv::kNameSize);
  qv::copyVisible(names.inputName, qv::kNameSize, name.c_str());
  const bool made = qv::buildInputPath(names) && qv::buildOutputNames(names);
  return copyOut(name, bitmap, size) && copyOut(made ? names.displayName : "", page, size) ? 1 : 0;
}

// The page size shown before Convert: for the first size bytes of the file
// (header), the bitmap's name as the page shows it and the form's options
// (argv[0] the program's name), out[0..2] get the width, the height and the
// most bytes the page can have. 1 when the header is a bitmap's that loads.
extern "C" EMSCRIPTEN_KEEPALIVE int qv_estimate(const unsigned char* header, int size, const char* given, int argc,
                                                const char* const* argv, double* out) {
  if (size < 0) return 0;
  const std::string name = qv::consoleBitmapName(given, kLongestName);
  const auto estimate = qv::estimatePage(header, static_cast<size_t>(size), name.c_str(), argc, argv);
  if (!estimate) return 0;
  out[0] = estimate->width;
  out[1] = estimate->height;
  out[2] = static_cast<double>(estimate->mostBytes);
  return 1;
}

int main(int argc, char** argv) {
  if (argc < 3) return 1;
  const std::string name = qv::consoleBitmapName(argv[1], kLongestName);
  const std::string path = std::string(kFolder) + "/" + name;
  if (::chdir(kFolder) != 0 || std::rename(kUpload, path.c_str()) != 0) return 1;
  qvBrowserBitmapName(name.c_str());

  std::vector<const char*> options{argv[0]};
  for (int i = 3; i < argc; ++i) options.push_back(argv[i]);
  const char* pageName = argv[2][0] != '\0' ? argv[2] : nullptr;
  auto platform = qv::makeBrowserPlatform();
  const int status =
      qv::runProgramOnBitmap(name.c_str(), pageName, static_cast<int>(options.size()), options.data(), *platform);
  std::remove(path.c_str());
  return status;
}
