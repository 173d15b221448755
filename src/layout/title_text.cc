#include "layout/title_text.h"

#include <string_view>

namespace qv::layout {

void putTitle(Sink& sink, const char* title) {
  if (title == nullptr) return;
  const char* plain = title;  // start of the bytes not yet written
  for (const char* p = title; *p != '\0'; ++p) {
    std::string_view entity;
    switch (*p) {
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      case '\n': entity = "\r\n"; break;  // a line feed of the page ends its line as every other does
      default: continue;
    }
    sink.put({plain, static_cast<size_t>(p - plain)});
    sink.put(entity);
    plain = p + 1;
  }
  sink.put(plain);
}

}  // namespace qv::layout
