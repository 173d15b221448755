#include "front/program_flow.h"

#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

#include "bitmap/bitmap_reader.h"
#include "front/console_text.h"
#include "front/dialogue.h"
#include "front/names.h"
#include "front/option_loop.h"
#include "layout/run_settings.h"
#include "layout/sink.h"
#include "layout/write_layout.h"
#include "platform/processors.h"
#include "primitives/bounded_text.h"
#include "primitives/decimal_text.h"

namespace qv {

namespace {

constexpr int kExitStatus = 1;

// The way of running is chosen by the number of arguments.
enum class Way { oneArgument, noArgument, commandLine };

// The records of one run. They live in runProgram's frame for the whole run
// and are handed down by reference.
struct Run {
  Platform& platform;
  Way way;
  RunSettings settings;
  Names names;
  // Keeps the bitmap open while the page is written: its rows are read from
  // it a band at a time, and it tells whether they are still the loaded
  // picture's.
  PixelImage image;

  bool interactive() const { return way != Way::commandLine; }

  // Prints the message of an end and waits as that end asks. The waits keep
  // a console window that closes on exit readable; the command-line run has
  // none at the ends where a script would only be slowed down.
  int end(std::string_view message, int interactivePause, int commandLinePause) {
    say(platform, message);
    const int pause = interactive() ? interactivePause : commandLinePause;
    if (pause > 0) platform.pauseSeconds(pause);
    return kExitStatus;
  }
};

// Shows on standard error how far the page is, once writing has taken more
// than about a second, and clears the line at the end, however the writing
// ends (a buffer that cannot be had unwinds through here), so that no
// message of the run lands behind it. The line is drawn again at most a few
// times a second: a tall picture of narrow tiles has hundreds of thousands
// of tile rows.
class ConsoleProgress final : public LayoutProgress {
 public:
  explicit ConsoleProgress(Console& console) : console_(console), start_(console.elapsedSeconds()) {}
  ~ConsoleProgress() override { finish(); }
  ConsoleProgress(const ConsoleProgress&) = delete;
  ConsoleProgress& operator=(const ConsoleProgress&) = delete;

  void tileRowsDone(int64_t done, int64_t total) override {
    const double now = console_.elapsedSeconds();
    if (now - (shown_ ? drawn_ : start_) < (shown_ ? kRedrawSeconds : kQuietSeconds)) return;
    shown_ = true;
    drawn_ = now;
    std::string line = "writing page: tile row ";
    line.append(formatDecimal(done).view()).append(" of ").append(formatDecimal(total).view());
    line.append(" (").append(formatDecimal(total > 0 ? done * 100 / total : 100).view()).append(" %)");
    console_.showProgress(line);
  }

  void finish() {
    if (shown_) console_.showProgress("");
    shown_ = false;
  }

