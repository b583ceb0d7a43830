/*
 * Turns a block of texels into ETC1 bytes by trial, and turns such bytes back into texels. For
 * each candidate layout Encode averages the two halves, quantises the averages and expands them
 * again to the colours a decoder will see; FitHalf then picks tables and indices against those
 * colours and adds up the error. A candidate overwrites the output only when it beats the best so
 * far. Decode shares HalfOf, Modifier and the expansion helpers with the encoder, so a change to
 * one of them affects both directions.
 */
#include "engine/render/KeRenderEtc1Block.h"

#include <cstring>

namespace
{
// Intensity modifiers of the eight tables: index 0 +small, 1 +large, 2 -small, 3 -large.
const int k_MODIFIERS[8][2] = {{2, 8}, {5, 17}, {9, 29}, {13, 42}, {18, 60}, {24, 80}, {33, 106}, {47, 183}};

int Clamp255(int v)
{
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

// Bit 0 of the index picks the magnitude and bit 1 the sign: table 2 with index 3 gives -29.
int Modifier(uint32_t table, uint32_t index)
{
    const int magnitude = k_MODIFIERS[table][index & 1u];
    return (index & 2u) ? -magnitude : magnitude;
}

// Whether texel (x, y) lies in the second half of the block.
uint32_t HalfOf(uint32_t x, uint32_t y, uint32_t flip)
{
    // With flip set the second half is rows 2-3, otherwise columns 2-3.
    return flip ? (y >= 2 ? 1u : 0u) : (x >= 2 ? 1u : 0u);
}

// One candidate coding of a block: base colours (8-bit, expanded), their stored
// bits, tables and indices.
struct Coding
{
    int m_base[2][3];
    uint32_t m_table[2];
    uint32_t m_indices[16]; // by texel x * 4 + y
    // Summed over both halves, so it must be zero before the first FitHalf call.
    uint64_t m_error;
};

// Best table and indices for one half around its base colour; adds the error.
void FitHalf(const uint8_t* rgba, uint32_t flip, uint32_t half, Coding& io)
{
    // Starting at the largest value lets table 0 win the first comparison, so a table and indices
    // are always stored.
    uint64_t bestError = ~0ull;
    for (uint32_t table = 0; table < 8; ++table)
    {
        uint64_t error = 0;
        // Trial indices stay local until the table has won; a losing table must not disturb the
        // ones already kept.
        uint32_t indices[16] = {};
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x)
            {
                if (HalfOf(x, y, flip) != half)
                    continue;
                const uint8_t* t = rgba + (y * 4 + x) * 4;
                uint64_t best = ~0ull;
                for (uint32_t index = 0; index < 4; ++index)
                {
                    const int m = Modifier(table, index);
                    uint64_t e = 0;
                    for (uint32_t c = 0; c < 3; ++c)
                    {
                        // The clamp mirrors Decode, so the error is that of the final texel: base
                        // 250 with +17 gives 255, which matches a texel of 255 exactly.
                        const int d = Clamp255(io.m_base[half][c] + m) - int(t[c]);
                        e += uint64_t(d * d);
                    }
                    // Strictly less, so on a tie the lowest index stays and the result is
                    // repeatable.
                    if (e < best)
                    {
                        best = e;
                        indices[x * 4 + y] = index;
                    }
                }
                error += best;
            }
        if (error < bestError)
        {
            bestError = error;
            io.m_table[half] = table;
            // Both halves share m_indices, so only this half's texels are copied.
            for (uint32_t y = 0; y < 4; ++y)
                for (uint32_t x = 0; x < 4; ++x)
                    if (HalfOf(x, y, flip) == half)
                        io.m_indices[x * 4 + y] = indices[x * 4 + y];
        }
    }
    io.m_error += bestError;
}

void Average(const uint8_t* rgba, uint32_t flip, uint32_t half, float* out)
{
    float sum[3] = {0.0f, 0.0f, 0.0f};
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            if (HalfOf(x, y, flip) == half)
                for (uint32_t c = 0; c < 3; ++c)
                    sum[c] += float(rgba[(y * 4 + x) * 4 + c]);
    // Either split gives each half 8 texels, hence the fixed divisor.
    for (uint32_t c = 0; c < 3; ++c)
        out[c] = sum[c] / 8.0f;
}

int Quantise(float value, int levels)
{
    // Rounds to the nearest level: 100 with 16 levels is 5.88, stored as 6; with 32 levels it is
    // 12.16, stored as 12.
    const int q = int(value * float(levels - 1) / 255.0f + 0.5f);
    return q < 0 ? 0 : q >= levels ? levels - 1 : q;
}

int Expand4(int v)
{
    // Repeats the four bits so that 0 stays 0 and 15 becomes 255; 6 becomes 102.
    return (v << 4) | v;
}

int Expand5(int v)
{
    // Fills the low three bits from the top ones: 12 becomes 99 and 31 becomes 255.
    return (v << 3) | (v >> 2);
}

void WriteIndices(const Coding& coding, uint8_t* outBlock)
{
    uint32_t high = 0, low = 0;
    for (uint32_t p = 0; p < 16; ++p)
    {
        // Splits each index into two bit planes. Index 2 at position 5 sets only bit 5 of the high
        // plane, which is bit 21 of the word and so lands in byte 5.
        high |= ((coding.m_indices[p] >> 1) & 1u) << p;
        low |= (coding.m_indices[p] & 1u) << p;
    }
    const uint32_t word = (high << 16) | low;
    outBlock[4] = uint8_t(word >> 24);
    outBlock[5] = uint8_t(word >> 16);
    outBlock[6] = uint8_t(word >> 8);
    outBlock[7] = uint8_t(word);
}
} // namespace

