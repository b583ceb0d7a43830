#pragma once

#include "engine/core/KeMatrix4.h"

// A 2-D transform with a cached row-vector matrix: scale and rotation act
// about the pivot, which ends up at pivot + position. Value type; whoever reads
// the matrix rebuilds it first while the dirty switch is set.
class KeUITransform
{
public:
    KeUITransform()
        : m_uDirty(1), m_fPivotX(0.0f), m_fPivotY(0.0f), m_fScaleX(1.0f), m_fScaleY(1.0f), m_fRotation(0.0f),
          m_fPositionX(0.0f), m_fPositionY(0.0f)
    {
    }
    KeUITransform(const KeUITransform&) = default;
    KeUITransform& operator=(const KeUITransform&) = default;
    virtual ~KeUITransform() {}

    // M = T(-pivot) S R T(pivot + position); clears the dirty switch.
    void BuildMatrix() const;
    // this = a combined with its parent b: scales multiply, rotations add, the
    // position is a's translation under b. Exact for uniform scales.
    void SetMul(const KeUITransform& a, const KeUITransform& b);
    // The matrix, rebuilt first when dirty.
    const KeMatrix4& GetMatrix() const
    {
        if (m_uDirty)
            BuildMatrix();
        return m_matrix;
    }

    mutable KeMatrix4 m_matrix;
    mutable unsigned int m_uDirty;
    float m_fPivotX;
    float m_fPivotY;
    float m_fScaleX;
    float m_fScaleY;
    float m_fRotation;   // radians, clockwise on the screen
    float m_fPositionX;
    float m_fPositionY;
};
