/*
 * Flies a missile along a four-point cubic spline and, when its time runs out, sets off the sound,
 * particle burst, ground decal and car-kicking explosion at the path's end. Init binds the
 * placement, emitters, sounds and decal; Fire builds the path and starts the clock. Update turns
 * the time left into a ratio along the path, writes m_mTransform and has Place copy it to the
 * scene nodes and emitters. Explode clears m_bFlying but keeps m_points, so later Updates still
 * centre the running explosion on the last target.
 */
#include "game/vehicle/WeaponMissileCubicSpline.h"

#include "engine/app/KeExposedVarsBoolVariable.h"
#include "engine/app/KeAudioStream.h"
#include "engine/app/KeExposedVarsF32Variable.h"
#include "engine/collision/KeCollisionDebugRenderer.h"
#include "engine/core/KeNameHash.h"
#include "engine/particle/KeParticleEmitter.h"
#include "engine/particle/KeParticleEmitterDef.h"
#include "engine/particle/KeParticleSprite.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/resource/KeResourceBinary.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneEffectBlobShadow.h"
#include "engine/scene/KeSceneNodeBlobShadow.h"
#include "engine/scene/KeSceneNodeDefEntity.h"
#include "engine/scene/KeSceneNodeEntity.h"

#include <algorithm>
#include <cmath>

namespace
{
// Share of the start's height in the second control point: at 0.9, a start at y 50 and a target at
// y 0 put that point at y 45.
KeExposedVarsF32Variable s_heightBlend("Game/Weapon/Weapons/MissileCubicSpline/Missile Look Ahead Height Blend", 0.9f,
                                       -1.0e6f, 1.0e6f, 0.01f);
KeExposedVarsF32Variable s_decalSize("Game/Weapon/Weapons/MissileCubicSpline/Decal Size", 2.0f, -1.0e6f, 1.0e6f,
                                     0.01f);
KeExposedVarsBoolVariable s_debugSpline("Game/Weapon/Weapons/MissileCubicSpline/Missile Spline", false);
KeExposedVarsF32Variable s_effectTime("Game/Weapon/Weapons/MissileCubicSpline/Effect Time", 0.5f, -1.0e6f, 1.0e6f,
                                      0.01f);

const float k_TWO_PI = 6.2831853f;
// About 50.3 rad/s, so a 1/60 s step turns the missile by roughly 0.84 rad.
const float k_SPIN_TURNS_PER_SECOND = 8.0f;
const float k_BEHIND_TIME = 0.1f;   // s back along the path that gives the heading

// The flame (carried on the missile), the trail (left in the air) and the burst.
const uint32_t k_EMITTER_HASHES[3] = {0xB9BCF00Au, 0x6971CB01u, 0xFDB3AC35u};
// These index both k_EMITTER_HASHES and m_emitters. The loops from k_FLAME to k_TRAIL need those
// two to stay adjacent, with the burst outside their range.
const unsigned int k_FLAME = 0;
const unsigned int k_TRAIL = 1;
const unsigned int k_BURST = 2;
const unsigned int k_DECAL_TRIANGLES = 250;
const float k_DECAL_QUERY_DEPTH = 20.0f;    // m, the first ground query's reach
const float k_DECAL_DEPTH = 7.5f;           // m, the projection depth at an explosion
const unsigned int k_PROJECTOR_TYPE = 0x10000000u;

KeResourceDatabase* Database()
{
    // The static override wins over the manager's database. With neither the result is null, which
    // Init and LoadSound test before a lookup.
    if (WeaponMissileCubicSpline::ms_pResourceDatabase)
        return WeaponMissileCubicSpline::ms_pResourceDatabase;
    return g_pKeResourceManager ? &g_pKeResourceManager->GetDatabase() : nullptr;
}

// A thin quad from a to b, for the path's segments.
void DebugLine(KeCollisionDebugRenderer& renderer, const KeVector4& a, const KeVector4& b,
               const KeCollisionDebugRenderer::Colour& colour)
{
    // Lifts the second pair of points by 0.05 so the quad has some area; a segment running
    // straight up still gives none.
    const KeVector4 up(0.0f, 0.05f, 0.0f, 0.0f);
    const KeVector4 points[4] = {a.Xyz1(), b.Xyz1(), (a + up).Xyz1(), (b + up).Xyz1()};
    renderer.KeCollisionDebugQuad(points, colour);
}

// A zero vector comes back as zero instead of being divided by its length, so a purely vertical
// firing direction puts the point ahead directly above or below the start.
KeVector4 SafeNormalised(const KeVector4& v)
{
    const float length = v.Length3();
    return length > 0.0f ? v * (1.0f / length) : KeVector4(0.0f, 0.0f, 0.0f, 0.0f);
}
}  // namespace

