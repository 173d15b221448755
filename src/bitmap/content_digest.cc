#include "bitmap/content_digest.h"

#include <xxhash.h>

#include "platform/random_source.h"

namespace qv::bitmap {

static_assert(DigestKey::kBytes >= XXH3_SECRET_SIZE_MIN);

DigestKey DigestKey::drawn() {
  DigestKey key;
  fillFromRandomSource(key.secret);
  return key;
}

uint64_t digestBytes(const uint8_t* bytes, size_t size, const DigestKey& key) {
  return XXH3_64bits_withSecret(bytes, size, key.secret.data(), key.secret.size());
}

}  // namespace qv::bitmap
