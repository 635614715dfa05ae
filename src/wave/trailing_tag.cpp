#include "wave/trailing_tag.h"

#include <cstring>

#include "wave/file_io.h"

namespace plenart {

TrailingTag ReadTrailingTag(WaveFile& file) {
    TrailingTag tag;
    if (file.size() < kTagSize) return tag;
    if (file.readAt(file.size() - kTagSize, tag.bytes.data(), kTagSize) != kTagSize)
        return tag;  // the file shrank meanwhile: no tag to keep
    tag.present = std::memcmp(tag.bytes.data(), "TAG", 3) == 0;
    return tag;
}

}  // namespace plenart
