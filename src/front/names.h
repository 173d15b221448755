// The names of a run: the input name as given, the path the bitmap is read
// from, the output name, the path the page is written to, and the short
// names the console shows. All of them live in fixed 256-byte buffers and are
// made only with the bounded text operations.
//
// The cut of a text is the position just past its last directory separator
// (0 when it has none); the text before the cut is its directory part, the
// rest its file part.
#pragma once

namespace qv {

// 255 characters and the terminating zero.
inline constexpr int kNameSize = 256;

#ifdef _WIN32
inline constexpr char kSeparatorText[] = "\\";
inline constexpr char kSeedPlaceholder[] = "\\myhtml.txt";
#else
inline constexpr char kSeparatorText[] = "/";
inline constexpr char kSeedPlaceholder[] = "/myhtml.txt";
#endif

struct Names {
  char inputName[kNameSize] = {};    // as the user gave it; also the page title
  char outputName[kNameSize] = {};   // the "-n" name, or the one made from inputName
  char displayName[kNameSize] = {};  // the file part shown by "filename:" and "html output name:"
  char workingPath[kNameSize] = {};  // the seed, then the input path, then the output path
  char inputPath[kNameSize] = {};    // the input path, kept so the page never replaces the bitmap
  bool outputNameGiven = false;
};

// The input name test: at least four visible characters, and the first
// ".bmp" of the name begins after its first character ("a.bmp.old" passes,
// "x.BMP" and ".bmp.bmp" do not).
bool isBitmapName(const char* name);

// The "-n" name test: the same with ".htm", so that ".html" passes too.
bool isPageName(const char* name);

// The position just past the last directory separator of text, 0 when none.
int cutOf(const char* text);

// The seed: the current directory, a separator and a placeholder file name,
// so that a bare input name is looked for in the current directory. A
// directory that does not fit leaves workingPath empty, as one not available.
void seedWorkingPath(Names& names, const char* currentDirectory);

// One-argument run: inputName is the file part of argument, workingPath its
// directory part when it has one. An argument that does not fit its buffer
// leaves inputName empty, so that the name test rejects it.
void takeArgumentNames(Names& names, const char* argument);

// displayName = the file part of text (inputName or outputName).
void takeDisplayName(Names& names, const char* text);

// workingPath = the path the bitmap is read from. False when it does not fit.
bool buildInputPath(Names& names);

// outputName (unless "-n" gave one), workingPath = the page's path,
// displayName = the output's file part. False when a name does not fit.
bool buildOutputNames(Names& names);

}  // namespace qv
