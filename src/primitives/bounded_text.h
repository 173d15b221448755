// Bounded text operations on fixed-size byte buffers.
//
// Every file name, path and colour text of the program lives in a fixed buffer
// and is measured, searched, copied and cleared only through these nine
// operations. They share two rules:
//
//  - A text ends at its first byte that, read as a signed 8-bit number, is below
//    32: the zero byte, a control character, or any byte of 0x80 and above.
//    The bytes before it are the text's span.
//  - The tilde belongs to a text (it counts towards the span) but the counting,
//    copying and searching operations pass over it: it is not counted, never
//    copied (the destination byte keeps what it held, a zero after clearing),
//    and no match begins at it.
//
// Positions are raw byte positions, tildes included. No operation writes a
// terminating zero: callers clear the destination first. Operations that write
// take the destination's size and refuse (result 0, nothing written) anything
// that would not leave room for the zero byte behind the text.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace qv {

inline constexpr char kTilde = '~';

// A byte that belongs to a text: 0x20 through 0x7F.
inline bool isTextByte(char byte) { return static_cast<signed char>(byte) >= 32; }

// The number of text bytes at the start of text.
int textSpan(const char* text);

// The visible (non-tilde) bytes among the first min(span, limit) bytes; a limit
// of 0 or less means no limit.
int visibleLength(const char* text, int limit);

// The position of the first match of pattern[first..last] in text, 0 when there
// is none. A match at position 0 also gives 0: callers test for at least 1.
int findFirst(const char* text, const char* pattern, int first, int last);

// The position just past the right-most match of pattern[first..last], 0 when
// there is none.
int findEndOfLast(const char* text, const char* pattern, int first, int last);

// Copies the span of source to the start of dest, skipping tildes. Refuses an
// empty source and one whose span does not fit dest with a zero behind it.
int copyVisible(char* dest, int destSize, const char* source);

// Copies count bytes of source from start to the start of dest, skipping
// tildes. Refuses an empty source, a slice outside the span, and a slice that
// does not fit dest with a zero behind it.
int copyRange(char* dest, int destSize, const char* source, int start, int count);

// Writes the larger of count and source's span bytes of source at dest[pos],
// skipping bytes that are not visible. Past the span it reads on in source, so
// sourceSize bounds that reading. Refuses an empty source and a write that does
// not fit dest with a zero behind it.
int writeAt(char* dest, int destSize, const char* source, int sourceSize, int pos, int count);

// Zeroes size bytes of buffer (nothing for a size of 0 or less). Always 1.
int clearBuffer(char* buffer, int size);

// Zeroes buffer from pos to size - 1. Refuses an empty text and a pos past its span.
int truncateAt(char* buffer, int pos, int size);

// A buffer's bytes up to its first zero (all of them when it holds none), as
// the page writes a settings text: not one of the operations above, it ends
// only at the zero byte and keeps tildes.
template <size_t N>
std::string_view bufferText(const char (&buffer)[N]) {
  return {buffer, strnlen(buffer, N)};
}

}  // namespace qv
