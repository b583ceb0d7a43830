/*
 * Runs a time trial in which a fixed pool of missiles is fired at the road ahead of the player's
 * car. Loading sets up the pool, the entity the missiles share and the reticule billboards; a
 * restart then clears the counters and draws the first spawn time. From there each physics step
 * counts the timer down, launches into a free slot, retargets and moves the missiles and tests
 * their explosions against the car, while the frame update places the reticules. The tuning is one
 * static set shared by all instances of the mode.
 */
#include "game/modes/StateModeAirStrike.h"

#include "engine/ai/KeAITrackSplineTracker.h"
#include "engine/physics/KePhysicsBody.h"
#include "engine/physics/KePhysicsWorld.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/scene/KeSceneNodeBillBoardData.h"
#include "engine/scene/KeSceneNodeBlobShadow.h"
#include "engine/scene/KeSceneNodeDefEntity.h"
#include "engine/scene/KeSceneNodeEntity.h"
#include "game/flow/RaceReport.h"
#include "game/flow/World.h"
#include "game/modes/ChallengeObjects.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataAchievements.h"
#include "game/savedata/GameSaveDataCurrent.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/track/TrackSideObjectsNode.h"
#include "game/vehicle/Vehicle.h"

#include <cstdint>
#include <cstdio>

const char* const StateModeAirStrike::k_MISSILE_ENTITY = "airstrike.airstrike.node.ke_entity_missile";
const char* const StateModeAirStrike::k_TARGET_TEXTURE = "airstrike.texture.target";

namespace
{
StateModeAirStrike::Tuning s_tuning;

// Does not clamp r; Lerp(-10, -5, 0.5) gives -7.5.
float Lerp(float from, float to, float r)
{
    return from + (to - from) * r;
}
}  // namespace

StateModeAirStrike::Tuning& StateModeAirStrike::GetTuning()
{
    return s_tuning;
}

StateModeAirStrike::StateModeAirStrike()
    : m_bHit{}, m_fSpawnTimer(0.0f), m_uHitCount(0), m_uLaunches(0), m_uSkipped(0), m_fFinishDistance(0.0f),
      m_pPlayer(nullptr), m_bArmed(0)
{
    ChallengeObjects::AddCounterString(k_HIT_STRING);
}

StateModeAirStrike::~StateModeAirStrike()
{
    ChallengeObjects::RemoveCounterString(k_HIT_STRING);
}

void StateModeAirStrike::OnAddLoadFiles(KeCoreArray<KeStringT<char> >& ioFiles)
{
    ioFiles.Add(KeStringT<char>("data/gamemodes/common.res"));
    ioFiles.Add(KeStringT<char>("data/gamemodes/airstrike.res"));
}

void StateModeAirStrike::OnLoadingFinished()
{
    StateModeTimeTrial::OnLoadingFinished();
    if (!g_pWorld)
        return;
    m_fFinishDistance = g_pWorld->GetFinishLineDistance();
    KePhysicsWorld* physics = g_pWorld->GetPhysicsWorld();
    KeCollisionWorld* collision = physics ? &physics->GetCollisionWorld() : nullptr;
    KeSceneNodeDefEntity* definition = ChallengeObjects::FindEntity(k_MISSILE_ENTITY);
    // Leaving here skips InitMissiles, so on a fresh mode m_bArmed stays 0 and Step never counts
    // the spawn timer down. The rest of the time trial runs as usual.
    if (!definition)
    {
        std::fprintf(stderr, "airstrike: no \"%s\" loaded; no missile is launched\n", k_MISSILE_ENTITY);
        return;
    }
    KeCoreRefPtr<KeSceneNodeBase> node = definition->Instance(nullptr, nullptr);
    // The cast is made only once the type check holds. Any other kind of node gives a null entity,
    // and the missiles are still armed.
    KeSceneNodeEntity* entity = node && node->GetDerivedFrom(KeSceneNodeEntity::ms_RTTI)
                                    ? static_cast<KeSceneNodeEntity*>(node.Get())
                                    : nullptr;
    const Track* track = g_pWorld->GetTrack();
    TrackSideObjectsNode* side = track ? track->GetSideObjects() : nullptr;
    TrackSideObjectsDrawNode* draw = side ? side->GetDrawNode() : nullptr;
    // The race's scene is the root above the stage's scenery (none in runs
    // without drawing); the cars' blob shadows there take the scorch decals.
    KeSceneNodeBase* scene = draw && draw->GetParent() ? draw->GetParent() : nullptr;
    while (scene && scene->GetParent())
        scene = scene->GetParent();
    KeSceneNodeBlobShadow* decals = nullptr;
    // Looks at the root's direct children only and stops at the first blob shadow node.
    for (KeSceneNodeBase* child = scene ? scene->GetFirstChild() : nullptr; child && !decals;
         child = child->GetNextSibling())
    {
        if (child->GetDerivedFrom(KeSceneNodeBlobShadow::ms_RTTI))
            decals = static_cast<KeSceneNodeBlobShadow*>(child);
    }
    InitMissiles(collision, entity, decals);
    // InitMissiles has stored the entity in m_entity by now; OnExit takes it out of the scene
    // through the same pointer.
    if (m_entity && scene)
        scene->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(m_entity.Get()));

    // The reticules are markers of the race, not of the stage: they go in the
    // world's own self-lit set, which glows over the road and never fades
    // with distance (a race without that set shows no reticules).
    KeRenderTexture* target = ChallengeObjects::FindTexture(k_TARGET_TEXTURE);
    KeSceneNodeBillBoardData* billboards = g_pWorld->GetBillboards();
    SetBillboards(billboards, target);
}

