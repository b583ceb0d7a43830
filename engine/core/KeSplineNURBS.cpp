/*
 * Copies a B-spline's points and knots into its own arrays and evaluates the curve from a table of
 * basis values. Create checks the sizes and grows both arrays before it fills either. Evaluate and
 * CoxDeBoor both go through BasisLevels, which builds order-1 values over the knot intervals and
 * raises them in place.
 */
#include "engine/core/KeSplineNURBS.h"

#include "engine/core/KeSplineResource.h"

KeSplineNURBS::KeSplineNURBS() : m_degree(0), m_flags(0) {}

KeSplineNURBS::~KeSplineNURBS() = default;

void KeSplineNURBS::SetEmpty()
{
    m_points.RemoveAll();
    m_knots.RemoveAll();
    m_degree = 0;
}

unsigned int KeSplineNURBS::Create(unsigned int degree, unsigned int count, const KeVector4* points,
                                   const float* knots, unsigned int flags)
{
    // Emptying first means that every failing return below leaves a curve with no points.
    SetEmpty();
    m_flags = flags;
    // The sum is made in 64 bits so that a huge count or degree cannot wrap past the limit test.
    const unsigned long long knotCount = (unsigned long long)count + degree + 1;
    if (knotCount > 0x0FFFFFFFull) return 0;
    if (count > 0 && (!points || !knots)) return 0;
    if (!m_points.GrowTo(count) || !m_knots.GrowTo((unsigned int)knotCount)) return 0;
    m_degree = degree;
    for (unsigned int i = 0; i < count; ++i) m_points[i] = points[i];
    m_points.m_uCount = count;
    if (count > 0)
    {
        for (unsigned int i = 0; i < (unsigned int)knotCount; ++i) m_knots[i] = knots[i];
        m_knots.m_uCount = (unsigned int)knotCount;
    }
    return 1;
}

unsigned int KeSplineNURBS::CreateFromResource(KeCoreRefPtr<KeSplineResource> resource)
{
    SetEmpty();
    if (resource == nullptr) return 0;
    return Create(resource->m_degree, resource->m_count, resource->m_pPoints, resource->m_pKnots, resource->m_flags);
}

void KeSplineNURBS::BasisLevels(float u, unsigned int first, unsigned int count, unsigned int k,
                                float* ioLevel) const
{
    const float* t = m_knots.GetData();
    // Order 1: the closed interval [t_i, t_i+1].
    for (unsigned int j = 0; j < count; ++j)
    {
        const unsigned int i = first + j;
        ioLevel[j] = (t[i] <= u && u <= t[i + 1]) ? 1.0f : 0.0f;
    }
    // Order o from order o - 1, in place: entry j reads entries j and j + 1 of the
    // lower order before entry j is overwritten.
    for (unsigned int o = 2; o <= k; ++o)
    {
        // Each order has one entry fewer. Three points of degree 1 on knots 0, 0, 1, 2, 2 at u =
        // 0.5 start as 0, 1, 0, 0 and become 0.5, 0.5, 0.
        const unsigned int levelCount = count - (o - 1);
        for (unsigned int j = 0; j < levelCount; ++j)
        {
            const unsigned int i = first + j;
            const float leftDenom = t[i + o - 1] - t[i];
            const float rightDenom = t[i + o] - t[i + 1];
            // Repeated knots give a zero denominator; that term counts as 0 instead of being
            // divided.
            const float a = leftDenom > 0.0f ? (u - t[i]) / leftDenom * ioLevel[j] : 0.0f;
            const float b = rightDenom > 0.0f ? (t[i + o] - u) / rightDenom * ioLevel[j + 1] : 0.0f;
            ioLevel[j] = a + b;
        }
    }
}

// Starts from the k intervals beginning at i; raising them to order k leaves a single entry, which
// is the result.
float KeSplineNURBS::CoxDeBoor(float u, int i, int k) const
{
    if (i < 0 || k <= 0) return 0.0f;
    // N(i, k) reads knots t_i .. t_i+k.
    const unsigned long long lastKnot = (unsigned long long)i + (unsigned long long)k;
    if (lastKnot >= m_knots.GetCount()) return 0.0f;
    KeCoreArray<float> level;
    if (!level.GrowTo((unsigned int)k)) return 0.0f;
    BasisLevels(u, (unsigned int)i, (unsigned int)k, (unsigned int)k, level.GetData());
    return level[0];
}

void KeSplineNURBS::Evaluate(float u, KeVector4& out) const
{
    out = KeVector4();
    const unsigned int n = m_points.GetCount();
    if (n == 0) return;
    // Order-1 bases for every interval, raised to order degree + 1 leaves the n
    // bases of the control points.
    const unsigned int order = m_degree + 1;
    const unsigned int intervals = n + m_degree;
    // Stage curves are small; only long ones need a heap block for the table.
    float local[64];
    KeCoreArray<float> heap;
    float* level = local;
    if (intervals > 64)
    {
        // When the table cannot be allocated, out stays at the zero vector set above.
        if (!heap.GrowTo(intervals)) return;
        level = heap.GetData();
    }
    BasisLevels(u, 0, intervals, order, level);
    for (unsigned int i = 0; i < n; ++i)
    {
        const float w = level[i];
        if (w != 0.0f) out += m_points[i] * w;
    }
}
