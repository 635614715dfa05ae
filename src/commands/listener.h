// How the core reports to a front end. Every call happens on the caller's
// thread, in order; the default does nothing.
#pragma once

#include <cstdint>
#include "text/message.h"

namespace plenart {

struct WaveInfo;

class Listener {
public:
    virtual ~Listener() = default;
    // A message for the status line.
    virtual void status(const Message& /*text*/) {}
    // The file's information, right after it passed the open test.
    virtual void info(const WaveInfo& /*info*/) {}
    // Progress of the file in process; called at a file's start (position 0),
    // once per block, and at its end (back to 0).
    virtual void progress(uint64_t /*position*/, uint64_t /*maximum*/) {}
    // The peak level found by the normaliser, on the program's level scale.
    virtual void peakLevel(int /*level*/) {}
    // The compressor's rounded block average, once per block.
    virtual void blockLevel(int64_t /*level*/) {}
    // One line, naming the file, about how it is handled where that differs
    // from the usual (rewritten in place, original not kept); the row's text
    // does not change for it.
    virtual void notice(const Message& /*text*/) {}
    // Asked once per block and while waiting for another run: true abandons
    // the file in process, which is left as it was.
    virtual bool stopRequested() { return false; }
};

}  // namespace plenart
