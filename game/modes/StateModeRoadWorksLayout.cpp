// The road works' layout: descriptions, corners, the three builders, signs,
// fillers and trails, laid once per stage load on the track-load thread.
#include "game/modes/StateModeRoadWorks.h"

#include "engine/ai/KeAITrackSplineResource.h"
#include "engine/collision/KeCollisionObject.h"
#include "engine/scene/KeSceneNodeDefEntity.h"
#include "engine/scene/KeSceneNodeEntity.h"
#include "game/flow/RaceReport.h"
#include "game/track/TSOObject.h"
#include "game/track/TrackSideObjectsNode.h"
#include "game/track/TrackSideObjectsSection.h"

#include <cmath>

namespace
{
constexpr float k_RAD_TO_DEG = 57.2957802f;
constexpr float k_DEG_TO_RAD = 0.0174532925f;
// A segment turning this many degrees or more counts as part of a corner; FindTrackCorners
// compares the absolute angle, so left and right turns are treated alike.
constexpr float k_CORNER_DEG = 16.0f;

float Clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// The rotation is multiplied on the left, so it turns the frame about its own Y axis and not the
// world's. The position row is then copied back, so that the turn can't move the object.
KeMatrix4 TurnedAboutOwnY(const KeMatrix4& frame, float angle)
{
    KeMatrix4 out = KeMatrix4::RotationY(angle) * frame;
    out.r[3] = frame.r[3];
    return out;
}

// Indexed by RoadworkType, so the order must follow that enum.
const char* const k_TYPE_NAMES[3] = {"blockage", "one-sided closure", "two-sided closure"};
}  // namespace

// Indexed by RoadworkEntityType, as are k_BODIES and the tables in SetDescriptions: a new kind
// needs an entry at the same place in each of them.
const char* const StateModeRoadWorks::k_ENTITIES[ENTITY_COUNT] = {
    "roadworks.roadworks.node.ke_entity_cone",
    "roadworks.roadworks.node.ke_entity_roadwork_barrier",
    "roadworks.roadworks.node.ke_entity_sign_circular",
    "roadworks.roadworks.node.ke_entity_sign_circular_large",
    "roadworks.roadworks.node.ke_entity_sign_triangle",
    "roadworks.roadworks.node.ke_entity_rubble",
    "roadworks.roadworks.node.ke_entity_skip",
    "roadworks.roadworks.node.ke_entity_bulldozer"};
const char* const StateModeRoadWorks::k_BODIES[ENTITY_COUNT] = {
    "ke_body_body",         "ke_body_barrier",     "ke_body_group_group2", "ke_body_group_group2",
    "ke_body_group_group2", "ke_collision_rubble", "ke_collision_skip",    "ke_collision_pcube1"};

float StateModeRoadWorks::SampleCurve(const KeExposedVarsCurveVariable& curve, float x)
{
    return curve.m_value.SmoothLookup(x);
}

// Reads the stage through m_pStage, so SetLayoutStage must have been called with a stage first;
// LayOut sets the pointer back to null when it ends.
unsigned int StateModeRoadWorks::CreateRoadworkEntityDescriptions()
{
    KeSceneNodeDefEntity* definitions[ENTITY_COUNT];
    for (unsigned int i = 0; i < ENTITY_COUNT; ++i)
        definitions[i] = ChallengeObjects::FindEntity(k_ENTITIES[i]);
    return SetDescriptions(definitions, *m_pStage);
}