KeResourceDatabase* WeaponMissileCubicSpline::ms_pResourceDatabase = nullptr;

WeaponMissileCubicSpline::WeaponMissileCubicSpline()
    : m_fAcrossTrack(0.0f), m_fTimeToImpact(0.0f), m_fTargetDistance(0.0f), m_bFlying(0),
      m_fFlightTimeRemaining(0.0f), m_fFlightTime(0.0f), m_fSpinAngle(0.0f), m_mTransform(KeMatrix4Identity),
      m_uInstance(0xFFFFFFFFu), m_iParticlesNode(-1), m_pDecal(nullptr)
{
}

WeaponMissileCubicSpline::~WeaponMissileCubicSpline()
{
    Destroy();
}

void WeaponMissileCubicSpline::SetDebugSpline(bool on)
{
    s_debugSpline.m_value = on;
}

void WeaponMissileCubicSpline::Init(KeCollisionWorld* world, KeSceneNodeEntity* entity, unsigned int instance,
                                    KeSceneNodeBlobShadow* decals)
{
    // Must come before the fields below are overwritten: the old placement can only be hidden, and
    // the old decal returned, while the missile still refers to them.
    ReleaseVisuals();
    m_explosion.AddToWorld(world);
    LoadSound(m_missileSound, "airstrike.binary.missile.wav");
    LoadSound(m_explosionSound, "airstrike.binary.explosion.wav");
    // The default instance 0xFFFFFFFF can't be below any count, so an entity passed without an
    // instance is not bound and the missile flies undrawn.
    if (entity && instance < entity->GetInstanceCount())
    {
        m_entity = entity;
        m_uInstance = instance;
        const KeSceneNodeDefEntity* def = entity->GetEntityDefinition();
        const uint32_t node = def ? def->FindRecord("ke_transform_particles") : 0xFFFFFFFFu;
        // Kept as -1 when there is no such record, because Place tests for 0 or more and otherwise
        // puts the emitters at the missile's own origin.
        m_iParticlesNode = node == 0xFFFFFFFFu ? -1 : int(node);
    }
    KeResourceDatabase* database = Database();
    const uint32_t type = KeNameHash(KeParticleEmitterDef::k_TypeName);
    for (unsigned int i = 0; database && i < 3; ++i)
    {
        auto* definition = static_cast<KeParticleEmitterDef*>(database->FindResourceByHash(k_EMITTER_HASHES[i], type));
        if (definition)
            m_emitters[i] = definition->Instance();
        if (m_emitters[i])
            m_emitters[i]->SetEnabled(0, 0);
    }
    // The flame's sprites are integrated in the emitter's frame, so they stay
    // on the tail; the trail's stay in the world where they were spawned.
    if (m_emitters[k_FLAME])
        m_emitters[k_FLAME]->m_spaceMode = KeParticleSprite::k_spaceLocal;
    if (decals)
    {
        KeSceneNodeBlobShadow::Params params;
        if (database)
            params.m_pTexture = database->FindResourceByName<KeRenderTexture>("airstrike.texture.explosion_decal").Get();
        params.m_uBufferSize = k_DECAL_TRIANGLES;
        params.m_fDepth = k_DECAL_QUERY_DEPTH;
        params.m_uCollisionType = k_PROJECTOR_TYPE;
        params.m_uCollisionFlags = 2;
        params.m_uCategoryMask = 1;
        m_pDecal = decals->CreateShadow(params);
        // m_decalNode is taken only together with a decal, so a non-null m_pDecal implies a node
        // that ReleaseVisuals can return it to.
        if (m_pDecal)
        {
            m_decalNode = decals;
            m_pDecal->AddToWorld(world);
        }
    }
    // Runs last so that it also reaches what was just bound: the placement is hidden and the
    // emitters are off until Fire.
    Reset();
}

void WeaponMissileCubicSpline::LoadSound(KeAudioGroup& group, const char* name)
{
    // The stream has to exist before GetStream(0) fills it. If the resource isn't found the stream
    // gets no data, but the group is still enabled and Fire and Explode trigger it all the same.
    group.CreateStreams(1);
    KeResourceDatabase* database = Database();
    const KeResourceBinary* binary =
        database ? static_cast<const KeResourceBinary*>(database->FindResourceByHash(
                       KeNameHashFolded(name), KeNameHash(KeResourceBinary::k_TypeName)))
                 : nullptr;
    if (binary)
        group.GetStream(0)->SetFileData(binary->GetSize(), binary->GetData());
    group.SetEnabled(1);
}

