/*
 * Works out how far one wheel's suspension is compressed and turns that into a force on the body.
 * Integrate finds the extension and its speed, then ApplyForces reads them, so it must run second.
 * Because the anti-roll term reads the partner's extension, both sides need to be integrated
 * before either applies forces.
 */
#include "engine/vehicle/KeCarSuspension.h"

#include <algorithm>
#include <cmath>

#include "engine/collision/KeCollisionWorld.h"
#include "engine/physics/KePhysicsBody.h"
#include "engine/physics/KePhysicsTimeStep.h"
#include "engine/vehicle/KeCarSuspensionComponent.h"

KeCarSuspension::~KeCarSuspension()
{
    OnRemoveFromWorld();
}

void KeCarSuspension::OnCreate(KeCarSuspensionComponent* wheel, KePhysicsBody* body, const KeCarSuspensionSetup* setup,
                               KeCarSuspension* partner)
{
    m_pWheel = wheel;
    m_pBody = body;
    m_pSetup = setup;
    m_pPartner = partner;
}

void KeCarSuspension::Reset()
{
    m_springForce = m_antiRollForce = m_damperForce = m_totalForce = 0.0f;
    m_extension = m_compressionSpeed = m_wheelCompression = 0.0f;
    m_damperScale = m_strengthScale = m_lengthScale = 1.0f;
    Integrate(KePhysicsTimeStep());
}

void KeCarSuspension::OnAddToWorld()
{
    KeCollisionWorld* world = m_pBody ? m_pBody->GetWorld() : nullptr;
    // A repeated call is ignored. The world is remembered so that removal goes to the one that was
    // joined, whatever world the body reports later.
    if (!world || m_pRegisteredWorld) return;
    world->Add(static_cast<KeCollisionUserCollision*>(this));
    m_pRegisteredWorld = world;
}

void KeCarSuspension::OnRemoveFromWorld()
{
    if (!m_pRegisteredWorld) return;
    m_pRegisteredWorld->Remove(static_cast<KeCollisionUserCollision*>(this));
    m_pRegisteredWorld = nullptr;
}

void KeCarSuspension::UserCollisionDetect(KeCollisionWorld& world)
{
    if (m_pWheel) m_pWheel->UserCollisionDetect(&world, m_extension <= 0.0f ? 1u : 0u);
}

void KeCarSuspension::CalcSuspensionMatrix()
{
    if (!m_pBody || !m_pSetup || !m_pWheel) return;
    const KeMatrix4& body = m_pBody->GetWorldTransform();
    const KeVector4 x = body.r[0].Normalised3().Xyz0();
    const KeVector4 y = body.r[1].Normalised3().Xyz0();
    const KeVector4 z = body.r[2].Normalised3().Xyz0();
    m_matrix.r[0] = x;
    m_matrix.r[1] = y;
    m_matrix.r[2] = z;
    // The hub sits below the attachment point by the current extension, along the body's own up
    // axis.
    m_matrix.r[3] = (body.r[3] + x * m_pSetup->m_attachX + y * (m_pSetup->m_attachY - m_extension) +
                     z * m_pSetup->m_attachZ).Xyz1();
    m_pWheel->SetSuspensionTransform(m_matrix);
}

void KeCarSuspension::Integrate(const KePhysicsTimeStep& step)
{
    if (!m_pSetup || !m_pWheel) return;
    const float oldExtension = m_extension;
    const float L = m_pSetup->m_length * m_lengthScale;
    // The hub is first placed at full length to measure compression from there. With L = 0.35, a
    // compression of 0.1 leaves 0.25, and 0.5 is held at 0.
    m_extension = L;
    CalcSuspensionMatrix();
    m_wheelCompression = m_pWheel->SolveSuspensionMovement();
    m_extension = std::min(std::max(L - m_wheelCompression, 0.0f), std::max(L, 0.0f));
    // Positive while the spring is being compressed, negative on rebound.
    m_compressionSpeed = (oldExtension - m_extension) * step.m_inverseStep;
    CalcSuspensionMatrix();
}

void KeCarSuspension::ApplyForces()
{
    if (!m_pSetup || !m_pWheel || !m_pBody) return;
    const float L = m_pSetup->m_length * m_lengthScale;
    const float K = m_pSetup->m_strength * m_strengthScale;
    const float c = L - m_extension;
    m_springForce = -(K * c);
    const float v = m_compressionSpeed;
    if (v != 0.0f)
    {
        const float coefficient = v < 0.0f ? m_pSetup->m_reboundDamper : m_pSetup->m_bumpDamper;
        const float d = coefficient * m_damperScale * v;
        const float limit = std::fabs(m_springForce);
        // The damper never exceeds the spring force, so on rebound it can cancel the push but not
        // turn it into a pull. With a spring force of -4000 N, a 5600 N rebound force is cut to
        // 4000 N.
        m_damperForce = std::min(std::max(-d, -limit), limit);
    }
    else
        m_damperForce = 0.0f;
    // The more compressed side gets a negative term, which raises its upward push.
    m_antiRollForce = m_pPartner ? (m_extension - m_pPartner->m_extension) * m_pSetup->m_antiRoll : 0.0f;
    const float s = m_damperForce - K * c + m_antiRollForce;
    m_totalForce = -s;
    float load = std::max(K * c, 0.0f);
    if (s == 0.0f && m_extension <= 0.0f) load = m_staticLoad;
    m_pWheel->SetLoad(load);
    // The load is already passed on, but an uncompressed wheel puts no force on the body.
    if (m_wheelCompression == 0.0f) return;
    const KeMatrix4& contact = m_pWheel->GetApplyMatrix();
    const KeVector4 n = contact.r[1];
    // The force acts along the contact normal, scaled by the cosine between it and the
    // suspension's up axis; at 60 degrees half remains.
    const KeVector4 force = n * (m_totalForce * n.Dot3(m_matrix.r[1]));
    m_pBody->AddWorldForce(force, (contact.r[3] - m_pBody->m_frame.r[3]).Xyz0());
}
