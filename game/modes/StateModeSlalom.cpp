/*
 * Lays single poles along a stage while it loads, then judges the car against them one by one
 * during the run. OnCreateThread builds the pole descriptions first and places poles only if that
 * succeeds, because each pole keeps a pointer into the description array. Placement stores the
 * poles in rising distance, so one cursor, m_uNextPole, is enough for judging: OnUpdate compares
 * the player's distance with that pole, and OnAddResult records touches of the same pole in
 * m_uTouched. Each verdict advances the cursor, and a restart sets it back to 0.
 */
#include "game/modes/StateModeSlalom.h"

#include "engine/ai/KeAITrackSplineResource.h"
#include "engine/app/KeAudioStream.h"
#include "engine/collision/KeCollisionObject.h"
#include "engine/core/KeNameHash.h"
#include "engine/resource/KeResourceBinary.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneNodeDefEntity.h"
#include "engine/scene/KeSceneNodeEntity.h"
#include "game/flow/RaceReport.h"
#include "game/track/TrackSideObjectsNode.h"
#include "game/track/TrackSideObjectsSection.h"
#include "game/vehicle/Vehicle.h"

#include <cstdio>

const char* const StateModeSlalom::k_POLE_ENTITY = "skillgates.gate.node.ke_entity_gate_pole";
const char* const StateModeSlalom::k_PASS_SOUND = "common.binary.collect.wav";
const char* const StateModeSlalom::k_FAIL_SOUND = "common.binary.fail.wav";

namespace
{
StateModeSlalom::Tuning s_tuning;
}  // namespace

StateModeSlalom::Tuning& StateModeSlalom::GetTuning()
{
    return s_tuning;
}

void StateModeSlalom::SlalomPoleInstance::Restart()
{
    if (!m_pNode)
        return;
    ChallengeObjects::SetInstanceMatrix(m_pNode, m_uInstance, m_placed);
    ChallengeObjects::SetInstanceVisible(m_pNode, m_uInstance, 1);
}

StateModeSlalom::StateModeSlalom() : m_uNextPole(0), m_uTouched(0), m_uPasses(0), m_uFails(0) {}

StateModeSlalom::~StateModeSlalom() = default;

void StateModeSlalom::OnEnter()
{
    StateModeTimeTrial::OnEnter();
}

void StateModeSlalom::OnAddLoadFiles(KeCoreArray<KeStringT<char> >& ioFiles)
{
    ioFiles.Add(KeStringT<char>("data/gamemodes/common.res"));
    // The pole lives in the skill gates pack.
    ioFiles.Add(KeStringT<char>("data/gamemodes/skillgates.res"));
}

// Must run before PlacePoles, since placed poles point at the elements rebuilt here. Both
// descriptions share one definition and differ only in type, and each is stored at the index equal
// to its type, which CreatePole relies on for its lookup.
void StateModeSlalom::SetPoleDefinition(KeSceneNodeDefEntity* definition)
{
    m_descriptions.RemoveAll();
    for (unsigned int type = 0; type < 2; ++type)
    {
        SlalomPoleDescription description;
        description.m_uPoleType = type;
        description.m_pDefinition = definition;
        description.m_uBodyNode = ChallengeObjects::FindNode(definition, "ke_body_main");
        m_descriptions.Add(description);
    }
}

unsigned int StateModeSlalom::CreateSlalomPoleDescriptions()
{
    SetPoleDefinition(ChallengeObjects::FindEntity(k_POLE_ENTITY));
    // The order matters: OnPolePassed triggers sound 0 and Fail triggers sound 1.
    const char* const sounds[2] = {k_PASS_SOUND, k_FAIL_SOUND};
    ChallengeObjects::CreateSounds(m_sounds, sounds, 2, 3);
    unsigned int ok = m_sounds.GetCount() == 2 ? 1u : 0u;
    for (unsigned int i = 0; i < m_descriptions.GetCount(); ++i)
        ok = ok && m_descriptions[i].m_pDefinition != nullptr;
    return ok;
}

void StateModeSlalom::OnCreateThread(TrackGen&, Track& track, TrackCollision&)
{
    if (!CreateSlalomPoleDescriptions())
    {
        std::fprintf(stderr, "slalom: no \"%s\" or no \"%s\" and \"%s\" loaded; the stage has no poles\n",
                     k_POLE_ENTITY, k_PASS_SOUND, k_FAIL_SOUND);
        RaceReport::Print("slalom: 0 poles placed");
        return;
    }
    PlacePoles(ChallengeObjects::FromTrack(track), m_stageRandom1);
    RaceReport::Print("slalom: %u poles placed", m_poles.GetCount());
}