void WeaponMissileCubicSpline::Reset()
{
    Show(0);
    for (KeCoreRefPtr<KeParticleEmitter>& emitter : m_emitters)
    {
        // A missile reset in flight would otherwise keep smoking where it was
        // until its next launch.
        if (emitter)
        {
            emitter->SetEnabled(0, 0);
            emitter->Reset();
        }
    }
    if (m_pDecal)
        m_pDecal->Reset();
    // The path and its points keep their old values; with this flag at 0, Update doesn't fly along
    // them and UpdateNewTarget ignores new targets until Fire builds a new path.
    m_bFlying = 0;
    m_fFlightTimeRemaining = m_fFlightTime = 0.0f;
    m_fSpinAngle = m_fAcrossTrack = m_fTimeToImpact = m_fTargetDistance = 0.0f;
    m_explosion.Reset();
}

void WeaponMissileCubicSpline::ReleaseVisuals()
{
    if (m_pDecal)
    {
        // Taken out of the world first, then handed back through m_decalNode, which is why the
        // node's reference is dropped only afterwards.
        m_pDecal->AddToWorld(nullptr);
        m_decalNode->DestroyShadow(m_pDecal);
    }
    m_pDecal = nullptr;
    m_decalNode = nullptr;
    // Show finds the nodes through m_entity and m_uInstance, so hiding has to precede clearing
    // them.
    Show(0);
    m_entity = nullptr;
    m_uInstance = 0xFFFFFFFFu;
    m_iParticlesNode = -1;
    for (KeCoreRefPtr<KeParticleEmitter>& emitter : m_emitters)
    {
        if (emitter)
            emitter->SetEnabled(0, 0);
        emitter = nullptr;
    }
}

void WeaponMissileCubicSpline::Destroy()
{
    ReleaseVisuals();
    // ReleaseVisuals leaves the explosion in its world, because Init calls it too and sets the new
    // world itself.
    m_explosion.AddToWorld(nullptr);
}

void WeaponMissileCubicSpline::Show(unsigned int show)
{
    if (!m_entity || m_uInstance >= m_entity->GetInstanceCount())
        return;
    KeSceneNodeEntity::MainThreadInstance& instance = m_entity->GetInstance(m_uInstance);
    const KeSceneNodeDefEntity* def = m_entity->GetEntityDefinition();
    const unsigned int records = def ? def->GetRecordCount() : 0u;
    // Record r of the definition is node m_uFirstNode + r of this placement: with first node 12
    // and 4 records, nodes 12 to 15 are switched and other missiles' nodes stay as they are.
    for (unsigned int r = 0; r < records && instance.m_uFirstNode + r < m_entity->GetNodeCount(); ++r)
        m_entity->GetNode(instance.m_uFirstNode + r).m_uEnabled = show ? 1u : 0u;
    instance.m_uEnabledChanged = 1;
    m_entity->m_uEnabledStatusChanged = 1;
}

unsigned int WeaponMissileCubicSpline::IsShown() const
{
    if (!m_entity || m_uInstance >= m_entity->GetInstanceCount())
        return 0;
    // The first node speaks for the whole placement, since Show gives all its nodes the same
    // value.
    const unsigned int first = m_entity->GetInstance(m_uInstance).m_uFirstNode;
    return first < m_entity->GetNodeCount() ? m_entity->GetNode(first).m_uEnabled : 0u;
}

unsigned int WeaponMissileCubicSpline::GetPathPoint(unsigned int i, KeVector4& outPoint) const
{
    if (i >= 4)
        return 0;
    outPoint = m_points[i];
    return 1;
}

void WeaponMissileCubicSpline::BuildPath(const KeVector4& start, const KeVector4& ahead, const KeVector4& target)
{
    // The target twice flattens the end of the path: the missile comes down
    // onto the road rather than into it.
    m_points[0] = start.Xyz1();
    m_points[1] = ahead.Xyz1();
    m_points[2] = m_points[3] = target.Xyz1();
    // The path is rebuilt whole at every target change; without the Clear each call would add four
    // more points to the old ones.
    m_path.Clear();
    for (const KeVector4& p : m_points)
        m_path.AddPoint(p);
    m_path.Finalise();
}

