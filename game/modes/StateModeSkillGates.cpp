/*
 * Runs a time trial in which the player drives through a row of gates, each made of two poles and
 * a top bar. Loading resolves the assets, draws gate positions from the stage's random generator,
 * works out one matrix per part and difficulty, and hooks the collision bodies with the gate's
 * index. While the race runs, collision results mark the next gate as touched, and each update
 * judges that gate once the player's distance reaches it. Passes feed the counter, streak texts
 * and final achievement; failures add a time penalty. Placement must precede judging, because
 * m_uNextGate indexes m_gates in order of distance.
 */
#include "game/modes/StateModeSkillGates.h"

#include "engine/ai/KeAITrackSplineResource.h"
#include "engine/app/KeAudioStream.h"
#include "engine/collision/KeCollisionObject.h"
#include "engine/resource/KeResourceBinary.h"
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

#include <cmath>
#include <cstdio>

const char* const StateModeSkillGates::k_POLE_ENTITY = "skillgates.gate.node.ke_entity_gate_pole";
const char* const StateModeSkillGates::k_TOP_BAR_ENTITY = "skillgates.gate.node.ke_entity_gate_top";
const char* const StateModeSkillGates::k_PASS_SOUND = "common.binary.pass.wav";
const char* const StateModeSkillGates::k_FAIL_SOUND = "common.binary.fail.wav";

namespace
{
// Without save progress the difficulty falls back to 0, which selects the first layout.
unsigned int CurrentDifficulty()
{
    const GameSaveDataProgress* progress = CurrentProgress();
    return progress ? progress->GetLastDifficulty() : 0u;
}

// Clamps to the last layout, so a difficulty at or above k_DIFFICULTIES still gives a valid index
// into the per-layout arrays.
unsigned int LayoutOf(unsigned int difficulty)
{
    return difficulty < StateModeSkillGates::k_DIFFICULTIES ? difficulty : StateModeSkillGates::k_DIFFICULTIES - 1;
}

// The frame's position dropped onto the ground; kept where the ray finds none.
void Drop(TrackSideObjectsNode& node, KeMatrix4& ioFrame)
{
    // The hit is written straight into the frame's position row; the normal is required by the
    // call but not used, so the frame keeps its orientation on sloping ground.
    KeVector4 normal;
    node.RayIntersect(ioFrame.r[3], normal, 0, 0);
    ioFrame.r[3].w = 1.0f;
}

// Moves the frame sideways along its own first axis. Positive values lead towards the right pole
// and negative ones towards the left, and w is set back to 1 because the row is a point.
KeMatrix4 At(const KeMatrix4& frame, float lateral)
{
    KeMatrix4 out = frame;
    out.r[3] = frame.r[3] + frame.r[0] * lateral;
    out.r[3].w = 1.0f;
    return out;
}
}  // namespace

// Moves the gate's existing instances to the layout for this difficulty and shows them again.
// Nothing is created here, so it can run on every restart or change of difficulty.
void StateModeSkillGates::GateInstance::Restart(unsigned int difficulty)
{
    const unsigned int layout = LayoutOf(difficulty);
    for (GatePart& part : m_parts)
    {
        // A part has no node when its entity was not found or the section did not take the object;
        // the gate's other parts are still updated.
        if (!part.m_pNode)
            continue;
        ChallengeObjects::SetInstanceMatrix(part.m_pNode, part.m_uInstance, part.m_matrices[layout]);
        ChallengeObjects::SetInstanceVisible(part.m_pNode, part.m_uInstance, 1);
    }
}

// The shown difficulty starts at 4 so that a lower one, such as 0, counts as a change on the first
// running update and the gates get their layout then. The counter string registered here is
// removed in the destructor, so the two calls must stay paired.
StateModeSkillGates::StateModeSkillGates()
    : m_uNextGate(0), m_uNextGateTouched(0), m_uAllPassedShown(0), m_uStreak(0), m_uShownDifficulty(4)
{
    ChallengeObjects::AddCounterString(k_COUNTER_STRING);
}

