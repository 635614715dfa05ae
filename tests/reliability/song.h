// The one wave file that the fault and batch tests work on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/wav_fixture.h"

namespace reliability {

using fixture::Bytes;
using fixture::operator+;

// Samples that every command changes: none is zero, the peak is well below
// full scale, and by default there are 4 normaliser blocks and 13 compressor
// blocks; an odd data size leaves a last byte that belongs to no sample.
// A LIST chunk before the data, a pad byte, a chunk after the data and a tag
// all lie outside the samples.
struct Song {
    Bytes bytes;
    size_t begin = 0, end = 0;  // the sample bytes
};

inline Song MakeSong(size_t dataBytes = 3 * 8198 + 1001) {
    Bytes data;
    for (size_t i = 0; data.size() < dataBytes; ++i) {
        int v = 200 + static_cast<int>((i * 7919) % 11000);
        fixture::Put16(data, static_cast<uint16_t>(static_cast<int16_t>(i % 2 ? -v : v)));
    }
    data.resize(dataBytes);
    Bytes list = fixture::Chunk("LIST", Bytes(22, 'i'));
    Bytes fmt = fixture::FmtChunk({});
    Song s;
    s.bytes = fixture::Riff({fmt, list, fixture::Chunk("data", data),
                             fixture::Chunk("junk", Bytes(9, 'j'))}) +
              fixture::Tag();
    s.begin = 12 + fmt.size() + list.size() + 8;
    s.end = s.begin + dataBytes;
    return s;
}

}  // namespace reliability
