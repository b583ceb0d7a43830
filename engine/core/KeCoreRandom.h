#pragma once

// The engine's pseudo-random generator: 32-bit Mersenne Twister MT19937 with
// the published constants, bit-exact with the reference implementation.
// Generated stages are built from these outputs, so any change to the
// sequence changes every stage in the game.
//
// Every user owns its own instance (stage generation seeds from the stage's
// seed, sound and effects from the millisecond clock) so that one user's draws
// never shift another's sequence. No locking: one instance belongs to one
// thread at a time.
class KeCoreRandom
{
public:
    static constexpr unsigned int k_STATE_SIZE = 624;
    // Index of a generator that has never been seeded.
    static constexpr unsigned int k_UNSEEDED = 0xFFFFFFFFu;
    // The reference default seed, used when the first draw finds no seed.
    static constexpr unsigned int k_DEFAULT_SEED = 5489u;

    KeCoreRandom();

    // Seeds and twists the first block at once; re-seeding restarts the sequence.
    void init_genrand(unsigned int seed);
    // Regenerates all 624 state words in place (the twist).
    void generateNumbers();
    // Next 32-bit output; an unseeded generator first seeds itself with 5489.
    unsigned int genrand_u32();

    // Values derived from one draw each. A float in [0, 1]: the draw times
    // 2^-32 in single precision, so 0xFFFFFFFF rounds up to exactly 1.
    float genrand_float01() { return float(genrand_u32()) * 2.3283064e-10f; }
    // A float between a and b (either order).
    float genrand_range(float a, float b) { return a + (b - a) * genrand_float01(); }
    // An integer in [0, n) as the draw modulo n; n = 0 returns 0 (still
    // consuming a draw so sequences stay aligned).
    unsigned int genrand_int(unsigned int n)
    {
        const unsigned int u = genrand_u32();
        return n != 0 ? u % n : 0u;
    }
    // +1 when bit 0 of the draw is set, else -1.
    float genrand_sign() { return (genrand_u32() & 1u) != 0 ? 1.0f : -1.0f; }

    bool IsSeeded() const { return m_index != k_UNSEEDED; }

private:
    unsigned int m_state[k_STATE_SIZE];
    unsigned int m_index;  // next state word to hand out, k_UNSEEDED before seeding
};
