/*
 * Kicks physics bodies away from a blast centre while a sphere around it shrinks with the effect's
 * remaining time. UpdateSphere sizes and places the phantom, then has its pairs checked if it is
 * in a world; contacts arrive in OnAddResult, which hands bodies not yet affected to
 * ApplyImpactTo. The base class's list of affected bodies is what limits a body to one kick per
 * triggering.
 */
#include "game/vehicle/WeaponEffectExplodeMoveVehicle.h"

#include "engine/app/KeExposedVarsBoolVariable.h"
#include "engine/app/KeExposedVarsF32Variable.h"
#include "engine/collision/KeCollisionDebugRenderer.h"
#include "engine/collision/KeCollisionResultInfo.h"
#include "engine/collision/KeCollisionShapeSphere.h"
#include "engine/collision/KeCollisionWorld.h"
#include "engine/physics/KePhysicsBody.h"

#include <cmath>

namespace
{
// The prefix and path are joined as adjacent string literals, so path must be a literal.
#define KE_EXPLODE_F32(name, path, value) \
    KeExposedVarsF32Variable name("Game/Weapon/Effects/ExplodeMoveVehicle/" path, value, -1.0e6f, 1.0e6f, 0.01f)
KeExposedVarsBoolVariable s_debug("Game/Weapon/Effects/ExplodeMoveVehicle/Debug", false);
KE_EXPLODE_F32(s_startRadius, "StartRadius", 1.75f);
KE_EXPLODE_F32(s_falloffPower, "FalloffPower", 5.0f);
KE_EXPLODE_F32(s_effectPower, "EffectPower", 1.5f);
KE_EXPLODE_F32(s_effectMulMin, "EffectMulMin", 0.3f);
KE_EXPLODE_F32(s_linVelUp, "LinVelUp", 2.0f);
KE_EXPLODE_F32(s_linVelSide, "LinVelSide", 2.5f);
KE_EXPLODE_F32(s_angVelFwd, "AngVelFwd", 0.7f);
KE_EXPLODE_F32(s_angVelYaw, "AngVelYaw", 0.7f);
#undef KE_EXPLODE_F32

const uint32_t k_EXPLOSION_TYPE = 0x2000000u;
}  // namespace

WeaponEffectExplodeMoveVehicle::WeaponEffectExplodeMoveVehicle() : m_fRadius(0.0f), m_pSphere(nullptr)
{
    // The radius of 1 is just a start value; UpdateSphere sets the real one.
    m_pSphere = KeCollisionShapeSphere::Create(1.0f);
    if (m_pSphere)
    {
        m_pSphere->SetAllShapesCollisionFlags(1);
        m_pSphere->SetAllShapesCollisionType(k_EXPLOSION_TYPE);
        m_phantom.SetShape(m_pSphere);
    }
    m_phantom.SetOwnCollisionType(k_EXPLOSION_TYPE);
    m_phantom.SetOwnCollisionFlags(1);
    m_phantom.SetFlags(KeCollisionObjectBase::FLAG_ENABLED);
    m_phantom.SetCollisionListener(this);
}

WeaponEffectExplodeMoveVehicle::~WeaponEffectExplodeMoveVehicle()
{
    // The world must let go of the phantom before it is destroyed. Called from a destructor, this
    // reaches this class's own AddToWorld.
    AddToWorld(nullptr);
}

void WeaponEffectExplodeMoveVehicle::Reset()
{
    WeaponEffectBase::Reset();
    m_fRadius = 0.0f;
}

void WeaponEffectExplodeMoveVehicle::AddToWorld(KeCollisionWorld* world)
{
    if (m_phantom.GetWorld() == world)
        return;
    if (m_phantom.GetWorld())
        m_phantom.GetWorld()->Remove(&m_phantom);
    if (world)
        world->Add(&m_phantom);
}

float WeaponEffectExplodeMoveVehicle::TimeShare() const
{
    // Capping the share at 1 keeps 1 − t from going negative, which std::pow cannot raise to a
    // fractional power.
    if (m_fTimeRemaining > m_fDuration)
        return 1.0f;
    if (m_fTimeRemaining > 0.0f && m_fDuration > 0.0f)
        return m_fTimeRemaining / m_fDuration;
    return 0.0f;
}

