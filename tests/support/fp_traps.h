// Turns invalid operations, divisions by zero and overflows into SIGFPE for
// the lifetime of the guard, so that a silent NaN or infinity fails the test.
#pragma once

#include <fenv.h>

namespace fixture {

class FloatingPointTraps {
public:
    // Flags raised before (by a reference's own arithmetic) are cleared
    // first: the x87 would trap on them at its next instruction.
    FloatingPointTraps() {
        feclearexcept(FE_ALL_EXCEPT);
        feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
    }
    ~FloatingPointTraps() {
        fedisableexcept(FE_ALL_EXCEPT);
        feclearexcept(FE_ALL_EXCEPT);
    }
    FloatingPointTraps(const FloatingPointTraps&) = delete;
    FloatingPointTraps& operator=(const FloatingPointTraps&) = delete;
};

}  // namespace fixture