void StateModeSlalom::PlacePoles(const ChallengeObjects::Stage& stage, KeCoreRandom& random)
{
    // Emptied before the checks, so a stage without a spline or side objects ends with no poles
    // rather than the previous ones.
    m_poles.RemoveAll();
    if (m_descriptions.GetCount() < 2 || !m_descriptions[0].m_pDefinition || !stage.m_pSpline ||
        !stage.m_pSideObjects)
        return;
    const Tuning& t = s_tuning;
    const float minGap = t.m_minGap.m_value;
    const float range = t.m_maxGap.m_value - minGap;
    const float use = t.m_widthToUse.m_value;
    TrackSideObjectsNode& node = *stage.m_pSideObjects;
    float d = stage.m_fStart + minGap + range * ChallengeObjects::Draw(random);
    const float end = stage.m_fFinish;
    unsigned int attempt = 0;
    while (d < end)
    {
        const float before = d;
        const float r = ChallengeObjects::Draw(random);
        KeMatrix4 frame;
        ChallengeObjects::GetFrame(stage, frame, d, 0.0f, 0);
        // The draw maps to an offset on both sides of the centre. With a used share of 0.3 and a
        // half width of 5, a draw of 0 gives -1.5, 0.5 gives 0 and 1 gives 1.5.
        const float half = ChallengeObjects::GetWidthAt(stage, d) * 0.5f;
        // Within the used share of the half width either side of the centre.
        const float offset = (2.0f * use * r - use) * half;
        KeMatrix4 pole = frame;
        pole.r[3] = frame.r[3] + frame.r[0] * offset;
        pole.r[3].w = 1.0f;
        // GetSide takes its positive direction from the pole towards this point, so the sign of
        // its result depends on the edge lying further along +X than the pole.
        KeMatrix4 edge = frame;
        edge.r[3] = frame.r[3] + frame.r[0] * half;
        edge.r[3].w = 1.0f;
        KeVector4 normal;
        TrackSideObjectsSection* section = nullptr;
        // Where the ray hits nothing, section stays null and the attempt leaves no pole. On a hit,
        // normal also provides the tilt for OrientateToSurface.
        if (node.RayIntersect(pole.r[3], normal, 0, 0))
            section = node.GetSection(pole.r[3]);
        if (section)
        {
            OrientateToSurface(normal, pole);
            // The record is added before CreatePole runs, because CreatePole uses the count minus
            // one as the index it hooks to the body.
            m_poles.Add(SlalomPoleInstance());
            CreatePole(pole, edge, d, PoleType(attempt & 1u), *section, m_poles[m_poles.GetCount() - 1]);
        }
        // The type follows the attempt, placed or not, so a skipped pole keeps
        // the alternation.
        ++attempt;
        d += minGap + range * ChallengeObjects::Draw(random);
        // Ends the walk if the distance failed to grow, which would otherwise loop forever;
        // written as a negation, it also stops on a NaN.
        if (!(d > before))
            break;
    }
}

void StateModeSlalom::CreatePole(const KeMatrix4& pole, const KeMatrix4& edge, float distance, PoleType type,
                                 TrackSideObjectsSection& section, SlalomPoleInstance& record)
{
    record.m_pDescription = &m_descriptions[type < m_descriptions.GetCount() ? unsigned(type) : 0u];
    const unsigned int entry =
        section.AddObject(record.m_pDescription->m_pDefinition, pole, KeVector4(1.0f, 1.0f, 1.0f, 1.0f),
                          record.m_pDescription->m_pTexture, nullptr, 0, &record.m_uInstance, -1.0f, 1);
    // An entry of 0xFFFFFFFF means nothing was added, and the pole then has a null node but is
    // still judged by its distance and side.
    record.m_pNode = entry != 0xFFFFFFFFu ? section.GetEntry(entry).m_entity.Get() : nullptr;
    record.m_placed = ChallengeObjects::GetInstanceMatrix(record.m_pNode, record.m_uInstance, pole);
    record.m_edge = edge;
    record.m_fDistance = distance;
    KeCollisionObject* body =
        ChallengeObjects::GetNodeObject(record.m_pNode, record.m_uInstance, record.m_pDescription->m_uBodyNode);
    // The hooked index is what OnAddResult gets back and compares with m_uNextPole, so poles must
    // not be reordered after placement.
    if (body && body->IsKind(KeCollisionObjectBase::KIND_PHYSICS_BODY))
        ChallengeObjects::HookObject(body, m_poles.GetCount() - 1, this, record.m_pDescription->m_uUserType);
}

