// Vehicle's effects in the race scene's shared nodes: the blob shadow under the
// body, the tyres' skid marks, the head-lamp flares, what each wheel throws up
// from the surface under it and the exhausts' smoke, pops and boost flame.
#include "game/vehicle/Vehicle.h"

#include "engine/collision/KeCollisionWorld.h"
#include "engine/core/KeNameHash.h"
#include "engine/particle/KeParticleEmitter.h"
#include "engine/particle/KeParticleEmitterDef.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/resource/KeResourceDatabase.h"
#include "engine/scene/KeSceneEffectBlobShadow.h"
#include "engine/scene/KeSceneEffectSkidMarks.h"
#include "engine/scene/KeSceneNodeBlobShadow.h"
#include "engine/scene/KeSceneNodeDefEntity.h"
#include "engine/scene/KeSceneNodeEntity.h"
#include "engine/scene/KeSceneNodeLightFlares.h"
#include "engine/scene/KeSceneNodeSkidMarks.h"
#include "engine/vehicle/KeCar.h"
#include "game/vehicle/VehicleComponentPack.h"
#include "game/vehicle/VehicleTunables.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

// Creates the car's visual effects and then drives them from the simulated car's state. The Create
// methods fill in handles where the node, definition or resource they need exists; a missing one
// leaves a null or an empty list that the update methods skip. UpdateParticles places and scales
// the wheel and exhaust emitters, while UpdateExhaustPop decides on its own timers when a pop
// fires, at the place UpdateParticles last gave its emitter. Skid marks and flares have separate
// updates that read the same wheels and entity nodes. DestroyEffects clears the handles, which
// lets the Create methods run again.
const unsigned int Vehicle::k_SURFACE_MATERIALS[4] = {17, 14, 7, 8};
const unsigned int Vehicle::k_EXHAUST_PARTICLE_HASHES[3] = {0xDE71F9E9u, 0x1EE02FF8u, 0xEBF8445Bu};
// Indexed by boost level minus one, as is the size table below; level 0 shares the first entry
// with level 1.
const float Vehicle::k_BOOST_VELOCITY_SCALE[5] = {0.4f, 0.45f, 0.6f, 0.85f, 1.0f};
const float Vehicle::k_BOOST_SIZE_SCALE[5] = {0.5f, 0.62f, 0.8f, 0.9f, 1.0f};

namespace
{
constexpr float k_MS_TO_MPH = 2.2367573f;
constexpr float k_DEG_TO_RAD = 0.017453292f;
constexpr unsigned int k_SHADOW_TRIANGLES = 400;
// The ground the shadows are laid on: the stage's road and terrain.
constexpr unsigned int k_SHADOW_COLLISION_TYPE = Vehicle::k_PROJECTOR_COLLISION_TYPE;
constexpr unsigned int k_SHADOW_COLLISION_FLAGS = 2;
constexpr unsigned int k_SHADOW_CATEGORY_MASK = 1;
constexpr float k_SKID_MARK_INTERVAL = 1.0f / 60.0f;  // s between samples of the wheels
constexpr unsigned int k_MAX_FLARES = 16;
// Remaining active time that stops a pop at its next update (about 1.2e-37 s).
const float k_POP_ACTIVE_TIME = std::bit_cast<float>(0x02200000u);

// Returns -1 both for a missing definition and for an unknown name, so callers need only test for
// a negative index.
int FindDefinitionNode(const KeCoreRefPtr<KeSceneNodeBase>& definition, const char* name)
{
    if (!definition)
        return -1;
    const uint32_t index = static_cast<const KeSceneNodeDefEntity*>(definition.Get())->FindRecord(name);
    return index == 0xFFFFFFFFu ? -1 : int(index);
}

// Rises linearly from 0 at lo to 1 at hi: Ramp(55, 10, 100) is 45 / 90 = 0.5. When hi is not above
// lo it becomes a step and never divides by zero; not-a-number gives 0.
float Ramp(float x, float lo, float hi)
{
    if (x > hi)
        return 1.0f;
    if (x > lo && hi > lo)
        return (x - lo) / (hi - lo);
    return 0.0f;
}
}  // namespace

