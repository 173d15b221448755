#include "primitives/input_scanning.h"

#include <limits>

namespace qv {

namespace {

bool isBlank(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(int c) { return c >= '0' && c <= '9'; }

// The first byte that is not blank, or kEnd.
int skipBlanks(CharSource& source) {
  int c = source.next();
  while (c != CharSource::kEnd && isBlank(c)) c = source.next();
  return c;
}

}  // namespace

int scanWord(CharSource& source, std::string& word) {
  int c = skipBlanks(source);
  if (c == CharSource::kEnd) return kReadAtEnd;
  word.clear();
  while (c != CharSource::kEnd && !isBlank(c)) {
    word.push_back(static_cast<char>(c));
    c = source.next();
  }
  if (c != CharSource::kEnd) source.putBack(c);
  return kReadStored;
}

int scanNumber(CharSource& source, int32_t& value) {
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
  int c = skipBlanks(source);
  if (c == CharSource::kEnd) return kReadAtEnd;
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = (c == '-');
    c = source.next();
    if (c == CharSource::kEnd) return kReadAtEnd;
  }
  if (!isDigit(c)) {
    source.putBack(c);
    return kReadNoValue;
  }
  int64_t magnitude = 0;
  while (c != CharSource::kEnd && isDigit(c)) {
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > kMax + 1) magnitude = kMax + 1;  // saturates either end
    c = source.next();
  }
  if (c != CharSource::kEnd) source.putBack(c);
  const int64_t signedValue = negative ? -magnitude : magnitude;
  value = static_cast<int32_t>(signedValue > kMax ? kMax : (signedValue < kMin ? kMin : signedValue));
  return kReadStored;
}

int32_t parseInteger(const char* text) {
  size_t position = 0;
  TextSource source(text, position);
  int32_t value = 0;
  return scanNumber(source, value) == kReadStored ? value : 0;
}

}  // namespace qv
