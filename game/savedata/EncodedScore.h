#pragma once

#include <cstdint>
#include <vector>

// Small integers packed into one integer leaderboard score, first part in the
// lowest bits; the two layouts are the servers' score formats. Encoding does
// not mask (a value wider than its part spills into the next); decoding never
// fails and ignores bits above the parts.
struct EncodedScorePart
{
    uint32_t m_uBits;
    uint32_t m_uMask;
};

class EncodedScore
{
public:
    explicit EncodedScore(const EncodedScorePart* parts) : m_parts{parts[0], parts[1]} {}

    uint32_t Encode(uint32_t part0, uint32_t part1) const { return part0 | (part1 << m_parts[0].m_uBits); }
    // Appends each part's value while out holds fewer than two.
    void DecodeScoreParts(uint32_t score, std::vector<uint32_t>& ioOut) const
    {
        uint32_t shift = 0;
        for (const EncodedScorePart& part : m_parts)
        {
            if (ioOut.size() >= 2)
                return;
            ioOut.push_back((score >> shift) & part.m_uMask);
            shift += part.m_uBits;
        }
    }

private:
    EncodedScorePart m_parts[2];
};

namespace EncodedScores
{
// Coins (3 bits), then car index (5 bits).
extern const EncodedScore k_STAGE_DATA_SCORE;
// Championship position (6 bits), then car index (5 bits).
extern const EncodedScore k_CHAMP_DATA_SCORE;
}  // namespace EncodedScores