// Takes the node's transform from the shared definition and carries it into the world with
// m_placed. On false, out is left as it was, so a caller without a valid node must check the
// result.
bool Vehicle::GetNodeWorldTransform(int node, KeMatrix4& out) const
{
    if (!m_entity || !m_entityDefinition || node < 0)
        return false;
    const KeSceneNodeDefEntity& def = *static_cast<const KeSceneNodeDefEntity*>(m_entityDefinition.Get());
    out = def.GetRecord(uint32_t(node)).m_entity * m_placed;
    return true;
}

// The point is in the definition's own space: unlike GetNodeWorldTransform, m_placed is not
// applied.
bool Vehicle::GetHingePoint(KeVector4& outPoint) const
{
    if (!m_entityDefinition || m_iHingeNode < 0)
        return false;
    const KeSceneNodeDefEntity& def = *static_cast<const KeSceneNodeDefEntity*>(m_entityDefinition.Get());
    outPoint = def.GetRecord(uint32_t(m_iHingeNode)).m_entity.r[3].Xyz0();
    return true;
}

void Vehicle::CreateShadow(KeSceneNodeBlobShadow* node, float opacity)
{
    // An existing shadow makes a second call do nothing, so the one already made is never lost.
    if (!node || !m_entity || m_pShadow)
        return;
    KeSceneNodeBlobShadow::Params params;
    KeResourceDatabase* database = GetResourceDatabase();
    if (database && m_pCarRecord)
    {
        KeStringT<char> base;
        m_pCarRecord->m_fileName.GetFilenameNoExt(base);
        base += ".texture.shadow";
        params.m_pTexture = database->FindResourceByName<KeRenderTexture>(base.GetText()).Get();
    }
    params.m_uBufferSize = k_SHADOW_TRIANGLES;
    params.m_centre = m_boundsCentre;
    // The footprint is wider than the body, by 25% in x and 15% in z, while the height stays:
    // halves of 1.0 and 2.0 become 1.25 and 2.3.
    params.m_halfExtent = KeVector4(m_boundsHalf.x * 1.25f, m_boundsHalf.y, m_boundsHalf.z * 1.15f, 0.0f);
    params.m_uCollisionType = k_SHADOW_COLLISION_TYPE;
    params.m_uCollisionFlags = k_SHADOW_COLLISION_FLAGS;
    params.m_uCategoryMask = k_SHADOW_CATEGORY_MASK;
    m_pShadow = node->CreateShadow(params);
    if (!m_pShadow)
        return;
    // Kept because DestroyEffects must hand the shadow back to the node that made it.
    m_shadowNode = node;
    m_pShadow->m_fStrength = opacity;
    m_pShadow->SetMaxAngleWithUp(80.0f);
    m_pShadow->m_uVisible = 1;
    m_pShadow->m_worldTransform = m_placed;
    m_pShadow->m_uNeedsUpdate = 1;
}

// Has an effect only after CreateShadow has succeeded; a world given earlier is not remembered.
void Vehicle::SetShadowWorld(KeCollisionWorld* world)
{
    if (m_pShadow)
        m_pShadow->AddToWorld(world);
}

void Vehicle::CreateSkidMarks(KeSceneNodeSkidMarks* node)
{
    if (!node || m_pSkidMarks)
        return;
    // One strip per wheel, in the wheel order UpdateSkidMarks uses. The segment tunable is read
    // only here, so changing it later does not reach marks already made.
    m_pSkidMarks = node->CreateSkidMarks(4, VehicleTunables::g_skidmarkSegmentsHigh.m_value);
    if (m_pSkidMarks)
        m_skidNode = node;
}

