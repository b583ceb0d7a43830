#include "tests/game/modes/ChallengeFuzzStage.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// The fuzz target's stages and tunables that matter most, kept as cases:
// roads with zero-length and zero-width segments, finish before start, every
// spacing at the bottom of its range, and the defaults over a long road.
TEST(ChallengePlacementFuzzTest, HostileStagesPlaceBoundedObjects)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const std::vector<uint8_t> zeros(64, 0);
    std::vector<uint8_t> bottom = {14};  // 16 points
    for (int i = 0; i < 16; ++i)
        bottom.insert(bottom.end(), {128, 128, 255, 128});  // 20 m wide, straight, 40 m long
    bottom.insert(bottom.end(), {60, 230});                  // start and finish inside
    bottom.insert(bottom.end(), 13, 0);                     // every float tunable at its minimum
    bottom.insert(bottom.end(), {0, 0, 100, 100, 1, 0});   // counts, decals, seed
    std::vector<uint8_t> reversed = bottom;
    reversed[1 + 16 * 4] = 230;  // finish before start
    reversed[2 + 16 * 4] = 60;
    std::vector<uint8_t> spiky = {14};
    for (int i = 0; i < 16; ++i)
        spiky.insert(spiky.end(), {uint8_t(i & 1 ? 0 : 255), uint8_t(i * 37), uint8_t(i % 3 ? 200 : 0), uint8_t(i * 91)});
    spiky.insert(spiky.end(), 40, 77);
    const Case cases[] = {
        {"all zero: a point road, nothing fits", zeros},
        {"spacings at the bottom of their ranges", bottom},
        {"finish before start", reversed},
        {"zero-length and zero-width segments, sharp turns", spiky},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const unsigned int placed = ChallengeFuzz::Run(c.bytes.data(), c.bytes.size());
        EXPECT_LE(placed, ChallengeFuzz::k_MAX_OBJECTS);
        EXPECT_EQ(placed, ChallengeFuzz::Run(c.bytes.data(), c.bytes.size()));
    }
}
// Seeded random bytes as the fuzz target would feed them: every stage builds,
// places within the bound, and places the same again.
TEST(ChallengePlacementFuzzTest, RandomStagesPlaceBoundedObjects)
{
    KeCoreRandom random;
    random.init_genrand(2024);
    unsigned int placing = 0;
    for (unsigned int run = 0; run < 40; ++run)
    {
        SCOPED_TRACE(run);
        std::vector<uint8_t> bytes(1 + random.genrand_u32() % 120);
        for (uint8_t& b : bytes)
            b = uint8_t(random.genrand_u32());
        const unsigned int placed = ChallengeFuzz::Run(bytes.data(), bytes.size());
        EXPECT_LE(placed, ChallengeFuzz::k_MAX_OBJECTS);
        EXPECT_EQ(placed, ChallengeFuzz::Run(bytes.data(), bytes.size()));
        placing += placed > 0 ? 1u : 0u;
    }
    EXPECT_GT(placing, 0u);  // the bytes reach the placement, not only the guards
}
}  // namespace
