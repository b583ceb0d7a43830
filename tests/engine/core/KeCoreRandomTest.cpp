/*
 * Checks a 32-bit Mersenne Twister against fixed values, against std::mt19937 and against itself.
 * Where a test needs the raw draw behind a result, it runs a second generator with the same seed
 * in step with the first. That only works while both have taken equally many draws, so the tests
 * also pin down how many draws a call uses up.
 */
#include "engine/core/KeCoreRandom.h"

#include <gtest/gtest.h>

#include <random>

TEST(KeCoreRandomTest, MatchesReferenceCheckValues)
{
    KeCoreRandom rng;
    rng.init_genrand(5489u);
    EXPECT_EQ(rng.genrand_u32(), 3499211612u);
    unsigned int last = 0;
    // Counting starts at 2 because the check above took the first draw. last therefore ends as
    // draw 10000, the one for which the C++ standard states the value of a default-seeded mt19937.
    for (int i = 2; i <= 10000; ++i) last = rng.genrand_u32();
    EXPECT_EQ(last, 4123659995u);
}

TEST(KeCoreRandomTest, MatchesStdMt19937AcrossSeedsAndTwists)
{
    // Several blocks per seed, so every twist boundary (draws 624, 625, ...) is
    // compared, and seeds that exercise the top bits of the initialiser.
    const unsigned int seeds[] = {0u, 1u, 5489u, 19650218u, 0x80000000u, 0xFFFFFFFFu};
    for (unsigned int seed : seeds)
    {
        SCOPED_TRACE(seed);
        KeCoreRandom rng;
        rng.init_genrand(seed);
        std::mt19937 ref(seed);
        // The state holds 624 words, so these 1877 draws cover three full blocks and the first
        // five draws of a fourth.
        for (int i = 0; i < 3 * 624 + 5; ++i)
        {
            const unsigned int expected = static_cast<unsigned int>(ref());
            const unsigned int got = rng.genrand_u32();
            if (got != expected)
            {
                ADD_FAILURE() << "draw " << i << ": " << got << " != " << expected;
                // One mismatch per seed is enough, as the draws after it would mostly differ too
                // and flood the log.
                break;
            }
        }
    }
}

TEST(KeCoreRandomTest, UnseededGeneratorUsesDefaultSeed)
{
    KeCoreRandom unseeded;
    KeCoreRandom seeded;
    seeded.init_genrand(5489u);
    EXPECT_FALSE(unseeded.IsSeeded());
    // Nothing has seeded this generator, so the first draw has to do it and must equal the first
    // draw for seed 5489.
    EXPECT_EQ(unseeded.genrand_u32(), 3499211612u);
    EXPECT_TRUE(unseeded.IsSeeded());
    // Drops the draw that unseeded has already taken, so both stand at the same position for the
    // loop.
    seeded.genrand_u32();
    // Past the first twist too, so the self-seeding left a proper state behind.
    for (int i = 1; i < 700; ++i) ASSERT_EQ(unseeded.genrand_u32(), seeded.genrand_u32()) << i;
}

TEST(KeCoreRandomTest, ReseedingRestartsAndInstancesAreIndependent)
{
    KeCoreRandom a, b, noise;
    a.init_genrand(1234u);
    b.init_genrand(1234u);
    noise.init_genrand(1234u);
    unsigned int firstRun[50];
    for (int i = 0; i < 50; ++i)
    {
        firstRun[i] = a.genrand_u32();
        // Puts 0, 1, 2 and so on extra draws between those of a and b. If instances shared any
        // state, b would fall out of step.
        for (int k = 0; k < i; ++k) noise.genrand_u32();
        ASSERT_EQ(firstRun[i], b.genrand_u32()) << i;
    }
    a.init_genrand(1234u);
    for (int i = 0; i < 50; ++i) ASSERT_EQ(a.genrand_u32(), firstRun[i]) << i;
}

TEST(KeCoreRandomTest, DerivedValuesFollowTheirFormulas)
{
    KeCoreRandom rng, ref;
    rng.init_genrand(42u);
    ref.init_genrand(42u);
    for (int i = 0; i < 2000; ++i)
    {
        // Each round takes one raw draw here and one derived value from rng, so the later rounds
        // match only if every derived call uses up exactly one draw.
        const unsigned int u = ref.genrand_u32();
        switch (i % 4)
        {
        case 0:
        {
            const float f = rng.genrand_float01();
            ASSERT_EQ(f, float(u) * 2.3283064e-10f);
            ASSERT_GE(f, 0.0f);
            ASSERT_LE(f, 1.0f);
            break;
        }
        case 1:
        {
            const float f = rng.genrand_range(-3.0f, 5.0f);
            // The width is 5 - (-3) = 8, so a draw in the middle of the range gives about 1.
            ASSERT_EQ(f, -3.0f + 8.0f * (float(u) * 2.3283064e-10f));
            break;
        }
        case 2: ASSERT_EQ(rng.genrand_int(7u), u % 7u); break;
        // The lowest bit picks the sign: odd draws give 1, even ones -1.
        default: ASSERT_EQ(rng.genrand_sign(), (u & 1u) ? 1.0f : -1.0f); break;
        }
    }
    // The top of the range rounds to exactly 1 in single precision.
    EXPECT_EQ(float(0xFFFFFFFFu) * 2.3283064e-10f, 1.0f);
}

TEST(KeCoreRandomTest, IntegerOfEmptyRangeIsZeroAndStillAdvances)
{
    KeCoreRandom rng, ref;
    rng.init_genrand(9u);
    ref.init_genrand(9u);
    // A plain remainder would divide by zero here. The call has to return 0 and still use up a
    // draw, or the next comparison would be one draw off.
    EXPECT_EQ(rng.genrand_int(0u), 0u);
    ref.genrand_u32();
    EXPECT_EQ(rng.genrand_u32(), ref.genrand_u32());
}