void StateModeAirStrike::InitMissiles(KeCollisionWorld* world, KeSceneNodeEntity* entity,
                                      KeSceneNodeBlobShadow* decals)
{
    m_entity = KeCoreRefPtr<KeSceneNodeEntity>(entity);
    for (unsigned int i = 0; i < k_MISSILES; ++i)
    {
        // The definition's instance is the first missile's placement; each
        // further missile adds its own.
        unsigned int instance = 0xFFFFFFFFu;
        // With an entity that brings one instance, missile 0 takes instance 0 and missiles 1 to 4
        // each add one. With an entity that brings none, missile 0 adds its own too. The index
        // left at its initial value goes with a null entity.
        if (entity)
            instance = i == 0 && entity->GetInstanceCount() > 0 ? 0u : entity->AddInstance();
        m_missiles[i].Init(world, entity, instance, decals);
        m_bHit[i] = 0;
    }
    // Set even when world, entity or decals are null, since Step needs only this flag to start
    // launching.
    m_bArmed = 1;
}

// Both are held by reference until OnExit. If either is null, UpdateTargetReticule does nothing.
void StateModeAirStrike::SetBillboards(KeSceneNodeBillBoardData* billboards, KeRenderTexture* texture)
{
    m_billboards = KeCoreRefPtr<KeSceneNodeBillBoardData>(billboards);
    m_target = KeCoreRefPtr<KeRenderTexture>(texture);
}

float StateModeAirStrike::DrawSpawnTime()
{
    const Tuning& t = s_tuning;
    // Drawn before the instant switch is looked at, so the stage's generator advances equally in
    // both cases. With the default range of 0.9 to 2.5 s, a draw of 0.25 gives 1.3 s.
    const float r = ChallengeObjects::Draw(GetStageRandom(0));
    return t.m_instant.m_value ? 1.0f : Lerp(t.m_spawnMin.m_value, t.m_spawnMax.m_value, r);
}

void StateModeAirStrike::OnRestart()
{
    StateModeTimeTrial::OnRestart();
    RestartMissiles();
}

void StateModeAirStrike::RestartMissiles()
{
    m_fSpawnTimer = DrawSpawnTime();
    for (unsigned int i = 0; i < k_MISSILES; ++i)
    {
        m_missiles[i].Reset();
        m_bHit[i] = 0;
    }
    // If the texture has no billboards yet, this call creates them with zero alpha; otherwise it
    // blanks those left from the previous run.
    UpdateTargetReticule(1);
    m_uHitCount = 0;
    m_uLaunches = 0;
    m_uSkipped = 0;
    UpdateHUD();
    RaceReport::Print("airstrike: restart, spawn timer %.3f s, hits 0", double(m_fSpawnTimer));
}

void StateModeAirStrike::OnPostIntegrate(float step)
{
    if (m_uLoadPhase != PHASE_RUNNING)
        return;
    // Without a car to fire at the whole step is dropped, so missiles already in flight stand
    // still too.
    if (Vehicle* player = ChallengeObjects::GetPlayer(m_pPlayer))
        Step(step, *player);
}