StateModeSkillGates::~StateModeSkillGates()
{
    ChallengeObjects::RemoveCounterString(k_COUNTER_STRING);
}

void StateModeSkillGates::OnEnter()
{
    StateModeTimeTrial::OnEnter();
}

void StateModeSkillGates::OnAddLoadFiles(KeCoreArray<KeStringT<char> >& ioFiles)
{
    ioFiles.Add(KeStringT<char>("data/gamemodes/common.res"));
    ioFiles.Add(KeStringT<char>("data/gamemodes/skillgates.res"));
}

// Returns 1 when the stage can have gates. The pole and both sounds are required; the top bar is
// optional, and the placement code checks for its absence.
unsigned int StateModeSkillGates::CreateGateDescription()
{
    m_assets.m_pTopBar = ChallengeObjects::FindEntity(k_TOP_BAR_ENTITY);
    m_assets.m_uTopBarBody = ChallengeObjects::FindNode(m_assets.m_pTopBar, "ke_body_main");
    m_assets.m_pPole = ChallengeObjects::FindEntity(k_POLE_ENTITY);
    // The order matters: OnGatePassed triggers sound 0 and OnGateFailed triggers sound 1.
    const char* const sounds[2] = {k_PASS_SOUND, k_FAIL_SOUND};
    ChallengeObjects::CreateSounds(m_sounds, sounds, 2, 3);
    return m_assets.m_pPole && m_sounds.GetCount() == 2 ? 1u : 0u;
}

void StateModeSkillGates::OnCreateThread(TrackGen&, Track& track, TrackCollision&)
{
    // With no gates placed the race still runs: judging, the all-passed message and the
    // achievement each check for an empty gate list.
    if (!CreateGateDescription())
    {
        std::fprintf(stderr, "skillgates: no \"%s\" or no \"%s\" and \"%s\" loaded; the stage has no gates\n",
                     k_POLE_ENTITY, k_PASS_SOUND, k_FAIL_SOUND);
        RaceReport::Print("skillgates: 0 gates placed");
        return;
    }
    PlaceGates(ChallengeObjects::FromTrack(track), m_stageRandom1, m_assets);
}