 private:
  static constexpr double kQuietSeconds = 1.0;
  static constexpr double kRedrawSeconds = 0.1;
  Console& console_;
  double start_;
  double drawn_ = 0;  // when the line was last drawn
  bool shown_ = false;
};

int endOfDialogue(Run& run, DialogueOutcome outcome) {
  switch (outcome) {
    case DialogueOutcome::invalidBackground: return run.end("invalid background color!\n", 3, 3);
    case DialogueOutcome::refused: return run.end("bye...\n", 1, 1);
    case DialogueOutcome::noConsole: return run.end("no console to read keys from!\n", 0, 0);
    case DialogueOutcome::inputEnded: return run.end("standard input ended!\n", 0, 0);
    case DialogueOutcome::goOn: break;
  }
  return kExitStatus;
}

int endOfOptions(Run& run, OptionOutcome outcome) {
  switch (outcome) {
    case OptionOutcome::invalidOutputName: return run.end("invalid output filename!\n", 0, 0);
    case OptionOutcome::invalidBackground: return run.end("invalid background color!\n", 3, 3);
    case OptionOutcome::invalidFilter: return run.end("invalid block background color!\n", 3, 3);
    case OptionOutcome::noInputFile: return run.end("using full com but parameters incorrect\n", 0, 0);
    case OptionOutcome::goOn: break;
  }
  return kExitStatus;
}

constexpr char kBitmapChanged[] = "bitmap changed while the page was written!\n";

// Writes the page to the output path. Every end of the run from here on.
int writePage(Run& run) {
  Names& names = run.names;
  if (run.platform.sameFile(names.inputPath, names.workingPath)) {
    return run.end("html output would overwrite the bitmap!\n", 0, 0);
  }
  // The rows are read from the open file while the page is written: a file
  // changed since it was opened (an editor saving it while the questions
  // waited) would draw other bytes under the loaded header.
  if (!run.image.stillAsLoaded()) return run.end(kBitmapChanged, 0, 0);
  bool written = false;
  bool changed = false;
  try {
    std::unique_ptr<PageFile> page = run.platform.createPage(names.workingPath);
    if (!page) return kExitStatus;  // a page that cannot be opened ends the run quietly
    Sink sink(*page, page->writeSize() > 0 ? page->writeSize() : Sink::kDefaultCapacity);
    ConsoleProgress progress(run.platform);
    // As many threads as the process has processors, up to the writer's
    // limit, and no more than the picture gives work for.
    SystemThreads threads;
    const int64_t pixels = int64_t{run.image.width} * run.image.height;
    written = writeLayout(run.image, run.settings, names.inputName, sink, &progress,
                          {pageThreadsFor(usableProcessors(), pixels), &threads});
    progress.finish();
    // Every row is read now. A change while they were read may have torn the
    // page (or stopped it, where a block of rows no longer matched), so it
    // replaces nothing; one written in place is left empty rather than whole
    // looking.
    changed = !run.image.stillAsLoaded();
    if (changed) page->discard();
    written = written && !changed && page->commit();
  } catch (const std::bad_alloc&) {
    // A buffer that even one thread needs could not be had (the page's, the
    // decoding's, the coverage of a large tile), on whichever thread. The
    // page file went with the unwinding, its temporary file with it.
    written = false;
  } catch (const std::length_error&) {
    // The same, where the buffer is more than this platform's memory can
    // address (a band of more than 2^29 words on a 32-bit target): a vector
    // says so in its own way, and it means the same.
    written = false;
  }
  if (changed) return run.end(kBitmapChanged, 0, 0);
  if (!written) return run.end("failed to write html output!\n", 0, 0);
  return run.end("done...\n", 1, 1);
}

// From the input name test to the end: the same for all three ways of running.
int runCommonSequence(Run& run) {
  RunSettings& settings = run.settings;
  Names& names = run.names;
  Platform& platform = run.platform;

  if (!isBitmapName(names.inputName) || !buildInputPath(names)) return run.end("invalid filename!\n", 3, 0);

  // One opening for the signature test and the reading: the input may be a pipe.
  std::unique_ptr<ByteReader> file = platform.openForReading(names.workingPath);
  if (!file) return run.end("failed to load bitmap!\n", 6, 0);
  auto input = std::make_unique<BitmapInput>(std::move(file));
  if (!input->hasSignature()) return run.end("failed to load bitmap!\n", 6, 0);
  SystemThreads threads;
  // The digests that hold the picture by its content are keyed afresh for
  // each run, so that no change can be chosen to keep them.
  const LoadStatus status = loadBitmap(std::move(input), run.image, {pageThreadsFor(usableProcessors()), &threads},
                                       bitmap::DigestKey::drawn());
  if (status == LoadStatus::cannotDraw || status == LoadStatus::readFailed) {
    return run.end("failed to load bitmap!\n", 6, 0);
  }
  if (status == LoadStatus::tooLarge) return run.end("bitmap too large to load!\n", 0, 0);
  say(platform, "bitmap loaded...\n");

  if (!buildOutputNames(names)) return run.end("invalid filename!\n", 3, 0);
  say(platform, "html output name: %s\n", names.displayName);

  if (run.interactive()) {
    const DialogueOutcome outcome = askOptions(settings, platform);
    if (outcome != DialogueOutcome::goOn) return endOfDialogue(run, outcome);
  }

  raiseNumbers(settings);

  if (run.interactive()) {
    const DialogueOutcome outcome = askConfirmation(platform);
    if (outcome != DialogueOutcome::goOn) return endOfDialogue(run, outcome);
  }

  if (applyCssOverrides(settings)) say(platform, "no block compression in css mode...\n");
  say(platform, "processing...\n");

  return writePage(run);
}

// The command line's start values and options; bitmapName, where not null,
// is the input name instead of a "-f" among them, and pageName the page's
// name as a "-n" after them would give it. Nothing to go on, else the exit
// status of the end.
std::optional<int> readCommandLine(Run& run, int argc, const char* const* argv, const char* bitmapName,
                                   const char* pageName) {
  RunSettings& settings = run.settings;
  Names& names = run.names;
  settings = commandLineStart();
  say(run.platform, kProductLine);
  OptionOutcome outcome = readOptions(argc, argv, settings, names, run.platform);
  if (bitmapName != nullptr && outcome == OptionOutcome::noInputFile) outcome = OptionOutcome::goOn;
  if (outcome == OptionOutcome::goOn && pageName != nullptr) outcome = takePageName(names, pageName);
  if (outcome != OptionOutcome::goOn) return endOfOptions(run, outcome);
  if (bitmapName != nullptr) {
    // A name that does not fit is left empty, which the input name test refuses.
    clearBuffer(names.inputName, kNameSize);
    copyVisible(names.inputName, kNameSize, bitmapName);
  }
  takeDisplayName(names, names.inputName);
  say(run.platform, "filename: %s\n", names.displayName);
  return std::nullopt;
}

}  // namespace

int runProgram(int argc, const char* const* argv, Platform& platform) {
  const Way way = argc == 2 ? Way::oneArgument : (argc < 2 ? Way::noArgument : Way::commandLine);
  Run run{platform, way, RunSettings{}, Names{}, PixelImage{}};
  Names& names = run.names;

  if (const std::optional<std::string> directory = platform.currentDirectory()) {
    seedWorkingPath(names, directory->c_str());
  }

  switch (way) {
    case Way::oneArgument:
      printBanner(platform);
      takeArgumentNames(names, argv[1]);
      say(platform, "filename: %s\n", names.inputName);
      break;
    case Way::noArgument: {
      // Started by a name without ".exe" (not as a dropped-on program): show how to use it.
      const char* programName = argc > 0 && argv[0] ? argv[0] : "";
      if (findFirst(programName, ".exe", 0, 3) < 1) {
        printUsage(platform);
        return kExitStatus;
      }
      printBanner(platform);
      const DialogueOutcome outcome = askFileName(names, platform);
      if (outcome != DialogueOutcome::goOn) return endOfDialogue(run, outcome);
      say(platform, "filename: %s\n", names.inputName);
      break;
    }
    case Way::commandLine: {
      if (const std::optional<int> ended = readCommandLine(run, argc, argv, nullptr, nullptr)) return *ended;
      break;
    }
  }
  return runCommonSequence(run);
}

int runProgramOnBitmap(const char* bitmapName, const char* pageName, int argc, const char* const* argv,
                       Platform& platform) {
  Run run{platform, Way::commandLine, RunSettings{}, Names{}, PixelImage{}};
  if (const std::optional<std::string> directory = platform.currentDirectory()) {
    seedWorkingPath(run.names, directory->c_str());
  }
  if (const std::optional<int> ended = readCommandLine(run, argc, argv, bitmapName, pageName)) return *ended;
  return runCommonSequence(run);
}

}  // namespace qv