float StateModeAirStrike::GetAimSpeed(const Vehicle& player)
{
    // At the default 30 mph the floor is about 13.4 m/s. A car that has stopped is therefore still
    // given a target about 27 m ahead when 2 s remain until impact, rather than one on top of it.
    const float floor = s_tuning.m_minSpeed.m_value * k_MPH_TO_MPS;
    const float speed = player.GetSpeed();
    return speed > floor ? speed : floor;
}

unsigned int StateModeAirStrike::FindFreeMissile() const
{
    for (unsigned int i = 0; i < k_MISSILES; ++i)
    {
        // A missile stays busy until its explosion has run out, because Step still reads that
        // explosion for hits and reusing the slot would cut it short.
        if (!m_missiles[i].GetFlying() && !(m_missiles[i].GetExplosion().GetTimeRemaining() > 0.0f))
            return i;
    }
    return k_MISSILES;
}

void StateModeAirStrike::Step(float dt, Vehicle& player)
{
    const Tuning& t = s_tuning;
    const ServiceStats& stats = player.GetStats();
    const KeAITrackSplineTracker& tracker = player.GetTracker();
    // Below the minimum speed the timer pauses rather than resets, so a car that speeds up again
    // resumes the old countdown. Instant Missiles lifts the speed condition only; the stage must
    // still be active and unfinished.
    if (m_bArmed && stats.m_bStatsActive && stats.m_uFinishState == 0 &&
        (player.GetSpeedMPH() > t.m_minSpeed.m_value || t.m_instant.m_value))
    {
        m_fSpawnTimer -= dt;
        // With all missiles busy the timer stays expired, so the launch is tried again on the
        // following steps until a slot is free.
        if (!(m_fSpawnTimer > 0.0f))
        {
            const unsigned int free = FindFreeMissile();
            if (free < k_MISSILES)
                Launch(player, free);
        }
    }
    // A missile launched just above is already retargeted and moved in this same step.
    for (unsigned int i = 0; i < k_MISSILES; ++i)
    {
        WeaponMissileCubicSpline& missile = m_missiles[i];
        if (missile.GetFlying() || missile.GetExplosion().GetTimeRemaining() > 0.0f)
        {
            // The time to impact shifts the target relative to where the car will be on landing.
            // At 40 m/s with 1 s of flight left and 0.25 s to impact, the target lies 50 m ahead,
            // and the car gets there 0.25 s after the missile.
            const float ahead = GetAimSpeed(player) * (missile.GetFlightTimeRemaining() + missile.m_fTimeToImpact);
            const float distance = tracker.m_fDistanceAlong + ahead;
            // By default a target only moves forward along the track. If the car brakes and its
            // predicted distance falls from 500 m to 480 m, the missile keeps the 500 m target and
            // lands ahead of the car.
            if (t.m_allowNearer.m_value || missile.m_fTargetDistance <= distance)
            {
                KeMatrix4 target;
                tracker.GetCentralPositionDownTrack(target, ahead, missile.m_fAcrossTrack);
                missile.UpdateNewTarget(target.r[3]);
                missile.m_fTargetDistance = distance;
            }
        }
        missile.Update(dt);
        // Tested after Update, so it sees the explosion as this step left it. An explosion lasts
        // for many steps, and m_bHit limits each launch to one penalty.
        if (m_bHit[i] == 0 && missile.GetExplosion().GetTimeRemaining() > 0.0f && HasHitPlayer(i, player))
        {
            m_bHit[i] = 1;
            ++m_uHitCount;
            UpdateHUD();
            player.GetStats().AmendTime(t.m_hitPenalty.m_value);
            RaceReport::Print("airstrike: missile %u hit the player, +%.2f s, hits %u", i,
                              double(t.m_hitPenalty.m_value), m_uHitCount);
            ChallengeObjects::UpdateAmendMessage();
        }
    }
}

