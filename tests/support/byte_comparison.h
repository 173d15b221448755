// Compares two byte texts of any size, pages of hundreds of megabytes
// included. On a difference it tells where the first differing byte is, a
// little of both texts around it and the two sizes; never the whole texts, nor
// a diff of their lines, which for a megabyte page takes more memory than the
// machine has.
//
//   EXPECT_TRUE(testing::sameBytes(page, expected)) << "while it was ...";
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>

namespace qv::testing {

namespace byte_comparison {

// Bytes shown on each side of the first difference.
inline constexpr size_t kContext = 32;

// The bytes as a C string literal would spell them, line ends and all.
inline std::string escaped(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\r': text += "\\r"; break;
      case '\n': text += "\\n"; break;
      case '\t': text += "\\t"; break;
      case '\\': text += "\\\\"; break;
      case '"': text += "\\\""; break;
      default:
        if (byte < 0x20 || byte >= 0x7F) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02x", byte);
          text += hex;
        } else {
          text += c;
        }
    }
  }
  return text;
}

// One text's bytes around offset, with a caret line under the byte at offset.
inline std::string around(std::string_view name, std::string_view bytes, size_t offset) {
  const size_t from = offset - std::min(offset, kContext);
  const std::string before = escaped(bytes.substr(std::min(from, bytes.size()), offset - from));
  const std::string after = offset < bytes.size() ? escaped(bytes.substr(offset, kContext)) : "";
  const std::string lead = std::string(name) + ": " + (from > 0 ? "..." : "   ") + "\"";
  std::string shown = lead + before + after + "\"" + (offset + kContext < bytes.size() ? "..." : "") + "\n";
  shown += std::string(lead.size() + before.size(), ' ') + (offset < bytes.size() ? "^" : "^ (the end)") + "\n";
  return shown;
}

}  // namespace byte_comparison

// Success when actual and expected hold the same bytes.
inline ::testing::AssertionResult sameBytes(std::string_view actual, std::string_view expected) {
  const size_t common = std::min(actual.size(), expected.size());
  const auto differing =
      std::mismatch(actual.begin(), actual.begin() + static_cast<std::ptrdiff_t>(common), expected.begin()).first;
  const size_t offset = static_cast<size_t>(differing - actual.begin());
  if (offset == common && actual.size() == expected.size()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the bytes differ first at offset " << offset << " (actual " << actual.size()
                                       << " bytes, expected " << expected.size() << ")\n"
                                       << byte_comparison::around("  actual  ", actual, offset)
                                       << byte_comparison::around("  expected", expected, offset);
}

// Success when both hold the same files, by name, with the same bytes.
inline ::testing::AssertionResult sameFiles(const std::map<std::string, std::string>& actual,
                                            const std::map<std::string, std::string>& expected) {
  for (const auto& [name, bytes] : expected) {
    if (actual.count(name) == 0) return ::testing::AssertionFailure() << "no file " << name;
  }
  for (const auto& [name, bytes] : actual) {
    const auto wanted = expected.find(name);
    if (wanted == expected.end()) return ::testing::AssertionFailure() << "a file " << name << " not expected";
    if (::testing::AssertionResult same = sameBytes(bytes, wanted->second); !same) {
      return ::testing::AssertionFailure() << name << ": " << same.message();
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace qv::testing