// Walks from start to finish and places a gate at each drawn distance. Every step takes its draws
// in a fixed order (side, offset, then next gap), so adding, removing or reordering a draw shifts
// all the gates after it for the same random sequence.
void StateModeSkillGates::PlaceGates(const ChallengeObjects::Stage& stage, KeCoreRandom& random,
                                     const Assets& assets)
{
    m_gates.RemoveAll();
    m_passed.RemoveAll();
    m_assets = assets;
    // Both boxes must be known before the loop, since SetTopBarGateMatrix takes the bar's height
    // and the pole and bar extents from them.
    ChallengeObjects::GetEntityBox(stage, assets.m_pPole, m_poleMin, m_poleMax);
    ChallengeObjects::GetEntityBox(stage, assets.m_pTopBar, m_topMin, m_topMax);
    if (!assets.m_pPole || !stage.m_pSpline || !stage.m_pSideObjects)
        return;
    const Tuning& t = ms_tuning;
    TrackSideObjectsNode& node = *stage.m_pSideObjects;
    const float minGap = t.m_minGap.m_value;
    const float gapRange = t.m_maxGap.m_value - minGap;
    const float minOffset = t.m_minOffset.m_value;
    const float offsetRange = t.m_maxOffset.m_value - minOffset;
    float w[k_DIFFICULTIES];
    for (unsigned int k = 0; k < k_DIFFICULTIES; ++k)
        w[k] = t.m_width[k].m_value;

    // With gaps tuned from 80 to 120, a draw of 0.25 puts the first gate 80 + 40 * 0.25 = 90 past
    // the start.
    float d = stage.m_fStart + minGap + gapRange * ChallengeObjects::Draw(random);
    while (d < stage.m_fFinish)
    {
        const float before = d;
        const float r = ChallengeObjects::Draw(random);
        // Maps the draw to a signed side: 0.75 gives 0.5 when ms_ver is 2 and 0.475 otherwise. Its
        // size also scales the offset, so draws near 0.5 keep the gate close to the racing line.
        const float side = ms_ver == 2 ? 2.0f * r - 1.0f : 1.9f * r - 0.95f;
        const float offset = side * (minOffset + offsetRange * ChallengeObjects::Draw(random));
        KeMatrix4 racing;
        KeMatrix4 centreLine;
        // Two frames at the same distance: poles are offset from the racing line, while the room
        // left on the road is measured from the centre line.
        ChallengeObjects::GetFrame(stage, racing, d, 0.0f, 1);
        ChallengeObjects::GetFrame(stage, centreLine, d, 0.0f, 0);
        const float half = ChallengeObjects::GetWidthAt(stage, d) * 0.5f;
        const float limit = ms_ver == 2 ? half + t.m_offTrack.m_value : half;

        // Only the easy layout is held within the limit, measured from the
        // centre line's point; the harder ones share its centre.
        auto excess = [&](float lateral) {
            const KeVector4 p = racing.r[3] + racing.r[0] * lateral;
            return (p - centreLine.r[3]).Xyz0().Length3() - limit;
        };
        // Example with both lines together, limit 6, width 4 and offset 5: right starts at 7, is 1
        // too far and becomes 6, left becomes 2 and the centre 4. The left edge is corrected last
        // and carries the right one along, so the width is kept.
        float right = offset + w[0] * 0.5f;
        if (right > limit)
        {
            const float e = excess(right);
            if (e > 0.0f)
                right -= e;
        }
        float left = right - w[0];
        const float e = excess(left);
        if (e > 0.0f)
        {
            left += e;
            right = left + w[0];
        }
        // Taken after the corrections, because this centre is what the other layouts and the decal
        // trail use.
        const float centre = right - w[0] * 0.5f;

        KeMatrix4 rights[k_DIFFICULTIES];
        KeMatrix4 lefts[k_DIFFICULTIES];
        KeMatrix4 tops[k_DIFFICULTIES];
        for (unsigned int k = 0; k < k_DIFFICULTIES; ++k)
        {
            rights[k] = At(racing, k == 0 ? right : centre + w[k] * 0.5f);
            lefts[k] = At(racing, k == 0 ? left : centre - w[k] * 0.5f);
            // Poles are dropped before the bar matrix is built, so the bar follows the ground
            // height at both feet.
            Drop(node, rights[k]);
            Drop(node, lefts[k]);
            SetTopBarGateMatrix(tops[k], rights[k], lefts[k], w[k]);
        }
        // Where no section covers the position the gate is skipped, but the distance still
        // advances. Gate indices therefore count placed gates, not drawn positions.
        if (TrackSideObjectsSection* section = node.GetSection(racing.r[3]))
        {
            // The gate has to be in the array before CreateGate runs, which takes the last index
            // as the gate's own.
            m_gates.Add(GateInstance());
            CreateGate(centre, rights, lefts, tops, d, *section, m_gates[m_gates.GetCount() - 1]);
            RaceReport::Print("skillgates: gate %u at %.2f m, centre offset %+.4f m", m_gates.GetCount() - 1,
                              double(d), double(centre));
        }
        d += minGap + gapRange * ChallengeObjects::Draw(random);
        // A gap tuned to nothing would place the same gate for ever.
        if (!(d > before))
            break;
    }
    // The trail reads the distances and offsets of the finished gates, so it comes after the loop.
    PlaceHelperDecals(stage, stage.m_fStart);
    // Reserves room for a full set of passes, so the adds made during the race need not grow the
    // array.
    if (m_passed.GetCapacity() < m_gates.GetCount())
        m_passed.GrowTo(m_gates.GetCount());
    RaceReport::Print("skillgates: %u gates placed", m_gates.GetCount());
}

