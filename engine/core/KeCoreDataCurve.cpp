/*
 * Manages the sample block behind a curve and the range figures that the inline lookups read. A
 * curve either borrows samples, marked by m_notOwned being 1, or owns a block from KeCoreAllocator
 * that FreeOwned gives back. A new block is obtained before the old one is released, and a failed
 * allocation ends in SetNullData, so the lookups still find two readable samples. Initialise sets
 * the count from which SetXLimits then derives the step, so that order matters.
 */
#include "engine/core/KeCoreDataCurve.h"

#include "engine/core/KeCoreAllocator.h"

namespace {

// Shared by every null curve; never written, never freed.
const float k_NULL_ARRAY[2] = {0.0f, 0.0f};

float* AllocateSamples(unsigned int n)
{
    // The upper bound keeps the byte size within 32 bits: 0x3FFFFFFF samples take 0xFFFFFFFC
    // bytes.
    if (n == 0 || n > 0x3FFFFFFFu) return nullptr;
    return static_cast<float*>(KeCoreAllocator::ms_pAllocateFunc(n * sizeof(float), 16));
}

}  // namespace

KeCoreDataCurve::KeCoreDataCurve()
    : m_samples(nullptr), m_notOwned(1), m_capacity(0), m_count(0), m_xMax(0.0f), m_xMin(0.0f), m_yScale(1.0f),
      m_step(0.0f), m_invStep(0.0f)
{
    // m_notOwned is already 1 here, so the FreeOwned inside has nothing to release.
    SetNullData();
}

KeCoreDataCurve::~KeCoreDataCurve() { FreeOwned(); }

KeCoreDataCurve::KeCoreDataCurve(const KeCoreDataCurve& other) : KeCoreDataCurve() { *this = other; }

KeCoreDataCurve& KeCoreDataCurve::operator=(const KeCoreDataCurve& other)
{
    if (this == &other) return *this;
    if (other.m_notOwned != 0)
    {
        FreeOwned();
        m_samples = other.m_samples;
        m_notOwned = 1;
        m_capacity = other.m_capacity;
    }
    else
    {
        if (m_notOwned != 0 || m_capacity < other.m_capacity)
        {
            // Sized by capacity, not count, since the loop below copies the spare slots too.
            float* samples = AllocateSamples(other.m_capacity);
            if (!samples)
            {
                SetNullData();
                return *this;
            }
            FreeOwned();
            m_samples = samples;
            m_notOwned = 0;
            m_capacity = other.m_capacity;
        }
        for (unsigned int i = 0; i < other.m_capacity; ++i) m_samples[i] = other.m_samples[i];
        // Spare slots of a larger block repeat the last value as Initialise leaves them.
        for (unsigned int i = other.m_capacity; i < m_capacity; ++i)
            m_samples[i] = other.m_capacity != 0 ? other.m_samples[other.m_capacity - 1] : 0.0f;
    }
    // Reached by shared and deep copies alike; a failed allocation has returned above, keeping the
    // null curve's own range.
    m_count = other.m_count;
    m_xMax = other.m_xMax;
    m_xMin = other.m_xMin;
    m_yScale = other.m_yScale;
    m_step = other.m_step;
    m_invStep = other.m_invStep;
    return *this;
}

// Leaves the count as it was with no samples behind it, so a caller that keeps the curve must set
// samples, ownership and capacity next.
void KeCoreDataCurve::FreeOwned()
{
    if (m_notOwned == 0 && m_samples) KeCoreAllocator::ms_pFreeFunc(m_samples);
    m_samples = nullptr;
    m_notOwned = 1;
    m_capacity = 0;
}

void KeCoreDataCurve::SetNullData()
{
    FreeOwned();
    m_samples = const_cast<float*>(k_NULL_ARRAY);
    m_notOwned = 1;
    m_capacity = 2;
    m_count = 2;
    m_xMin = 0.0f;
    m_xMax = 1.0f;
    m_yScale = 1.0f;
    m_step = 1.0f;
    m_invStep = 1.0f;
}

void KeCoreDataCurve::Reserve(unsigned int n)
{
    if (m_notOwned == 0 && m_capacity >= n) return;
    // The count is kept, so the new block must cover it or lookups would read
    // past the end.
    const unsigned int size = n > m_count ? n : m_count;
    float* samples = AllocateSamples(size);
    if (!samples)
    {
        SetNullData();
        return;
    }
    for (unsigned int i = 0; i < size; ++i) samples[i] = 0.0f;
    FreeOwned();
    m_samples = samples;
    m_notOwned = 0;
    m_capacity = size;
}

void KeCoreDataCurve::Initialise(unsigned int n, const float* values)
{
    if (n == 0)
    {
        SetNullData();
        return;
    }
    if (m_notOwned != 0 || m_capacity < n)
    {
        // A single sample still gets two slots, the second repeating it.
        const unsigned int size = n > 2 ? n : 2;
        float* samples = AllocateSamples(size);
        if (!samples)
        {
            SetNullData();
            return;
        }
        FreeOwned();
        m_samples = samples;
        m_notOwned = 0;
        m_capacity = size;
    }
    m_count = n;
    for (unsigned int i = 0; i < m_capacity; ++i)
        m_samples[i] = values ? values[i < n ? i : n - 1] : 0.0f;
}

void KeCoreDataCurve::SetXLimits(float min, float max)
{
    m_xMin = min;
    m_xMax = max;
    // One sample has no spacing; a zero-width range would give an infinite
    // inverse step. Both read as a constant curve through Locate.
    m_step = m_count >= 2 ? (max - min) / float(m_count - 1) : 0.0f;
    // For 5 samples over 0 to 100 the step is 100 / 4 = 25 and the inverse 0.04.
    m_invStep = m_step != 0.0f ? 1.0f / m_step : 0.0f;
}

void KeCoreDataCurve::GetYLimits(float& outLow, float& outHigh) const
{
    if (m_count >= 1)
    {
        // Starting from sample 0 keeps the incoming values out of the comparison.
        outLow = m_samples[0];
        outHigh = m_samples[0];
        for (unsigned int i = 1; i < m_count; ++i)
        {
            if (m_samples[i] < outLow) outLow = m_samples[i];
            if (m_samples[i] > outHigh) outHigh = m_samples[i];
        }
    }
    outLow *= m_yScale;
    outHigh *= m_yScale;
}
