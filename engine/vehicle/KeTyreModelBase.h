#pragma once

class KeTyreModelBase;

// What a wheel hands its tyre model each sub-step.
struct KeTyreModelInput
{
    unsigned int m_leftSide = 0;       // 1 for a left wheel
    float m_slipAngle = 0.0f;          // rad
    float m_slipRatio = 0.0f;          // positive when the wheel turns faster than the ground
    float m_camber = 0.0f;             // rad, ground camber
    float m_load = 0.0f;               // N
    float m_rollingResistance = 0.0f;
    float m_friction = 1.0f;
    unsigned int m_pureSlip = 0;       // 0: combined slip
    float m_longitudinalStiffness = 0.0f;
    float m_lateralStiffness = 0.0f;
};

struct KeTyreModelOutput
{
    float m_longitudinalForce = 0.0f;  // N
    float m_lateralForce = 0.0f;       // N
    float m_rollingForce = 0.0f;       // N
    float m_spare = 0.0f;
};

// A tyre setup shared by several wheels; each wheel owns the model its setup creates.
class KeTyreModelBaseSetup
{
public:
    virtual ~KeTyreModelBaseSetup() = default;
    // A new model bound to this setup, owned by the caller; null when allocation fails.
    virtual KeTyreModelBase* Create() const = 0;
    virtual void ExposeSetup(const char* path, const char* name, unsigned int remove, void (*callback)(void*),
                             void* context) = 0;
};

// Interface of a tyre model: forces from slip, load and friction. Owned by its wheel;
// used on the game thread inside the physics step.
class KeTyreModelBase
{
public:
    KeTyreModelBase() = default;
    virtual ~KeTyreModelBase() = default;
    virtual void OnRenderDebug(const KeTyreModelInput&) const {}
    virtual void OnCalcForces(KeTyreModelInput& ioInput, KeTyreModelOutput& outOutput) const = 0;
    virtual void OnReset() {}
    virtual void OnUpdateSetup() {}

    void CalcForces(KeTyreModelInput& ioInput, KeTyreModelOutput& outOutput) const { OnCalcForces(ioInput, outOutput); }
    void Reset() { OnReset(); }
    void UpdateSetup() { OnUpdateSetup(); }

    float m_peakSlipRatio = 0.2f;
    float m_peakSlipAngle = 0.2f;    // rad
    float m_maxLongitudinal = 1.7f;
    float m_maxLateral = 1.7f;
};
