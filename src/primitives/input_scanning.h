// Word and number reads in the manner of formatted reading ("%s" and "%d"),
// over any source of characters: standard input on the real platforms, a
// script in tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

// What word and number reads give, as formatted reading does.
inline constexpr int kReadStored = 1;   // a value was stored
inline constexpr int kReadNoValue = 0;  // the input does not begin with such a value
inline constexpr int kReadAtEnd = -1;   // the input has ended

// A source of characters with one character of push-back, like a C stream.
class CharSource {
 public:
  static constexpr int kEnd = -1;
  virtual ~CharSource() = default;
  virtual int next() = 0;           // the next byte 0-255, or kEnd
  virtual void putBack(int c) = 0;  // makes c the next byte again
};

// The bytes of a text held elsewhere, read from position on; position moves
// with the reading, so one text can be read in several goes.
class TextSource final : public CharSource {
 public:
  TextSource(std::string_view text, size_t& position) : text_(text), position_(position) {}
  int next() override { return position_ < text_.size() ? static_cast<unsigned char>(text_[position_++]) : kEnd; }
  void putBack(int) override { --position_; }

 private:
  std::string_view text_;
  size_t& position_;
};

// Skips blanks and line ends, then takes the bytes up to the next blank.
// kReadStored with the word, kReadAtEnd when the input ends first.
int scanWord(CharSource& source, std::string& word);

// Skips blanks and line ends, takes one optional sign and the digits after it.
// kReadStored with the value (saturated to 32 bits), kReadNoValue when no
// digit follows (the byte that is no digit stays unread), kReadAtEnd when the
// input ends first.
int scanNumber(CharSource& source, int32_t& value);

// The text-to-integer reading of an option's parameter, the number read as
// scanNumber reads it from the start of text (which ends at its zero byte);
// 0 when the text does not begin with one.
int32_t parseInteger(const char* text);

}  // namespace qv
