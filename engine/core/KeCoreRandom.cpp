#include "engine/core/KeCoreRandom.h"

KeCoreRandom::KeCoreRandom() : m_state{}, m_index(k_UNSEEDED) {}

void KeCoreRandom::init_genrand(unsigned int seed)
{
    m_index = 0;
    m_state[0] = seed;
    for (unsigned int i = 1; i < k_STATE_SIZE; ++i)
        m_state[i] = 1812433253u * (m_state[i - 1] ^ (m_state[i - 1] >> 30)) + i;
    // The reference defers the twist to the first draw; doing it here gives the
    // same outputs and keeps the draw path free of the seeding check's twist.
    generateNumbers();
}

void KeCoreRandom::generateNumbers()
{
    // In place: words already replaced in this pass feed the later ones, exactly
    // as the reference twist does. Split in three loops so that no index needs a
    // modulo.
    constexpr unsigned int n = k_STATE_SIZE;
    constexpr unsigned int m = 397;
    constexpr unsigned int upper = 0x80000000u;
    constexpr unsigned int lower = 0x7FFFFFFFu;
    constexpr unsigned int matrixA = 0x9908B0DFu;
    unsigned int i = 0;
    for (; i < n - m; ++i)
    {
        const unsigned int y = (m_state[i] & upper) | (m_state[i + 1] & lower);
        m_state[i] = m_state[i + m] ^ (y >> 1) ^ ((y & 1u) != 0 ? matrixA : 0u);
    }
    for (; i < n - 1; ++i)
    {
        const unsigned int y = (m_state[i] & upper) | (m_state[i + 1] & lower);
        m_state[i] = m_state[i + m - n] ^ (y >> 1) ^ ((y & 1u) != 0 ? matrixA : 0u);
    }
    const unsigned int y = (m_state[n - 1] & upper) | (m_state[0] & lower);
    m_state[n - 1] = m_state[m - 1] ^ (y >> 1) ^ ((y & 1u) != 0 ? matrixA : 0u);
}

unsigned int KeCoreRandom::genrand_u32()
{
    if (m_index == k_UNSEEDED) init_genrand(k_DEFAULT_SEED);
    unsigned int y = m_state[m_index];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    if (++m_index == k_STATE_SIZE)
    {
        m_index = 0;
        generateNumbers();
    }
    return y;
}