// Builds the bar's frame from the two pole feet: first axis from left to right, origin midway
// between them, and the first axis stretched to the gate's width.
void StateModeSkillGates::SetTopBarGateMatrix(KeMatrix4& outMatrix, const KeMatrix4& right, const KeMatrix4& left,
                                              float width) const
{
    // Half the bar's height is added to the tuned height, which places the bar's middle that far
    // above the feet along each pole's own up axis.
    const float h = (m_assets.m_pTopBar ? (m_topMax.y - m_topMin.y) * 0.5f : 0.0f) + ms_tuning.m_height.m_value;
    const KeVector4 a = right.r[3].Xyz0() + right.r[1].Xyz0() * h;
    const KeVector4 b = left.r[3].Xyz0() + left.r[1].Xyz0() * h;
    const KeVector4 span = a - b;
    const KeVector4 x = span.LengthSquared3() > 0.0f ? span.Normalised3() : KeVector4(0.0f, 0.0f, 0.0f, 0.0f);
    KeVector4 position = b + span * 0.5f;
    position.w = 1.0f;
    // The bar reaches from the outer side of one pole to the outer side of the other.
    const float poleExtent = m_assets.m_pPole ? m_poleMax.x - m_poleMin.x : 0.0f;
    const float barExtent = m_topMax.x - m_topMin.x;
    // With a pole 0.4 wide, a gate of 8 and a bar mesh 4.2 long, the scale is 8.4 / 4.2 = 2.
    // Without a usable bar box the width itself serves as the scale, avoiding a division by zero.
    const float s = m_assets.m_pTopBar && barExtent > 0.0f ? (poleExtent + width) / barExtent : width;
    const KeVector4 up(0.0f, 1.0f, 0.0f, 0.0f);
    // This double cross product leaves the part of world up that is perpendicular to the bar, so
    // the bar may tilt with its poles without rolling. A zero result is kept as it is, since it
    // cannot be normalised.
    KeVector4 y = x.Cross3(up).Cross3(x);
    y = y.LengthSquared3() > 0.0f ? y.Normalised3() : y;
    KeVector4 z = x.Cross3(y);
    z = z.LengthSquared3() > 0.0f ? z.Normalised3() : z;
    outMatrix.r[0] = x * s;
    outMatrix.r[1] = y;
    outMatrix.r[2] = z;
    outMatrix.r[0].w = 0.0f;
    outMatrix.r[1].w = 0.0f;
    outMatrix.r[2].w = 0.0f;
    outMatrix.r[3] = position;
}