// Rebuilds every description from its defaults, so a kind without a definition keeps the
// 0xFFFFFFFF ids and a null shadow. Penalties are copied from the tuning here, and a later change
// to the tuning has no effect until this runs again. Instances hold pointers into m_descriptions,
// so rewriting an entry also changes what the instances already placed see.
unsigned int StateModeRoadWorks::SetDescriptions(KeSceneNodeDefEntity* const definitions[ENTITY_COUNT],
                                                 const ChallengeObjects::Stage& stage)
{
    const Tuning& t = ms_tuning;
    KeRenderTexture* shadow = ChallengeObjects::FindTexture("genericfx.texture.square_shadow");
    const unsigned int userTypes[ENTITY_COUNT] = {
        ChallengeObjects::USER_ROADWORK_CONE, ChallengeObjects::USER_ROADWORK_BARRIER,
        ChallengeObjects::USER_ROADWORK_SIGN, ChallengeObjects::USER_ROADWORK_SIGN,
        ChallengeObjects::USER_ROADWORK_SIGN, 0xFFFFFFFFu,
        0xFFFFFFFFu,                          0xFFFFFFFFu};
    const float penalties[ENTITY_COUNT] = {t.m_conePenalty.m_value, t.m_barrierPenalty.m_value, t.m_conePenalty.m_value,
                                           t.m_conePenalty.m_value, t.m_conePenalty.m_value, t.m_conePenalty.m_value,
                                           0.0f,                    0.0f};
    unsigned int usable = 1;
    for (unsigned int i = 0; i < ENTITY_COUNT; ++i)
    {
        RoadworkEntityDescription& d = m_descriptions[i];
        d = RoadworkEntityDescription();
        d.m_pDefinition = definitions[i];
        if (d.m_pDefinition)
        {
            // Leans on the enum order: the cone, the barrier and the three signs come up to
            // ENTITY_SIGN_TRIANGLE and get the square shadow; rubble, skip and bulldozer come
            // after it and get none.
            d.m_pShadow = i <= ENTITY_SIGN_TRIANGLE ? shadow : nullptr;
            d.m_uUserType = userTypes[i];
            d.m_uBody = ChallengeObjects::FindNode(d.m_pDefinition, k_BODIES[i]);
            d.m_fPenalty = penalties[i];
            // The other kinds keep 0xFFFFFFFF as their light nodes, which is how
            // CreateRoadworkEntityInstance knows to leave lights alone.
            if (i == ENTITY_CONE)
            {
                d.m_uLightBase = ChallengeObjects::FindNode(d.m_pDefinition, "ke_model_light_base");
                d.m_uLightFlare = ChallengeObjects::FindNode(d.m_pDefinition, "ke_model_light_flare");
            }
            ChallengeObjects::GetEntityBox(stage, d.m_pDefinition, d.m_boxMin, d.m_boxMax);
        }
        // Once a kind fails this stays 0, but the loop goes on so that the remaining descriptions
        // are still filled.
        usable = usable && d.m_pDefinition && d.m_uBody != 0xFFFFFFFFu;
    }
    return usable;
}

// Walks d from the stage's start to its finish: draw a gap, draw a type, draw a length, then let
// the builder lay the work and move d past it. Each draw shifts all later ones from the same
// generator, so adding, dropping or reordering a draw changes the rest of the layout for a given
// seed. Without a spline or side-object node the old layout is still cleared and nothing is laid.
void StateModeRoadWorks::LayOut(const ChallengeObjects::Stage& stage, KeCoreRandom& random, KeCoreRandom& second,
                                const TSOObject* roadDamage, unsigned int muddy)
{
    m_instances.RemoveAll();
    m_sectionEnds.RemoveAll();
    m_roadworks.RemoveAll();
    m_litCones.RemoveAll();
    m_uFillers = 0;
    if (!stage.m_pSpline || !stage.m_pSideObjects)
        return;
    SetLayoutStage(&stage, &random, &second, roadDamage);
    // Both hashes are 0 when the cones are not muddy; the builders hand the pair on with every
    // cone.
    m_uMudFrom = muddy ? k_CONE_TEXTURE : 0u;
    m_uMudTo = muddy ? k_CONE_MUDDY : 0u;
    // Must come before the loop, since GetDistanceToNextCorner reads m_corners.
    FindTrackCorners(stage);

    const Tuning& t = ms_tuning;
    float d = stage.m_fStart;
    const float finish = stage.m_fFinish;
    unsigned int total = 0;
    do
    {
        const float before = d;
        // With the default gaps of 100 and 120 m, a draw of 0.5 puts the next work 110 m after the
        // end of the last one.
        d += t.m_minGap.m_value + (t.m_maxGap.m_value - t.m_minGap.m_value) * ChallengeObjects::Draw(random);
        unsigned int candidates[4] = {ROADWORK_BLOCKAGE, ROADWORK_ONE_SIDED, 0, 0};
        unsigned int count = 2;
        // A tenth of the largest float: version 1 never looks at the road's width.
        float width = 3.40282347e+37f;
        // The segment test keeps the width from being read where d lies beyond the spline's
        // entries; the huge default then stays in place.
        if (ms_ver == 2 && stage.m_pSpline->GetSegmentAtDistance(d) < stage.m_pSpline->m_uNumEntries)
            width = ChallengeObjects::GetWidthAt(stage, d);
        // The comparison uses the longest two-sided length because the actual length is drawn only
        // after the type, so whichever length comes up ends before the corner.
        if (GetDistanceToNextCorner(d) >= t.m_maxTwoSided.m_value && width > t.m_minLaneWidth.m_value)
        {
            // Twice: a two-sided closure is then drawn half the time.
            candidates[count++] = ROADWORK_TWO_SIDED;
            candidates[count++] = ROADWORK_TWO_SIDED;
        }
        const RoadworkType type = RoadworkType(candidates[random.genrand_u32() % count]);
        const float length = GetRoadworkLength(type, d, finish);
        // A work that would reach into the free stretch before the finish is dropped, though its
        // draws are spent and d stays at the drawn place. With the finish at 1000 m, a 60 m
        // closure at 900 m fails, as 900 + 60 + 50 is not below 1000.
        if (d + length + t.m_freeBeforeFinish.m_value < finish)
        {
            Roadwork work;
            work.m_type = type;
            work.m_fDistance = d;
            work.m_fLength = length;
            // Remembered so that the loop below counts only this work's objects, telling cones
            // from barriers by the address of their description.
            const unsigned int firstInstance = m_instances.GetCount();
            // The builders advance d to the end of the work, which is why the drawn distance is
            // saved in work first. Their counts differ in kind: the blockage returns the barriers
            // it stood up, the closures return cone positions, including those where no ground was
            // found.
            const unsigned int placed = type == ROADWORK_BLOCKAGE    ? CreateRoadBlockageRoadwork(d)
                                        : type == ROADWORK_ONE_SIDED ? CreateLaneClosureOneSidedRoadwork(length, d)
                                                                     : CreateLaneClosureTwoSidedRoadwork(length, d);
            work.m_uCount = placed;
            for (unsigned int i = firstInstance; i < m_instances.GetCount(); ++i)
            {
                const RoadworkEntityDescription* description = m_instances[i].m_pDescription;
                work.m_uCones += description == &m_descriptions[ENTITY_CONE] ? 1u : 0u;
                work.m_uBarriers += description == &m_descriptions[ENTITY_BARRIER] ? 1u : 0u;
            }
            if (placed > 0)
            {
                // Taken before the Add, so it is the index that the new section end is about to
                // get. A blockage drawn at 300 m with the default length of 1 m ends at 301 m, and
                // its section end is 306 m.
                work.m_uSection = m_sectionEnds.GetCount();
                m_sectionEnds.Add(d + t.m_extraCheckDistance.m_value);
                total += placed;
            }
            m_roadworks.Add(work);
            RaceReport::Print("roadworks: %s at %.2f m, %.2f m long, %u cones and %u barriers, section %s%u",
                              k_TYPE_NAMES[type], double(work.m_fDistance), double(length), work.m_uCones,
                              work.m_uBarriers, placed ? "" : "none ", placed ? work.m_uSection : 0u);
        }
        // Ends the loop if d did not grow, which would otherwise run forever. Written as a
        // negation so that a NaN distance stops it too.
        if (!(d > before))
            break;
    } while (d < finish);
    if (m_runHits.GetCapacity() < total)
        m_runHits.GrowTo(total);
    // The generators and the stage belong to the caller, so the pointers must not outlive this
    // call.
    SetLayoutStage(nullptr, nullptr, nullptr, nullptr);
}