float WeaponEffectExplodeMoveVehicle::RadiusAt(float t)
{
    // r = R (1 − (1 − t)^p): full size for most of the time, then a quick collapse.
    return s_startRadius.m_value * (1.0f - std::pow(1.0f - t, s_falloffPower.m_value));
}

float WeaponEffectExplodeMoveVehicle::StrengthAt(float t)
{
    // Falls from 1 at t = 1 to s_effectMulMin at t = 0. With the defaults, t = 0.75 gives e = 1 −
    // 0.125 = 0.875 and a strength of 0.875 + 0.3 × 0.125 = 0.9125.
    const float e = 1.0f - std::pow(1.0f - t, s_effectPower.m_value);
    return e + s_effectMulMin.m_value * (1.0f - e);
}

void WeaponEffectExplodeMoveVehicle::UpdateSphere()
{
    m_fRadius = RadiusAt(TimeShare());
    if (!m_pSphere)
        return;
    // Size and position are set before the pair check, so it tests the sphere as it is now.
    m_pSphere->SetRadius(m_fRadius);
    m_phantom.SetWorldTransform(m_mTransform);
    if (m_phantom.GetWorld())
        m_phantom.InternalCheckPairs(0);
}

void WeaponEffectExplodeMoveVehicle::OnAddResult(const KeCollisionResultInfo& info)
{
    // The phantom can be either object of the pair.
    KeCollisionObject* other = info.m_pObjectA == &m_phantom ? info.m_pObjectB : info.m_pObjectA;
    if (!other || !other->IsKind(KeCollisionObjectBase::KIND_PHYSICS_BODY))
        return;
    KePhysicsBody* body = KePhysicsBody::FromCollisionObject(other);
    if (body && !HasAffectedBody(body))
        ApplyImpactTo(body);
}

void WeaponEffectExplodeMoveVehicle::ApplyImpactTo(KePhysicsBody* body)
{
    const float k = StrengthAt(TimeShare());
    const KeMatrix4& frame = body->GetWorldTransform();
    // Unit axes keep any scale in the frame out of the added speeds.
    const KeVector4 x = frame.r[0].Normalised3().Xyz0();
    const KeVector4 y = frame.r[1].Normalised3().Xyz0();
    const KeVector4 z = frame.r[2].Normalised3().Xyz0();
    const KeVector4 d = (frame.r[3] - m_mTransform.r[3]).Xyz0();
    const float side = d.Dot3(x);
    // Only the sign of the offset counts, not the distance; an offset of exactly 0 takes the
    // positive side, so that body is still shoved.
    const float s = side < 0.0f ? -1.0f : 1.0f;
    const float yawSign = side * d.Dot3(z) < 0.0f ? -1.0f : 1.0f;
    // A roll away from the blast and a yaw that turns the car's near end
    // away, then a hop and a shove along its own side axis.
    body->SetAngularVelocity(body->m_velocity.m_angular + z * (-k * s_angVelFwd.m_value * s) +
                             y * (k * s_angVelYaw.m_value * yawSign));
    // Velocity is changed directly, so the kick does not depend on mass. At k = 1 with the
    // defaults, a body on the positive side gains 2 along y and 2.5 along x.
    body->SetLinearVelocity(body->m_velocity.m_linear + y * (k * s_linVelUp.m_value) +
                            x * (k * s_linVelSide.m_value * s));
    AddAffectedBody(body);
}

void WeaponEffectExplodeMoveVehicle::SetDebug(bool on)
{
    s_debug.m_value = on;
}

void WeaponEffectExplodeMoveVehicle::RenderDebug() const
{
    KeCollisionDebugRenderer* renderer = KeCollisionDebugRenderer::ms_renderer;
    if (!renderer || !(m_fTimeRemaining > 0.0f) || !s_debug.m_value)
        return;
    renderer->KeCollisionDebugSphere(KeMatrix4::Translation(m_mTransform.r[3]), m_fRadius,
                                     KeCollisionDebugRenderer::Colour(255, 0, 0, 255));
}