void Vehicle::CreateLightFlares(KeSceneNodeLightFlares* node)
{
    KeResourceDatabase* database = GetResourceDatabase();
    if (!node || !m_entity || !database || m_flares.GetCount())
        return;
    KeCoreRefPtr<KeRenderTexture> texture =
        database->FindResourceByName<KeRenderTexture>("genericfx.texture.headlightroundadd");
    if (!texture)
        return;
    for (unsigned int i = 1; i <= k_MAX_FLARES; ++i)
    {
        char name[32];
        std::snprintf(name, sizeof(name), "ke_transform_flare%u", i);
        const int index = FindDefinitionNode(m_entityDefinition, name);
        // The first missing number ends the search, so the flare nodes must be numbered from 1
        // without gaps: with 1, 2 and 4 present only two flares are made.
        if (index < 0)
            break;
        KeSceneNodeLightFlares::Flare* flare = node->AddFlare(texture);
        if (!flare)
            break;
        GetNodeWorldTransform(index, flare->m_transform);
        // Dark until UpdateFlares first sets the intensity from the head-lamp state.
        flare->m_intensity = 0.0f;
        m_flares.Add(FlareEntry{index, flare});
    }
    if (m_flares.GetCount())
        m_flareNode = node;
}

void Vehicle::CreateParticles()
{
    KeResourceDatabase* database = GetResourceDatabase();
    if (!database)
        return;
    const uint32_t type = KeNameHash(KeParticleEmitterDef::k_TypeName);
    for (unsigned int e = 0; e < 2; ++e)
    {
        if (m_iExhaustNodes[e] < 0)
            continue;
        for (unsigned int kind = 0; kind < 3; ++kind)
        {
            auto* definition =
                static_cast<KeParticleEmitterDef*>(database->FindResourceByHash(k_EXHAUST_PARTICLE_HASHES[kind], type));
            // Each kind stands alone: a missing smoke definition, say, still leaves the pop and
            // the boost flame working.
            if (!definition)
                continue;
            m_exhaustEmitters[e][kind] = definition->Instance();
            if (m_exhaustEmitters[e][kind])
                m_exhaustEmitters[e][kind]->SetEnabled(0, 0);
        }
    }
}

// Call once per surface definition. A material outside k_SURFACE_MATERIALS creates nothing, and a
// second call for the same material replaces that slot's four emitters.
void Vehicle::CreateSurfaceParticles(KeParticleEmitterDef* definition, unsigned int materialId, unsigned int bySpeed)
{
    if (!definition)
        return;
    for (unsigned int slot = 0; slot < 4; ++slot)
    {
        if (k_SURFACE_MATERIALS[slot] != materialId)
            continue;
        for (unsigned int w = 0; w < 4; ++w)
        {
            m_surfaceEmitters[slot][w] = definition->Instance();
            if (m_surfaceEmitters[slot][w])
                m_surfaceEmitters[slot][w]->SetEnabled(0, 0);
        }
        // Non-zero lets this surface throw particles from speed alone; zero makes it depend on
        // skidding.
        m_uSpeedEmission[slot] = bySpeed;
    }
}

KeParticleEmitter* Vehicle::GetSurfaceEmitter(unsigned int slot, unsigned int wheel) const
{
    return slot < 4 && wheel < 4 ? m_surfaceEmitters[slot][wheel].Get() : nullptr;
}

KeParticleEmitter* Vehicle::GetExhaustEmitter(unsigned int exhaust, unsigned int kind) const
{
    return exhaust < 2 && kind < 3 ? m_exhaustEmitters[exhaust][kind].Get() : nullptr;
}