void StateModeRoadWorks::SetLayoutStage(const ChallengeObjects::Stage* stage, KeCoreRandom* random,
                                        KeCoreRandom* second, const TSOObject* roadDamage)
{
    m_pStage = stage;
    m_pRandom = random;
    m_pSecond = second;
    m_pRoadDamage = roadDamage;
}

// Joins neighbouring sharp segments into one corner. The first gentler segment closes it, and the
// corner's end is the end of that segment. Three 10 m segments from 100 m with angles of 20, 18
// and 5 degrees give one corner from 100 to 130 m.
void StateModeRoadWorks::FindTrackCorners(const ChallengeObjects::Stage& stage)
{
    m_corners.RemoveAll();
    const KeAITrackSplineResource* spline = stage.m_pSpline;
    if (!spline)
        return;
    unsigned int open = 0;
    TrackCorner corner;
    for (unsigned int i = 0; i < spline->m_uNumEntries; ++i)
    {
        const KeAITrackSplineResourceEntry& entry = spline->m_pEntries[i];
        const float degrees = std::fabs(entry.m_fCornerAngle * k_RAD_TO_DEG);
        if (!open && degrees >= k_CORNER_DEG)
        {
            open = 1;
            corner.m_fStart = entry.m_fStartDistance;
        }
        else if (open && degrees < k_CORNER_DEG)
        {
            open = 0;
            corner.m_fEnd = entry.m_fStartDistance + entry.m_fLength;
            m_corners.Add(corner);
        }
    }
}

// Needs m_corners in rising order of distance, as FindTrackCorners leaves them, because the first
// corner that starts further on is taken as the next. With corners at 100 to 130 m and 300 to 350
// m, 120 gives 0 and 200 gives 100. Beyond the last corner, or with no corners, the answer is also
// 0, and LayOut then offers no two-sided closure under the default tuning.
float StateModeRoadWorks::GetDistanceToNextCorner(float distance) const
{
    for (unsigned int i = 0; i < m_corners.GetCount(); ++i)
    {
        const TrackCorner& c = m_corners[i];
        if (c.m_fStart <= distance && distance <= c.m_fEnd)
            return 0.0f;
        if (c.m_fStart > distance)
            return c.m_fStart - distance;
    }
    return 0.0f;
}

