// Area rules: walking a line in steps, throwing a chance at each, and laying
// out clusters of rows or patterns (brick walls, stacks, lines) beside it.
#include "game/track/TrackSideObjectsNode.h"

#include "engine/ai/KeAITrackSplineResource.h"

#include <cmath>

namespace
{
constexpr float k_PI = 3.14159265f;
constexpr float k_DEG_TO_RAD = 0.017453292f;
constexpr float k_CAMERA_ANGLE_MAX = 1.13446f;  // 65 degrees

// Drops the height and normalises what is left. A vector with no horizontal part comes back as
// zero instead of dividing by zero.
KeVector4 Flat(const KeVector4& v)
{
    KeVector4 f(v.x, 0.0f, v.z, 0.0f);
    const float len = f.Length3();
    return len > 0.0f ? f * (1.0f / len) : f;
}
}  // namespace

const KeAITrackSplineResource* TrackSideObjectsNode::SideLine(const KeAITrackSplineResource* line,
                                                              const TSOObject& rule) const
{
    if (!(m_setup.m_fCornerRunoff > 0.0f) || !rule.m_startFromTerrainBorder)
        return line;
    if (line == m_setup.m_pLines[1] && m_setup.m_pLines[3])
        return m_setup.m_pLines[3];
    if (line == m_setup.m_pLines[2] && m_setup.m_pLines[4])
        return m_setup.m_pLines[4];
    return line;
}

KeCoreArray<unsigned int>* TrackSideObjectsNode::FlagsFor(const KeAITrackSplineResource* line)
{
    const unsigned int left = line && (line == m_setup.m_pLines[1] || line == m_setup.m_pLines[3]);
    return left ? &m_leftFlags : &m_rightFlags;
}

void TrackSideObjectsNode::PopulateArea(const TSOObject& rule, float side, const KeAITrackSplineResource* line)
{
    line = SideLine(line, rule);
    if (!line || line->m_uNumEntries == 0)
        return;
    const unsigned int central = rule.m_centralOnly ? 1u : 0u;
    // Central rules run only for side 0 and the others only for a nonzero side. A mismatched pair
    // returns before any random draw is made.
    if ((side == 0.0f) != (central != 0))
        return;
    // Central rules arrive with side 0, which would cancel every lateral offset multiplied by it,
    // so they carry on with 1.
    const float handedSide = central ? 1.0f : side;
    const float length = line->GetTotalLength();
    if (!(length > 0.0f))
        return;
    for (float d = 0.0f; d < length;)
    {
        if (Draw(DRAW_CHANCE) % 100u <= rule.m_chance)
        {
            const float toStart = std::fabs(d - m_setup.m_fStartDistance);
            const float toFinish = std::fabs(d - m_setup.m_fFinishDistance);
            // Near the start and finish lines only rules that keep clear of
            // the furniture there are placed.
            const unsigned int nearLines = toStart < 60.0f || toFinish < 60.0f;
            // PlaceCluster returns the distance reached after the cluster, and the gap below is
            // added to that, so clusters follow each other instead of starting inside the previous
            // one.
            if (!nearLines || (rule.m_fMinDist > m_fStartClearance && rule.m_fMaxDist > m_fStartClearance))
                d = PlaceCluster(line, rule, d, rule.m_fMinDist, rule.m_fMaxDist, handedSide, 1);
        }
        float step = rule.m_fObjectGap;
        if (rule.m_fObjectGapDelta > 0.0f)
        {
            const float g = rule.m_fObjectGapDelta;
            // Spreads the gap evenly about its mean: a gap of 10 with a delta of 4 gives 6 for a
            // draw of 0 and 10 for a draw of 0.5.
            step += 2.0f * g * DrawUniform(DRAW_GAP) - g;
        }
        // At least a metre per step, so the walk always ends.
        d += step >= 1.0f ? step : 1.0f;
    }
}

