#include "commands/file_check.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <exception>

#include "wave/file_io.h"
#include "text/message.h"

namespace plenart {

Message RefusalRow(const WaveClass& c) {
    switch (c.verdict) {
        case WaveVerdict::Processed: return {};
        case WaveVerdict::NotWave: return Message(TextId::RowNotWave);
        case WaveVerdict::NotPcm: return Message(TextId::RowNotPcm);
        case WaveVerdict::UnsupportedWidth: return Message(TextId::RowWidth, {std::to_string(c.width())});
    }
    return {};
}

Message CheckFile(const std::string& path) {
    struct stat seen {};
    if (Sys().fstatat(AT_FDCWD, path.c_str(), &seen, 0) != 0) return Message(TextId::RowMissing);
    try {
        // Opened as a run opens it, so that a file it could not write says so,
        // and not for writing, which would break the lease of a run at work on it.
        WaveFile file(path, Access::ReadUntilWritten);
        return RefusalRow(ClassifyWave(ReadWaveHeader(file)));
    } catch (const std::exception&) {
        return Message(TextId::RowUnopenable);
    }
}

}  // namespace plenart