// A blockage has a fixed length and takes no draw, while each closure type takes one from
// m_pRandom, so the type decides how far the generator moves.
float StateModeRoadWorks::GetRoadworkLength(RoadworkType type, float distance, float finish)
{
    const Tuning& t = ms_tuning;
    if (type == ROADWORK_BLOCKAGE)
        return t.m_blockageLength.m_value;
    if (type == ROADWORK_TWO_SIDED)
        return t.m_minTwoSided.m_value +
               (t.m_maxTwoSided.m_value - t.m_minTwoSided.m_value) * ChallengeObjects::Draw(*m_pRandom);
    // Both limits are cut to the distance left before the finish. With 70 m left the defaults give
    // a range of 40 to 70 m; with 30 m left both limits are 30 and the draw no longer matters,
    // though it is still taken.
    const float rest = finish - distance;
    const float lo = std::fmin(t.m_minOneSided.m_value, rest);
    const float hi = std::fmin(t.m_maxOneSided.m_value, rest);
    return lo + (hi - lo) * ChallengeObjects::Draw(*m_pRandom);
}

// The order matters: the section is looked up with the position as the ray test leaves it, and the
// frame is tilted only once a section is known. After a failed lookup the frame may therefore have
// a changed position but keeps its old axes.
TrackSideObjectsSection* StateModeRoadWorks::Ground(KeMatrix4& ioFrame)
{
    TrackSideObjectsNode& node = *m_pStage->m_pSideObjects;
    KeVector4 normal;
    if (!node.RayIntersect(ioFrame.r[3], normal, 0, 0))
        return nullptr;
    ioFrame.r[3].w = 1.0f;
    TrackSideObjectsSection* section = node.GetSection(ioFrame.r[3]);
    if (section)
        OrientateToSurface(normal, ioFrame);
    return section;
}

unsigned int StateModeRoadWorks::AddInstance(RoadworkEntityType type, KeMatrix4& frame, unsigned int light,
                                             unsigned int from, unsigned int to)
{
    TrackSideObjectsSection* section = Ground(frame);
    if (!section)
        return 0;
    // Added only after the ground is found, so a failure leaves no empty instance behind. The new
    // element must be the last one, since CreateRoadworkEntityInstance takes its index from the
    // array's count, and the array must not grow while the reference to it is in use.
    m_instances.Add(RoadworkEntityInstance());
    CreateRoadworkEntityInstance(type, frame, *section, m_instances[m_instances.GetCount() - 1], light, from, to);
    return 1;
}

// Fills the road's width with barrier slots and leaves one open. With W at 10 m and a pitch of 3 m
// there are 3 slots; the spare metre is shared over the 2 spaces between them, so the slots lie at
// 3.5, 0 and -3.5 m.
unsigned int StateModeRoadWorks::CreateRoadBlockageRoadwork(float& ioDistance)
{
    const Tuning& t = ms_tuning;
    const ChallengeObjects::Stage& stage = *m_pStage;
    const float d = ioDistance;
    const float W = ChallengeObjects::GetWidthAt(stage, d);
    const RoadworkEntityDescription& barrier = m_descriptions[ENTITY_BARRIER];
    const float pitch = t.m_barrierGap.m_value + t.m_barrierWidthScale.m_value * (barrier.m_boxMax.y - barrier.m_boxMin.y);
    const unsigned int n = pitch > 0.0f ? unsigned(std::floor(W / pitch)) : 0u;
    const float spare = n >= 2 ? (W - pitch * float(n)) / float(n - 1) : 0.0f;
    float lat = 0.0f;
    unsigned int gap = 0xFFFFFFFFu;
    if (n >= 2)
    {
        lat = W * 0.5f - pitch * 0.5f;
        // The gap is the slot that holds the racing line, counted from the right edge.
        KeMatrix4 centreLine, racing;
        ChallengeObjects::GetFrame(stage, centreLine, d, W * 0.5f, 0);
        ChallengeObjects::GetFrame(stage, racing, d, 0.0f, 1);
        const float dist = (racing.r[3] - centreLine.r[3]).Xyz0().Length3();
        // Turns the racing line's distance from the edge at +W/2 into a slot number, counting from
        // the same edge as the loop below. With W at 10 m, 3 slots and a distance of 4 m, 3 * 4 /
        // 10 floors to 1, the middle slot. A result of n or more becomes n, which no slot matches,
        // so no gap is left.
        const unsigned int slot = unsigned(std::floor(float(n) * dist / W));
        gap = slot < n ? slot : n;
    }
    else if (n == 1)
    {
        // A lone barrier stands a quarter of the width to one side, at 2 or -2 m on an 8 m road.
        // The side comes from m_pSecond, so this case does not advance m_pRandom.
        lat = W * 0.25f * ((m_pSecond->genrand_u32() & 1u) ? -1.0f : 1.0f);
    }
    unsigned int placed = 0;
    for (unsigned int i = 0; i < n; ++i)
    {
        if (i == gap)
        {
            // The trail starts a full trail length before the barriers and closes in on the open
            // slot.
            PlaceHelperDecals(d - t.m_decalBlockageNum.m_value, t.m_decalBlockageNum.m_value, lat);
        }
        else
        {
            KeMatrix4 frame;
            ChallengeObjects::GetFrame(stage, frame, d, lat, 0);
            placed += AddInstance(ENTITY_BARRIER, frame, 0, 0, 0);
        }
        // Steps for the open slot as well; otherwise the barriers after it would close the gap.
        lat -= pitch + spare;
    }
    ioDistance += t.m_blockageLength.m_value;
    return placed;
}