void WeaponMissileCubicSpline::Fire(const KeVector4& start, const KeVector4& target, const KeVector4& direction,
                                    float lookAhead, float flightTime, float acrossTrack, float timeToImpact,
                                    float targetDistance)
{
    m_fFlightTimeRemaining = m_fFlightTime = flightTime;
    m_fAcrossTrack = acrossTrack;
    m_fTimeToImpact = timeToImpact;
    m_fTargetDistance = targetDistance;
    // Height is dropped before normalising, so lookAhead is a distance over the ground: direction
    // (3, 5, 4) gives (0.6, 0, 0.8), and a lookAhead of 10 moves the point 6 in x and 8 in z.
    const KeVector4 h = SafeNormalised(KeVector4(direction.x, 0.0f, direction.z, 0.0f));
    const float blend = s_heightBlend.m_value;
    const KeVector4 ahead(start.x + h.x * lookAhead, start.y * blend + target.y * (1.0f - blend),
                          start.z + h.z * lookAhead, 1.0f);
    BuildPath(start, ahead, target);
    m_bFlying = 1;
    Show(1);
    for (unsigned int i = k_FLAME; i <= k_TRAIL; ++i)
    {
        if (m_emitters[i])
        {
            m_emitters[i]->SetEnabled(1, 0);
            m_emitters[i]->ReTrigger();
        }
    }
    m_missileSound.TriggerNext(1.0f);
    // Needs the path and m_bFlying set above. With an entity bound, it also moves the flame and
    // trail from the last flight's end to this start within the same call.
    Update(0.0f);
}

void WeaponMissileCubicSpline::UpdateNewTarget(const KeVector4& target)
{
    // Start and point ahead are kept and the clock isn't touched, so the missile shifts onto the
    // new curve at the same ratio and still arrives at the same moment. BuildPath receives
    // references into m_points here and must write those two points only from themselves.
    if (m_bFlying)
        BuildPath(m_points[0], m_points[1], target);
}

void WeaponMissileCubicSpline::Update(float dt)
{
    if (m_bFlying)
    {
        m_fSpinAngle = std::fmod(m_fSpinAngle + dt * k_TWO_PI * k_SPIN_TURNS_PER_SECOND, k_TWO_PI);
        // A flight of no time left ends here: without this it would never explode.
        const bool arrived = !(m_fFlightTimeRemaining > 0.0f);
        if (!arrived)
            m_fFlightTimeRemaining -= dt;
        if (arrived || m_fFlightTimeRemaining <= 0.0f)
            Explode();
        // With 1 s left of 4, f is 0.25 and g is 1.1 / 4 = 0.275, so the missile sits at ratio
        // 0.75 and its heading comes from the point at 0.725. In the first 0.1 s g clamps to 1 and
        // the heading is measured from the start. The fallback of 1 avoids dividing by a zero
        // flight time.
        const float total = m_fFlightTime > 0.0f ? m_fFlightTime : 1.0f;
        const float f = std::min(std::max(m_fFlightTimeRemaining / total, 0.0f), 1.0f);
        const float g = std::min(std::max((m_fFlightTimeRemaining + k_BEHIND_TIME) / total, 0.0f), 1.0f);
        KeVector4 position, behind;
        m_path.GetPositionFromRatio(position, 1.0f - f);
        m_path.GetPositionFromRatio(behind, 1.0f - g);
        const KeVector4 forward = SafeNormalised(position - behind);
        // Builds the side and up axes around the heading, then rolls them by the spin angle. For
        // forward (0, 0, 1) they are (1, 0, 0) and (0, 1, 0); after a quarter turn x becomes the
        // old y, and y the old x negated.
        const KeVector4 x = SafeNormalised(KeVector4(0.0f, 1.0f, 0.0f, 0.0f).Cross3(forward));
        const KeVector4 y = SafeNormalised(forward.Cross3(x));
        const float c = std::cos(m_fSpinAngle), s = std::sin(m_fSpinAngle);
        m_mTransform = KeMatrix4(x * c + y * s, y * c - x * s, forward, position.Xyz1());
        Place();
    }
    // Tested after the flight, so an explosion triggered in this call already gets its dt.
    if (m_explosion.GetTimeRemaining() > 0.0f)
    {
        m_explosion.m_mTransform = KeMatrix4::Translation(Target());
        m_explosion.Update(dt);
    }
}