void StateModeAirStrike::Launch(Vehicle& player, unsigned int index)
{
    const Tuning& t = s_tuning;
    // The draws have a fixed order: side, its sign, up, forward, impact, two for the lateral
    // place, then the next spawn time. All are taken even if the launch is skipped, so the finish
    // test does not shift later draws; reordering them would.
    KeCoreRandom& random = GetStageRandom(0);
    const KeAITrackSplineTracker& tracker = player.GetTracker();
    float side = Lerp(t.m_startSideMin.m_value, t.m_startSideMax.m_value, ChallengeObjects::Draw(random));
    if ((random.genrand_u32() & 1u) == 0)
        side = -side;
    const float up = Lerp(t.m_startUpMin.m_value, t.m_startUpMax.m_value, ChallengeObjects::Draw(random));
    const float fwd = Lerp(t.m_startFwdMin.m_value, t.m_startFwdMax.m_value, ChallengeObjects::Draw(random));
    // The offsets follow the track's axes, not the car's. The default forward range of -10 to -5 m
    // starts the missile behind the tracked position.
    KeVector4 start = tracker.m_vPosition + tracker.m_vTrackSide * side + tracker.m_vTrackUp * up +
                      tracker.m_vTrackForward * fwd;
    start.w = 1.0f;
    const float impact = Lerp(t.m_impactMin.m_value, t.m_impactMax.m_value, ChallengeObjects::Draw(random));
    // At 40 m/s, with 2 s of flight and an impact draw of 0.15 s, the target is 86 m ahead. A
    // negative draw puts it short of the car's predicted place on landing.
    const float ahead = GetAimSpeed(player) * (t.m_flightTime.m_value + impact);
    const float r3 = ChallengeObjects::Draw(random);
    const float r4 = ChallengeObjects::Draw(random);
    // A blend between a random place across the road and the car's own line.
    const float lateral = (2.0f * r3 - 1.0f) * r4 + (2.0f * tracker.m_fRatioAcrossTrack - 1.0f) * (1.0f - r4);
    // The lateral place lies between -1 and 1 as long as the draws and the car's ratio lie between
    // 0 and 1. For example, r3 0.75, r4 0.5 and a ratio of 0.75 give 0.5 * 0.5 + 0.5 * 0.5 = 0.5;
    // r4 0 aims exactly at the car's own line.
    KeMatrix4 target;
    tracker.GetCentralPositionDownTrack(target, ahead, lateral);
    const float distance = tracker.m_fDistanceAlong + ahead;
    if (distance < m_fFinishDistance)
    {
        // The slot may still carry the hit of its last flight, which would keep this one from ever
        // counting.
        m_bHit[index] = 0;
        m_missiles[index].Fire(start, target.r[3], tracker.m_vTrackForward, t.m_lookAhead.m_value,
                               t.m_flightTime.m_value, lateral, impact, distance);
        ++m_uLaunches;
        RaceReport::Print("airstrike: launch %u, missile %u, side %.2f up %.2f forward %.2f impact %.3f lateral %.3f "
                          "target distance %.1f",
                          m_uLaunches, index, double(side), double(up), double(fwd), double(impact), double(lateral),
                          double(distance));
    }
    else
    {
        ++m_uSkipped;
        RaceReport::Print("airstrike: launch skipped, target distance %.1f beyond the finish %.1f", double(distance),
                          double(m_fFinishDistance));
    }
    // Redrawn after a skipped launch as well; an expired timer would otherwise try again on the
    // next step.
    m_fSpawnTimer = DrawSpawnTime();
}

unsigned int StateModeAirStrike::HasHitPlayer(unsigned int missile, const Vehicle& player) const
{
    const WeaponEffectBase& explosion = m_missiles[missile].GetExplosion();
    for (unsigned int i = 0; i < explosion.GetAffectedCount(); ++i)
    {
        const KePhysicsBody* body = explosion.GetAffectedBody(i);
        // The 64-bit word is read as a Vehicle only when the 32-bit word marks a car body, so the
        // tag has to be tested first. Comparing addresses leaves out other cars caught in the
        // blast.
        if (body && body->m_userWord32 == ChallengeObjects::USER_CAR_BODY &&
            reinterpret_cast<const Vehicle*>(uintptr_t(body->m_userWord64)) == &player)
            return 1;
    }
    return 0;
}

void StateModeAirStrike::OnUpdate()
{
    StateModeTimeTrial::OnUpdate();
    if (m_uLoadPhase != PHASE_RUNNING)
        return;
    for (const WeaponMissileCubicSpline& missile : m_missiles)
        missile.RenderDebug();
    UpdateTargetReticule(0);
}

float StateModeAirStrike::GetReticuleBrightness(float remaining, float flight)
{
    // With the defaults S 0.5 and H 0.25 and a flight of 2 s, 1.75 s before impact gives 0.25 /
    // 0.5 = 0.5, 0.4 s gives 0.15 / 0.25 = 0.6, and 0.25 s or less gives 0.
    const float S = s_tuning.m_startHide.m_value;
    const float H = s_tuning.m_hide.m_value;
    // Darkens from S to S - H seconds before impact and stays dark after;
    // brightens over the first S seconds of the flight.
    if (remaining < S)
        return (remaining > S - H && S > S - H) ? (remaining - (S - H)) / H : 0.0f;
    // Reached only with S seconds or more left, so in a flight shorter than 2 S the darkening
    // wins. The S > 0 test prevents a division by zero, as S > S - H does above for H.
    if (remaining > flight - S)
        return (S > 0.0f && flight - remaining > 0.0f) ? (flight - remaining) / S : 0.0f;
    return 1.0f;
}