// Stores every layout's matrices but adds the objects with layout 0; Restart later moves them to
// the layout in use. The gate must be the last element of m_gates.
void StateModeSkillGates::CreateGate(float centre, const KeMatrix4* right, const KeMatrix4* left,
                                     const KeMatrix4* top, float distance, TrackSideObjectsSection& section,
                                     GateInstance& gate)
{
    gate.m_fCentreOffset = centre;
    const unsigned int index = m_gates.GetCount() - 1;
    const KeVector4 one(1.0f, 1.0f, 1.0f, 1.0f);
    const KeMatrix4* const placed[PART_COUNT] = {right, left, top};
    for (unsigned int p = 0; p < PART_COUNT; ++p)
    {
        GatePart& part = gate.m_parts[p];
        // Matrices are stored even for a part without an entity, and JudgeNextGate reads the pole
        // positions from here rather than from the scene.
        for (unsigned int k = 0; k < k_DIFFICULTIES; ++k)
            part.m_matrices[k] = placed[p][k];
        const bool bar = p == PART_TOP_BAR;
        KeSceneNodeDefEntity* definition = bar ? m_assets.m_pTopBar : m_assets.m_pPole;
        if (!definition)
            continue;
        // The bar's stretch is read back as the length of its first axis, which
        // SetTopBarGateMatrix scaled; the poles keep a scale of one.
        const KeVector4 scale = bar ? KeVector4(top[0].r[0].Xyz0().Length3(), 1.0f, 1.0f, 0.0f) : one;
        const unsigned int entry = section.AddObject(definition, placed[p][0], scale, nullptr, nullptr, 0,
                                                     &part.m_uInstance, bar ? 15.0f : -1.0f, 1);
        part.m_pNode = entry != 0xFFFFFFFFu ? section.GetEntry(entry).m_entity.Get() : nullptr;
        if (part.m_pNode)
            part.m_pNode->ChangeRenderFlag(KeSceneNodeRenderable::k_flagMotionBlurMaskOut, 1);
        // Poles hook all their bodies, the bar just the one found by name. The index passed along
        // is what OnAddResult gets back on contact.
        HookParts(part.m_pNode, part.m_uInstance, definition, bar ? m_assets.m_uTopBarBody : 0xFFFFFFFEu, index);
    }
    gate.m_fDistance = distance;
}

// onlyRecord 0xFFFFFFFE hooks every body of the placement; 0xFFFFFFFF none.
void StateModeSkillGates::HookParts(KeSceneNodeEntity* node, unsigned int instance,
                                    const KeSceneNodeDefEntity* definition, unsigned int onlyRecord,
                                    unsigned int gateIndex)
{
    if (!node || !definition || onlyRecord == 0xFFFFFFFFu)
        return;
    for (unsigned int r = 0; r < definition->GetRecordCount(); ++r)
    {
        if (onlyRecord != 0xFFFFFFFEu && r != onlyRecord)
            continue;
        KeCollisionObject* body = ChallengeObjects::GetNodeObject(node, instance, r);
        if (body && body->IsKind(KeCollisionObjectBase::KIND_PHYSICS_BODY))
            ChallengeObjects::HookObject(body, gateIndex, this, ChallengeObjects::USER_SKILL_GATE);
    }
}

// Lays a line of dots that starts on the centre line, swings through each gate's centre and
// returns to the racing line at the end. Offsets are relative to the racing line throughout.
void StateModeSkillGates::PlaceHelperDecals(const ChallengeObjects::Stage& stage, float start)
{
    const Tuning& t = ms_tuning;
    const float spacing = t.m_warnDecalDistance.m_value;
    // The trail leads to gates; with none there is nothing to lead to, and a
    // spacing of nothing would never reach the end.
    if (m_gates.GetCount() == 0 || !(spacing > 0.0f) || !stage.m_pSpline)
        return;
    const float end = stage.m_fFinish - t.m_stopBeforeEnd.m_value;
    const unsigned int firstSegment = 0;
    const float q = (stage.m_pSpline->m_uNumEntries ? stage.m_pSpline->m_pEntries[firstSegment].m_fWidth * 0.5f
                                                     : 0.0f) *
                    0.5f;
    KeMatrix4 probe, centreLine, racing;
    ChallengeObjects::GetFrame(stage, probe, start, q, 0);
    ChallengeObjects::GetFrame(stage, centreLine, start, 0.0f, 0);
    ChallengeObjects::GetFrame(stage, racing, start, 0.0f, 1);
    const float apart = (centreLine.r[3] - racing.r[3]).Xyz0().Length3();
    const float nearRacing = (probe.r[3] - racing.r[3]).Xyz0().Length3();
    const float nearCentre = (probe.r[3] - centreLine.r[3]).Xyz0().Length3();
    // The probe sits a quarter of the road width to the positive side of the centre line and shows
    // on which side the racing line runs. With a width of 12 the probe is at 3; a racing line at 2
    // is nearer to it than the centre is, so the centre lies at -2 from the racing line.
    float prevOffset = nearRacing < nearCentre ? -apart : apart;
    float prevDistance = start;
    float nextDistance = m_gates[0].m_fDistance;
    float nextOffset = m_gates[0].m_fCentreOffset;
    float span = nextDistance - start;
    unsigned int g = 0;
    float dd = start;
    do
    {
        // Blends linearly between the previous and next offsets: from 0 at distance 100 to 4 at
        // 200, a dot at 150 sits at 2. A span of zero takes the next offset and avoids the
        // division.
        const float f = span > 0.0f ? (dd - prevDistance) / span : 1.0f;
        const float lateral = nextOffset * f + prevOffset * (1.0f - f);
        KeMatrix4 frame;
        const unsigned int segment = ChallengeObjects::GetFrame(stage, frame, dd, lateral, 1);
        ChallengeObjects::PlaceDot(stage, frame, segment, t.m_decalScale.m_value, 1.0f);
        const float before = dd;
        dd += spacing;
        // Far along the stage a tiny spacing can vanish in float rounding; without this test the
        // loop would not end.
        if (!(dd > before))
            break;
        if (g < m_gates.GetCount() && dd >= m_gates[g].m_fDistance)
        {
            prevOffset = m_gates[g].m_fCentreOffset;
            prevDistance = m_gates[g].m_fDistance;
            ++g;
            // After the last gate the target becomes the trail's end at offset 0, which is the
            // racing line itself.
            nextDistance = g < m_gates.GetCount() ? m_gates[g].m_fDistance : end;
            nextOffset = g < m_gates.GetCount() ? m_gates[g].m_fCentreOffset : 0.0f;
            span = nextDistance - prevDistance;
        }
    } while (dd < end);
}

