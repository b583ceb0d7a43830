// The furniture that follows a stage's start, checkpoints, finish, corners
// and bends: line decals with their gantries, the finish gantry with the
// start lights, grid marks, grandstands, tents, adverts, flags, corner signs
// with their road arrows, generic signs and corner objects.
#include "game/track/TrackSideObjectsNode.h"

#include "engine/ai/KeAITrackSplineResource.h"
#include "engine/scene/KeSceneNodeEntity.h"

#include <cmath>

namespace
{
constexpr float k_PI = 3.14159265f;
constexpr float k_DEG_TO_RAD = 0.017453292f;
// Tangent of 25 degrees, the angle by which the end advert boards are turned further down.
constexpr float k_TAN_25 = 0.46630767f;

// The order is significant: the position in this table is the index used for m_lightModels.
const char* const k_LIGHT_MODELS[4] = {"ke_model_red1", "ke_model_red2", "ke_model_red3", "ke_model_go"};

// The distance on a side line matching distance d on the centre line: the
// same fraction along the same segment.
float CarryDistance(const KeAITrackSplineResource& centre, const KeAITrackSplineResource& side, float d)
{
    const unsigned int seg = centre.GetSegmentAtDistance(d);
    // The lines are matched by segment index, so a segment missing from either one leaves the
    // distance unchanged.
    if (seg >= centre.m_uNumEntries || seg >= side.m_uNumEntries)
        return d;
    const KeAITrackSplineResourceEntry& e = centre.m_pEntries[seg];
    // With a centre segment starting at 100 and 10 long, d = 105 gives f = 0.5; a side segment
    // starting at 104 and 12 long then yields 110. A zero-length segment gives f = 0, which avoids
    // the division.
    const float f = e.m_fLength > 0.0f ? (d - e.m_fStartDistance) / e.m_fLength : 0.0f;
    return side.m_pEntries[seg].m_fStartDistance + f * side.m_pEntries[seg].m_fLength;
}

// Drops the sign, so callers that care which way a corner turns must read it from the angle
// itself. For example, -0.5 radians gives about 28.6.
float Degrees(float radians)
{
    return std::fabs(radians) / k_DEG_TO_RAD;
}
}  // namespace

void TrackSideObjectsNode::GetBridgePlacement(float distance, const TSOObject& rule, KeMatrix4& outFrame,
                                              KeVector4& outScale) const
{
    const KeAITrackSplineResource* centre = m_setup.m_pLines[0];
    const KeAITrackSplineResource* left = m_setup.m_pLines[3] ? m_setup.m_pLines[3] : m_setup.m_pLines[1];
    const KeAITrackSplineResource* right = m_setup.m_pLines[4] ? m_setup.m_pLines[4] : m_setup.m_pLines[2];
    // Both outputs are filled before the early returns, so a caller gets the centre-line frame and
    // unit scale when the side lines cannot be used.
    outScale = KeVector4(1.0f, 1.0f, 1.0f, 0.0f);
    centre->GetTransformAtDistance(outFrame, distance, 0);
    if (!left || !right)
        return;
    const unsigned int seg = centre->GetSegmentAtDistance(distance);
    if (seg >= centre->m_uNumEntries || seg >= left->m_uNumEntries || seg >= right->m_uNumEntries)
        return;
    const KeAITrackSplineResourceEntry& e = centre->m_pEntries[seg];
    const float f = e.m_fLength > 0.0f ? (distance - e.m_fStartDistance) / e.m_fLength : 0.0f;
    const KeAITrackSplineResourceEntry& l = left->m_pEntries[seg];
    const KeAITrackSplineResourceEntry& r = right->m_pEntries[seg];
    // Each side point is the segment's start position plus its forward axis times the distance
    // covered, using the centre line's fraction f on the side segment's own length.
    const KeVector4 lp = l.m_mCentreLine.r[3] + l.m_mCentreLine.r[2] * (f * l.m_fLength);
    const KeVector4 rp = r.m_mCentreLine.r[3] + r.m_mCentreLine.r[2] * (f * r.m_fLength);
    outFrame.r[3] = (lp + rp) * 0.5f;
    outFrame.r[3].w = 1.0f;
    const float span = (lp - rp).Length3();
    if (!rule.m_entities.GetCount())
        return;
    KeVector4 lo, hi;
    m_resources.GetEntityBox(*rule.m_entities[0], lo, hi);
    const float a = rule.m_fRotationDeg * k_DEG_TO_RAD;
    const KeVector4 size = hi - lo;
    // Width across the road of the box after turning it by the rule's angle. At 0 degrees this is
    // size.x, at 90 degrees size.z, and in between a mix of both.
    const float w = std::fabs(std::cos(a)) * size.x + std::fabs(std::sin(a)) * size.z;
    const float inner = w * rule.m_fBridgeInnerRatio;
    if (inner > 0.0f)
    {
        // The scale is uniform, so the gantry keeps its proportions. A box 20 wide with an inner
        // ratio of 0.8 has an opening of 16; a span of 24 then gives 1.5. An opening of zero keeps
        // the unit scale.
        const float s = span / inner;
        outScale = KeVector4(s, s, s, 0.0f);
    }
}