// Builds X across the normal and the old heading, then Z from X and the normal, then Y from Z and
// X. A normal of (0,1,0) with heading (0,0,1) gives back X (1,0,0), Y (0,1,0), Z (0,0,1). The
// normal must not be parallel to the heading, or the first cross product is zero. Row 3 is
// untouched, so the position stays.
void StateModeSlalom::OrientateToSurface(const KeVector4& normal, KeMatrix4& ioMatrix) const
{
    const KeVector4 n = normal.Xyz0().Normalised3();
    KeVector4 x = normal.Xyz0().Cross3(ioMatrix.r[2].Xyz0()).Normalised3();
    KeVector4 z = x.Cross3(n);
    KeVector4 y = z.Cross3(x);
    x.w = 0.0f;
    y.w = 0.0f;
    z.w = 0.0f;
    ioMatrix.r[0] = x;
    ioMatrix.r[1] = y;
    ioMatrix.r[2] = z;
}

void StateModeSlalom::OnLoadingFinished()
{
    StateModeTimeTrial::OnLoadingFinished();
    for (unsigned int i = 0; i < m_poles.GetCount(); ++i)
    {
        const SlalomPoleInstance& pole = m_poles[i];
        ChallengeObjects::JoinWorld(
            ChallengeObjects::GetNodeObject(pole.m_pNode, pole.m_uInstance, pole.m_pDescription->m_uBodyNode));
    }
}

// Projects the car onto the line from pole to edge, as a fraction of its length. With the pole at
// 1 and the edge at 5 along X, a car at 3 gives 2 * 4 / 16 = 0.5 and a car at -1 gives -0.5.
// Offsets perpendicular to that line do not count.
float StateModeSlalom::GetSide(const SlalomPoleInstance& pole, const KeVector4& position)
{
    const KeVector4 a = pole.m_placed.r[3].Xyz0();
    const KeVector4 v = pole.m_edge.r[3].Xyz0() - a;
    const float lengthSquared = v.LengthSquared3();
    return lengthSquared > 0.0f ? v.Dot3(position.Xyz0() - a) / lengthSquared : 0.0f;
}

void StateModeSlalom::JudgeNextPole(Vehicle* player)
{
    if (!player || m_uNextPole >= m_poles.GetCount())
        return;
    SlalomPoleInstance& pole = m_poles[m_uNextPole];
    if (player->GetStats().m_fDistanceAlongTrack < pole.m_fDistance)
        return;
    const float t = GetSide(pole, player->GetWorldTransform().r[3]);
    const unsigned int type = pole.m_pDescription ? pole.m_pDescription->m_uPoleType : 0u;
    // The comparisons are strict, so a result of exactly 0 fails for both types.
    const unsigned int clean = !m_uTouched && ((type != 0 && t > 0.0f) || (type == 0 && t < 0.0f));
    // Reported before the verdict is applied, since both outcomes advance m_uNextPole and clear
    // m_uTouched.
    RaceReport::Print("slalom: pole %u type %u, passed %s%s: %s", m_uNextPole, type,
                      t > 0.0f ? "left" : (t < 0.0f ? "right" : "on its line"), m_uTouched ? ", touched" : "",
                      clean ? "pass" : "fail");
    if (clean)
        OnPolePassed(pole);
    else
        Fail();
}

void StateModeSlalom::OnPolePassed(SlalomPoleInstance&)
{
    ++m_uNextPole;
    ++m_uPasses;
    m_sounds.Trigger(0, 1.0f);
    // Cleared with each verdict so that a touch of this pole is not held against the next one.
    m_uTouched = 0;
}

void StateModeSlalom::Fail()
{
    ++m_uNextPole;
    ++m_uFails;
    m_sounds.Trigger(1, 1.0f);
    m_uTouched = 0;
}

void StateModeSlalom::OnUpdate()
{
    StateModeTimeTrial::OnUpdate();
    if (m_uLoadPhase != PHASE_RUNNING)
        return;
    JudgeNextPole(ChallengeObjects::GetPlayer(nullptr));
}

void StateModeSlalom::OnAddResult(const KeCollisionResultInfo& info)
{
    unsigned int index = 0;
    Vehicle* car =
        ChallengeObjects::GetPairCar(info, ChallengeObjects::USER_CAR_BODY, ChallengeObjects::USER_SLALOM_POLE, index);
    // Only the pole waiting to be judged counts; hitting one already judged, or one further ahead,
    // leaves the flag alone.
    if (!car || index >= m_poles.GetCount() || index != m_uNextPole)
        return;
    m_uTouched = 1;
}

void StateModeSlalom::OnRestart()
{
    StateModeTimeTrial::OnRestart();
    ResetJudging();
}

void StateModeSlalom::ResetJudging()
{
    // Printed before the counters are cleared, and only if at least one pole was judged.
    if (m_uNextPole)
        RaceReport::Print("slalom: restart after %u passed and %u failed", m_uPasses, m_uFails);
    m_uNextPole = 0;
    m_uTouched = 0;
    m_uPasses = 0;
    m_uFails = 0;
}
