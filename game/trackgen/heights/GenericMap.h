#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreRefCounted.h"

#include <cmath>

// A grid of samples laid over a box: sample (x, y) stands at the box's
// min + extent × (x / (width - 1), y / (height - 1)), so the first and last
// samples lie on its edges. The generator's track and terrain height maps.
// Every read clamps its indices to the grid; writes are the caller's.
//
// Reference counted; made and filled on the generating thread, read-only
// once shared.
template <class T>
class GenericMap : public KeCoreRefCounted<GenericMap<T> >
{
public:
    // A grid whose samples cannot be allocated (or whose count would not fit
    // 32 bits) is made 0 x 0, so no reader or writer ever leaves the array.
    GenericMap(unsigned int width, unsigned int height) : m_uWidth(width), m_uHeight(height)
    {
        const unsigned long long count = (unsigned long long)width * height;
        if (count > 0xFFFFFFFFull || !m_values.SetCount((unsigned int)count))
        {
            m_uWidth = 0;
            m_uHeight = 0;
        }
    }
    // A grid whose every sample its maker writes before any is read: the
    // samples are not zero-filled first. A stage's height maps are 16 MiB
    // each, written row by row on the workers, which then also take the
    // first touch of the fresh pages. Fails to 0 x 0 as above.
    struct ForOverwrite
    {
    };
    GenericMap(unsigned int width, unsigned int height, ForOverwrite) : m_uWidth(width), m_uHeight(height)
    {
        const unsigned long long count = (unsigned long long)width * height;
        if (count > 0xFFFFFFFFull || !m_values.SetCountForOverwrite((unsigned int)count))
        {
            m_uWidth = 0;
            m_uHeight = 0;
        }
    }

    T GetValue(int x, int y) const
    {
        if (m_uWidth == 0 || m_uHeight == 0)
            return T();
        const int cx = x < 0 ? 0 : (x >= int(m_uWidth) ? int(m_uWidth) - 1 : x);
        const int cy = y < 0 ? 0 : (y >= int(m_uHeight) ? int(m_uHeight) - 1 : y);
        return m_values[unsigned(cy) * m_uWidth + unsigned(cx)];
    }
    void SetValue(unsigned int x, unsigned int y, T value)
    {
        if (x < m_uWidth && y < m_uHeight)
            m_values[y * m_uWidth + x] = value;
    }

    // Value at fractions 0..1 of the grid's extent; bicubic (Catmull-Rom)
    // when the flag is set, else bilinear.
    T GetValueByFractionInterpolate(float fx, float fy, unsigned int bicubic) const;
    // Two-pass Catmull-Rom over a 4 x 4 block: rows with x, then the results with y.
    T BiCubicInterpolate(const T (*p)[4], float x, float y) const;

    static T CubicInterpolate(T p0, T p1, T p2, T p3, float t)
    {
        return p1 + 0.5f * t * ((p2 - p0) + t * ((2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) +
                                                 t * (3.0f * (p1 - p2) + p3 - p0)));
    }

    unsigned int m_uWidth;
    unsigned int m_uHeight;
    KeCoreArray<T> m_values;
};

template <class T>
T GenericMap<T>::BiCubicInterpolate(const T (*p)[4], float x, float y) const
{
    T rows[4];
    for (int i = 0; i < 4; ++i)
        rows[i] = CubicInterpolate(p[i][0], p[i][1], p[i][2], p[i][3], x);
    return CubicInterpolate(rows[0], rows[1], rows[2], rows[3], y);
}

template <class T>
T GenericMap<T>::GetValueByFractionInterpolate(float fx, float fy, unsigned int bicubic) const
{
    if (m_uWidth == 0 || m_uHeight == 0)
        return T();
    const float gx = float(m_uWidth - 1) * fx;
    const float gy = float(m_uHeight - 1) * fy;
    const float flx = std::floor(gx);
    const float fly = std::floor(gy);
    const float tx = gx - flx;
    const float ty = gy - fly;
    // Clamp in float first so that huge or non-finite fractions never reach
    // an integer conversion out of range.
    const float maxX = float(m_uWidth - 1);
    const float maxY = float(m_uHeight - 1);
    const int ix = int(flx < 0.0f ? 0.0f : (flx > maxX ? maxX : (flx == flx ? flx : 0.0f)));
    const int iy = int(fly < 0.0f ? 0.0f : (fly > maxY ? maxY : (fly == fly ? fly : 0.0f)));
    if (!bicubic)
    {
        return (1.0f - ty) * ((1.0f - tx) * GetValue(ix, iy) + tx * GetValue(ix + 1, iy)) +
               ty * ((1.0f - tx) * GetValue(ix, iy + 1) + tx * GetValue(ix + 1, iy + 1));
    }
    T p[4][4];
    if (ix >= 1 && iy >= 1 && unsigned(ix) + 2 < m_uWidth && unsigned(iy) + 2 < m_uHeight)
    {
        // The whole block lies inside the grid: no sample needs clamping.
        const T* row = m_values.GetData() + (unsigned(iy) - 1) * m_uWidth + (unsigned(ix) - 1);
        for (int r = 0; r < 4; ++r, row += m_uWidth)
            for (int c = 0; c < 4; ++c)
                p[r][c] = row[c];
        return BiCubicInterpolate(p, tx, ty);
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            p[r][c] = GetValue(ix - 1 + c, iy - 1 + r);
    return BiCubicInterpolate(p, tx, ty);
}
