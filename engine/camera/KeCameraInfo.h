#pragma once

#include "engine/core/KeMatrix4.h"
#include "engine/core/KeVector4.h"

// What a camera yields each frame: eye, point looked at, up, field of view (degrees)
// and clip distances. Plain record owned by a camera or the blender; game thread.
struct KeCameraInfo
{
    KeVector4 m_position{1.0f, 1.0f, 1.0f, 0.0f};
    KeVector4 m_target{0.0f, 0.0f, 0.0f, 0.0f};
    KeVector4 m_up{0.0f, 1.0f, 0.0f, 0.0f};
    float m_fFovDegs = 45.0f;
    float m_fNear = 1.0f;
    float m_fFar = 2000.0f;

    // Camera transform: rows X, Y, Z (towards the target) and the eye. A target on the
    // eye or an up along the view gives zero rows, never NaN.
    void CreateMatrix(KeMatrix4& out) const;
};
