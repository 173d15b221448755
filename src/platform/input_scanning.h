// Word and number reads in the manner of formatted reading ("%s" and "%d"),
// over any source of characters: standard input on the real platforms, a
// script in tests.
#pragma once

#include <cstdint>
#include <string>

namespace qv {

// A source of characters with one character of push-back, like a C stream.
class CharSource {
 public:
  static constexpr int kEnd = -1;
  virtual ~CharSource() = default;
  virtual int next() = 0;           // the next byte 0-255, or kEnd
  virtual void putBack(int c) = 0;  // makes c the next byte again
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