// Bodies hooked during placement join the collision world here, once loading is done and after the
// base class has finished its own part.
void StateModeSkillGates::OnLoadingFinished()
{
    StateModeTimeTrial::OnLoadingFinished();
    for (unsigned int i = 0; i < m_gates.GetCount(); ++i)
    {
        for (const GatePart& part : m_gates[i].m_parts)
        {
            // The loop has no part index, so the part's address tells the bar from the poles.
            const KeSceneNodeDefEntity* definition =
                &part == &m_gates[i].m_parts[PART_TOP_BAR] ? m_assets.m_pTopBar : m_assets.m_pPole;
            if (!part.m_pNode || !definition)
                continue;
            for (unsigned int r = 0; r < definition->GetRecordCount(); ++r)
            {
                KeCollisionObject* body = ChallengeObjects::GetNodeObject(part.m_pNode, part.m_uInstance, r);
                // The mark limits this to bodies hooked as gate parts, so the bar's other bodies
                // are not joined here.
                if (body && body->m_userWord32 == ChallengeObjects::USER_SKILL_GATE)
                    ChallengeObjects::JoinWorld(body);
            }
        }
    }
}

void StateModeSkillGates::UpdateGatePositions(unsigned int difficulty)
{
    for (unsigned int i = 0; i < m_gates.GetCount(); ++i)
        m_gates[i].Restart(difficulty);
}

// The layout is brought up to date before judging, so the gate is judged where it now stands.
void StateModeSkillGates::OnUpdate()
{
    StateModeTimeTrial::OnUpdate();
    if (m_uLoadPhase != PHASE_RUNNING)
        return;
    const unsigned int difficulty = CurrentDifficulty();
    if (difficulty != m_uShownDifficulty)
    {
        UpdateGatePositions(difficulty);
        m_uShownDifficulty = difficulty;
    }
    JudgeNextGate(ChallengeObjects::GetPlayer(nullptr));
    UpdateAllPassed();
}

