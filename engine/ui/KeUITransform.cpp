/*
 * Builds the cached matrix on demand and combines a child transform with its parent; combining
 * only marks the result dirty, so its matrix is made at the next GetMatrix.
 */
#include "engine/ui/KeUITransform.h"

#include <cmath>

void KeUITransform::BuildMatrix() const
{
    const float c = std::cos(m_fRotation);
    const float s = std::sin(m_fRotation);
    KeMatrix4& m = m_matrix;
    m.r[0] = KeVector4(c * m_fScaleX, s * m_fScaleX, 0.0f, 0.0f);
    m.r[1] = KeVector4(-s * m_fScaleY, c * m_fScaleY, 0.0f, 0.0f);
    m.r[2] = KeVector4(0.0f, 0.0f, 1.0f, 0.0f);
    // With pivot x 10, scale 2 and no rotation or position this gives 10 - 20 = -10, so the pivot
    // maps to 20 - 10 = 10.
    m.r[3] = KeVector4(m_fPivotX + m_fPositionX - m_fPivotX * m.r[0].x - m_fPivotY * m.r[1].x,
                       m_fPivotY + m_fPositionY - m_fPivotX * m.r[0].y - m_fPivotY * m.r[1].y, 0.0f, 1.0f);
    m_uDirty = 0;
}

void KeUITransform::SetMul(const KeUITransform& a, const KeUITransform& b)
{
    m_fScaleX = a.m_fScaleX * b.m_fScaleX;
    m_fScaleY = a.m_fScaleY * b.m_fScaleY;
    m_fRotation = a.m_fRotation + b.m_fRotation;
    m_uDirty = 1;
    // These reads follow the writes above, so the destination must be neither a nor b.
    const KeMatrix4& mb = b.GetMatrix();
    const KeMatrix4& ma = a.GetMatrix();
    const KeVector4 position = mb.Transform4(KeVector4(ma.r[3].x, ma.r[3].y, 0.0f, 1.0f));
    m_fPositionX = position.x;
    m_fPositionY = position.y;
}
