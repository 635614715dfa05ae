// The processor levels a test runs the vector kernels at, as a test
// parameter: every level up to the one this run starts at (the processor's
// best, lowered by PLENART_CPU). A level above it is skipped, so that a run
// under PLENART_CPU=avx2 or =plain does not repeat the higher levels.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "level/cpu_level.h"

namespace plenart {
// Shows a level by its name in the tests' names and failures.
inline void PrintTo(CpuLevel level, std::ostream* os) { *os << CpuLevelName(level); }
}  // namespace plenart

namespace fixture {

inline plenart::CpuLevel StartingLevel() {
    static const plenart::CpuLevel level = plenart::ActiveCpuLevel();
    return level;
}

// For INSTANTIATE_TEST_SUITE_P: all three levels, named by level.
inline auto AllCpuLevels() {
    StartingLevel();  // read before any test moves the level
    return ::testing::Values(plenart::CpuLevel::Avx512, plenart::CpuLevel::Avx2, plenart::CpuLevel::Plain);
}
inline std::string CpuLevelTestName(const ::testing::TestParamInfo<plenart::CpuLevel>& info) {
    return plenart::CpuLevelName(info.param);
}

// Sets the level for its lifetime; false from ok() (and the test should
// skip) when this run does not reach it.
class AtCpuLevel {
public:
    explicit AtCpuLevel(plenart::CpuLevel level) : ok_(static_cast<int>(level) <= static_cast<int>(StartingLevel())) {
        plenart::SetCpuLevel(level);
        ok_ = ok_ && plenart::ActiveCpuLevel() == level;
    }
    ~AtCpuLevel() { plenart::SetCpuLevel(StartingLevel()); }
    AtCpuLevel(const AtCpuLevel&) = delete;
    AtCpuLevel& operator=(const AtCpuLevel&) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_;
};

// Runs f at the level (where this run reaches it; else at the best below),
// and puts the run's level back after, whatever f does.
template <class F>
void AtLevel(plenart::CpuLevel level, F f) {
    const AtCpuLevel at(level);
    f();
}

// A fixture parametrised by level: the level is set for each test, which is
// skipped where the run does not reach it.
class AtEachCpuLevel : public ::testing::TestWithParam<plenart::CpuLevel> {
protected:
    void SetUp() override {
        if (!level_.ok()) GTEST_SKIP() << plenart::CpuLevelName(GetParam()) << ": not at this level in this run";
    }

private:
    AtCpuLevel level_{GetParam()};
};

}  // namespace fixture