void StateModeAirStrike::UpdateTargetReticule(unsigned int hide)
{
    if (!m_target || !m_billboards)
        return;
    unsigned int count = 0;
    // Entry i belongs to missile i. Hidden reticules keep their entry and only lose their colour,
    // so the indices stay matched.
    KeSceneNodeBillBoardData::Entry* entries = m_billboards->GetTypeEntries(m_target.Get(), count);
    if (!entries)
    {
        // Add takes half sizes, so the default 2.5 m becomes 1.25 m each way. Positions and
        // colours are filled in by later calls.
        const float size = s_tuning.m_targetSize.m_value;
        for (unsigned int i = 0; i < k_MISSILES; ++i)
            m_billboards->Add(m_target.Get(), KeVector4(0.0f, 0.0f, 0.0f, 0.0f), size * 0.5f, size * 0.5f, 0.0f, 0.0f,
                              KeCoreColourU8T<0, 1, 2, 3>(255, 255, 255, 0), 1, 300.0f, 10.0f, 1);
        return;
    }
    for (unsigned int i = 0; i < k_MISSILES && i < count; ++i)
    {
        const WeaponMissileCubicSpline& missile = m_missiles[i];
        KeSceneNodeBillBoardData::Entry& entry = entries[i];
        if (hide || (!missile.GetFlying() && !(missile.GetExplosion().GetTimeRemaining() > 0.0f)))
        {
            entry.m_colour = KeCoreColourU8T<0, 1, 2, 3>(0, 0, 0, 0);
            continue;
        }
        const KeVector4 target = missile.GetTarget();
        // Raising the centre by the full height leaves the lower edge half a height above the
        // road: 1.25 m for a reticule of 2.5 m.
        const float height = entry.m_fHalfHeight * 2.0f;
        entry.m_position[0] = target.x;
        entry.m_position[1] = target.y + height;
        entry.m_position[2] = target.z;
        const float a = GetReticuleBrightness(missile.GetFlightTimeRemaining(), missile.GetFlightTime());
        // Brightness goes into the colour while alpha stays at 255; 0.5 becomes 127. The cast
        // relies on a staying within 0 to 1.
        const uint8_t g = uint8_t(a * 255.0f);
        entry.m_colour = KeCoreColourU8T<0, 1, 2, 3>(g, g, g, 255);
    }
}

void StateModeAirStrike::UpdateHUD()
{
    char text[16];
    std::snprintf(text, sizeof(text), "%i", int(m_uHitCount));
    m_hitText = ChallengeObjects::PostRow(k_HIT_STRING, KeStringT<char>(text), k_HIT_MESSAGE, k_HIT_ICON);
}

void StateModeAirStrike::OnRespotStateEnd()
{
    UpdateHUD();
}

void StateModeAirStrike::OnFinishGame()
{
    Vehicle* player = ChallengeObjects::GetPlayer(m_pPlayer);
    RaceReport::Print("airstrike: finish, launches %u, skipped near the finish %u, hits %u", m_uLaunches, m_uSkipped,
                      m_uHitCount);
    // Only completion and the hit count matter, so a stage on which launches were skipped, or none
    // took place, qualifies too.
    if (!player || !player->GetStats().GetWillCompleteStage() || m_uHitCount != 0)
        return;
    GameSaveData* data = CurrentSaveData();
    if (GameSaveDataProgress* progress = data ? data->GetProgress() : nullptr)
        progress->GetAchievements().CompleteAchievement(k_ACHIEVEMENT, GameSaveDataAchievements::PRESENT_TOAST);
}

void StateModeAirStrike::OnExit()
{
    // The missiles are destroyed while m_entity still holds the entity their placements belong to;
    // it leaves the scene and is released afterwards.
    for (WeaponMissileCubicSpline& missile : m_missiles)
        missile.Destroy();
    m_bArmed = 0;
    if (m_entity)
        m_entity->RemoveFromParent(1);
    m_entity = nullptr;
    m_target = nullptr;
    m_billboards = nullptr;
    StateModeTimeTrial::OnExit();
}