// Walks cone positions along the closure, moving from one edge to the drawn offset and back. Apart
// from the fillers' own draws, it takes two from m_pRandom, first the offset and then the side.
unsigned int StateModeRoadWorks::CreateLaneClosureOneSidedRoadwork(float length, float& ioDistance)
{
    const Tuning& t = ms_tuning;
    const ChallengeObjects::Stage& stage = *m_pStage;
    FillerKinds kinds;
    // The last entry can't be picked by the first draw; PlaceRoadworkFiller moves it into the
    // place of the kind just used. Rubble is listed twice, so it can come up twice in one closure.
    const unsigned int order[5] = {ENTITY_BULLDOZER, ENTITY_RUBBLE, k_NO_FILLER, ENTITY_SKIP, ENTITY_RUBBLE};
    for (unsigned int i = 0; i < 5; ++i)
        kinds.m_kinds[i] = order[i];
    kinds.m_uCount = 5;
    const float d0 = ioDistance;
    const float w = t.m_minWidthOffset.m_value +
                    (t.m_maxWidthOffset.m_value - t.m_minWidthOffset.m_value) * ChallengeObjects::Draw(*m_pRandom);
    const unsigned int side = m_pRandom->genrand_u32() & 1u;
    const float helper = t.m_helperDecalOffset.m_value;
    // With the defaults, a closure at 300 m gets a trail of 24 dots starting at 258 m, so it runs
    // on a little way past the first cones.
    PlaceHelperDecals(d0 - t.m_decalConeNum.m_value + 18.0f, t.m_decalConeNum.m_value, side ? w - helper : w + helper);
    const float gap = t.m_coneGap.m_value;
    // A closure drawn at or past the finish (possible with no free gap
    // before it) has no length: no cone positions, where a negative count
    // would have wrapped round to billions.
    const unsigned int n = gap > 0.0f && length > 0.0f ? unsigned(std::floor(length / gap)) : 0u;
    // Length of the taper, used at both ends. A closure of 80 m with a share of 0.35 tapers over
    // 28 m: 12 m in, f is 12 / 28, about 0.43, and 8 m before the end it is 8 / 28, about 0.29.
    const float P = t.m_blendShare.m_value * length;
    float lastFiller = d0;
    float d = d0;
    for (unsigned int i = 0; i < n; ++i, d += gap)
    {
        KeMatrix4 frame;
        ChallengeObjects::GetFrame(stage, frame, d, 0.0f, 0);
        const float half = ChallengeObjects::GetWidthAt(stage, d) * 0.5f;
        float f = P > 0.0f ? Clamp01((d - d0) / P) : 1.0f;
        if (f >= 1.0f)
            f = P > 0.0f ? Clamp01((d0 + length - d) / P) : 1.0f;
        const float b = SampleCurve(t.m_coneWidthBlend, f);
        const float edge = side ? half : -half;
        // Blends from the road's edge at b = 0 to the target at b = 1. With half = 5, w = 0.2, the
        // edge at 5 and b = 0.5, the cone stands at 0.5 + 2.5 = 3 m.
        const float lat = w * half * b + edge * (1.0f - b);
        frame.r[3] = frame.r[3] + frame.r[0] * lat;
        frame.r[3].w = 1.0f;
        TrackSideObjectsSection* section = Ground(frame);
        if (!section)
            continue;
        // During the taper in, each m_signInterval-th position gets a sign in place of its cone.
        // The test on the first half keeps signs out of the taper at the far end, where b is below
        // 1 too.
        if (i < n / 2 && b < 1.0f && i % t.m_signInterval.m_value == 0)
        {
            PlaceSign(d, lat, ENTITY_SIGN_CIRCULAR, side ? k_SIGN_FACE_MIRRORED : 0u);
        }
        else
        {
            m_instances.Add(RoadworkEntityInstance());
            CreateRoadworkEntityInstance(ENTITY_CONE, frame, *section, m_instances[m_instances.GetCount() - 1],
                                         i % t.m_lightInterval.m_value == 0 ? 1u : 0u, m_uMudFrom, m_uMudTo);
        }
        // Fillers go only where the closure has its full width, halfway between the cones and the
        // edge. With cones every 4 m and a spacing of 10 m, one is due every third position, 12 m
        // apart. lastFiller moves on even when nothing could be placed.
        if (b >= 1.0f && d - lastFiller >= t.m_fillerSpacing.m_value)
        {
            PlaceRoadworkFiller(d, (lat + edge) * 0.5f, kinds, lat);
            lastFiller = d;
        }
    }
    // This is a whole number of cone gaps from the start, so it can fall short of the length: 82 m
    // with a 4 m gap ends at 80 m.
    ioDistance = d;
    return n;
}