float TrackSideObjectsNode::PlaceCluster(const KeAITrackSplineResource* line, const TSOObject& rule, float d,
                                         float minimum, float maximum, float side, unsigned int flip)
{
    unsigned int count = rule.m_clusterAverage;
    if (rule.m_clusterRandom)
    {
        // An average of 5 with a random part of 2 gives 3 + r % 4, so 3 to 6; the upper end, 7, is
        // not reached. The enclosing test keeps the remainder from dividing by zero.
        const unsigned int r = Draw(DRAW_COUNT);
        // A spread wider than the average would reach below zero: no clusters.
        count = rule.m_clusterRandom > rule.m_clusterAverage
                    ? 0u
                    : rule.m_clusterAverage - rule.m_clusterRandom + r % (2u * rule.m_clusterRandom);
    }
    return PlaceCluster(line, rule, d, minimum, maximum, side, count, flip);
}

// Returns 1 when an object may stand at point. The centre-line entry nearest to the point must lie
// within 9 entries of seg, which turns away points that have ended up beside another stretch of
// road: seg 40 with closest entry 52 is refused. This compares indices of two lines, so it needs
// their entries to be numbered alike.
unsigned int TrackSideObjectsNode::RowAllowed(const KeAITrackSplineResource* line, const KeVector4& point,
                                              unsigned int seg, const KeCoreArray<unsigned int>* flags,
                                              unsigned int typeFlags) const
{
    (void)line;
    const KeAITrackSplineResource* centre = m_setup.m_pLines[0];
    if (centre && centre->m_uNumEntries)
    {
        const unsigned int closest = centre->GetClosestEntry(point);
        const unsigned int gap = closest > seg ? closest - seg : seg - closest;
        if (gap > 9)
            return 0;
    }
    if (typeFlags)
    {
        // One shared bit is enough to refuse. With type flags set, missing flags or a segment
        // beyond the array also count as a refusal.
        if (!flags || seg >= flags->GetCount() || ((*flags)[seg] & typeFlags))
            return 0;
    }
    return 1;
}