// Places the furniture tied to the start, splits and finish. Later steps depend on earlier ones:
// the gantry's depth sets where the grandstands begin, the grandstands set where the tents begin,
// and the decals placed on the way build up m_fStartClearance. Random counts are drawn in this
// same order, so moving a block changes the numbers the others get.
void TrackSideObjectsNode::PopulateCommonDecals()
{
    const KeAITrackSplineResource* centre = m_setup.m_pLines[0];
    if (!centre || !centre->m_uNumEntries)
        return;
    const TSOObject* slots = m_trackCommon.m_slots;
    const float W = m_setup.m_fStageWidths + m_setup.m_fRoadWidth + 1.0f;
    const float H = W * 0.5f;
    const float start = m_setup.m_fStartDistance;
    const float finish = m_setup.m_fFinishDistance;
    m_fStartClearance = 0.0f;
    // Decals go through this helper so that the furthest lateral reach is recorded as they are
    // placed. The grid marks, grandstands and tents bypass it and do not count towards the
    // clearance.
    auto decal = [&](const TSOObject& rule, float width, float lateral, float distance, unsigned int objects) {
        PlaceDecal(centre, rule, width, lateral, distance, 1, 0.0f, 1.0f, objects);
        const float reach = lateral + rule.m_fWidth;
        m_fStartClearance = reach > m_fStartClearance ? reach : m_fStartClearance;
    };

    const TSOObject& finishSlot = slots[TSOTrackCommon::SLOT_FINISH];
    float lineWidth = W;
    // With a finish decal, the start and finish lines take the road width of the segment at the
    // start; otherwise both use the general width W.
    if (finishSlot.m_pDecal)
    {
        const unsigned int seg = centre->GetSegmentAtDistance(start);
        lineWidth = seg < centre->m_uNumEntries ? centre->m_pEntries[seg].m_fWidth : W;
    }
    // A closed circuit gets no separate start line; the finish slot is still placed below.
    if (!IsClosed())
        decal(slots[TSOTrackCommon::SLOT_START], lineWidth, H + slots[TSOTrackCommon::SLOT_START].m_fMinDist, start, 1);

    // The track keeps three split distances; a stage with more splits gets three checkpoints.
    const unsigned int splits = m_setup.m_numSplits < 3 ? m_setup.m_numSplits : 3u;
    for (unsigned int i = 0; i < splits; ++i)
        decal(slots[TSOTrackCommon::SLOT_CHECKPOINT], W, H + slots[TSOTrackCommon::SLOT_CHECKPOINT].m_fMinDist,
              m_setup.m_fSplitDistances[i], 1);

    // Half the length along the track to keep free around the start for the gantry. This default
    // holds when the finish slot is not a bridge.
    float bridgeHalf = 1.5f;
    if (finishSlot.m_placeAsBridge)
    {
        KeMatrix4 frame;
        KeVector4 scale;
        GetBridgePlacement(start, finishSlot, frame, scale);
        // Collecting is on only around this one call, so that the entry it creates can be looked
        // up afterwards. The earlier results are cleared first, otherwise a placement that yields
        // nothing would leave old ones to be read.
        m_collect = 1;
        m_collected.RemoveAll();
        m_pCollectedSection = nullptr;
        PlaceObject(&finishSlot, frame, 0.0f, 0, 0, finishSlot.m_fRotationDeg * k_DEG_TO_RAD, scale, 0.0f, 0, 0, 0);
        m_collect = 0;
        if (m_collected.GetCount() && m_pCollectedSection)
        {
            const TrackSideObjectsSection::Entry& entry = m_pCollectedSection->GetEntry(m_collected[0]);
            m_startLights = entry.m_entity;
            m_hasStartLights = 1;
            for (unsigned int i = 0; i < 4; ++i)
                m_lightModels[i] = m_resources.FindModelIndex(*entry.m_pDefinition, k_LIGHT_MODELS[i]);
            m_startLightCells.RemoveAll();
            // The matrix just added is the last one in the entry, and its position row is where
            // the start lights are.
            m_startLightCells.Add(entry.m_matrices[entry.m_matrices.GetCount() - 1].r[3]);
            // Called after the model indices and the cell are filled in. The value 4 lies one past
            // the last index of the light models.
            SetStartLightSequence(4);
        }
        // The scale is the same on all axes, so scale.x also serves for the depth along the track.
        bridgeHalf = finishSlot.m_fWidth * 0.5f * scale.x;
    }
    // A gantry has already been placed above, so objects are switched off here to avoid a second
    // one.
    decal(finishSlot, lineWidth, H + finishSlot.m_fMinDist, finish, finishSlot.m_placeAsBridge ? 0u : 1u);

    // Grid marks behind the start line; they mark no decal flags.
    const TSOObject& grid = slots[TSOTrackCommon::SLOT_GRID_POSITION];
    if (grid.m_pDecal)
    {
        unsigned int tw = 0, th = 0;
        m_resources.GetTextureSize(*grid.m_pDecal, tw, th);
        const float halfWidth = grid.m_fDecalWidth * 0.5f;
        // The length follows the texture's proportions: a decal 2 wide with a 128 by 256 texture
        // gets half sizes of 1 and 2. A texture width of 0 gives a square mark.
        const float halfLength = halfWidth * (tw ? float(th) / float(tw) : 1.0f);
        for (unsigned int i = 0; i < 20; ++i)
        {
            // The 20 marks run backwards from 15 behind the start to 110 behind it, 5 apart.
            const float d = start - 15.0f - 5.0f * float(i);
            KeMatrix4 m;
            centre->GetTransformAtDistance(m, d, 0);
            const unsigned int seg = centre->GetSegmentAtDistance(d);
            if (seg < centre->m_uNumEntries)
            {
                const KeAITrackSplineResourceEntry& e = centre->m_pEntries[seg];
                const float width = (e.m_vLeftEdge - e.m_vRightEdge).Length3();
                // Even marks go a quarter of the road width to one side and odd marks to the
                // other, 3 each way on a road 12 wide. Without a valid segment the mark stays on
                // the centre line.
                m.r[3] = m.r[3] + m.r[0] * ((i & 1u) ? -0.25f * width : 0.25f * width);
                m.r[3].w = 1.0f;
            }
            if (TrackSideObjectsSection* section = GetSection(m.r[3]))
                section->AddDecalInternal(grid.m_pDecal, m, KeVector4(halfWidth, 1.0f, halfLength, 0.0f),
                                          KeCoreColourF32T<0, 1, 2, 3>(grid.m_fDecalColour[0], grid.m_fDecalColour[1],
                                                                       grid.m_fDecalColour[2], grid.m_fDecalColour[3]));
        }
    }

    // Grandstands, then tents, before and after the start line on both sides.
    const TSOObject& stand = slots[TSOTrackCommon::SLOT_GRANDSTAND];
    // Both border lines are needed, so the two sides switch together and never mix a border with a
    // road edge.
    const unsigned int borders = m_setup.m_fCornerRunoff > 0.0f && stand.m_startFromTerrainBorder &&
                                 m_setup.m_pLines[3] && m_setup.m_pLines[4];
    const KeAITrackSplineResource* sides[2] = {borders ? m_setup.m_pLines[3] : m_setup.m_pLines[1],
                                               borders ? m_setup.m_pLines[4] : m_setup.m_pLines[2]};
    float near[2] = {0.0f, 0.0f};
    float far[2] = {0.0f, 0.0f};
    for (unsigned int s = 0; s < 2; ++s)
    {
        // Each side keeps its own distances because PlaceCluster runs along the side line, whose
        // lengths differ from the centre line's in bends.
        const float sideDistance = sides[s] ? CarryDistance(*centre, *sides[s], start) : start;
        near[s] = sideDistance - bridgeHalf;
        far[s] = sideDistance + bridgeHalf;
    }
    // The near and far marks carry over from the grandstands to the tents, so the tents continue
    // where the grandstands stopped.
    for (unsigned int which = 0; which < 2; ++which)
    {
        const TSOObject& rule = slots[which == 0 ? TSOTrackCommon::SLOT_GRANDSTAND : TSOTrackCommon::SLOT_TENTS];
        for (unsigned int pass = 0; pass < 2; ++pass)
        {
            // An average of 3 with a random part of 2 gives 3 to 5 objects. The count is drawn
            // once per pass and shared by both sides, and no number is drawn when the random part
            // is 0.
            unsigned int n = rule.m_clusterAverage;
            if (rule.m_clusterRandom)
                n = rule.m_clusterAverage + Draw(DRAW_COUNT) % (rule.m_clusterRandom + 1);
            // Length allowed for one object. With distances 6 to 10, a random share of 0.5, a
            // depth of 8 and a gap of 2, it is 12.
            const float L = (rule.m_fMaxDist - rule.m_fMinDist) * rule.m_fPosZRand + rule.m_fDepth + rule.m_fPosZGap;
            float runStart[2];
            float runEnd[2];
            for (unsigned int s = 0; s < 2; ++s)
            {
                // A run before the start must begin far enough back to end near the mark. With
                // near = 100, n = 3 and L = 12, grandstands begin at 70, leaving half a length
                // spare, and tents at 64.
                if (pass == 0)
                    runStart[s] = which == 0 ? near[s] - (float(n ? n - 1 : 0) * L + L * 0.5f) : near[s] - float(n) * L;
                else
                    runStart[s] = far[s] + L * 0.5f;
                runEnd[s] = runStart[s];
                if (sides[s])
                    runEnd[s] = PlaceCluster(sides[s], rule, runStart[s], rule.m_fMinDist, rule.m_fMaxDist,
                                             s == 0 ? 1.0f : -1.0f, n, 1);
            }
            // Moves the marks outwards: the run before the start now ends at its own beginning,
            // the one after it at the end reported by PlaceCluster.
            for (unsigned int s = 0; s < 2; ++s)
            {
                if (pass == 0)
                    near[s] = runStart[s];
                else
                    far[s] = runEnd[s];
            }
        }
    }

    // Adverts, the no-service board and flags: at the start, then at the finish.
    const TSOObject& adverts = slots[TSOTrackCommon::SLOT_SIDE_ADVERTS];
    const TSOObject& flagsRule = slots[TSOTrackCommon::SLOT_SIDE_FLAGS];
    const TSOObject& noService = slots[TSOTrackCommon::SLOT_NO_SERVICE];
    // On a closed circuit only the start gets this set.
    const unsigned int ends = IsClosed() ? 1u : 2u;
    for (unsigned int end = 0; end < ends; ++end)
    {
        const unsigned int n = adverts.m_clusterAverage;
        const float S = adverts.m_fDepth + adverts.m_fPosZGap;
        const float base = end == 0 ? start : finish;
        // The factor shifts the row along the track. With 4 boards spaced 5 apart, the boards
        // stand at +10, +5, 0 and -5 from the start, but at +17, +12, +7 and +2 from the finish,
        // all beyond the line.
        const float span = (end == 0 ? 0.75f : 1.1f) * float(n) * S;
        if (end == 0)
            decal(noService, W, H + noService.m_fMinDist, base + (span > 5.0f ? span : 5.0f), 1);
        float distance = base + span;
        for (unsigned int k = 0; k < n; ++k)
        {
            distance -= S;
            // A single board has no ends, so it is placed straight. Turned boards use a copy of
            // the rule, which leaves the shared slot unchanged.
            if (n > 1 && (k == 0 || k + 1 == n))
            {
                // The end boards stand further out and turn towards the road.
                TSOObject turned = adverts;
                turned.m_fRotationDeg += k == 0 ? 25.0f : -25.0f;
                // The extra offset is half the spacing times the tangent of the turn, about 2.3
                // for a spacing of 10.
                decal(turned, W, H + adverts.m_fMinDist + S * 0.5f * k_TAN_25, distance, 1);
            }
            else
                decal(adverts, W, H + adverts.m_fMinDist, distance, 1);
        }
        const unsigned int m = flagsRule.m_clusterAverage;
        const float S2 = flagsRule.m_fDepth + flagsRule.m_fPosZGap;
        // With a spacing of 4, the flags begin 2 before the start and continue at +2 and +6; at
        // the finish they begin at +4.
        distance = end == 0 ? base - S2 * 0.5f : base + S2;
        for (unsigned int k = 0; k < m; ++k)
        {
            decal(flagsRule, W, H + flagsRule.m_fMinDist, distance, 1);
            distance += S2;
        }
    }
    // Until now the value was measured from the centre line. Taking off H makes it relative to the
    // road edge, plus a margin of 1: a furthest reach of 14 with H = 8 gives 7.
    m_fStartClearance = m_fStartClearance - H + 1.0f;
}

