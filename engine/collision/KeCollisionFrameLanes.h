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

// KeMatrix4::TransformPoint: FramePoint with w = 1.
inline KeVector4 TransformPoint(const KeMatrix4& m, const KeVector4& p)
{
    KeVector4 v = FramePoint(m, p);
    v.w = 1.0f;
    return v;
}
}