// Lays count clusters one after another along the line from d and returns the distance reached.
// Each cluster is a set of rows side by side across the lateral range; pattern rules hand the
// whole job to PlacePattern. A rule with nothing to place, or no usable line, returns d unchanged.
float TrackSideObjectsNode::PlaceCluster(const KeAITrackSplineResource* line, const TSOObject& rule, float d,
                                         float minimum, float maximum, float side, unsigned int count,
                                         unsigned int flip)
{
    if (!rule.m_entities.GetCount() && !rule.m_pDecal && !rule.m_billTextures.GetCount())
        return d;
    line = SideLine(line, rule);
    if (!line || line->m_uNumEntries == 0)
        return d;
    KeCoreArray<unsigned int>* flags = FlagsFor(line);
    const unsigned int typeFlags = rule.m_typeFlags;
    const unsigned int pattern = rule.m_pattern >= TSOObject::PATTERN_BRICK && rule.m_pattern <= TSOObject::PATTERN_LINE;
    // A pattern uses count as its own length in objects, so the loop runs once for it.
    const unsigned int clusters = pattern ? 1u : count;
    const unsigned int central = rule.m_centralOnly ? 1u : 0u;

    float baseRotation = rule.m_fRotationDeg * k_DEG_TO_RAD;
    if (flip && side < 0.0f && (line == m_setup.m_pLines[2] || m_setup.m_pLines[4]))
        baseRotation += k_PI;
    float baseMin = minimum;
    if (rule.m_notInRunoffArea && m_setup.m_fRunoffWidth > baseMin)
        baseMin = m_setup.m_fRunoffWidth;
    if (central)
        baseMin = 0.0f;
    // The tallest an object of this rule can get, taking the largest height variation.
    const float topHeight = rule.m_fHeight * rule.m_fScale[1] * (1.0f + rule.m_fRandomSizeDelta[1]);
    const float range = maximum - minimum;
    // Counts the shortened clusters since the last full one, see below.
    unsigned int strip = 0;
    unsigned int firstSeg = 0xFFFFFFFFu;
    KeCoreArray<float> widths;

    for (unsigned int c = 0; c < clusters; ++c)
    {
        const unsigned int seg = line->GetSegmentAtDistance(d);
        KeMatrix4 frame;
        line->GetTransformAtDistance(frame, d, 0);
        if (firstSeg == 0xFFFFFFFFu)
            firstSeg = seg;

        // Objects on the side that faces the stage's view move back by their
        // height, so that tall ones do not hide the road.
        float extra = 0.0f;
        if (!central && m_setup.m_cameraMove)
        {
            const KeVector4 right = Flat(frame.r[0]);
            float cosine = right.Dot3(m_viewDirection);
            // Rounding can push the dot product just past 1 or -1, where acos gives no number.
            cosine = cosine < -1.0f ? -1.0f : cosine > 1.0f ? 1.0f : cosine;
            const float a = std::acos(cosine);
            // Grows linearly with the angle up to 65 degrees: 32.5 degrees gives 0.5, and anything
            // beyond 65 gives 1.
            const float t = a > k_CAMERA_ANGLE_MAX ? 1.0f : a <= 0.0f ? 0.0f : a / k_CAMERA_ANGLE_MAX;
            if (side * right.Dot3(m_viewSide) >= 0.0f)
                extra = topHeight * t * rule.m_fCameraAngleHeightMoveMul;
        }
        // The larger of the two counts, not their sum: 6 and 4 give 6. It is not added to x; x is
        // compared with it and the result passed to PlaceObject.
        const float minLateral = extra > baseMin ? extra : baseMin;

        unsigned int n = rule.m_posXMaxNum;
        // The maximum is exclusive: 2 and 5 give 2, 3 or 4 rows. Equal or reversed limits skip the
        // draw and use the maximum, which also avoids a remainder by zero.
        if (rule.m_posXMinNum <= rule.m_posXMaxNum && rule.m_posXMinNum != rule.m_posXMaxNum)
            n = rule.m_posXMinNum + Draw(DRAW_ROWS) % (rule.m_posXMaxNum - rule.m_posXMinNum);

        if (pattern)
        {
            unsigned int placedAny = 0;
            // The returned distance already includes the pattern's length and gap, so the step at
            // the end of the loop must be skipped.
            d = PlacePattern(line, rule, d, minimum, range, side, count, baseRotation, minLateral, seg, placedAny);
            continue;
        }

        // Band edges p_i = range ((i + 1) / n)^xpower across the lateral range.
        widths.RemoveAll();
        float previous = 0.0f;
        for (unsigned int i = 0; i < n; ++i)
        {
            // The power shapes the bands: a range of 12 with 3 rows has edges 4, 8, 12 at power 1,
            // but about 1.33, 5.33, 12 at power 2, giving narrow bands near the road and wide ones
            // further out. The widths add up to the range.
            const float p = range * std::pow(float(i + 1) / float(n), rule.m_fXPower);
            widths.Add(i == 0 ? p : p - previous);
            previous = p;
        }
        unsigned int rows = n;
        // Staggers the clusters: m_stripX clusters with one row fewer, then a full one. With 3
        // rows and m_stripX 1 the row counts run 2, 3, 2, 3; with 0 each cluster is full.
        if (strip < rule.m_stripX)
        {
            ++strip;
            rows = n ? n - 1 : 0;
        }
        else
            strip = 0;

        float inner = 0.0f;
        float zmax = 0.0f;
        for (unsigned int i = 0; i < rows; ++i)
        {
            float rotation = baseRotation;
            if (rule.m_fRotationRandDeg > 0.0f)
            {
                const float q = rule.m_fRotationRandDeg;
                // This and the other draws for size and position come before RowAllowed, so a
                // refused row uses up the same draws as an accepted one.
                rotation += (2.0f * q * DrawUniform(DRAW_ROTATION) - q) * k_DEG_TO_RAD;
            }
            const float dy = rule.m_fRandomSizeDelta[1];
            const float yScale = rule.m_fScale[1] * (1.0f - dy + 2.0f * dy * DrawUniform(DRAW_SCALE_Y));
            const float dx = rule.m_fRandomSizeDelta[0];
            const float f = 1.0f - dx + 2.0f * dx * DrawUniform(DRAW_SCALE_XZ);
            float aspect = 1.0f;
            if (rule.m_fMinScaleXZAspect < 1.0f)
                aspect = rule.m_fMinScaleXZAspect + (1.0f - rule.m_fMinScaleXZAspect) * DrawUniform(DRAW_ASPECT);
            // Blends between following the height variation and ignoring it. With a height ratio
            // of 1.25, aspect 0.6 and f 1, s is 0.75 + 0.4 = 1.15. A zero height scale counts as
            // ratio 1 to avoid the division.
            const float s = (rule.m_fScale[1] != 0.0f ? yScale / rule.m_fScale[1] : 1.0f) * f * aspect +
                            f * (1.0f - aspect);
            const KeVector4 scale(rule.m_fScale[0] * s, yScale, rule.m_fScale[2] * s, 0.0f);
            // Half the space the turned object takes across the road: half its scaled width at
            // rotation 0, half its scaled depth at 90 degrees.
            const float halfWidth =
                central ? 0.0f
                        : 0.5f * (std::fabs(std::sin(rotation)) * scale.z * rule.m_fDepth +
                                  std::fabs(std::cos(rotation)) * scale.x * rule.m_fWidth);
            const float z = range * rule.m_fPosZRand * DrawUniform(DRAW_ALONG);
            zmax = z > zmax ? z : zmax;
            const float w = widths[i];
            // The band's centre plus jitter and the rule's share of the half width. With inner 4,
            // minimum 6, a band of 4 and m_fPosXRand 0.5, the centre is 12 and draws of 0 and 1
            // give 11 and 13, before the offset.
            const float x = inner + minimum + w * 0.5f +
                            w * 0.5f * (2.0f * rule.m_fPosXRand * DrawUniform(DRAW_ACROSS) - rule.m_fPosXRand) +
                            rule.m_fOffsetMul * halfWidth;
            const float lateral = x * side;
            const KeVector4 point = frame.r[3] + frame.r[0] * lateral;
            if (RowAllowed(line, point, seg, flags, typeFlags))
            {
                KeMatrix4 along;
                // The frame is taken afresh at d + z, so an object shifted along the line still
                // follows its curve.
                line->GetTransformAtDistance(along, d + z, 0);
                PlaceObject(&rule, along, lateral, 0xFFFFFFFFu, central ? 0u : 1u, rotation, scale, 0.0f, -1, 1,
                            x <= minLateral ? 1u : 0u);
                PlaceDecal(line, rule, rule.m_fDecalWidth, rule.m_fDecalWidth * 0.5f, d + z, 1, lateral, 1.0f, 0);
            }
            // Advances for refused rows too, so the rows after them keep their own bands.
            inner += w;
        }
        // The next cluster starts beyond the row shifted furthest along: zmax 1.5, depth 2 and gap
        // 0.5 move d by 4.
        d += zmax + rule.m_fDepth + rule.m_fPosZGap;
    }

    // The stretch is marked only after the whole call is laid out; marking earlier would make the
    // rule's own later rows fail RowAllowed. The last segment is included.
    if (typeFlags && firstSeg != 0xFFFFFFFFu && flags)
    {
        const unsigned int last = line->GetSegmentAtDistance(d);
        for (unsigned int s = firstSeg; s <= last && s < flags->GetCount(); ++s)
            (*flags)[s] |= typeFlags;
    }
    return d;
}

