/*
 * Places turbo bottles along the racing line while the track loads, then runs their pick-up, spin
 * and restart during the race. OnCreateThread looks up the entities and hands them to
 * PlaceBottles, which fills m_bottles and gives each phantom it hooks the index of its bottle.
 * That index comes back in OnAddResult, which marks the bottle as picked through m_fState, and
 * UpdateBottles then hides it on running frames. Indices must therefore stay valid from placement
 * on: the array is neither reordered nor trimmed during a race. RestartBottles clears the states
 * and both counters, and OnFinishGame compares the collected count with the number of bottles.
 */
#include "game/modes/StateModeTurbo.h"

#include "engine/ai/KeAITrackSplineResource.h"
#include "engine/collision/KeCollisionObject.h"
#include "engine/core/KeNameHash.h"
#include "engine/core/KeQuaternion.h"
#include "engine/particle/KeParticleEmitter.h"
#include "engine/particle/KeParticleEmitterDef.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneNodeDefEntity.h"
#include "engine/scene/KeSceneNodeEntity.h"
#include "game/flow/RaceReport.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataAchievements.h"
#include "game/savedata/GameSaveDataCurrent.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/track/TrackSideObjectsNode.h"
#include "game/track/TrackSideObjectsSection.h"
#include "game/vehicle/Vehicle.h"

#include <cstdio>

const char* const StateModeTurbo::k_BOTTLE_ENTITY = "turbo.turbo.node.ke_entity_turbo_bottle";
const char* const StateModeTurbo::k_DECAL_ENTITY = "turbo.turbo.node.ke_entity_turbo_decal";

namespace
{
constexpr float k_PI = 3.14159265f;
// A picked state has to differ from 0 at once, before any frame time is added, because OnAddResult
// tests for exactly 0 and UpdateBottles for above 0.
constexpr float k_PICKED = 1e-7f;
}  // namespace

void StateModeTurbo::Turbo::Restart()
{
    if (m_pBottleNode)
    {
        // The placed matrix has neither Turbo Scale nor Turbo Offset in it; the next UpdateBottles
        // puts both back on.
        ChallengeObjects::SetInstanceMatrix(m_pBottleNode, m_uBottleInstance, m_placed);
        ChallengeObjects::SetInstanceVisible(m_pBottleNode, m_uBottleInstance, 1);
    }
    if (m_pDecalNode)
        ChallengeObjects::SetInstanceVisible(m_pDecalNode, m_uDecalInstance, 1);
    m_fState = 0.0f;
}

StateModeTurbo::StateModeTurbo() : m_uCollected(0), m_uCharges(0), m_uPhantomNode(0xFFFFFFFFu)
{
    // PlaceBottles does not seed again, so a second placement on the same mode would continue the
    // sequence and give another layout.
    m_random.init_genrand(k_SEED);
    ChallengeObjects::AddCounterString(k_COUNTER_STRING);
}

StateModeTurbo::~StateModeTurbo()
{
    ChallengeObjects::RemoveCounterString(k_COUNTER_STRING);
}

void StateModeTurbo::OnAddLoadFiles(KeCoreArray<KeStringT<char> >& ioFiles)
{
    ioFiles.Add(KeStringT<char>("data/gamemodes/common.res"));
    ioFiles.Add(KeStringT<char>("data/gamemodes/turbo.res"));
}

void StateModeTurbo::OnCreateThread(TrackGen&, Track& track, TrackCollision&)
{
    Assets assets;
    assets.m_pBottle = ChallengeObjects::FindEntity(k_BOTTLE_ENTITY);
    // Without the bottle entity nothing is placed and the emitter is not fetched either. A missing
    // decal entity is tolerated: PlaceBottles then only leaves out the decal under the bottle.
    if (!assets.m_pBottle)
    {
        std::fprintf(stderr, "turbo: no \"%s\" loaded; the stage has no bottles\n", k_BOTTLE_ENTITY);
        return;
    }
    assets.m_pDecal = ChallengeObjects::FindEntity(k_DECAL_ENTITY);
    assets.m_uPhantomNode = ChallengeObjects::FindNode(assets.m_pBottle, "ke_phantom_group_group1");
    PlaceBottles(ChallengeObjects::FromTrack(track), assets);
    RaceReport::Print("turbo: %u bottles placed", m_bottles.GetCount());
    if (!g_pKeResourceManager)
        return;
    auto* definition = static_cast<KeParticleEmitterDef*>(g_pKeResourceManager->GetDatabase().FindResourceByHash(
        k_EMITTER_HASH, KeNameHash(KeParticleEmitterDef::k_TypeName)));
    if (definition)
    {
        // The emitter is created switched off; OnAddResult enables it at the first pick-up. This
        // one instance serves all the bottles.
        m_emitter = definition->Instance();
        if (m_emitter)
            m_emitter->SetEnabled(0, 1);
    }
}