void WeaponMissileCubicSpline::Place()
{
    if (!m_entity || m_uInstance >= m_entity->GetInstanceCount())
        return;
    KeSceneNodeEntity::MainThreadInstance& instance = m_entity->GetInstance(m_uInstance);
    const KeSceneNodeDefEntity* def = m_entity->GetEntityDefinition();
    const unsigned int records = def ? def->GetRecordCount() : 0u;
    // The entity node stays where it is; each placement's top records carry
    // their own missile's transform and their children follow.
    for (unsigned int r = 0; r < records && instance.m_uFirstNode + r < m_entity->GetNodeCount(); ++r)
    {
        const KeSceneNodeDefEntity::Record& record = def->GetRecord(r);
        if (record.m_uParent == KeSceneNodeDefEntity::k_noParent)
            m_entity->GetNode(instance.m_uFirstNode + r).m_local = record.m_local * m_mTransform;
    }
    instance.m_uDirty = 1;
    m_entity->SetWorldDirty(1);
    // m_iParticlesNode is 0 or more only if Init found a definition, hence no null test on def
    // here.
    const KeMatrix4 tail =
        m_iParticlesNode >= 0 ? def->GetRecord(uint32_t(m_iParticlesNode)).m_entity * m_mTransform : m_mTransform;
    for (unsigned int i = k_FLAME; i <= k_TRAIL; ++i)
    {
        if (m_emitters[i])
            m_emitters[i]->m_matrix = tail;
    }
}

void WeaponMissileCubicSpline::Explode()
{
    // Clearing the flag right after this test limits each flight to one explosion.
    if (!m_bFlying)
        return;
    m_bFlying = 0;
    m_fFlightTimeRemaining = 0.0f;
    Show(0);
    for (unsigned int i = k_FLAME; i <= k_TRAIL; ++i)
    {
        if (m_emitters[i])
            m_emitters[i]->SetEnabled(0, 0);
    }
    m_explosionSound.TriggerNext(1.0f);
    // Uses the target and not m_mTransform, which still holds the previous placement because
    // Update computes the new one only after this call.
    const KeMatrix4 centre = KeMatrix4::Translation(Target());
    if (KeParticleEmitter* burst = m_emitters[k_BURST].Get())
    {
        burst->m_matrix = centre;
        burst->SetEnabled(1, 0);
        burst->ReTrigger();
    }
    if (m_pDecal)
    {
        const float size = s_decalSize.m_value;
        for (float& c : m_pDecal->m_colour)
            c = 1.0f;
        m_pDecal->m_worldTransform = centre;
        m_pDecal->SetSize(KeVector4(size, size, size, 0.0f), KeVector4(-size, -size, -size, 0.0f), k_DECAL_DEPTH);
        // Raised before Update, which lays the decal once per explosion, with the size, transform
        // and colour set above.
        m_pDecal->m_uNeedsUpdate = 1;
        m_pDecal->Update(nullptr);
    }
    // The centre goes in before the trigger, so the effect doesn't start at the previous target.
    m_explosion.m_mTransform = centre;
    m_explosion.Trigger(s_effectTime.m_value);
}

void WeaponMissileCubicSpline::RenderDebug() const
{
    KeCollisionDebugRenderer* renderer = KeCollisionDebugRenderer::ms_renderer;
    if (renderer && m_bFlying && s_debugSpline.m_value)
    {
        const KeCollisionDebugRenderer::Colour yellow(255, 255, 0, 255);
        KeVector4 previous;
        m_path.GetPositionFromRatio(previous, 0.0f);
        // 99 segments: i runs to 99, so the last sample is at ratio 1 exactly, the path's end.
        for (unsigned int i = 1; i < 100; ++i)
        {
            KeVector4 next;
            m_path.GetPositionFromRatio(next, float(i) / 99.0f);
            DebugLine(*renderer, previous, next, yellow);
            previous = next;
        }
        const KeCollisionDebugRenderer::Colour colours[3] = {
            KeCollisionDebugRenderer::Colour(255, 0, 0, 255), KeCollisionDebugRenderer::Colour(255, 128, 0, 255),
            yellow};
        // Three spheres are enough for four points, as the last two coincide.
        for (unsigned int i = 0; i < 3; ++i)
            renderer->KeCollisionDebugSphere(KeMatrix4::Translation(m_points[i]), 1.0f, colours[i]);
        renderer->KeCollisionDebugSphere(m_mTransform, 4.0f, KeCollisionDebugRenderer::Colour(0, 255, 0, 255));
    }
    // Outside the test above because the explosion runs after m_bFlying is cleared and has its own
    // debug switch.
    m_explosion.RenderDebug();
}