void Vehicle::UpdateParticles()
{
    if (!m_pCar)
        return;
    const float mph = GetSpeed() * k_MS_TO_MPH;
    const KeMatrix4& body = m_pCar->GetWorldTransform();
    // 1. What each wheel throws up from the surface under it.
    const float a = Ramp(mph, 10.0f, 100.0f);
    const float b = Ramp(mph, 25.0f, 50.0f);
    for (unsigned int w = 0; w < 4; ++w)
    {
        if (m_iWheelNodes[w] < 0)
            continue;
        const KeCarWheel& wheel = m_pCar->m_wheels[w];
        // A wheel in the air counts as material 0, which no slot uses, so all its surface emitters
        // switch off.
        const unsigned int material = wheel.InContact() ? wheel.m_surfaceId : 0u;
        // Skidding counts for 40% up to 25 mph and in full from 50 mph. At 37.5 mph b is 0.5 and
        // the factor 0.7, so a skid ratio of 0.8 gives k = 0.56.
        const float k = GetSkidRatio(int(w)) * (b + (1.0f - b) * 0.4f);
        // Keeps the body's rotation, not the wheel's, and moves the origin one radius down the
        // body's up axis from the wheel centre, to about where the tyre meets the ground.
        KeMatrix4 at = body;
        at.r[3] = wheel.GetTransform().r[3] - body.r[1] * wheel.m_radius;
        // The front wheels throw from behind their contact.
        if (w < 2)
            at.r[3] = at.r[3] - body.r[2] * 0.5f;
        at.r[3].w = 1.0f;
        // Visits every slot, not just the matching one, so that the emitter of a surface the wheel
        // has just left is turned off.
        for (unsigned int slot = 0; slot < 4; ++slot)
        {
            KeParticleEmitter* emitter = m_surfaceEmitters[slot][w].Get();
            if (!emitter)
                continue;
            const unsigned int here = material == k_SURFACE_MATERIALS[slot];
            // On a speed-driven surface a rolling wheel emits without any skid: at 55 mph a is 0.5
            // even when k is 0.
            const float intensity = here && m_uSpeedEmission[slot] ? std::max(a, k) : k;
            // Keeps the rate and growth scales from falling below a quarter as intensity nears 0;
            // an intensity of 0.5 gives 0.625.
            const float e = intensity + (1.0f - intensity) * 0.25f;
            emitter->m_matrix = at;
            emitter->m_velocityScale = intensity;
            emitter->m_sizeScale = intensity;
            emitter->m_rateScale = e;
            emitter->m_growthScale = e;
            emitter->m_colourScale = KeCoreColourF32T<0, 1, 2, 3>(1.0f, 1.0f, 1.0f, m_fParticleAlpha[1]);
            emitter->m_fadeScale = KeCoreColourF32T<0, 1, 2, 3>(1.0f, 1.0f, 1.0f, m_fParticleAlpha[0]);
            emitter->SetEnabled(here && intensity > 0.0f && m_uSurfaceParticlesOn ? 1u : 0u, 1);
        }
    }
    // 2. The exhausts: smoke while slow, the boost flame while boosting.
    const KeCarEngine& engine = m_pCar->GetEngine();
    // The start timer counts as running, so the exhausts already smoke while the engine is being
    // started.
    const unsigned int running = (engine.m_running || engine.m_startTimer > 0.0f) && m_uExhaustParticlesOn ? 1u : 0u;
    // Smoke fades out with speed: at 5 mph f is 0.25 and the alpha 0.75, and from 20 mph the
    // emitter is off.
    const float f = std::min(mph / 20.0f, 1.0f);
    const float throttle = m_pCar->m_appliedThrottle;
    // Maps throttle 0 to 1 onto 0.5 to 1, so the flame shrinks to half size off the throttle but
    // does not vanish.
    const float p = throttle + (1.0f - throttle) * 0.5f;
    const VehicleTurbo* turbo = m_pComponents ? &m_pComponents->m_turbo : nullptr;
    const unsigned int debugLevel = VehicleTunables::g_debugBoostEffect.m_value;
    const unsigned int level = debugLevel ? debugLevel : (turbo ? turbo->GetLevel() : 0u);
    // Clamps to the five table entries: level 0 gives 0, level 3 gives 2 and level 7 gives 4. The
    // cast to int comes before the subtraction because an unsigned 0 minus 1 would wrap to a huge
    // value.
    const unsigned int i = unsigned(std::max(int(std::min(level, 5u)) - 1, 0));
    for (unsigned int x = 0; x < 2; ++x)
    {
        KeMatrix4 at;
        if (!GetNodeWorldTransform(m_iExhaustNodes[x], at))
            continue;
        if (KeParticleEmitter* smoke = m_exhaustEmitters[x][EXHAUST_SMOKE].Get())
        {
            smoke->m_matrix = at;
            smoke->m_colourScale = KeCoreColourF32T<0, 1, 2, 3>(1.0f, 1.0f, 1.0f, 1.0f - f);
            smoke->SetEnabled(running && f < 1.0f ? 1u : 0u, 1);
        }
        // Only moved here; UpdateExhaustPop alone enables it.
        if (KeParticleEmitter* pop = m_exhaustEmitters[x][EXHAUST_POP].Get())
            pop->m_matrix = at;
        if (KeParticleEmitter* boost = m_exhaustEmitters[x][EXHAUST_BOOST].Get())
        {
            boost->m_matrix = at;
            boost->m_colourScale = VehicleTurbo::GetColour(level);
            // A debug level shows the flame whenever the exhausts are running, whatever the
            // throttle or the boost time left, and at the table's full size.
            if (debugLevel)
            {
                boost->m_velocityScale = k_BOOST_VELOCITY_SCALE[i];
                boost->m_sizeScale = k_BOOST_SIZE_SCALE[i];
                boost->SetEnabled(running, 1);
            }
            else
            {
                boost->m_velocityScale = k_BOOST_VELOCITY_SCALE[i];
                boost->m_sizeScale = p * k_BOOST_SIZE_SCALE[i];
                boost->SetEnabled(running && p > 0.0f && turbo && turbo->GetBoostTime() > 0.0f ? 1u : 0u, 1);
            }
        }
    }
}

