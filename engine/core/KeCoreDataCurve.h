#pragma once

// A function of x sampled at equal spacing between two limits and read by
// linear or Catmull-Rom interpolation, every value scaled by a y scale. Tyre,
// torque, aerodynamic and audio curves are read in the car's inner loops every
// physics step, so the step and its inverse are kept and a lookup needs no
// division.
//
// The curve owns its samples unless they point at shared constant data (the
// null curve, which reads 0 everywhere). Allocation failures never surface as
// errors: the curve falls back to the null curve. Owned by whoever embeds it;
// no locking, one thread at a time.
class KeCoreDataCurve
{
public:
    KeCoreDataCurve();
    ~KeCoreDataCurve();
    // Deep copies: each curve owns its own samples; shared constant samples
    // stay shared. A failed allocation leaves the null curve.
    KeCoreDataCurve(const KeCoreDataCurve& other);
    KeCoreDataCurve& operator=(const KeCoreDataCurve& other);

    // Frees owned samples and becomes the null curve (2 zeros over x 0..1, y scale 1).
    void SetNullData();
    // Makes room for n samples when the samples are shared or the capacity is
    // below n. Old values are not kept (new slots read 0) and the count is
    // unchanged; the new storage always holds at least the current count so
    // lookups stay inside it. A failed allocation gives the null curve.
    void Reserve(unsigned int n);
    // n samples from values (all 0 when values is null); slots past n up to the
    // capacity repeat the last value. n = 0 gives the null curve. Call
    // SetXLimits afterwards.
    void Initialise(unsigned int n, const float* values);
    // Spreads the samples evenly over [min, max]. With fewer than two samples,
    // or min == max, the step and inverse step are 0 and lookups read sample 0.
    void SetXLimits(float min, float max);
    void SetYScale(float scale) { m_yScale = scale; }
    // Smallest and largest sample times the y scale (with a negative scale
    // outLow ends above outHigh). With no samples both keep their incoming
    // values, scaled.
    void GetYLimits(float& outLow, float& outHigh) const;

    // Linear interpolation; below the range the first sample, above it the last.
    float LinearLookup(float x) const;
    // Catmull-Rom interpolation through the neighbouring samples, the end
    // samples repeated at the ends.
    float SmoothLookup(float x) const;

    unsigned int GetCount() const { return m_count; }
    unsigned int GetCapacity() const { return m_capacity; }
    const float* GetSamples() const { return m_samples; }
    float* GetSamples() { return m_samples; }
    bool IsOwned() const { return m_notOwned == 0; }
    float GetXMin() const { return m_xMin; }
    float GetXMax() const { return m_xMax; }
    float GetYScale() const { return m_yScale; }
    float GetStep() const { return m_step; }
    float GetInverseStep() const { return m_invStep; }

private:
    // Sample index and fraction within it for x; valid when m_count >= 2.
    void Locate(float x, unsigned int& outIndex, float& outFraction) const;
    void FreeOwned();

    float* m_samples;
    unsigned int m_notOwned;  // 1: m_samples is shared constant data
    unsigned int m_capacity;
    unsigned int m_count;
    float m_xMax;
    float m_xMin;
    float m_yScale;
    float m_step;
    float m_invStep;
};

// The lookups are inline: they run in the car's inner loops every physics step.
inline void KeCoreDataCurve::Locate(float x, unsigned int& outIndex, float& outFraction) const
{
    // Written so that NaN and huge x never reach a float-to-integer conversion
    // out of range: NaN (and a reversed range) reads as the range start,
    // anything past the last segment as the last segment.
    float d = x - m_xMin;
    if (!(d > 0.0f)) d = 0.0f;
    const unsigned int last = m_count - 2;
    const float fi = d * m_invStep;
    outIndex = !(fi > 0.0f) ? 0u : fi < float(last) ? static_cast<unsigned int>(fi) : last;
    float f = d - m_step * float(outIndex);
    if (f < 0.0f) f = 0.0f;
    if (f > m_step) f = m_step;
    outFraction = f * m_invStep;
}

inline float KeCoreDataCurve::LinearLookup(float x) const
{
    if (m_count < 2) return m_count == 1 ? m_yScale * m_samples[0] : 0.0f;
    unsigned int i;
    float f;
    Locate(x, i, f);
    return m_yScale * (m_samples[i] * (1.0f - f) + m_samples[i + 1] * f);
}

inline float KeCoreDataCurve::SmoothLookup(float x) const
{
    if (m_count < 2) return m_count == 1 ? m_yScale * m_samples[0] : 0.0f;
    unsigned int i;
    float f;
    Locate(x, i, f);
    const float p1 = m_samples[i];
    const float p2 = m_samples[i + 1];
    const float p0 = i == 0 ? p1 : m_samples[i - 1];
    const float p3 = i + 2 >= m_count ? p2 : m_samples[i + 2];
    // Catmull-Rom with tension 0.5 written as a cubic in f.
    const float f2 = f * f;
    const float f3 = f2 * f;
    return m_yScale * (p1 + (-0.5f * p0 + 0.5f * p2) * f + (p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3) * f2 +
                       (-0.5f * p0 + 1.5f * p1 - 1.5f * p2 + 0.5f * p3) * f3);
}