// Handles at most one gate per call, in the order of placement. The distance test lets each gate
// be judged once, on the first update at or past it, and both outcomes advance m_uNextGate.
void StateModeSkillGates::JudgeNextGate(Vehicle* player)
{
    if (!player || m_uNextGate >= m_gates.GetCount())
        return;
    GateInstance& gate = m_gates[m_uNextGate];
    if (player->GetStats().m_fDistanceAlongTrack < gate.m_fDistance)
        return;
    // A touch decides the gate even if the car went between the poles.
    if (m_uNextGateTouched)
    {
        OnGateFailed(gate, player);
        return;
    }
    // The car's position projected on the line through the pole feet, at the
    // moment its distance along the stage reaches the gate's.
    const unsigned int layout = LayoutOf(m_uShownDifficulty);
    const KeVector4 a = gate.m_parts[PART_RIGHT_POLE].m_matrices[layout].r[3].Xyz0();
    const KeVector4 b = gate.m_parts[PART_LEFT_POLE].m_matrices[layout].r[3].Xyz0();
    const KeVector4 p = player->GetWorldTransform().r[3].Xyz0();
    const float lengthSquared = (b - a).LengthSquared3();
    // The value runs from 0 at the right pole to 1 at the left. With poles 8 apart, a car 2 inside
    // the right one gives 16 / 64 = 0.25 and passes; 1 outside it gives -0.125 and fails. Height
    // differences between the feet are part of the measure.
    const float t = lengthSquared > 0.0f ? (b - a).Dot3(p - a) / lengthSquared : 0.0f;
    if (t >= 0.0f && t <= 1.0f)
        OnGatePassed(gate);
    else
        OnGateFailed(gate, player);
}

void StateModeSkillGates::OnGatePassed(GateInstance& gate)
{
    // The list holds pointers into m_gates, so that array must not grow or be cleared while passes
    // are recorded.
    m_passed.Add(&gate);
    ++m_uStreak;
    RaceReport::Print("skillgates: gate %u passed, streak %u", m_uNextGate, m_uStreak);
    ++m_uNextGate;
    m_sounds.Trigger(0, 1.0f);
    // The flag belongs to the gate just judged; left set, it would fail the next one. The counter
    // update comes last because it reads the new pass count and streak.
    m_uNextGateTouched = 0;
    UpdateCompletedGatesHUD();
}

void StateModeSkillGates::OnGateFailed(GateInstance&, Vehicle* player)
{
    // Saved before the reset below, since it selects both the penalty and the wording of the
    // report. The counter is not refreshed because a failure leaves the pass count unchanged.
    const unsigned int touched = m_uNextGateTouched;
    const Tuning& t = ms_tuning;
    const float penalty = touched ? t.m_collidedPenalty.m_value : t.m_missedPenalty.m_value;
    RaceReport::Print("skillgates: gate %u %s, penalty %.2f s", m_uNextGate, touched ? "touched" : "missed",
                      double(penalty));
    ++m_uNextGate;
    m_uStreak = 0;
    m_uNextGateTouched = 0;
    m_sounds.Trigger(1, 1.0f);
    if (player)
        player->GetStats().AmendTime(penalty);
}

// Comparing counts is enough, since each gate is judged once and can add at most one pass. The
// flag keeps the message from being posted on every later update.
void StateModeSkillGates::UpdateAllPassed()
{
    // With no gate there is nothing to have passed: no message for 0 of 0.
    if (m_uAllPassedShown || m_gates.GetCount() == 0 || m_passed.GetCount() != m_gates.GetCount())
        return;
    PostMessage(k_ALL_PASSED_TEXT, k_ALL_PASSED_MESSAGE);
    m_uAllPassedShown = 1;
    RaceReport::Print("skillgates: all %u gates passed", m_gates.GetCount());
}

