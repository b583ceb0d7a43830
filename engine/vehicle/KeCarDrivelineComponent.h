#pragma once

#include "engine/vehicle/KeCarComponent.h"

struct KePhysicsTimeStep;

// Rotating node of a car's driveline tree (engine, clutch, gearbox, differentials,
// wheels). The parent turns at m_ratio times this node's speed. The tree is linked
// once by the driveline's OnCreate and never re-linked; nodes do not own their
// links. Game thread only.
class KeCarDrivelineComponent : public KeCarComponent
{
public:
    explicit KeCarDrivelineComponent(const char* name) : KeCarComponent(name) {}

    // Recurse: this node first, then its children.
    void UpdateSetup() override;
    void Reset() override;

    // flags bit 1: spread to the parent (scaled by m_ratio); bit 2: to the children.
    virtual void SetRotationVelocity(float velocity, unsigned int flags);
    virtual void Integrate(const KePhysicsTimeStep& step);
    virtual void ClearAccelerations();
    virtual void CalculateAccelerations(const KePhysicsTimeStep& step);
    virtual unsigned int IsDriven() const { return 1; }

    void SetChild(unsigned int index, KeCarDrivelineComponent* child);
    unsigned int GetChildCount() const { return (m_pChildren[0] ? 1u : 0u) + (m_pChildren[1] ? 1u : 0u); }
    float GetRecurseRotationAccel() const;
    float ChildUp() const;
    float InputDown(float ratio) const;
    // Train inertia of this node and, recursively, of every node below it.
    void CalculateTrainInertias();
    // 0 for 0, else 1/x.
    static float SafeInverse(float x) { return x != 0.0f ? 1.0f / x : 0.0f; }

    float m_rotationVelocity = 0.0f;      // rad/s
    float m_rotationAcceleration = 0.0f;  // rad/s²
    float m_ratio = 1.0f;
    float m_inverseRatio = 1.0f;
    float m_inertia = 1.0f;               // kg m²
    float m_inverseInertia = 1.0f;
    float m_trainInertia = 1.0f;
    float m_inverseTrainInertia = 1.0f;
    float m_coupling = 1.0f;
    KeCarDrivelineComponent* m_pParent = nullptr;
    KeCarDrivelineComponent* m_pChildren[2] = {nullptr, nullptr};
};
