// What a file's header says of it before any run: the row a run would end
// with when it will not process the file, read without touching the samples.
#pragma once

#include <string>

#include "text/message.h"
#include "wave/wave_header.h"

namespace plenart {

// Why the commands refuse a file of this class ("Not a PCM file", "12 Bits
// file"), or an empty text when they process it.
Message RefusalRow(const WaveClass& c);

// The row a run would give the file without processing it: "File doesn,t
// exist", "Unable to open file", or a refusal; empty when the file can be
// processed. Never throws: a header that cannot be read reads as a file
// that cannot be opened.
Message CheckFile(const std::string& path);

}  // namespace plenart