KeMatrix4 StateModeTurbo::Orientate(const KeMatrix4& frame, float angle)
{
    // Row vectors: the yaw acts first, then the shared lean about world X.
    const KeMatrix4 tilt =
        KeMatrix4::FromQuaternion(KeQuaternion(k_TILT[0], k_TILT[1], k_TILT[2], k_TILT[3]), KeVector4(0, 0, 0, 1));
    KeMatrix4 out = KeMatrix4::RotationY(angle) * tilt;
    // Only the position is taken from frame. Its rotation is dropped, so the lean is the same
    // whichever way the track runs.
    out.r[3] = frame.r[3];
    out.r[3].w = 1.0f;
    return out;
}

void StateModeTurbo::PlaceBottles(const ChallengeObjects::Stage& stage, const Assets& assets)
{
    // Emptying the list before the checks means that a stage without a spline or side objects ends
    // with no bottles rather than the previous ones.
    m_bottles.RemoveAll();
    m_uPhantomNode = assets.m_uPhantomNode;
    if (!assets.m_pBottle || !stage.m_pSpline || !stage.m_pSideObjects || stage.m_pSpline->m_uNumEntries == 0)
        return;
    const Tuning& t = ms_tuning;
    // The gap to the next bottle is minGap plus a drawn share of range. With the defaults of 100
    // and 300, a draw of 0.5 gives 100 + 200 * 0.5 = 200.
    const float minGap = t.m_minTurboDist.m_value;
    const float range = t.m_maxTurboDist.m_value - minGap;
    const unsigned int numDecals = t.m_numDecals.m_value;
    TrackSideObjectsNode& node = *stage.m_pSideObjects;
    const KeAITrackSplineResource& spline = *stage.m_pSpline;
    float d = stage.m_fStart + minGap + range * ChallengeObjects::Draw(m_random);
    // The last bottle stays at least one minimum gap short of the finish.
    const float end = stage.m_fFinish - minGap;
    while (d < end)
    {
        const float before = d;
        const unsigned int segment = spline.GetSegmentAtDistance(d);
        // The segment's own racing-line frame, not the one at d: two steps in
        // one segment stand at one spot.
        KeMatrix4 frame = spline.m_pEntries[segment < spline.m_uNumEntries ? segment : 0].m_mRacingLine;
        KeVector4 normal;
        TrackSideObjectsSection* section = nullptr;
        // A spot where the ray finds nothing, or that belongs to no section, gets no bottle. The
        // walk still moves on from it.
        if (node.RayIntersect(frame.r[3], normal, 0, 0))
            section = node.GetSection(frame.r[3]);
        if (section)
        {
            // The warning dots run backwards from the bottle towards the start: with 2.5 between
            // them the first lies at d - 2.5, the next at d - 5.
            float dd = d - t.m_warnDecalDistance.m_value;
            for (unsigned int i = 0; i < numDecals; ++i)
            {
                KeMatrix4 racing;
                const unsigned int at = ChallengeObjects::GetFrame(stage, racing, dd, 0.0f, 1);
                // The last argument of PlaceDot falls from 1 at the dot nearest the bottle to 0 at
                // the farthest: with 30 dots, i = 29 gives f = 29 / 29 = 1. A single dot is
                // handled apart because numDecals - 1 would divide by 0.
                const float f = (i == 0 || numDecals == 1) ? 0.0f : float(i) / float(numDecals - 1);
                // Dots that would fall in or before the start segment are left out.
                if (at > stage.m_uStartSegment)
                {
                    ChallengeObjects::PlaceDot(stage, racing, at, t.m_decalScale.m_value, 1.0f - f);
                    dd -= t.m_warnDecalDistance.m_value;
                }
            }
            Turbo bottle;
            const unsigned int entry = section->AddObject(assets.m_pBottle, frame, KeVector4(1.0f, 1.0f, 1.0f, 1.0f),
                                                          nullptr, nullptr, 0, &bottle.m_uBottleInstance, -1.0f, 1);
            bottle.m_pBottleNode = entry != 0xFFFFFFFFu ? section->GetEntry(entry).m_entity.Get() : nullptr;
            if (assets.m_pDecal)
            {
                const unsigned int decal = section->AddObject(assets.m_pDecal, frame, KeVector4(1.0f, 1.0f, 1.0f, 1.0f),
                                                              nullptr, nullptr, 0, &bottle.m_uDecalInstance, -1.0f, 1);
                bottle.m_pDecalNode = decal != 0xFFFFFFFFu ? section->GetEntry(decal).m_entity.Get() : nullptr;
            }
            if (bottle.m_pBottleNode)
                bottle.m_pBottleNode->ChangeRenderFlag(KeSceneNodeRenderable::k_flagMotionBlurMaskOut, 1);
            // The yaw is drawn only for a bottle that is really placed, after its gap. Adding,
            // dropping or swapping a draw shifts the later ones and so changes the layout of every
            // stage.
            bottle.m_placed = Orientate(frame, ChallengeObjects::Draw(m_random) * 2.0f * k_PI);
            ChallengeObjects::SetInstanceMatrix(bottle.m_pBottleNode, bottle.m_uBottleInstance, bottle.m_placed);
            KeCollisionObject* phantom =
                ChallengeObjects::GetNodeObject(bottle.m_pBottleNode, bottle.m_uBottleInstance, assets.m_uPhantomNode);
            // The phantom carries the count before Add, which is the index this bottle is about to
            // get. Hooking after Add would make it point one too far.
            if (phantom && phantom->IsKind(KeCollisionObjectBase::KIND_PHANTOM))
                ChallengeObjects::HookObject(phantom, m_bottles.GetCount(), this, ChallengeObjects::USER_TURBO);
            m_bottles.Add(bottle);
        }
        d += minGap + range * ChallengeObjects::Draw(m_random);
        // Gaps at the bottom of their ranges would stand bottles at one spot
        // for ever on the load thread: the walk stops where it would repeat.
        if (!(d > before))
            break;
    }
}