void KeRenderEtc1Block::Encode(const uint8_t* rgba, uint8_t* outBlock)
{
    uint64_t bestError = ~0ull;
    for (uint32_t flip = 0; flip < 2; ++flip)
    {
        float average[2][3];
        Average(rgba, flip, 0, average[0]);
        Average(rgba, flip, 1, average[1]);
        for (uint32_t differential = 0; differential < 2; ++differential)
        {
            int stored[2][3];
            // Zeroed for every candidate, because FitHalf adds to m_error.
            Coding coding{};
            bool usable = true;
            for (uint32_t c = 0; c < 3; ++c)
            {
                if (!differential)
                {
                    for (uint32_t h = 0; h < 2; ++h)
                    {
                        stored[h][c] = Quantise(average[h][c], 16);
                        coding.m_base[h][c] = Expand4(stored[h][c]);
                    }
                    continue;
                }
                stored[0][c] = Quantise(average[0][c], 32);
                int second = Quantise(average[1][c], 32);
                // The second colour is the first plus -4..3: pull it into range.
                const int delta = second - stored[0][c];
                // For a first colour of 10 and a second of 20, the difference of 10 is cut to 3
                // and the second colour becomes 13. The base colour is expanded from this adjusted
                // value, so the fit sees what will be decoded.
                second = stored[0][c] + (delta < -4 ? -4 : delta > 3 ? 3 : delta);
                usable = usable && second >= 0 && second <= 31;
                // In differential mode this slot holds the signed difference, not a colour.
                stored[1][c] = second - stored[0][c];
                coding.m_base[0][c] = Expand5(stored[0][c]);
                coding.m_base[1][c] = Expand5(second);
            }
            if (!usable)
                continue;
            FitHalf(rgba, flip, 0, coding);
            FitHalf(rgba, flip, 1, coding);
            // On equal error the earlier candidate stays: unflipped before flipped, and individual
            // before differential within a flip.
            if (coding.m_error >= bestError)
                continue;
            bestError = coding.m_error;
            // The mask keeps the difference as 3-bit two's complement: first 12 with difference -2
            // is stored as 96 | 6 = 102.
            for (uint32_t c = 0; c < 3; ++c)
                outBlock[c] = differential ? uint8_t((stored[0][c] << 3) | (stored[1][c] & 7))
                                           : uint8_t((stored[0][c] << 4) | stored[1][c]);
            // Tables 5 and 2 in differential mode without flip give 160 | 8 | 2 = 170.
            outBlock[3] = uint8_t((coding.m_table[0] << 5) | (coding.m_table[1] << 2) | (differential << 1) | flip);
            WriteIndices(coding, outBlock);
        }
    }
}

void KeRenderEtc1Block::Decode(const uint8_t* block, uint8_t* outRgba)
{
    const uint32_t flip = block[3] & 1u;
    const uint32_t differential = (block[3] >> 1) & 1u;
    const uint32_t tables[2] = {uint32_t(block[3] >> 5) & 7u, uint32_t(block[3] >> 2) & 7u};
    int base[2][3];
    for (uint32_t c = 0; c < 3; ++c)
    {
        if (differential)
        {
            // Undoes the packing: 102 gives first 12 and low bits 6, which become -2, so the
            // second colour is 10.
            const int first = block[c] >> 3;
            int delta = block[c] & 7;
            if (delta >= 4)
                delta -= 8;
            // A sum outside 0-31 makes the block invalid ETC1; it still decodes
            // the way the GL driver does, in 8-bit arithmetic, so that blocks we
            // are handed decode the same on the CPU and the GPU.
            const uint8_t second = uint8_t(first + delta);
            base[0][c] = Expand5(first);
            // Expand5 would return more than 8 bits for a sum above 31, so the result is cut to a
            // byte here: 31 + 3 = 34 expands to 280 and wraps to 24.
            base[1][c] = uint8_t((second << 3) | (second >> 2));
        }
        else
        {
            base[0][c] = Expand4(block[c] >> 4);
            base[1][c] = Expand4(block[c] & 15);
        }
    }
    const uint32_t word = (uint32_t(block[4]) << 24) | (uint32_t(block[5]) << 16) | (uint32_t(block[6]) << 8) | block[7];
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x)
        {
            // Indices run down the columns while the output texels run along the rows, so the two
            // offsets differ.
            const uint32_t p = x * 4 + y;
            const uint32_t index = (((word >> (16 + p)) & 1u) << 1) | ((word >> p) & 1u);
            const uint32_t half = HalfOf(x, y, flip);
            const int m = Modifier(tables[half], index);
            uint8_t* out = outRgba + (y * 4 + x) * 4;
            for (uint32_t c = 0; c < 3; ++c)
                out[c] = uint8_t(Clamp255(base[half][c] + m));
            out[3] = 255;
        }
}