void Vehicle::UpdateExhaustPop(float dt)
{
    // Cleared on entry, so the flag stays set only until the next call.
    m_uPopped = 0;
    if (!m_pCar)
        return;
    const unsigned int forced = VehicleTunables::g_forcePops.m_value ? 1u : 0u;
    // Any throttle restarts the off-throttle clock. The pop countdown is left alone, so time
    // remaining on it carries over to the next lift.
    if (m_pCar->m_appliedThrottle != 0.0f && !forced)
    {
        m_fOffThrottleTime = 0.0f;
        return;
    }
    m_fOffThrottleTime += dt;
    // Pops come only in a limited window after the throttle is released, unless they are forced.
    if (m_fOffThrottleTime >= VehicleTunables::g_timeOffThrottleForNoPops.m_value && !forced)
        return;
    m_fPopCountdown -= dt;
    if (m_fPopCountdown > 0.0f)
        return;
    const float lo = VehicleTunables::g_minTimeBetweenPops.m_value;
    const float hi = VehicleTunables::g_maxTimeBetweenPops.m_value;
    // Picks a gap between the two tunables: limits of 0.1 and 0.5 with a draw of 0.5 give 0.3 s.
    // The countdown is replaced, not added to, so a long frame still yields a single pop.
    m_fPopCountdown = lo + (hi - lo) * m_random.genrand_float01();
    m_uPopped = 1;
    // Drawn even when there are no emitters, so the random sequence does not depend on which
    // particles were loaded.
    unsigned int exhaust = m_random.genrand_int(2);
    // A car with a single exhaust pops from the first one. With no emitter there either, m_uPopped
    // is still set but nothing is shown.
    if (!m_exhaustEmitters[exhaust][EXHAUST_POP])
        exhaust = 0;
    if (KeParticleEmitter* pop = m_exhaustEmitters[exhaust][EXHAUST_POP].Get())
    {
        pop->SetEnabled(1, 1);
        pop->ReTrigger();
        // Stops again at its next update: one burst per pop.
        pop->m_stopTimer = k_POP_ACTIVE_TIME;
    }
}