// Lays two rows of cones a lane's width apart whose common centre follows the first two-sided
// curve. The rows start and end at the road's edges, and the stretches where they close in lie
// outside the drawn length.
unsigned int StateModeRoadWorks::CreateLaneClosureTwoSidedRoadwork(float length, float& ioDistance)
{
    const Tuning& t = ms_tuning;
    const ChallengeObjects::Stage& stage = *m_pStage;
    // The first draw is taken and not used: it keeps the draw order.
    ChallengeObjects::Draw(*m_pRandom);
    const unsigned int side = m_pRandom->genrand_u32() & 1u;
    // With 20 m extra, a 60 m closure drawn at 300 m runs from 280 to 380 m, which makes 25 rows
    // at a 4 m gap.
    const float E = std::trunc(t.m_extraConeLength.m_value);
    const float start = ioDistance - E;
    const float end = ioDistance + length + E;
    float d = start;
    const float minLane = t.m_minLaneWidth.m_value;
    float lane = minLane + (t.m_maxLaneWidth.m_value - minLane) * ChallengeObjects::Draw(*m_pRandom);
    const float R0 = ChallengeObjects::GetWidthAt(stage, start);
    // On a road narrower than the drawn lane, the lane is drawn again between the minimum and the
    // road's width: 5 to 6 m for a minimum of 5 and a 6 m road. A road no wider than the minimum
    // gives the lane its own width without a draw.
    if (ms_ver == 2 && R0 < lane)
        lane = R0 > minLane ? minLane + (R0 - minLane) * ChallengeObjects::Draw(*m_pRandom) : R0;
    const float gap = t.m_coneGap.m_value;
    const unsigned int n = gap > 0.0f ? unsigned(std::floor((end - start) / gap)) : 0u;
    // Just off 0 and just short of the largest float, so the first row's
    // comparisons fall the same way as every later one's.
    float prevRight = 1.17549435e-37f;
    float prevLeft = 3.40282347e+37f;
    const unsigned int lightInterval = t.m_lightInterval.m_value;
    const unsigned int signInterval = t.m_largeSignInterval.m_value;
    for (unsigned int i = 0; i < n; ++i, d += gap)
    {
        KeMatrix4 frame;
        ChallengeObjects::GetFrame(stage, frame, d, 0.0f, 0);
        const float R = ChallengeObjects::GetWidthAt(stage, d);
        // The result is written back to lane, so after a narrow spot the lane stays narrow even if
        // the road widens again. It also keeps the lane within the road, which the centring below
        // relies on.
        lane = std::fmax(std::fmin(lane, R), 0.0f);
        const float half = R * 0.5f;
        const float hl = lane * 0.5f;
        float f = E > 0.0f ? Clamp01((d - start) / E) : 1.0f;
        if (f >= 1.0f)
            f = E > 0.0f ? Clamp01((end - d) / E) : 1.0f;
        const float b = SampleCurve(t.m_coneWidthBlend, f);
        // A single row has no span to walk the first curve along: it reads the curve at 0.
        const float along = n > 1 ? float(i) / float(n - 1) : 0.0f;
        float c = SampleCurve(t.m_twoSidedBlend1, along);
        // Mirrors the curve, so the lane shifts across the road the other way.
        if (side)
            c = 1.0f - c;
        // With half = 5 and a scale of 0.7, c = 0 gives a centre of -5 and c = 1 gives 2. For a 6
        // m lane the first would cross the edge, so the centre is pushed to -2, where the lane
        // just fits.
        float centre = half * (2.0f * t.m_conePositionsScale.m_value * c - 1.0f);
        if (centre + hl > half)
            centre = half - hl;
        else if (centre - hl < -half)
            centre = hl - half;
        const float right = std::fmin(std::fmax(centre + hl, -half), half);
        const float left = std::fmin(std::fmax(centre - hl, -half), half);
        const float rc = half * (1.0f - b) + right * b;
        const float lc = -half * (1.0f - b) + left * b;
        // A sign stands 1 m outside a row, and only where that is still on the road. If only one
        // row has the room, it gets the sign. If both do, the sign goes to the row that has moved
        // towards the middle since the previous position, the one at rc being tested first; if
        // neither has, there is none.
        if (i % signInterval == 0)
        {
            if (rc + 1.0f < half && lc - 1.0f <= -half)
                PlaceSign(d, rc + 1.0f, ENTITY_SIGN_CIRCULAR_LARGE, k_SIGN_FACE_MIRRORED);
            else if (lc - 1.0f > -half && rc + 1.0f >= half)
                PlaceSign(d, lc - 1.0f, ENTITY_SIGN_CIRCULAR_LARGE, 0);
            else if (rc + 1.0f < half && lc - 1.0f > -half)
            {
                if (rc < prevRight)
                    PlaceSign(d, rc + 1.0f, ENTITY_SIGN_CIRCULAR_LARGE, k_SIGN_FACE_MIRRORED);
                else if (lc > prevLeft)
                    PlaceSign(d, lc - 1.0f, ENTITY_SIGN_CIRCULAR_LARGE, 0);
            }
        }
        if (i == 0)
            PlaceHelperDecals(d - t.m_decalConeNum.m_value, E + t.m_decalConeNum.m_value, centre);
        const unsigned int light = i % lightInterval == 0 ? 1u : 0u;
        // Each cone gets its own copy of the frame because grounding alters it. The two are
        // grounded separately, so one can stand where the other fails, and both of a pair carry a
        // light or neither does.
        for (float offset : {rc, lc})
        {
            KeMatrix4 cone = frame;
            cone.r[3] = frame.r[3] + frame.r[0] * offset;
            cone.r[3].w = 1.0f;
            AddInstance(ENTITY_CONE, cone, light, m_uMudFrom, m_uMudTo);
        }
        prevRight = rc;
        prevLeft = lc;
    }
    ioDistance = d;
    return n;
}