void StateModeSkillGates::OnAddResult(const KeCollisionResultInfo& info)
{
    unsigned int index = 0;
    Vehicle* car =
        ChallengeObjects::GetPairCar(info, ChallengeObjects::USER_CAR_BODY, ChallengeObjects::USER_SKILL_GATE, index);
    // Contact counts just for the gate due next; hitting one already judged, or one further ahead,
    // has no effect. The penalty is not applied here but when JudgeNextGate reaches the gate, so
    // repeated contacts cost one penalty.
    if (!car || index >= m_gates.GetCount() || index != m_uNextGate)
        return;
    m_uNextGateTouched = 1;
}

void StateModeSkillGates::PostMessage(unsigned int text, unsigned int messageId)
{
    m_posted.Add(text);
    ChallengeObjects::PostTimed(text, 1.0f, messageId);
}

void StateModeSkillGates::UpdateCompletedGatesHUD()
{
    m_gatesText = ChallengeObjects::PostCounter(k_COUNTER_STRING, k_COUNTER_FORMAT, m_passed.GetCount(),
                                                m_gates.GetCount(), k_COUNTER_MESSAGE, k_COUNTER_ICON);
    RaceReport::Print("skillgates: counter %u of %u", m_passed.GetCount(), m_gates.GetCount());
    // A streak text is added to the counter only when the streak sits exactly on a milestone; 0
    // means there is none.
    const unsigned int text = GetGatesCompleteHUDMessage(m_uStreak, m_gates.GetCount());
    if (text == 0)
        return;
    PostMessage(text, k_STREAK_MESSAGE);
    RaceReport::Print("skillgates: streak message 0x%08X after %u in a row", text, m_uStreak);
}

// Milestones are the first five multiples of a sixth of the gates, rounded down. With 20 gates the
// step is 3, so streaks of 3, 6, 9, 12 and 15 give texts 0 to 4, and 18 gives none. Fewer than 6
// gates make the step 0 and give no texts.
unsigned int StateModeSkillGates::GetGatesCompleteHUDMessage(unsigned int streak, unsigned int total) const
{
    const unsigned int step = total / 6;
    const unsigned int n = step ? streak / step : 0u;
    if (n < 1 || n > 5 || streak != n * step)
        return 0;
    return k_STREAK_TEXTS[n - 1];
}

// Posts the counter again with unchanged numbers; the streak is not reset by a respot.
void StateModeSkillGates::OnRespotStateEnd()
{
    UpdateCompletedGatesHUD();
}

void StateModeSkillGates::OnRestart()
{
    StateModeTimeTrial::OnRestart();
    RestartGates(CurrentDifficulty());
}

// Setting the shown difficulty here spares the next update from placing the gates a second time.
// The counter is posted last so that it shows 0 passes, and a streak of 0 yields no streak text.
void StateModeSkillGates::RestartGates(unsigned int difficulty)
{
    m_uShownDifficulty = difficulty;
    UpdateGatePositions(difficulty);
    m_passed.RemoveAll();
    m_uAllPassedShown = 0;
    m_uStreak = 0;
    m_uNextGate = 0;
    m_uNextGateTouched = 0;
    m_posted.RemoveAll();
    UpdateCompletedGatesHUD();
}

// The achievement needs a player who will complete the stage and a pass for every gate; a single
// miss or touch rules it out until a restart clears the tally.
void StateModeSkillGates::OnFinishGame()
{
    Vehicle* player = ChallengeObjects::GetPlayer(nullptr);
    RaceReport::Print("skillgates: finish, passed %u of %u, amendment %.2f s", m_passed.GetCount(), m_gates.GetCount(),
                      double(player ? player->GetStats().m_fTimeAmend : 0.0f));
    // A stage without gates has none to have passed.
    if (!player || !player->GetStats().GetWillCompleteStage() || m_gates.GetCount() == 0 ||
        m_passed.GetCount() != m_gates.GetCount())
        return;
    if (GameSaveDataProgress* progress = CurrentProgress())
        progress->GetAchievements().CompleteAchievement(k_ACHIEVEMENT, GameSaveDataAchievements::PRESENT_TOAST);
}