void Vehicle::UpdateSkidMarks(float dt)
{
    if (!m_pSkidMarks || !m_entity || !m_pCar)
        return;
    m_fSkidMarkTimer -= dt;
    if (m_fSkidMarkTimer >= 0.0f)
        return;
    // Set afresh instead of adding the interval, so each call takes at most one sample and time
    // lost in a slow frame is not made up.
    m_fSkidMarkTimer = k_SKID_MARK_INTERVAL;
    for (unsigned int w = 0; w < 4; ++w)
    {
        if (m_iWheelNodes[w] < 0)
            continue;
        const KeCarWheel& wheel = m_pCar->m_wheels[w];
        const KeVector4 normal = wheel.m_contactFrame.r[1];
        const float width = m_pCar->m_setup.m_wheels[w].m_width;
        // Goes from the wheel centre towards the ground along the contact normal, stopping 0.025
        // short of the radius: a radius of 0.3 puts the mark 0.275 below the centre.
        KeVector4 position = wheel.GetTransform().r[3] - normal * (wheel.m_radius - 0.025f);
        position.w = 1.0f;
        // Wheels off the ground are reported too, with surface 0, so the strip hears about every
        // sampled wheel.
        m_pSkidMarks->UpdateWheel(int(w), GetSkidRatio(int(w)), wheel.InContact() ? wheel.m_surfaceId : 0u, width,
                                  position, wheel.GetTransform().r[0], normal);
    }
}

void Vehicle::UpdateFlares()
{
    if (!m_entity)
        return;
    for (unsigned int i = 0; i < m_flares.GetCount(); ++i)
    {
        auto* flare = static_cast<KeSceneNodeLightFlares::Flare*>(m_flares[i].m_pFlare);
        // The flare does not follow the car by itself; its transform must be refreshed here as the
        // car moves, even while it is dark.
        GetNodeWorldTransform(m_flares[i].m_iNode, flare->m_transform);
        const float c = m_uFlaresVisible ? 1.0f : 0.0f;
        flare->m_colour[0] = flare->m_colour[1] = flare->m_colour[2] = c;
        flare->m_intensity = m_uFlaresVisible ? m_fHeadLightMul : 0.0f;
    }
}

void Vehicle::ResetParticles()
{
    for (auto& slot : m_surfaceEmitters)
        for (auto& emitter : slot)
            if (emitter)
                emitter->Reset();
    for (auto& exhaust : m_exhaustEmitters)
        for (auto& emitter : exhaust)
            if (emitter)
                emitter->Reset();
}

// May be called more than once: each handle is tested before use and cleared afterwards.
void Vehicle::DestroyEffects()
{
    for (auto& slot : m_surfaceEmitters)
        for (auto& emitter : slot)
        {
            if (emitter)
                emitter->SetEnabled(0, 0);
            emitter = nullptr;
        }
    for (auto& exhaust : m_exhaustEmitters)
        for (auto& emitter : exhaust)
        {
            if (emitter)
                emitter->SetEnabled(0, 0);
            emitter = nullptr;
        }
    for (unsigned int i = 0; i < 4; ++i)
        m_uSpeedEmission[i] = 0;
    if (m_pShadow)
    {
        // Taken out of the collision world first, while the shadow still exists; DestroyShadow
        // ends the use of the pointer.
        m_pShadow->AddToWorld(nullptr);
        m_shadowNode->DestroyShadow(m_pShadow);
    }
    m_pShadow = nullptr;
    m_shadowNode = nullptr;
    // The node keeps the strips and flares it made; a car that goes leaves
    // its marks to fade and its flares dark.
    if (m_pSkidMarks)
        m_pSkidMarks->Reset();
    m_pSkidMarks = nullptr;
    m_skidNode = nullptr;
    for (unsigned int i = 0; i < m_flares.GetCount(); ++i)
        static_cast<KeSceneNodeLightFlares::Flare*>(m_flares[i].m_pFlare)->m_intensity = 0.0f;
    // Emptied only after the flares are darkened, since the list holds the car's pointers to them.
    // An empty list also lets CreateLightFlares run again.
    m_flares.RemoveAll();
    m_flareNode = nullptr;
}