// Lays one brick wall, stack or line out of a single entity and returns the distance after it.
// Lines go to PlaceLinePattern; walls and stacks first pass a bend test, then are built level by
// level, each level resting on the one below.
float TrackSideObjectsNode::PlacePattern(const KeAITrackSplineResource* line, const TSOObject& rule, float d,
                                         float minimum, float range, float side, unsigned int count,
                                         float baseRotation, float minLateral, unsigned int seg,
                                         unsigned int& ioPlacedAny)
{
    const unsigned int entities = rule.m_entities.GetCount();
    if (!entities)
        return d + rule.m_fDepth + rule.m_fPosZGap;
    KeCoreArray<unsigned int>* flags = FlagsFor(line);
    const unsigned int entity = Draw(DRAW_ENTITY) % entities;
    // Drawn here but used further down: with heights 1 and 4, a draw of 7 gives 1 + 7 % 3 = 2
    // levels. The maximum is exclusive.
    const unsigned int levelDraw = Draw(DRAW_LEVELS);
    float rotation = baseRotation;
    if (rule.m_fRotationRandDeg > 0.0f)
    {
        const float q = rule.m_fRotationRandDeg;
        rotation += (2.0f * q * DrawUniform(DRAW_ROTATION) - q) * k_DEG_TO_RAD;
    }
    const float dy = rule.m_fRandomSizeDelta[1];
    const float yScale = rule.m_fScale[1] * (1.0f - dy + 2.0f * dy * DrawUniform(DRAW_SCALE_Y));
    const float dx = rule.m_fRandomSizeDelta[0];
    const float f = 1.0f - dx + 2.0f * dx * DrawUniform(DRAW_SCALE_XZ);
    float aspect = 1.0f;
    if (rule.m_fMinScaleXZAspect < 1.0f)
        aspect = rule.m_fMinScaleXZAspect + (1.0f - rule.m_fMinScaleXZAspect) * DrawUniform(DRAW_ASPECT);
    const float s =
        (rule.m_fScale[1] != 0.0f ? yScale / rule.m_fScale[1] : 1.0f) * f * aspect + f * (1.0f - aspect);
    const KeVector4 scale(rule.m_fScale[0] * s, yScale, rule.m_fScale[2] * s, 0.0f);
    const float zOffset = range * rule.m_fPosZRand * DrawUniform(DRAW_ALONG);
    const float jitter = DrawUniform(DRAW_ACROSS);

    // A range of no width has one level: the remainder would be taken by 0.
    const unsigned int levels = rule.m_patternMaxHeight > rule.m_patternMinHeight
                                    ? rule.m_patternMinHeight +
                                          levelDraw % (rule.m_patternMaxHeight - rule.m_patternMinHeight)
                                    : rule.m_patternMinHeight;

    KeVector4 lo, hi;
    m_resources.GetEntityBox(*rule.m_entities[entity], lo, hi);
    const KeVector4 size = hi - lo;
    // Absolute values give the box around the turned object: a 4 by 2 footprint turned 90 degrees
    // becomes 2 across and 4 along.
    const float c = std::fabs(std::cos(rotation)), sn = std::fabs(std::sin(rotation));
    const float ex = (c * size.x + sn * size.z) * scale.x;
    const float ey = size.y * scale.y;
    const float ez = (sn * size.x + c * size.z) * scale.z;
    // With range 10, minimum 5 and ex 2 the first row is centred at 11; m_fPosXRand 0.5 moves it
    // between 8.5 and 13.5 for jitter 0 to 1.
    const float x = range * 0.5f + ex * 0.5f + minimum + range * 0.5f * (2.0f * rule.m_fPosXRand * jitter - rule.m_fPosXRand);

    unsigned int rows = rule.m_posXMaxNum;  // rows of the cluster as drawn by the caller are one pattern row set
    (void)rows;
    // Starting from zOffset makes even a short pattern advance by at least that much.
    float zmax = zOffset;

    if (rule.m_pattern == TSOObject::PATTERN_LINE)
    {
        d = PlaceLinePattern(line, rule, d, x, side, count, rotation, scale, entity, KeVector4(ex, ey, ez, 0.0f),
                             minLateral, seg);
        ioPlacedAny = 1;
        return d + zmax + rule.m_fDepth + rule.m_fPosZGap;
    }

    // Bend test: walls and stacks stand only along gentle stretches.
    const unsigned int seg0 = line->GetSegmentAtDistance(d);
    // The far end uses the same 1.02 spacing as the objects below, so the test covers the ground
    // the lowest level will take.
    const unsigned int seg1 = line->GetSegmentAtDistance(d + float(count) * 1.02f * ez);
    unsigned int dropped = 0;
    if (seg0 <= seg1)
    {
        float reference = 0.0f;
        float last = 0.0f;
        unsigned int stoppedAt = 0xFFFFFFFFu;
        for (unsigned int j = seg0; j <= seg1 && j < line->m_uNumEntries; ++j)
        {
            // The scan stops at the first entry that bends against the first nonzero angle. What
            // remains in last is the bend of the final entry before that, not the sharpest one.
            const float angle = line->m_pEntries[j].m_fCornerAngle;
            if (reference != 0.0f && angle * reference < 0.0f)
            {
                stoppedAt = j;
                break;
            }
            if (reference == 0.0f && angle != 0.0f)
                reference = angle;
            last = std::fabs(angle) / k_DEG_TO_RAD;
        }
        // A real change of direction drops the pattern on both sides: 3, 6, -7 degrees leaves last
        // at 6 and stops at 7, over the limit. With 3, 6, -2 only the side whose sign matches the
        // first bend is dropped.
        if (stoppedAt != 0xFFFFFFFFu &&
            std::fabs(line->m_pEntries[stoppedAt].m_fCornerAngle) / k_DEG_TO_RAD > 5.0f)
            dropped = last >= 5.0f;
        else
            dropped = last >= 5.0f && reference * side >= 0.0f;
    }
    if (dropped)
        return d + zOffset + rule.m_fDepth + rule.m_fPosZGap;

    KeMatrix4 base;
    line->GetTransformAtDistance(base, d, 0);
    KeMatrix4 turned = KeMatrix4::RotationY(rotation) * base;
    turned.r[3] = base.r[3];
    const unsigned int n = rule.m_posXMaxNum ? rule.m_posXMaxNum : 1u;
    // One flag per object position on a level, indexed row * count + place in the row.
    const unsigned int slots = n * count;
    KeCoreArray<unsigned char> below;
    KeCoreArray<unsigned char> current;
    below.SetCount(slots);
    current.SetCount(slots);
    for (unsigned int k = 0; k < levels; ++k)
    {
        for (unsigned int i = 0; i < slots; ++i)
            current[i] = 0;
        // Levels rise by about 0.854 of the object's height, so each sits partly into the one
        // below: with ey 1 the third level is at about 1.71.
        const float height = float(k) * (0.5f + 0.5f * 0.707f) * ey;
        for (unsigned int r = 0; r < n; ++r)
        {
            // A wall of 4 has levels of 4, 3, 2 and 1; the test keeps the unsigned subtraction
            // from wrapping once k passes count.
            const unsigned int perRow = rule.m_pattern == TSOObject::PATTERN_BRICK ? (count > k ? count - k : 0u)
                                                                                    : count;
            for (unsigned int i = 0; i < perRow; ++i)
            {
                if (k > 0)
                {
                    // Resting on the two objects below; the last of a stack
                    // level has only the one directly beneath it.
                    const unsigned int a = r * count + i;
                    const unsigned int b = (i + 1 < count) ? a + 1 : a;
                    // Gaps widen on the way up: a wall whose lowest level holds 1, 1, 0, 1 gets
                    // only the first object on the second level and none on the third.
                    if (!below[a] || !below[b])
                        continue;
                }
                // Each brick level shifts by half an object, over the joints below: with ez 2,
                // object 2 of level 1 lies at 1 + 4.08 = 5.08.
                const float along = (rule.m_pattern == TSOObject::PATTERN_BRICK ? float(k) * ez * 0.5f : 0.0f) +
                                    float(i) * 1.02f * ez;
                zmax = along > zmax ? along : zmax;
                KeMatrix4 frame = base;
                // Positions run straight along the axes of the frame at d and do not follow the
                // line's curve, which is why sharp bends are ruled out above.
                frame.r[3] = base.r[3] + base.r[0] * ((x + float(r) * 1.1f * ex) * side) + base.r[2] * along;
                frame.r[3].w = 1.0f;
                const KeVector4 point = frame.r[3];
                if (!RowAllowed(line, point, seg, flags, rule.m_typeFlags))
                    continue;
                const unsigned int placed = PlaceObject(&rule, frame, 0.0f, 0xFFFFFFFFu, 1, rotation, scale, height,
                                                        int(entity), k == 0 ? 1u : 0u, x <= minLateral ? 1u : 0u);
                // The next level's support test reads this, so an object that was not placed
                // carries nothing.
                current[r * count + i] = placed ? 1 : 0;
                ioPlacedAny |= placed;
            }
        }
        for (unsigned int i = 0; i < slots; ++i)
            below[i] = current[i];
    }
    (void)turned;
    return d + zmax + rule.m_fDepth + rule.m_fPosZGap;
}