void StateModeTurbo::OnLoadingFinished()
{
    StateModeTimeTrial::OnLoadingFinished();
    for (unsigned int i = 0; i < m_bottles.GetCount(); ++i)
        ChallengeObjects::JoinWorld(
            ChallengeObjects::GetNodeObject(m_bottles[i].m_pBottleNode, m_bottles[i].m_uBottleInstance, m_uPhantomNode));
}

void StateModeTurbo::OnAddResult(const KeCollisionResultInfo& info)
{
    unsigned int index = 0;
    // The pair must be a car box and a turbo phantom; index receives the number that PlaceBottles
    // hooked to the phantom.
    Vehicle* car = ChallengeObjects::GetPairCar(info, ChallengeObjects::USER_CAR_BOX, ChallengeObjects::USER_TURBO, index);
    if (!car || index == 0xFFFFFFFFu || index >= m_bottles.GetCount())
        return;
    Turbo& bottle = m_bottles[index];
    // Several contacts with one bottle, from one car or from two, pay out once: the first sets
    // m_fState and later ones stop here until a restart.
    if (bottle.m_fState != 0.0f)
        return;
    bottle.m_fState = k_PICKED;
    car->SetAddTurbo();
    ++m_uCollected;
    ++m_uCharges;
    RaceReport::Print("turbo: bottle %u taken by %s car, %u of %u, charge %u given", index,
                      car == ChallengeObjects::GetPlayer(car) ? "the player's" : "another", m_uCollected,
                      m_bottles.GetCount(), m_uCharges);
    UpdateCollectedTurboHUD();
    if (m_emitter)
    {
        // The effect starts at the instance's current matrix, so it appears at the raised, turned
        // bottle. A second pick-up while it still plays moves the shared emitter to the new
        // bottle.
        m_emitter->m_matrix =
            ChallengeObjects::GetInstanceMatrix(bottle.m_pBottleNode, bottle.m_uBottleInstance, bottle.m_placed);
        m_emitter->m_velocity = car->GetLinVelocity();
        m_emitter->m_velocityGiven = 1;
        m_emitter->SetEnabled(1, 1);
        m_emitter->ReTrigger();
    }
}

void StateModeTurbo::UpdateCollectedTurboHUD()
{
    m_counterText = ChallengeObjects::PostCounter(k_COUNTER_STRING, k_COUNTER_FORMAT, m_uCollected,
                                                  m_bottles.GetCount(), k_COUNTER_MESSAGE, k_COUNTER_ICON);
}

void StateModeTurbo::OnRespotStateEnd()
{
    UpdateCollectedTurboHUD();
}