// Walks the centre line's apex entries and places signs ahead of each corner. In distance-based
// mode, boards stand at fixed distances before the apex; otherwise each corner gets one sign
// chosen by direction and type, and perhaps a pair of generic signs before it. The offset moves
// signs further out from the road edge.
void TrackSideObjectsNode::PopulateSignposts(float offset)
{
    const KeAITrackSplineResource* centre = m_setup.m_pLines[0];
    if (!centre || !centre->m_uNumEntries)
        return;
    const TSOSignPosts& signs = m_signPosts;
    const float start = m_setup.m_fStartDistance;
    const float finish = m_setup.m_fFinishDistance;
    const unsigned int closed = IsClosed();
    const unsigned int n = centre->m_uNumEntries;
    auto inZone = [start, finish](float d) { return std::fabs(d - start) < 30.0f || std::fabs(d - finish) < 30.0f; };
    // Sharper corners are signed from further away. With angles 20 to 90 and placements 30 to 100,
    // a corner of 55 degrees gives t = 0.5 and a distance of 65. Angles outside the range are
    // clamped to the nearer end, and the second test also keeps the division from having a zero
    // divisor.
    auto placement = [&signs](float angleDeg) {
        float t = 0.0f;
        if (angleDeg > signs.m_fAngleForMaxDeg)
            t = 1.0f;
        else if (angleDeg > signs.m_fAngleForMinDeg && signs.m_fAngleForMaxDeg > signs.m_fAngleForMinDeg)
            t = (angleDeg - signs.m_fAngleForMinDeg) / (signs.m_fAngleForMaxDeg - signs.m_fAngleForMinDeg);
        return (1.0f - t) * signs.m_fMinPlacement + t * signs.m_fMaxPlacement;
    };
    const KeVector4 one(1.0f, 1.0f, 1.0f, 0.0f);
    unsigned int previousCorner = 0;
    unsigned int previousSign = 0;
    for (unsigned int i = 0; i < n; ++i)
    {
        const KeAITrackSplineResourceEntry& entry = centre->m_pEntries[i];
        if (!(entry.m_uFlags & KeAITrackSplineResource::k_APEX_FLAG))
            continue;
        if (!closed && !(entry.m_fStartDistance > start && entry.m_fStartDistance < finish))
            continue;
        // Only the direction of the bend is kept. The sign positions below negate it, so a sign
        // stands on the side opposite to the corner angle's sign.
        const float side = entry.m_fCornerAngle >= 0.0f ? 1.0f : -1.0f;
        if (signs.m_distanceBased)
        {
            // Corners skipped here do not update previousCorner, so the walk back from a later
            // corner may pass through them.
            if (Degrees(entry.m_fCornerAngle) <= signs.m_fAngleForMinDeg)
                continue;
            const float P = placement(Degrees(entry.m_fCornerAngle));
            float sum = 0.0f;
            // A closed loop's walk wraps, and stops after one lap at most.
            unsigned int j = i;
            for (unsigned int steps = 0; steps < n && sum < P; ++steps)
            {
                // Stops at the previous signed corner, so its approach is not signed twice. The
                // first step is exempt so that the corner's own segment is examined.
                if (steps > 0 && j == previousCorner)
                    break;
                const KeAITrackSplineResourceEntry& e = centre->m_pEntries[j];
                for (unsigned int c = 0; c < signs.m_corners.GetCount(); ++c)
                {
                    const TSOCorner& corner = signs.m_corners[c];
                    // The range includes its start but not its end, so a distance on a segment
                    // boundary matches one segment only. With segments 8 long, a board at 10 falls
                    // in the second. The break below allows one board per segment, the first in
                    // the list winning.
                    if (corner.m_fDistance >= sum && corner.m_fDistance < sum + e.m_fLength)
                    {
                        PlaceObject(&signs.m_sign, e.m_mCentreLine, -(signs.m_sign.m_fMinDist + e.m_fWidth * 0.5f + offset) * side,
                                    corner.m_textureHash, 1, 0.0f, one, 0.0f, -1, 1, 0);
                        break;
                    }
                }
                sum += e.m_fLength;
                if (j == 0)
                {
                    if (!closed)
                        break;
                    j = n - 1;
                }
                else
                    --j;
            }
            previousCorner = i;
            continue;
        }

        const TSOCorner* match = nullptr;
        for (unsigned int c = 0; c < signs.m_corners.GetCount(); ++c)
            if (signs.m_corners[c].m_direction == CornerDirection(i) && signs.m_corners[c].m_type == CornerType(i))
            {
                match = &signs.m_corners[c];
                break;
            }
        // Without a matching corner type the sign is still placed, with all bits set as its
        // texture value, but the road arrow below is skipped.
        const unsigned int texture = match ? match->m_textureHash : 0xFFFFFFFFu;
        // The sign stands no earlier than halfway back to the previous corner.
        const float halfway = (centre->m_pEntries[previousCorner].m_fStartDistance + entry.m_fStartDistance) * 0.5f;
        const unsigned int earliest = previousCorner < i ? centre->GetSegmentAtDistance(halfway) : 0u;
        float P = placement(Degrees(entry.m_fCornerAngle));
        unsigned int k = i;
        // Steps back whole segments until the distance is used up: 25 over segments 10 long goes
        // back three. Testing k > 0 first keeps k - 1 from wrapping round.
        while (k > 0 && P > 0.0f && k - 1 >= earliest)
        {
            --k;
            P -= centre->m_pEntries[k].m_fLength;
        }
        const KeAITrackSplineResourceEntry& signEntry = centre->m_pEntries[k];
        if (!inZone(signEntry.m_fStartDistance))
        {
            PlaceObject(&signs.m_sign, signEntry.m_mCentreLine,
                        -(signs.m_sign.m_fMinDist + signEntry.m_fWidth * 0.5f + offset) * side, texture, 1, 0.0f, one,
                        0.0f, -1, 1, 0);
            if (match)
                PlaceDecal(centre, match->m_object, match->m_object.m_fDecalWidth,
                           match->m_object.m_fDecalWidth * 0.5f, signEntry.m_fStartDistance, 1, 0.0f, side, 0);
        }
        // Generic signs between the previous sign and this one.
        const unsigned int r = Draw(DRAW_GENERIC_CHANCE);
        const unsigned int chance = signs.m_chanceBetweenCorners ? signs.m_chanceBetweenCorners : 1u;
        // A chance value of 4 means one in four, and 0 is treated as 1, which always passes.
        if (r % chance == 0 && signs.m_generic.GetCount())
        {
            const float u = DrawUniform(DRAW_GENERIC_POSITION);
            const float from = centre->m_pEntries[previousSign].m_fStartDistance;
            // With the previous sign at 200, this one at 300, ratios 0.3 and 0.7 and u = 0.5, the
            // position is 250.
            const float position =
                from + (signEntry.m_fStartDistance - from) *
                           (signs.m_fMinDistRatio + (signs.m_fMaxDistRatio - signs.m_fMinDistRatio) * u);
            // Moves on to the first segment that starts at or after the position, but no further
            // than the corner's own sign.
            unsigned int g = previousSign;
            while (g < k && centre->m_pEntries[g].m_fStartDistance < position)
                ++g;
            const KeAITrackSplineResourceEntry& ge = centre->m_pEntries[g];
            if (!inZone(ge.m_fStartDistance))
            {
                const TSOObject& generic = signs.m_generic[DrawVariation() % signs.m_generic.GetCount()];
                // The texture is chosen once and used for both placements, so the signs on the two
                // sides match.
                unsigned int choice = 0;
                if (generic.m_replaceSets.GetCount() && generic.m_replaceSets[0].m_candidates.GetCount())
                    choice = generic.m_replaceSets[0]
                                 .m_candidates[DrawVariation() % generic.m_replaceSets[0].m_candidates.GetCount()];
                const float lateral = ge.m_fWidth * 0.5f + offset;
                PlaceObject(&generic, ge.m_mCentreLine, -lateral * side, choice, 1, 0.0f, one, 0.0f, -1, 1, 0);
                PlaceObject(&generic, ge.m_mCentreLine, lateral * side, choice, 1, 0.0f, one, 0.0f, -1, 1, 0);
            }
        }
        // Updated even when the sign was suppressed near the start or finish, so the next corner
        // measures from here.
        previousSign = k;
        previousCorner = i;
    }
}