// Lays count slots nose to tail along the line, following its curve. It walks the slots once to
// find a run that passes the tests, then walks them again for the frames that are placed. Returns
// d unchanged when no run is long enough.
float TrackSideObjectsNode::PlaceLinePattern(const KeAITrackSplineResource* line, const TSOObject& rule, float d,
                                             float x, float side, unsigned int count, float rotation,
                                             const KeVector4& scale, unsigned int entity, const KeVector4& extents,
                                             float minLateral, unsigned int seg)
{
    // Keeps the step above zero for a flat object.
    const float ez = extents.z > 0.01f ? extents.z : 0.01f;
    KeCoreArray<KeMatrix4> slots;
    KeCoreArray<unsigned int> flips;
    // Slot frames walked along the line: each slot is turned along the chord
    // of the stretch it covers, its far end pulled sideways by the jitter.
    auto walk = [&](KeCoreArray<KeMatrix4>& outFrames) {
        float t = d;
        for (unsigned int k = 0; k < count; ++k)
        {
            const float j = 2.0f * rule.m_fPatternRandX * DrawUniform(DRAW_JITTER) - rule.m_fPatternRandX;
            KeMatrix4 ta, tb;
            // Each slot spans half to one and a half lengths ahead of t: with t 10 and ez 2 it
            // runs from 11 to 13, centred on 12.
            line->GetTransformAtDistance(ta, t + ez * 0.5f, 0);
            line->GetTransformAtDistance(tb, t + ez * 1.5f, 0);
            const KeVector4 a = ta.r[3] + ta.r[0] * (x * side);
            const KeVector4 b = tb.r[3] + tb.r[0] * (x * side + j);
            const KeVector4 chord = b - a;
            KeMatrix4 frame;
            const float len = chord.Length3();
            frame.r[2] = len > 0.0f ? chord * (1.0f / len) : ta.r[2];
            // Up crossed with the chord gives a level sideways axis; the third axis then completes
            // a right-angled frame. A chord without length or horizontal part falls back on the
            // line's own axes.
            KeVector4 across = KeVector4(0.0f, 1.0f, 0.0f, 0.0f).Cross3(chord);
            const float al = across.Length3();
            frame.r[0] = al > 0.0f ? across * (1.0f / al) : ta.r[0];
            frame.r[1] = frame.r[2].Cross3(frame.r[0]);
            frame.r[3] = (a + b) * 0.5f;
            frame.r[3].w = 1.0f;
            frame.r[0].w = frame.r[1].w = frame.r[2].w = 0.0f;
            outFrames.Add(frame);
            t += ez + rule.m_fPosZGap;
        }
        return t;
    };
    // First pass: find a run of slots that all pass their tests.
    walk(slots);
    // The shortest run accepted. Even when this is 0, a run needs at least one slot.
    const unsigned int need = rule.m_clusterAverage > rule.m_clusterRandom
                                  ? rule.m_clusterAverage - rule.m_clusterRandom
                                  : 0u;
    unsigned int runStart = 0, runLength = 0, taken = 0;
    unsigned int bestStart = 0, bestLength = 0;
    for (unsigned int k = 0; k < count; ++k)
    {
        const unsigned int pass = RowAllowed(line, slots[k].r[3], seg, FlagsFor(line), rule.m_typeFlags) &&
                                  PlaceObject(&rule, slots[k], 0.0f, 0xFFFFFFFFu, 1, rotation, scale, 0.0f,
                                              int(entity), 1, 1);
        if (pass)
        {
            if (runLength == 0)
                runStart = k;
            ++runLength;
            continue;
        }
        // Takes the first run that is long enough, not the longest: with need 3, results 1, 1, 0,
        // 1, 1, 1, 0 choose slots 3 to 5.
        if (runLength && runLength >= need)
        {
            bestStart = runStart;
            bestLength = runLength;
            taken = 1;
            break;
        }
        runLength = 0;
    }
    // The loop closes a run only at a failing slot, so one that reaches the last slot is picked up
    // here.
    if (!taken && runLength && runLength >= need)
    {
        bestStart = runStart;
        bestLength = runLength;
        taken = 1;
    }
    if (!taken)
        return d;
    // Second pass: the run's slots are placed for good, each with its own
    // jitter draws, turned round for every odd flip draw so far.
    KeCoreArray<KeMatrix4> frames;
    const float end = walk(frames);
    float turn = rotation + (side > 0.0f ? k_PI : 0.0f);
    for (unsigned int k = bestStart; k < bestStart + bestLength && k < frames.GetCount(); ++k)
    {
        // No flip is drawn for rules without random rotation.
        if (rule.m_fRotationRandDeg > 0.0f && (Draw(DRAW_FLIP) & 1u))
            turn += k_PI;
        PlaceObject(&rule, frames[k], 0.0f, 0xFFFFFFFFu, 1, turn, scale, 0.0f, -1, 0, x <= minLateral ? 1u : 0u);
    }
    (void)flips;
    // Measured over all count slots, whichever run was placed: from d 10 with 3 slots, ez 2 and
    // gap 0.5, end is 17.5 and the result 16. The caller adds its own depth and gap.
    return end - rule.m_fPosZGap + ez * 0.5f - ez;
}
