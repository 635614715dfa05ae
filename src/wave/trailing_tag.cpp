#include "wave/trailing_tag.h"

#include <cstring>

#include "wave/file_io.h"

namespace plenart {

TrailingTag ReadTrailingTag(WaveFile& file) {
    TrailingTag tag;
    if (file.size() < kTagSize) return tag;
    if (file.readAt(file.size() - kTagSize, tag.TagBuffer.data(), kTagSize) != kTagSize)
        return tag;  // the file shrank meanwhile: no tag to keep
    tag.HasTag = std::memcmp(tag.TagBuffer.data(), "TAG", 3) == 0;
    return tag;
}

}  // namespace plenart
