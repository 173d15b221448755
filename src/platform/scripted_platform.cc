/*
 * Answers console calls from a script: keys come from one string and typed input from another,
 * each with its own position. Word and number reads share the input position, so each goes on
 * where the last stopped. Pauses are recorded without waiting, and file calls are passed on to
 * shared functions.
 */
#include "platform/scripted_platform.h"

#include "platform/files.h"
#include "platform/input_scanning.h"

namespace qv {

namespace {

class TextSource final : public CharSource {
 public:
  TextSource(const std::string& text, size_t& position) : text_(text), position_(position) {}
  int next() override {
    if (position_ >= text_.size()) return kEnd;
    return static_cast<unsigned char>(text_[position_++]);
  }
  void putBack(int) override { --position_; }

 private:
  const std::string& text_;
  size_t& position_;
};

}  // namespace

int ScriptedPlatform::readKey() {
  if (nextKey_ >= keys.size()) return kNoConsole;
  // Without the cast, a byte of 0xFF would equal kNoConsole where char is signed.
  return static_cast<unsigned char>(keys[nextKey_++]);
}

int ScriptedPlatform::readWord(std::string& word) {
  TextSource source(input, nextInput_);
  return scanWord(source, word);
}

int ScriptedPlatform::readNumber(int32_t& value) {
  TextSource source(input, nextInput_);
  return scanNumber(source, value);
}

void ScriptedPlatform::pauseSeconds(int seconds) {
  pauses.push_back(seconds);
  // Entry i here belongs to entry i of pauses and marks how much console text came before it.
  pauseOffsets.push_back(console.size());
}

std::unique_ptr<ByteReader> ScriptedPlatform::openForReading(const char* path) { return openFileForReading(path); }

std::unique_ptr<PageFile> ScriptedPlatform::createPage(const char* path) { return createPageFile(path); }

bool ScriptedPlatform::sameFile(const char* first, const char* second) { return isSameFile(first, second); }

}  // namespace qv
