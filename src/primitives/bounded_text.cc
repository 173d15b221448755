/*
 * Measures, searches, copies and clears texts in place, keeping nothing between calls. Every
 * operation except clearBuffer starts from textSpan, and those that can refuse settle their limits
 * against that span before the first byte is stored.
 */
#include "primitives/bounded_text.h"

#include <algorithm>

namespace qv {

namespace {

// Checks no bounds itself: both searches keep pos + length within the span. A tilde inside the
// window is compared like any other byte.
bool matchesAt(const char* text, int pos, const char* pattern, int first, int length) {
  for (int k = 0; k < length; ++k) {
    if (text[pos + k] != pattern[first + k]) return false;
  }
  return true;
}

}  // namespace

int textSpan(const char* text) {
  int span = 0;
  while (isTextByte(text[span])) ++span;
  return span;
}

int visibleLength(const char* text, int limit) {
  int span = textSpan(text);
  // The limit cuts raw bytes before tildes are dropped, so "ab~cd" with limit 3 gives 2.
  if (limit > 0 && span > limit) span = limit;
  int visible = 0;
  for (int i = 0; i < span; ++i) {
    if (text[i] != kTilde) ++visible;
  }
  return visible;
}

int findFirst(const char* text, const char* pattern, int first, int last) {
  const int span = textSpan(text);
  const int length = last - first + 1;
  if (span == 0 || length < 1 || span < length) return 0;
  // The last start still leaves a whole window: span 7 and length 4 stop at 3.
  for (int i = 0; i <= span - length; ++i) {
    if (text[i] == kTilde) continue;
    if (matchesAt(text, i, pattern, first, length)) return i;
  }
  return 0;
}

int findEndOfLast(const char* text, const char* pattern, int first, int last) {
  const int span = textSpan(text);
  const int length = last - first + 1;
  if (span == 0 || length < 1 || span < length) return 0;
  int end = 0;
  for (int i = 0; i <= span - length; ++i) {
    if (text[i] == kTilde) continue;
    // A later match overwrites an earlier one, so the scan runs to the end.
    if (matchesAt(text, i, pattern, first, length)) end = i + length;
  }
  return end;
}

int copyVisible(char* dest, int destSize, const char* source) {
  const int span = textSpan(source);
  if (span == 0 || span >= destSize) return 0;
  for (int i = 0; i < span; ++i) {
    // The index is shared, so a tilde leaves a gap instead of shifting what follows.
    if (source[i] != kTilde) dest[i] = source[i];
  }
  return 1;
}

int copyRange(char* dest, int destSize, const char* source, int start, int count) {
  const int span = textSpan(source);
  if (span == 0 || start < 0 || start > span || start + count > span) return 0;
  // Tested after the range, so an empty slice at start == span succeeds but one beyond it is
  // refused.
  if (count <= 0) return 1;
  if (count >= destSize) return 0;
  for (int k = 0; k < count; ++k) {
    if (source[start + k] != kTilde) dest[k] = source[start + k];
  }
  return 1;
}

int writeAt(char* dest, int destSize, const char* source, int sourceSize, int pos, int count) {
  const int span = textSpan(source);
  if (span == 0) return 0;
  const int written = std::max(count, span);
  if (pos < 0 || written > sourceSize || pos + written >= destSize) return 0;
  for (int k = 0; k < written; ++k) {
    if (isTextByte(source[k]) && source[k] != kTilde) dest[pos + k] = source[k];
  }
  return 1;
}

int clearBuffer(char* buffer, int size) {
  std::fill(buffer, buffer + std::max(size, 0), '\0');
  return 1;
}

int truncateAt(char* buffer, int pos, int size) {
  const int span = textSpan(buffer);
  if (span == 0 || pos < 0 || pos > span) return 0;
  // With pos at or past size nothing is cleared, yet the result is 1.
  if (pos < size) std::fill(buffer + pos, buffer + size, '\0');
  return 1;
}

}  // namespace qv
