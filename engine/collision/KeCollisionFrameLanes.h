#pragma once

#include "engine/core/KeMatrix4.h"
#include "engine/core/KeVector4.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Frame arithmetic of the narrow phase and the contact points in four-lane
// registers where the target has SSE2. Each lane makes the products and
// sums KeVector4's operators make, in their order, so the results are the
// same bits as the operators' (results are pinned bit for bit); the
// operators themselves compile to a float at a time in these paths, which
// run for every corner and contact point of a crowded scene every step.
namespace KeCollisionFrameLanes
{
// r0·x + r1·y + r2·z + r3 of a frame's rows, added left to right, all four
// lanes (KeMatrix4::TransformPoint before it sets w to 1).
inline KeVector4 FramePoint(const KeMatrix4& m, const KeVector4& p)
{
#if defined(__SSE2__)
    __m128 v = _mm_mul_ps(_mm_load_ps(&m.r[0].x), _mm_set1_ps(p.x));
    v = _mm_add_ps(v, _mm_mul_ps(_mm_load_ps(&m.r[1].x), _mm_set1_ps(p.y)));
    v = _mm_add_ps(v, _mm_mul_ps(_mm_load_ps(&m.r[2].x), _mm_set1_ps(p.z)));
    v = _mm_add_ps(v, _mm_load_ps(&m.r[3].x));
    KeVector4 out;
    _mm_store_ps(&out.x, v);
    return out;
#else
    return m.r[0] * p.x + m.r[1] * p.y + m.r[2] * p.z + m.r[3];
#endif
}

// (p - origin).Dot3(direction) written as direction.Dot3(p - origin):
// the difference lane by lane, then (x·x' + y·y') + z·z'.
inline float DotFrom(const KeVector4& direction, const KeVector4& p, const KeVector4& origin)
{
#if defined(__SSE2__)
    const __m128 m = _mm_mul_ps(_mm_load_ps(&direction.x), _mm_sub_ps(_mm_load_ps(&p.x), _mm_load_ps(&origin.x)));
    return (_mm_cvtss_f32(m) + _mm_cvtss_f32(_mm_shuffle_ps(m, m, 1))) + _mm_cvtss_f32(_mm_shuffle_ps(m, m, 2));
#else
    return direction.Dot3(p - origin);
#endif
}

// p + (q - p) * t, all four lanes.
inline KeVector4 Lerp(const KeVector4& p, const KeVector4& q, float t)
{
#if defined(__SSE2__)
    const __m128 vp = _mm_load_ps(&p.x);
    KeVector4 out;
    _mm_store_ps(&out.x, _mm_add_ps(vp, _mm_mul_ps(_mm_sub_ps(_mm_load_ps(&q.x), vp), _mm_set1_ps(t))));
    return out;
#else
    return p + (q - p) * t;
#endif
}

// p - d * s, all four lanes.
inline KeVector4 SubScaled(const KeVector4& p, const KeVector4& d, float s)
{
#if defined(__SSE2__)
    KeVector4 out;
    _mm_store_ps(&out.x, _mm_sub_ps(_mm_load_ps(&p.x), _mm_mul_ps(_mm_load_ps(&d.x), _mm_set1_ps(s))));
    return out;
#else
    return p - d * s;
#endif
}

// r3 + r0·x + r1·y + r2·z of a frame's rows, added left to right from r3.
inline KeVector4 FramePointFromOrigin(const KeMatrix4& m, const KeVector4& p)
{
#if defined(__SSE2__)
    __m128 v = _mm_add_ps(_mm_load_ps(&m.r[3].x), _mm_mul_ps(_mm_load_ps(&m.r[0].x), _mm_set1_ps(p.x)));
    v = _mm_add_ps(v, _mm_mul_ps(_mm_load_ps(&m.r[1].x), _mm_set1_ps(p.y)));
    v = _mm_add_ps(v, _mm_mul_ps(_mm_load_ps(&m.r[2].x), _mm_set1_ps(p.z)));
    KeVector4 out;
    _mm_store_ps(&out.x, v);
    return out;
#else
    return m.r[3] + m.r[0] * p.x + m.r[1] * p.y + m.r[2] * p.z;
#endif
}

// (a - b).LengthSquared3(): the difference lane by lane, then (x·x + y·y) + z·z.
inline float DistanceSquared(const KeVector4& a, const KeVector4& b)
{
#if defined(__SSE2__)
    const __m128 d = _mm_sub_ps(_mm_load_ps(&a.x), _mm_load_ps(&b.x));
    const __m128 m = _mm_mul_ps(d, d);
    return (_mm_cvtss_f32(m) + _mm_cvtss_f32(_mm_shuffle_ps(m, m, 1))) + _mm_cvtss_f32(_mm_shuffle_ps(m, m, 2));
#else
    return (a - b).LengthSquared3();
#endif
}

// KeMatrix4::TransformPoint: FramePoint with w = 1.
inline KeVector4 TransformPoint(const KeMatrix4& m, const KeVector4& p)
{
    KeVector4 v = FramePoint(m, p);
    v.w = 1.0f;
    return v;
}
}
