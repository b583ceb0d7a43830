#pragma once

#include "engine/core/KeCoreRandom.h"
#include "game/trackgen/heights/GenericMap.h"
#include "game/trackgen/road/TrackWidth.h"

#include <cmath>
#include <cstring>

// Small helpers and limits shared by the stages of TrackGenerator.
namespace TrackGeneratorMaths
{
constexpr float k_pi = 3.14159265f;
constexpr float k_degToRad = 0.017453292f;
constexpr float k_radToDeg = 57.29578f;
constexpr float k_bigFloat = 3.4028235e37f;
constexpr float k_twoPowMinus32 = 2.3283064e-10f;
// Height maps beyond this many samples are refused: at the default
// resolution that is a world of about 8 km by 8 km.
constexpr double k_maxHeightMapSamples = 16.0 * 1024.0 * 1024.0;
// The support pool and pointer array are reserved once, before the quadtree.
constexpr unsigned int k_supportPoolSize = 70000;
constexpr unsigned int k_supportArrayReserve = 30000;

inline float Rand01(KeCoreRandom& random)
{
    return float(random.genrand_u32()) * k_twoPowMinus32;
}

inline float Clamp(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

inline float ClampedAcos(float d)
{
    return std::acos(Clamp(d, -1.0f, 1.0f));
}

inline unsigned int TruncateToUnsigned(float v)
{
    if (!(v > 0.0f))
        return 0;
    if (v >= 4.0e9f)
        return 4000000000u;
    return (unsigned int)v;
}

// Lanes of a scan for the best value: independent lanes keep the loop free of
// one long compare chain; each half of them is one vector of four, compared
// and kept lane by lane.
constexpr unsigned int k_scanLanes = 8;
typedef float ScanFour __attribute__((vector_size(16)));

template <bool Lowest>
inline ScanFour KeepBetter(ScanFour a, ScanFour best)
{
    if constexpr (Lowest)
        return a < best ? a : best;
    else
        return a > best ? a : best;
}

// The end of a scan whose lanes have taken v[0, i): the rest of the samples,
// then the lanes in order, then the encoding of a zero.
template <bool Lowest>
inline float FinishScan(const float* v, unsigned int n, float start, unsigned int i, ScanFour low, ScanFour high)
{
    float lanes[k_scanLanes];
    for (unsigned int a = 0; a < 4; ++a)
    {
        lanes[a] = low[a];
        lanes[4 + a] = high[a];
    }
    for (; i < n; ++i)
        lanes[0] = (Lowest ? v[i] < lanes[0] : v[i] > lanes[0]) ? v[i] : lanes[0];
    float best = lanes[0];
    for (unsigned int a = 1; a < k_scanLanes; ++a)
        best = (Lowest ? lanes[a] < best : lanes[a] > best) ? lanes[a] : best;
    if (best == 0.0f && start != 0.0f)
        for (i = 0; i < n; ++i)
            if (v[i] == 0.0f)
                return v[i];
    return best == 0.0f ? start : best;
}

// The first value, in the order [start, v[0], v[1], ...], that a scan keeping
// the strictly better one settles on. Only a zero has two encodings among
// equal values, so a best figure of zero is looked up again in order; every
// other best has one encoding and any lane may report it. NaN samples never
// win, and a NaN start is never replaced.
template <bool Lowest>
inline float ScanBest(const float* v, unsigned int n, float start)
{
    if (start != start)
        return start;
    ScanFour low = {start, start, start, start};
    ScanFour high = low;
    unsigned int i = 0;
    for (; i + k_scanLanes <= n; i += k_scanLanes)
    {
        ScanFour a, b;
        std::memcpy(&a, v + i, sizeof(a));
        std::memcpy(&b, v + i + 4, sizeof(b));
        low = KeepBetter<Lowest>(a, low);
        high = KeepBetter<Lowest>(b, high);
    }
    return FinishScan<Lowest>(v, n, start, i, low, high);
}

// Widens lo and hi over v[0, n): the same figures, bit for bit, as comparing
// the samples one by one in order. Both scans read each block of samples
// once: a map is tens of MiB, and reading it once instead of twice is most
// of a scan's cost.
//
// Pieces of a run of samples may be scanned apart, each from lo = +infinity
// and hi = -infinity, and their figures then widened into the running range
// in the pieces' order (WidenBy): each piece's figure is the first of its
// best samples, so the figure kept is the first best sample of the whole
// run, zero's encoding included, as one scan would keep.
inline void WidenOver(const float* v, unsigned int n, float& lo, float& hi)
{
    if (lo != lo || hi != hi)
    {
        lo = ScanBest<true>(v, n, lo);
        hi = ScanBest<false>(v, n, hi);
        return;
    }
    ScanFour lowA = {lo, lo, lo, lo};
    ScanFour lowB = lowA;
    ScanFour highA = {hi, hi, hi, hi};
    ScanFour highB = highA;
    unsigned int i = 0;
    for (; i + k_scanLanes <= n; i += k_scanLanes)
    {
        ScanFour a, b;
        std::memcpy(&a, v + i, sizeof(a));
        std::memcpy(&b, v + i + 4, sizeof(b));
        lowA = KeepBetter<true>(a, lowA);
        lowB = KeepBetter<true>(b, lowB);
        highA = KeepBetter<false>(a, highA);
        highB = KeepBetter<false>(b, highB);
    }
    lo = FinishScan<true>(v, n, lo, i, lowA, lowB);
    hi = FinishScan<false>(v, n, hi, i, highA, highB);
}

// Widens lo and hi over every sample of a map, as above.
inline void WidenOver(const GenericMap<float>& map, float& lo, float& hi)
{
    WidenOver(map.m_values.GetData(), map.m_values.GetCount(), lo, hi);
}

// Widens lo and hi by a piece's figures, as the next samples of one scan.
inline void WidenBy(float pieceLo, float pieceHi, float& lo, float& hi)
{
    lo = pieceLo < lo ? pieceLo : lo;
    hi = pieceHi > hi ? pieceHi : hi;
}

inline float LaneSum(const float* lanes, unsigned int count)
{
    float sum = 0.0f;
    for (unsigned int i = 0; i < count; ++i)
        sum += lanes[i];
    return sum;
}

inline float* Lanes(TrackWidth& w, unsigned int side)
{
    return side ? w.m_afRight : w.m_afLeft;
}
} // namespace TrackGeneratorMaths
