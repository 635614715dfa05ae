// For tests that hold each kernel of a table to its reference, in the
// manner of dav1d's checkasm: buffers at odd addresses with guard bytes
// around them, odd lengths, and random material from a seed that is
// printed, so that a failure can be replayed (PLENART_TEST_SEED=<seed>).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace fixture {

// The seed of this run: PLENART_TEST_SEED, or a fresh one. Printed, and
// added to every failure's message while the returned trace lives.
inline uint64_t TestSeed() {
    if (const char* e = std::getenv("PLENART_TEST_SEED"); e && *e) return std::strtoull(e, nullptr, 10);
    return std::random_device{}() * uint64_t{0x100000000} + std::random_device{}();
}

class SeededTest {
public:
    SeededTest() : seed_(TestSeed()), trace_(__FILE__, __LINE__, "seed " + std::to_string(seed_) + Replay()) {
        std::cout << "seed " << seed_ << Replay() << std::endl;  // before any crash
        ::testing::Test::RecordProperty("seed", std::to_string(seed_));
    }
    uint64_t seed() const { return seed_; }

private:
    std::string Replay() const { return " (replay: PLENART_TEST_SEED=" + std::to_string(seed_) + ")"; }
    uint64_t seed_;
    ::testing::ScopedTrace trace_;
};

// `size` bytes at `offset` past a 64-byte boundary, with guard bytes of a
// random pattern before and after them; intact() says whether a kernel
// wrote outside its bytes.
class Guarded {
public:
    static constexpr size_t kGuard = 64;

    Guarded(size_t size, size_t offset, std::mt19937_64& rng) : size_(size), offset_(offset) {
        storage_.resize(2 * kGuard + offset + size + kGuard + 64);
        base_ = storage_.data() + (64 - reinterpret_cast<uintptr_t>(storage_.data()) % 64) % 64;
        for (unsigned char& b : storage_) b = static_cast<unsigned char>(rng());
        before_.assign(base_, data());
        after_.assign(data() + size_, data() + size_ + kGuard);
    }
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    unsigned char* data() { return base_ + kGuard + offset_; }
    size_t size() const { return size_; }
    void fill(const void* from) {
        // An empty vector's data() may be null, which memcpy may not take.
        if (size_ != 0) std::memcpy(data(), from, size_);
    }
    std::vector<unsigned char> bytes() { return {data(), data() + size_}; }
    bool intact() {
        return std::equal(before_.begin(), before_.end(), base_) &&
               std::equal(after_.begin(), after_.end(), data() + size_);
    }

private:
    size_t size_, offset_;
    std::vector<unsigned char> storage_;
    unsigned char* base_ = nullptr;
    std::vector<unsigned char> before_, after_;
};

// A length for a kernel's buffer: mostly odd and short, around the vectors'
// widths, now and then a whole block.
inline size_t OddLength(std::mt19937_64& rng, size_t block) {
    switch (rng() % 4) {
        case 0: return rng() % 40;
        case 1: return 2 * (rng() % 100) + 1;
        case 2: return block - rng() % 8;
        default: return rng() % (block + 1);
    }
}

}  // namespace fixture
