#include "platform/temporary_names.h"

#include "platform/random_source.h"

namespace qv {

std::string randomLetters() {
  std::string letters;
  uint64_t bits = randomWord();
  for (size_t i = 0; i < kTemporaryLetters; ++i) {
    letters += static_cast<char>('a' + bits % 26);
    bits /= 26;
  }
  return letters;
}

std::string temporaryPageName(std::string_view directory, std::string_view letters) {
  std::string name(directory);
  name.append(kTemporaryPrefix);
  name.append(letters);
  name.append(kTemporarySuffix);
  return name;
}

}  // namespace qv
