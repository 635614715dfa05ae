#include "commands/file_check.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <exception>

#include "wave/file_io.h"
#include "wave/texts.h"

namespace plenart {

std::string RefusalRow(const WaveClass& c) {
    switch (c.verdict) {
        case WaveVerdict::Processed: return {};
        case WaveVerdict::NotWave: return Say(TextId::RowNotWave);
        case WaveVerdict::NotPcm: return Say(TextId::RowNotPcm);
        case WaveVerdict::UnsupportedWidth: return Say(TextId::RowWidth, {std::to_string(c.width())});
    }
    return {};
}

std::string CheckFile(const std::string& path) {
    struct stat seen {};
    if (Sys().fstatat(AT_FDCWD, path.c_str(), &seen, 0) != 0) return Say(TextId::RowMissing);
    try {
        // Opened as a run opens it, so that a file it could not write says so,
        // and not for writing, which would break the lease of a run at work on it.
        WaveFile file(path, Access::ReadUntilWritten);
        return RefusalRow(ClassifyWave(ReadWaveHeader(file)));
    } catch (const std::exception&) {
        return Say(TextId::RowUnopenable);
    }
}

}  // namespace plenart