// Places clusters of objects at the corners along one side line; left tells which side that line
// is on. Each apex picks a random rule from those meant for that side of the bend, and the cluster
// is then centred on the apex unless the previous one is in the way.
void TrackSideObjectsNode::PopulateCorners(const KeCoreArray<TSOObject>& rules, const KeAITrackSplineResource* line,
                                           unsigned int left)
{
    const KeAITrackSplineResource* centre = m_setup.m_pLines[0];
    if (!line || !centre || !line->m_uNumEntries)
        return;
    const float side = left ? 1.0f : -1.0f;
    KeCoreArray<const TSOObject*> lists[2];
    // The lists hold pointers into rules, so that array must not change during the call. Rules
    // whose side flags are neither 1 nor 2 are ignored.
    for (unsigned int i = 0; i < rules.GetCount(); ++i)
    {
        if (rules[i].m_sideFlags == 1)
            lists[0].Add(&rules[i]);
        else if (rules[i].m_sideFlags == 2)
            lists[1].Add(&rules[i]);
    }
    if (!lists[0].GetCount() && !lists[1].GetCount())
        return;
    const float start = m_setup.m_fStartDistance;
    const float finish = m_setup.m_fFinishDistance;
    float previousEnd = 0.0f;
    const unsigned int n = line->m_uNumEntries < centre->m_uNumEntries ? line->m_uNumEntries : centre->m_uNumEntries;
    for (unsigned int i = 0; i < n; ++i)
    {
        const KeAITrackSplineResourceEntry& entry = line->m_pEntries[i];
        if (!(entry.m_uFlags & KeAITrackSplineResource::k_APEX_FLAG))
            continue;
        const float d = entry.m_fStartDistance;
        // Leaves 70 on either side of the start and the finish free of corner objects.
        if (std::fabs(d - start) < 70.0f || std::fabs(d - finish) < 70.0f)
            continue;
        // The side of the bend comes from the centre line: the edge lines
        // follow no racing line, so the sign of their own corner angles says
        // nothing about which way the road turns, and objects meant for the
        // outside of a bend would land on its inside, where cars cut the apex.
        const float a = side * centre->m_pEntries[i].m_fCornerAngle;
        if (a == 0.0f)
            continue;
        // The product is positive when the line's side and the bend's sign agree, so the right
        // line uses the first list in bends with a negative angle.
        const KeCoreArray<const TSOObject*>& list = lists[a > 0.0f ? 0 : 1];
        if (!list.GetCount())
            continue;
        const TSOObject& rule = *list[Draw(DRAW_CORNER_RULE) % list.GetCount()];
        if (!rule.m_entities.GetCount())
            continue;
        unsigned int count = rule.m_clusterAverage;
        if (rule.m_clusterRandom)
        {
            const unsigned int r = Draw(DRAW_COUNT);
            // An average of 5 with a random part of 2 gives 3 to 6. A random part above the
            // average would wrap the unsigned subtraction, so it yields no objects.
            count = rule.m_clusterRandom > rule.m_clusterAverage
                        ? 0u
                        : rule.m_clusterAverage - rule.m_clusterRandom + r % (2u * rule.m_clusterRandom);
        }
        unsigned int place = 0;
        // Sharp corners always get their objects and consume no chance draw.
        if (Degrees(centre->m_pEntries[i].m_fCornerAngle) >= 35.0f)
            place = count > 0;
        else
            place = (Draw(DRAW_CORNER_CHANCE) % 100u <= rule.m_chance) && count > 0;
        if (!place)
        {
            // A corner left empty still moves the limit, so the next cluster cannot reach back
            // past this apex.
            previousEnd = d + 1.0f;
            continue;
        }
        const KeAITrackSplineResource* placeLine = line;
        float placeD = d;
        if (m_setup.m_fCornerRunoff > 0.0f && rule.m_startFromTerrainBorder)
        {
            const KeAITrackSplineResource* border = left ? m_setup.m_pLines[3] : m_setup.m_pLines[4];
            if (border && i < border->m_uNumEntries)
            {
                placeLine = border;
                // The border line has its own distances, so the position is read again from the
                // same segment on that line.
                placeD = border->m_pEntries[i].m_fStartDistance;
            }
        }
        // Starts half the expected total length before the apex to centre the cluster: 4 objects
        // of 12 at distance 300 start at 276.
        float runStart = placeD - float(count) *
                                      (rule.m_fPosZRand * (rule.m_fMaxDist - rule.m_fMinDist) + rule.m_fDepth +
                                       rule.m_fPosZGap) *
                                      0.5f;
        // In close corners the centred run would overlap the previous cluster, so it is pushed
        // forward to just after it.
        if (previousEnd > runStart)
            runStart = previousEnd + rule.m_fPosZGap;
        // Skipping at this point leaves previousEnd as it was, although this corner's random
        // numbers have already been drawn.
        if (rule.m_name.CompareCaseInsensitive("cone") && !m_setup.m_conesAllowed)
            continue;
        previousEnd = PlaceCluster(placeLine, rule, runStart, rule.m_fMinDist, rule.m_fMaxDist, side, count, 1);
    }
}