// A hash of 0 asks for no mirrored face, and the texture to replace is then 0 as well.
void StateModeRoadWorks::PlaceSign(float distance, float lateral, RoadworkEntityType type, unsigned int mirroredHash)
{
    KeMatrix4 frame;
    ChallengeObjects::GetFrame(*m_pStage, frame, distance, lateral, 0);
    AddInstance(type, frame, 0, mirroredHash ? k_SIGN_FACE : 0u, mirroredHash);
}

// Uses up one kind per call, even when the object finds no ground. Starting from five kinds, four
// calls can pick something; after that one kind is left and nothing more is placed in that
// closure.
void StateModeRoadWorks::PlaceRoadworkFiller(float distance, float lateral, FillerKinds& ioKinds, float coneLateral)
{
    // The draw picks among all kinds but the last; with one kind left there is
    // nothing it may pick, and nothing is placed.
    if (ioKinds.m_uCount < 2)
        return;
    const unsigned int k = m_pRandom->genrand_u32() % (ioKinds.m_uCount - 1);
    const unsigned int kind = ioKinds.m_kinds[k];
    ++m_uFillers;
    if (kind != k_NO_FILLER)
    {
        const RoadworkEntityDescription& description = m_descriptions[kind];
        const KeVector4 e = (description.m_boxMax - description.m_boxMin) * 0.5f;
        // The half width of the object turned by up to 20 degrees, and a margin.
        const float hw = 0.93969262f * e.x + 0.17364818f * e.z + 0.2f;
        float a = lateral;
        if (std::fabs(coneLateral - a) < hw)
            a = a < 0.0f ? -hw : hw;
        KeMatrix4 frame;
        ChallengeObjects::GetFrame(*m_pStage, frame, distance, a, 0);
        TrackSideObjectsNode& node = *m_pStage->m_pSideObjects;
        KeVector4 normal;
        TrackSideObjectsSection* section = nullptr;
        // Takes Ground's steps one by one so that the random turn of -20 to 20 degrees comes
        // before the frame is tilted to the surface. The turn is drawn only when a section is
        // found.
        if (node.RayIntersect(frame.r[3], normal, 0, 0))
            section = node.GetSection(frame.r[3]);
        if (section)
        {
            frame.r[3].w = 1.0f;
            frame = TurnedAboutOwnY(frame, (ChallengeObjects::Draw(*m_pRandom) * 40.0f - 20.0f) * k_DEG_TO_RAD);
            OrientateToSurface(normal, frame);
            m_instances.Add(RoadworkEntityInstance());
            CreateRoadworkEntityInstance(RoadworkEntityType(kind), frame, *section,
                                         m_instances[m_instances.GetCount() - 1], 0, 0, 0);
        }
    }
    else
    {
        KeMatrix4 frame;
        const unsigned int segment = ChallengeObjects::GetFrame(*m_pStage, frame, distance, lateral, 0);
        // The angle is drawn even when there is no road damage rule, so the later draws do not
        // depend on whether the style has one.
        frame = TurnedAboutOwnY(frame, ChallengeObjects::Draw(*m_pRandom) * 360.0f * k_DEG_TO_RAD);
        if (m_pRoadDamage)
        {
            // Works on a copy because the shared stage must keep its own dot decal for the warning
            // trails.
            ChallengeObjects::Stage damage = *m_pStage;
            damage.m_pDotDecal = m_pRoadDamage;
            ChallengeObjects::PlaceDot(damage, frame, segment, 1.0f, 1.0f);
        }
    }
    // Swaps the used kind with the last one and shortens the list, so it can't be drawn again
    // while the previously excluded last entry moves to index k.
    ioKinds.m_kinds[k] = ioKinds.m_kinds[ioKinds.m_uCount - 1];
    ioKinds.m_kinds[ioKinds.m_uCount - 1] = kind;
    --ioKinds.m_uCount;
}

