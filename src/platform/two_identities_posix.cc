#include "platform/two_identities.h"

#if defined(__linux__)
#include <fcntl.h>
#include <sys/vfs.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>
#endif

namespace qv {

namespace {

#if defined(__linux__)

constexpr decltype(statfs::f_type) kOverlayMagic = 0x794C7630;

// An overlay's layer may itself be an overlay; so deep they are followed.
constexpr int kDeepestLayers = 4;

// The id of the mount that path lies on, as /proc/self/mountinfo numbers
// its mounts; false where the system does not say.
bool mountOf(const char* path, uint64_t& id) {
  struct statx about {};
  if (::statx(AT_FDCWD, path, 0, STATX_MNT_ID, &about) != 0 || (about.stx_mask & STATX_MNT_ID) == 0) return false;
  id = about.stx_mnt_id;
  return true;
}

// A mount's options as mountinfo shows them, a character that would end the
// field there written as a backslash and three octal digits (\040 a space,
// \054 a comma, \134 a backslash), made plain again.
std::string plain(std::string_view shown) {
  std::string text;
  for (size_t at = 0; at < shown.size(); ++at) {
    const auto isOctal = [&](size_t i) { return i < shown.size() && shown[i] >= '0' && shown[i] <= '7'; };
    if (shown[at] == '\\' && isOctal(at + 1) && isOctal(at + 2) && isOctal(at + 3)) {
      text.push_back(static_cast<char>((shown[at + 1] - '0') * 64 + (shown[at + 2] - '0') * 8 + (shown[at + 3] - '0')));
      at += 3;
    } else {
      text.push_back(shown[at]);
    }
  }
  return text;
}

// The folders of an overlay's option value, as the overlay itself reads them:
// ':' between layers ("::" before data-only layers), a backslash keeping the
// character after it (a ':' in a folder's name).
void addLayers(const std::string& value, std::vector<std::string>& layers) {
  std::string layer;
  for (size_t at = 0; at < value.size(); ++at) {
    if (value[at] == '\\' && at + 1 < value.size()) {
      layer.push_back(value[++at]);
    } else if (value[at] == ':') {
      if (!layer.empty()) layers.push_back(layer);
      layer.clear();
    } else {
      layer.push_back(value[at]);
    }
  }
  if (!layer.empty()) layers.push_back(layer);
}

enum class Mount { overlay, other, unknown };

// What the mount numbered id is, from its line in /proc/self/mountinfo
// ("ID PARENT MAJOR:MINOR ROOT POINT OPTIONS... - TYPE SOURCE SUPER-OPTIONS");
// for an overlay, its layer folders (lowerdir and upperdir) too.
Mount mountNumbered(uint64_t id, std::vector<std::string>& layers) {
  std::FILE* table = std::fopen("/proc/self/mountinfo", "re");
  if (!table) return Mount::unknown;
  Mount found = Mount::unknown;
  char* line = nullptr;
  size_t capacity = 0;
  while (::getline(&line, &capacity, table) > 0) {
    const std::string_view text = line;
    char* numberEnd = nullptr;
    if (std::strtoull(line, &numberEnd, 10) != id || numberEnd == line || *numberEnd != ' ') continue;
    const size_t dash = text.find(" - ");
    if (dash == std::string_view::npos) break;
    std::string_view rest = text.substr(dash + 3);
    const size_t typeEnd = rest.find(' ');
    if (typeEnd == std::string_view::npos) break;
    if (rest.substr(0, typeEnd) != "overlay") {
      found = Mount::other;
      break;
    }
    found = Mount::overlay;
    rest.remove_prefix(typeEnd + 1);
    const size_t sourceEnd = rest.find(' ');
    rest = sourceEnd == std::string_view::npos ? std::string_view() : rest.substr(sourceEnd + 1);
    while (!rest.empty() && (rest.back() == '\n' || rest.back() == ' ')) rest.remove_suffix(1);
    while (!rest.empty()) {
      const size_t comma = rest.find(',');
      const std::string_view option = rest.substr(0, comma);
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      const size_t equals = option.find('=');
      if (equals == std::string_view::npos) continue;
      const std::string_view name = option.substr(0, equals);
      if (name == "lowerdir" || name == "lowerdir+" || name == "datadir+" || name == "upperdir") {
        addLayers(plain(option.substr(equals + 1)), layers);
      }
    }
    break;
  }
  std::free(line);
  std::fclose(table);
  return found;
}

bool onOverlay(const char* path) {
  struct statfs about {};
  return ::statfs(path, &about) == 0 && about.f_type == kOverlayMagic;
}

// True when path lies on an overlay and device is that of one of its layers
// (or of a layer's layer), or the layers cannot be learnt.
bool overlayOver(const char* path, dev_t device, int depth) {
  uint64_t id = 0;
  std::vector<std::string> layers;
  Mount mount = mountOf(path, id) ? mountNumbered(id, layers) : Mount::unknown;
  if (mount == Mount::unknown) mount = onOverlay(path) ? Mount::overlay : Mount::other;
  if (mount == Mount::other) return false;
  if (layers.empty()) return true;
  for (const std::string& layer : layers) {
    struct stat about {};
    if (::stat(layer.c_str(), &about) != 0) return true;  // a layer named relative to its mounter, say
    if (about.st_dev == device) return true;
    if (depth > 0 && overlayOver(layer.c_str(), device, depth - 1)) return true;
  }
  return false;
}

#endif

}  // namespace

bool mayBeOneFileTwice(const char* first, const struct stat& a, const char* second, const struct stat& b) {
  if (a.st_dev == b.st_dev) return true;
#if defined(__linux__)
  return overlayOver(first, b.st_dev, kDeepestLayers) || overlayOver(second, a.st_dev, kDeepestLayers);
#else
  (void)first;
  (void)second;
  return false;
#endif
}

}  // namespace qv