void StateModeTurbo::OnUpdate()
{
    // The phase is read after the base update, so a change made there already counts in this
    // frame.
    StateModeTimeTrial::OnUpdate();
    if (m_uLoadPhase != PHASE_RUNNING)
        return;
    UpdateBottles(m_fFrameTime);
}

void StateModeTurbo::UpdateBottles(float dt)
{
    const Tuning& t = ms_tuning;
    for (unsigned int i = 0; i < m_bottles.GetCount(); ++i)
    {
        Turbo& bottle = m_bottles[i];
        if (bottle.m_fState > 0.0f)
        {
            bottle.m_fState += dt;
            ChallengeObjects::SetInstanceVisible(bottle.m_pBottleNode, bottle.m_uBottleInstance, 0);
            ChallengeObjects::SetInstanceVisible(bottle.m_pDecalNode, bottle.m_uDecalInstance, 0);
            continue;
        }
        if (!bottle.m_pBottleNode)
            continue;
        // The spin is kept in the instance's matrix itself, not in an angle: each frame reads back
        // the last matrix and turns it a little further.
        KeMatrix4 m =
            ChallengeObjects::GetInstanceMatrix(bottle.m_pBottleNode, bottle.m_uBottleInstance, bottle.m_placed);
        // Normalising removes the scale put on in the last frame. Without it the scale would
        // multiply up, 1.2, then 1.44, then 1.728.
        for (unsigned int r = 0; r < 3; ++r)
            m.r[r] = m.r[r].Normalised3();
        // With the position cleared, the turn below acts about the bottle's own upright axis;
        // otherwise it would swing the bottle around the world origin.
        m.r[3] = KeVector4(0.0f, 0.0f, 0.0f, 1.0f);
        // Multiplying on the right turns after the lean, so the leaning bottle circles the
        // vertical. A frame of 1/60 s turns it by 3 degrees.
        m = m * KeMatrix4::RotationY(dt * k_PI);
        for (unsigned int r = 0; r < 3; ++r)
        {
            m.r[r] = m.r[r] * t.m_turboScale.m_value;
            m.r[r].w = 0.0f;
        }
        // The height is rebuilt from m_placed every frame. Adding the offset to the current
        // position would lift the bottle by 1.4 each frame.
        m.r[3] = bottle.m_placed.r[3];
        m.r[3].y += t.m_turboOffset.m_value;
        m.r[3].w = 1.0f;
        ChallengeObjects::SetInstanceMatrix(bottle.m_pBottleNode, bottle.m_uBottleInstance, m);
    }
}

void StateModeTurbo::OnRestart()
{
    StateModeTimeTrial::OnRestart();
    RestartBottles(ChallengeObjects::GetPlayer(nullptr));
}

void StateModeTurbo::RestartBottles(Vehicle* player)
{
    for (unsigned int i = 0; i < m_bottles.GetCount(); ++i)
        m_bottles[i].Restart();
    const float speed = ms_tuning.m_turboSpeed.m_value;
    // With the default of -1 the car's top speed is not touched here.
    if (speed > 0.0f && player)
        player->SetOverrideGearedTopSpeed(speed);
    // The counters go to 0 before the counter row is posted, and the row is posted before
    // m_counterText is read for the report.
    m_uCollected = 0;
    m_uCharges = 0;
    UpdateCollectedTurboHUD();
    const KeStringT<char> text = ChallengeObjects::ToText(m_counterText);
    // The text pointer can be null, which must not reach a %s.
    RaceReport::Print("turbo: restart, %s, top speed override %s", text.GetText() ? text.GetText() : "",
                      speed > 0.0f ? "on" : "off");
}

void StateModeTurbo::OnFinishGame()
{
    Vehicle* player = ChallengeObjects::GetPlayer(nullptr);
    RaceReport::Print("turbo: finish, bottles taken %u of %u, charges given %u", m_uCollected, m_bottles.GetCount(),
                      m_uCharges);
    // The achievement needs a player whose stage will count as completed and all the bottles
    // taken. m_uCollected counts pick-ups by any car, not just the player's.
    if (!player || !player->GetStats().GetWillCompleteStage() || m_uCollected != m_bottles.GetCount())
        return;
    GameSaveData* data = CurrentSaveData();
    if (GameSaveDataProgress* progress = data ? data->GetProgress() : nullptr)
        progress->GetAchievements().CompleteAchievement(k_ACHIEVEMENT, GameSaveDataAchievements::PRESENT_TOAST);
}