void StateModeRoadWorks::PlaceHelperDecals(float start, float length, float target)
{
    const Tuning& t = ms_tuning;
    const float spacing = t.m_warnDecalDistance.m_value;
    // A spacing of nothing has no count of dots to lay.
    if (!(spacing > 0.0f))
        return;
    const float m = std::floor(length / spacing);
    // Stops before the conversion to unsigned, which is undefined for values out of range; the
    // negated test also catches NaN.
    if (!(m >= 1.0f) || m > 1e6f)
        return;
    const unsigned int count = unsigned(m);
    for (unsigned int j = 0; j < count; ++j)
    {
        const float dd = start + float(j) * spacing;
        const float f = (j == 0 || count == 1) ? 0.0f : float(j) / float(count - 1);
        KeMatrix4 racing, frame;
        ChallengeObjects::GetFrame(*m_pStage, racing, dd, 0.0f, 1);
        const unsigned int segment = ChallengeObjects::GetFrame(*m_pStage, frame, dd, target, 0);
        // The squared weight makes the trail leave the racing line quickly and flatten out near
        // the target: at f = 0.5 a quarter of the sideways distance is left.
        frame.r[3] = frame.r[3] + (racing.r[3] - frame.r[3]) * ((1.0f - f) * (1.0f - f));
        frame.r[3].w = 1.0f;
        ChallengeObjects::PlaceDot(*m_pStage, frame, segment, t.m_decalScale.m_value, f);
    }
}

// Makes the surface normal the Y axis and keeps the heading of the old Z axis as far as the
// surface allows; the position row is not touched. The normal must not be parallel to the old Z
// axis, as their cross product would then have no direction.
void StateModeRoadWorks::OrientateToSurface(const KeVector4& normal, KeMatrix4& ioMatrix) const
{
    KeVector4 x = normal.Xyz0().Cross3(ioMatrix.r[2].Xyz0()).Normalised3();
    KeVector4 y = normal.Xyz0().Normalised3();
    KeVector4 z = x.Cross3(y);
    y = z.Cross3(x);
    x.w = 0.0f;
    y.w = 0.0f;
    z.w = 0.0f;
    ioMatrix.r[0] = x;
    ioMatrix.r[1] = y;
    ioMatrix.r[2] = z;
}

// The instance passed in must be the last element of m_instances, because its index is read from
// the count. That index is stored in m_litCones and given to the collision hook, and it stays
// right because instances are only appended until the next LayOut clears them.
void StateModeRoadWorks::CreateRoadworkEntityInstance(RoadworkEntityType type, const KeMatrix4& matrix,
                                                      TrackSideObjectsSection& section,
                                                      RoadworkEntityInstance& instance, unsigned int light,
                                                      unsigned int from, unsigned int to)
{
    const RoadworkEntityDescription& description = m_descriptions[type];
    KeCoreArray<TSOTextureReplace> replacements;
    TSOTextureReplace swap;
    swap.m_replaceHash = from;
    swap.m_withHash = to;
    replacements.Add(swap);
    const unsigned int entry =
        section.AddObject(description.m_pDefinition, matrix, KeVector4(1.0f, 1.0f, 1.0f, 1.0f), description.m_pShadow,
                          &replacements, 0, &instance.m_uInstance, 15.0f, 1);
    // When the section takes no object the node is null, but the instance stays in the array so
    // that the indices of the others hold.
    instance.m_pNode = entry != 0xFFFFFFFFu ? section.GetEntry(entry).m_entity.Get() : nullptr;
    instance.m_pDescription = &description;
    const unsigned int index = m_instances.GetCount() - 1;
    if (description.m_uLightBase != 0xFFFFFFFFu)
    {
        if (light)
            m_litCones.Add(index);
        // Called for unlit cones as well, since this is what hides their light base.
        ChallengeObjects::SetNodeVisible(instance.m_pNode, instance.m_uInstance, description.m_uLightBase, light);
    }
    KeCollisionObject* body = ChallengeObjects::GetNodeObject(instance.m_pNode, instance.m_uInstance, description.m_uBody);
    // Only physics bodies are hooked; a missing node object or one of another kind leaves the
    // instance standing without a link to this listener.
    if (body && body->IsKind(KeCollisionObjectBase::KIND_PHYSICS_BODY))
        ChallengeObjects::HookObject(body, index, this, description.m_uUserType);
}
