// The pixel data of a bitmap on a disk, held by its content.
//
// The rows are read from the open file while the page is written, long after
// the headers were: a file rewritten meanwhile (an editor saving it, a write
// through a mapping of it, a copy with its times put back) would draw other
// bytes under the loaded headers. Its times alone do not tell: some file
// systems never move them, some only in steps of seconds, and a write
// through a mapping moves them late or not at all. So at load the pixel data
// is read once and a digest of each block of it kept; every later read
// covers whole blocks and checks each against its digest, and hands out
// only bytes that passed. A block that differs, or a file whose size or
// modification time differ from those at load, is a changed picture.
//
// A change of the file's metadata alone (permissions, owner, links, a
// rename or deletion of a name while the file is open) changes no byte, and
// is no change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "bitmap/content_digest.h"
#include "platform/streams.h"
#include "platform/thread_starter.h"

namespace qv::bitmap {

// The bytes a digest covers. A read is widened to whole blocks, so the
// smaller a block, the fewer bytes are read twice; the larger, the smaller
// the table (8 bytes a block: 1 MiB for 1 GiB of pixel data).
inline constexpr size_t kDigestBlock = size_t{8} * 1024;

// The file's bytes from start (the pixel data's first byte) up to end (the
// last the picture can use, or the file's end where that comes first),
// read once now, a large file on up to threads threads, and digested with
// key; the result answers reads from start on and ends there. Nothing when
// that read fails. A file that gives fewer bytes now than its size at
// opening has changed already: every read of it fails and it is no longer
// as opened. May throw std::bad_alloc.
std::shared_ptr<const RandomAccessFile> checkedPixelData(std::shared_ptr<const RandomAccessFile> file, uint64_t start,
                                                         uint64_t end, const DigestKey& key, WorkThreads threads = {});

}  // namespace qv::bitmap
