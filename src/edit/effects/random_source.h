// Where the effects take their random numbers from. The renderer gets one source and draws
// from it in a fixed order, so a seeded source makes every frame repeatable (tests, previews
// compared with conversions).
#pragma once

#include <cstdint>

namespace effects {

class RandomSource
{
public:
    virtual ~RandomSource() = default;
    // 32 uniformly distributed bits.
    virtual uint32_t Next() = 0;

    // A uniform integer 0..k-1; 0 when k <= 0.
    int Random(int k)
    {
        if (k <= 0)
            return 0;
        return static_cast<int>((static_cast<uint64_t>(Next()) * static_cast<uint32_t>(k)) >> 32);
    }
};

// SplitMix64: small, fast, and good enough for pictures.
class SeededRandom : public RandomSource
{
public:
    explicit SeededRandom(uint64_t seed)
        : m_state(seed)
    {}
    uint32_t Next() override
    {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
    }

private:
    uint64_t m_state;
};

// Per-byte random numbers for the loops over whole pictures: a counter-based hash, so that a
// picture's noise depends only on the seed drawn for it and the byte's place, never on how
// its rows were split between threads. Inlined into the loops, which the compiler vectorises.
inline uint32_t HashBits(uint32_t seed, uint32_t index)
{
    uint32_t h = (index ^ seed) * 0x9E3779B1u;
    h ^= h >> 15;
    h *= 0x85EBCA77u;
    h ^= h >> 13;
    h *= 0xC2B2AE3Du;
    h ^= h >> 16;
    return h;
}

// A per-row seed, mixed so that neighbouring rows do not share runs of numbers.
inline uint32_t RowSeed(uint32_t seed, int row)
{
    return HashBits(seed ^ 0x5BD1E995u, static_cast<uint32_t>(row) * 0x27D4EB2Fu + 0x165667B1u);
}

} // namespace effects
