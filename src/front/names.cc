#include "front/names.h"

#include "primitives/bounded_text.h"

namespace qv {

namespace {

constexpr char kFullStop[] = ".";
constexpr char kPageExtension[] = "html";

// At least four visible characters, and the first match of mark begins after
// the first character (findFirst gives 0 both for none and for one at 0).
bool holdsAfterFirst(const char* name, const char (&mark)[5]) {
  return visibleLength(name, kNameSize) >= 4 && findFirst(name, mark, 0, 3) >= 1;
}

}  // namespace

bool isBitmapName(const char* name) { return holdsAfterFirst(name, ".bmp"); }

bool isPageName(const char* name) { return holdsAfterFirst(name, ".htm"); }

int cutOf(const char* text) { return findEndOfLast(text, kSeparatorText, 0, 0); }

void seedWorkingPath(Names& names, const char* currentDirectory) {
  clearBuffer(names.workingPath, kNameSize);
  const int length = visibleLength(currentDirectory, kNameSize);
  const int placeholderLength = static_cast<int>(sizeof kSeedPlaceholder) - 1;
  if (textSpan(currentDirectory) + placeholderLength >= kNameSize) return;
  copyRange(names.workingPath, kNameSize, currentDirectory, 0, length);
  // The count is one short of the placeholder's length; the whole span is written anyway.
  writeAt(names.workingPath, kNameSize, kSeedPlaceholder, sizeof kSeedPlaceholder, length, placeholderLength - 1);
}

void takeArgumentNames(Names& names, const char* argument) {
  clearBuffer(names.inputName, kNameSize);
  if (textSpan(argument) >= kNameSize) return;
  const int cut = cutOf(argument);
  const int length = visibleLength(argument, kNameSize);
  copyRange(names.inputName, kNameSize, argument, cut, length - cut);
  if (cut > 0) {
    clearBuffer(names.workingPath, kNameSize);
    copyRange(names.workingPath, kNameSize, argument, 0, cut);
  }
}

void takeDisplayName(Names& names, const char* text) {
  const int cut = cutOf(text);
  clearBuffer(names.displayName, kNameSize);
  if (cut < 1) {
    copyVisible(names.displayName, kNameSize, text);
  } else {
    copyRange(names.displayName, kNameSize, text, cut, visibleLength(text, kNameSize) - cut);
  }
}

bool buildInputPath(Names& names) {
  bool fits = true;
  if (cutOf(names.inputName) != 0) {
    clearBuffer(names.workingPath, kNameSize);
    copyVisible(names.workingPath, kNameSize, names.inputName);
  } else {
    const int cut = cutOf(names.workingPath);
    truncateAt(names.workingPath, cut, kNameSize);
    // The count (the name's visible length, capped at half the buffer) is
    // never more than the name's span, and writeAt always writes a source's
    // whole span, so the whole name lands behind the directory whatever the
    // cap; only the room left in the buffer decides whether it fits.
    fits = writeAt(names.workingPath, kNameSize, names.inputName, kNameSize, cut,
                   visibleLength(names.inputName, kNameSize / 2)) == 1;
  }
  clearBuffer(names.inputPath, kNameSize);
  copyVisible(names.inputPath, kNameSize, names.workingPath);
  return fits;
}

bool buildOutputNames(Names& names) {
  const int directoryEnd = cutOf(names.workingPath);
  truncateAt(names.workingPath, directoryEnd, kNameSize);

  int stem = 0;  // the output name's length without its four-letter extension
  if (names.outputNameGiven) {
    stem = visibleLength(names.outputName, kNameSize) - 4;
  } else {
    stem = findEndOfLast(names.inputName, kFullStop, 0, 0);
    clearBuffer(names.outputName, kNameSize);
    copyRange(names.outputName, kNameSize, names.inputName, 0, stem);
    if (writeAt(names.outputName, kNameSize, kPageExtension, sizeof kPageExtension, stem, 4) != 1) return false;
  }

  if (cutOf(names.outputName) == 0) {
    // A bare output name lands next to the bitmap.
    if (writeAt(names.workingPath, kNameSize, names.outputName, kNameSize, directoryEnd, stem + 4) != 1) return false;
  } else {
    clearBuffer(names.workingPath, kNameSize);
    copyVisible(names.workingPath, kNameSize, names.outputName);
  }
  takeDisplayName(names, names.outputName);
  return true;
}

}  // namespace qv
