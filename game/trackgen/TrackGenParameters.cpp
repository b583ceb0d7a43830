/*
 * Decides whether a set of stage parameters can be built and puts a refusal into words. Validate
 * tests for finite numbers first, then the layout, the frequencies, the tunables and the height
 * map, and last the wide field ranges, returning at the first failure. Limits are tested through
 * InRange, which notes the field, its value and its bounds in a TrackGenRefusal for FormatResult
 * to print. GetLegClearance is separate: it adds up the room a leg takes across its width. Nothing
 * here changes the parameters or keeps state between calls.
 */
#include "game/trackgen/TrackGenParameters.h"

#include "game/trackgen/TrackGenTunables.h"

#include <cmath>
#include <cstdio>

namespace
{
bool AllFinite(std::initializer_list<float> values)
{
    for (float v : values)
        if (!std::isfinite(v))
            return false;
    return true;
}

bool StyleFinite(const TrackGenRoadStyle& s)
{
    return AllFinite({s.m_fBorderWidth, s.m_fCornerRunoffWidth, s.m_fCrossSectionMul, s.m_fLengthBump,
                      s.m_fJaggyEdgeSide, s.m_fJaggyEdgeMain, s.m_fTrackBumpScale});
}

// Longest stage generated: the world box, and with it the height maps and the
// terrain cells, grows with the layout's reach, so a longer row would take
// seconds and hundreds of megabytes before failing on its world size.
constexpr float k_maxLengthMetres = 20000.0f;
// The walk tests each new leg against every earlier one, so its cost grows
// with the square of the control-point count; gaps under this (or more points
// than the next limit) make it run for minutes, then box itself in.
constexpr float k_minGapMetres = 10.0f;
constexpr float k_maxGapMetres = 2000.0f;
constexpr float k_maxControlPoints = 2000.0f;

// Fills outRefusal and returns false when value lies outside [lo, hi].
bool InRange(const char* field, double value, double lo, double hi, TrackGenRefusal* outRefusal)
{
    // Written as a test for being inside, so a NaN fails both comparisons and is refused. This
    // covers fields that the finite test in Validate does not list, such as m_fGullyNoiseScale or
    // the clearing ranges. Both ends of the range are allowed.
    if (value >= lo && value <= hi)
        return true;
    if (outRefusal)
    {
        // Only the pointer is kept, so a field name must outlive the refusal; the callers pass
        // string literals.
        outRefusal->m_pField = field;
        outRefusal->m_fValue = value;
        outRefusal->m_fMin = lo;
        outRefusal->m_fMax = hi;
    }
    return false;
}

// The two gaps, shared by the random walk and the authored line (whose width
// control points are spaced by them).
bool GapsInRange(const TrackGenParameters& p, float length, TrackGenRefusal* outRefusal)
{
    // The lowest gap is the one that keeps the line within k_maxControlPoints, but not under
    // k_minGapMetres. At the longest length, 20000 / 2000 gives 10 m, which is no more than
    // k_minGapMetres, so under the present limits the answer is 10 m. The division starts to count
    // if k_maxLengthMetres is raised: 40000 m would need gaps of at least 20 m.
    const double lowest = double(length) / k_maxControlPoints > k_minGapMetres ? double(length) / k_maxControlPoints
                                                                               : double(k_minGapMetres);
    // The smaller gap is checked first because it then serves as the lower bound of the larger
    // one. With cp_min at 50, cp_max may be 50 to 2000; equal gaps pass.
    return InRange("cp_min", p.m_fCPMinGap, lowest, k_maxGapMetres, outRefusal) &&
           InRange("cp_max", p.m_fCPMaxGap, p.m_fCPMinGap, k_maxGapMetres, outRefusal);
}

// The same for one road style; prefix is "style1_" or "style2_".
bool StyleInRange(const TrackGenRoadStyle& s, unsigned int which, TrackGenRefusal* outRefusal)
{
    static const char* const k_names[2][6] = {
        {"style1_border_width", "style1 corner run-off width", "style1_cross_section_mul", "style1_length_bump",
         "style1_jaggy_edge_side", "style1_jaggy_edge_main"},
        {"style2_border_width", "style2 corner run-off width", "style2_cross_section_mul", "style2_length_bump",
         "style2_jaggy_edge_side", "style2_jaggy_edge_main"}};
    // The caller passes which as 0 or 1; it indexes a table of two rows and has no check of its
    // own.
    const char* const* n = k_names[which];
    // The && chain stops at the first field out of range, so outRefusal describes that field and
    // is not overwritten by a later one.
    return InRange(n[0], s.m_fBorderWidth, 0.0, 20.0, outRefusal) &&
           InRange(n[1], s.m_fCornerRunoffWidth, 0.0, 50.0, outRefusal) &&
           InRange(n[2], s.m_fCrossSectionMul, 0.0, 10.0, outRefusal) &&
           InRange(n[3], s.m_fLengthBump, 0.0, 10.0, outRefusal) &&
           InRange(n[4], s.m_fJaggyEdgeSide, 0.0, 5.0, outRefusal) &&
           InRange(n[5], s.m_fJaggyEdgeMain, 0.0, 5.0, outRefusal) &&
           InRange(which ? "style2_track_bump_scale" : "style1_track_bump_scale", s.m_fTrackBumpScale, 0.0, 10.0,
                   outRefusal);
}

// Ranges of the fields that shape the world and the meshes. Beyond them the
// generator's sizes stop meaning anything: widths and run-offs in the
// thousands of metres, heights that overflow to infinity in the length-bump
// wrap, surface changes by the billion. The bounds sit far outside any stage
// a designer would make.
bool FieldsInRange(const TrackGenParameters& p, TrackGenRefusal* outRefusal)
{
    // The row's width_random is added to the width and doubled before it gets
    // here; the checks speak of the row's own values.
    const double widthRandom = 0.5 * double(p.m_fWidthRandom);
    // Undoes the packing: a row width of 8 with a random part of 1.5 arrives as 9.5 and 3, and 9.5
    // - 0.5 * 3 gives 8 again. The width is tested before the random part because it sets that
    // part's upper limit, width - 1, which here is 7. The width less its random part therefore
    // stays at 1 m or more.
    const double width = double(p.m_fTrackWidth) - widthRandom;
    if (!InRange("width", width, 1.0, 40.0, outRefusal) ||
        !InRange("width_random", widthRandom, 0.0, width - 1.0, outRefusal) ||
        !InRange("ratiostraight", p.m_fRatioStraight, 0.0, 1.0, outRefusal) ||
        !InRange("ratiosharp", p.m_fRatioSharp, 0.0, 1.0, outRefusal) ||
        !InRange("rotation", p.m_fRotation, -3600.0, 3600.0, outRefusal) ||
        !InRange("hill_border_width", p.m_fHillBorderWidth, 0.0, 100.0, outRefusal) ||
        !InRange("hill_border_width_delta", p.m_fHillBorderWidthDelta, 0.0, 100.0, outRefusal) ||
        !InRange("grad_max", p.m_fGradientMax, 0.0, 2.0, outRefusal) ||
        !InRange("m_fGradientMaxScale", p.m_fGradientMaxScale, 0.0, 10.0, outRefusal) ||
        !InRange("camber_max_height_offset", p.m_fCamberHeight, 0.0, 10.0, outRefusal) ||
        !InRange("bump_max_height_offset", p.m_fBumpHeight, 0.0, 10.0, outRefusal) ||
        !InRange("bump_force_length", p.m_fBumpForceLength, 0.0, 10.0, outRefusal) ||
        !InRange("terrainheight", p.m_fTerrainHeight, 0.0, 1000.0, outRefusal) ||
        !InRange("trackheight", p.m_fTrackHeight, 0.0, 1000.0, outRefusal) ||
        !InRange("dist_track_min_height", p.m_fDistTrackHeightMin, 0.0, 1000.0, outRefusal) ||
        !InRange("dist_track_max_height", p.m_fDistTrackHeightMax, 0.0, 1000.0, outRefusal) ||
        !InRange("dist_terrain_min_height", p.m_fDistanceTerrainHeightMin, 0.0, 1000.0, outRefusal) ||
        !InRange("dist_terrain_max_height", p.m_fDistanceTerrainHeightMax, 0.0, 1000.0, outRefusal) ||
        !InRange("track_height_offset", p.m_fTrackHeightOffset, -1000.0, 1000.0, outRefusal) ||
        !InRange("m_fGullyBlendDistance", p.m_fGullyBlendDistance, 0.0, 100.0, outRefusal) ||
        !InRange("m_fGullyMinOffset", p.m_fGullyMinOffset, 0.0, 100.0, outRefusal) ||
        !InRange("m_fGullyMaxOffset", p.m_fGullyMaxOffset, 0.0, 100.0, outRefusal) ||
        !InRange("gully_height_variance", p.m_fGullyHeightVariance, 0.0, 100.0, outRefusal) ||
        !InRange("m_fGullyNoiseScale", p.m_fGullyNoiseScale, 0.01, 10000.0, outRefusal) ||
        !InRange("height_map_scale", p.m_fHeightMapScale, 0.0, 100.0, outRefusal) ||
        !InRange("height_bump_scale", p.m_fHeightBumpScale, 0.0, 100.0, outRefusal) ||
        !InRange("steep_blend_start_angle", p.m_fSteepTextureStartAngle, 0.0, 90.0, outRefusal) ||
        !InRange("steep blend range", p.m_fSteepTextureAngleRange, 0.0, 90.0, outRefusal) ||
        !InRange("gradient_angle", p.m_fGradientAngle, -3600.0, 3600.0, outRefusal) ||
        !InRange("gradient_mul", p.m_fGradientMul, -1.0, 1.0, outRefusal) ||
        !InRange("m_fSegmentWidthScale", p.m_fSegmentWidthScale, 0.05, 100.0, outRefusal) ||
        !InRange("m_fBorderSegmentWidthScale", p.m_fBorderSegmentWidthScale, 0.05, 100.0, outRefusal) ||
        !InRange("m_fSplineStepsScale", p.m_fSplineStepsScale, 0.0, 20.0, outRefusal) ||
        !InRange("surface_changes", p.m_uSurfaceChanges, 0.0, 200.0, outRefusal) ||
        !InRange("falloff_drop_num", p.m_iFallOffNumChanges, -1000.0, 1000.0, outRefusal) ||
        !InRange("falloff_drop_offset", p.m_fFallOffOffset, -100.0, 100.0, outRefusal) ||
        !InRange("falloff_left_offset", p.m_fFallOffLeftOffset, -100.0, 100.0, outRefusal) ||
        !InRange("falloff_right_offset", p.m_fFallOffRightOffset, -100.0, 100.0, outRefusal) ||
        !InRange("corner_runoff_max", p.m_fCornerRunoffDist, 0.0, 50.0, outRefusal) ||
        !InRange("m_fClearingWidth", p.m_fClearingWidth, 0.0, 100.0, outRefusal))
        return false;
    // Each entry is tested, however many there are. The name table holds four, so a fifth or later
    // entry is refused under the plain name "wiggliness" instead of reading past the table.
    for (unsigned int i = 0; i < p.m_wiggliness.GetCount(); ++i)
    {
        static const char* const k_wiggle[4] = {"wiggliness1", "wiggliness2", "wiggliness3", "wiggliness4"};
        if (!InRange(i < 4 ? k_wiggle[i] : "wiggliness", p.m_wiggliness[i], 0.0, 10.0, outRefusal))
            return false;
    }
    for (unsigned int i = 0; i < p.m_clearingRanges.GetCount(); ++i)
    {
        const TrackGenClearingRange& c = p.m_clearingRanges[i];
        // The distance may lie one longest stage before 0 or one beyond the longest end, from
        // -20000 to 40000 m, so a clearing centred off the line is accepted. Its range cannot be
        // negative.
        if (!InRange("clearing distance", c.m_fDistance, -k_maxLengthMetres, 2.0 * k_maxLengthMetres, outRefusal) ||
            !InRange("clearing range", c.m_fRange, 0.0, k_maxLengthMetres, outRefusal))
            return false;
    }
    return StyleInRange(p.m_roadStyle1, 0, outRefusal) && StyleInRange(p.m_roadStyle2, 1, outRefusal);
}
}

// Returns the first failure found, so the order of the tests decides which result a row with
// several faults reports. outRefusal may be null; when given, it is filled only by failures that
// come through InRange.
eTrackGenResult TrackGenParameters::Validate(const TrackGenTunables& tunables, TrackGenRefusal* outRefusal) const
{
    // Clearing it first drops any field left from an earlier call, since results such as
    // TRACKGEN_ERROR_RETRY_COUNT write nothing to it.
    if (outRefusal)
        *outRefusal = TrackGenRefusal();
    // Comes before the range tests so that a NaN or infinity in these fields is reported as such,
    // not as a bad length or gap.
    if (!AllFinite({m_fRotation, m_fLength, m_fRatioStraight, m_fRatioSharp, m_fCPMinGap, m_fCPMaxGap,
                    m_fTrackWidth, m_fHillBorderWidth, m_fHillBorderWidthDelta, m_fGradientMax, m_fGradientMaxScale,
                    m_fCamberFrequency, m_fCamberHeight, m_fBumpFrequency, m_fBumpHeight, m_fBumpForceLength,
                    m_fTerrainHeight, m_fTrackHeight, m_fTrackHeightOffset, m_fGullyBlendDistance,
                    m_fGullyMinOffset, m_fGullyMaxOffset, m_fWidthRandom, m_fHeightMapScale, m_fHeightBumpScale,
                    m_fGradientAngle, m_fGradientMul, m_fSegmentWidthScale, m_fBorderSegmentWidthScale,
                    m_fSplineStepsScale, m_fFallOffOffset, m_fFallOffLeftOffset, m_fFallOffRightOffset,
                    m_fCornerRunoffDist, m_fClearingWidth}) ||
        !StyleFinite(m_roadStyle1) || !StyleFinite(m_roadStyle2))
        return TRACKGEN_ERROR_NOT_FINITE;
    for (unsigned int i = 0; i < m_wiggliness.GetCount(); ++i)
        if (!std::isfinite(m_wiggliness[i]))
            return TRACKGEN_ERROR_NOT_FINITE;
    for (unsigned int i = 0; i < m_points.GetCount(); ++i)
    {
        const TrackGenSplinePoint& p = m_points[i];
        if (!AllFinite({p.m_vPosition.x, p.m_vPosition.y, p.m_vPosition.z, p.m_vPosition.w, p.m_fWidthLeft,
                        p.m_fWidthRight}))
            return TRACKGEN_ERROR_NOT_FINITE;
    }

    // Needs its own test: a count of 1 would otherwise enter the branch below and be laid out as a
    // random walk, with the authored point ignored.
    if (m_points.GetCount() == 1)
        return TRACKGEN_ERROR_SINGLE_AUTHORED_POINT;
    if (m_points.GetCount() < 2)
    {
        // The random walk: every leg must make progress, and the walk must be
        // able to back out of a dead end.
        if (!InRange("length", m_fLength, 1.0, k_maxLengthMetres, outRefusal))
            return TRACKGEN_ERROR_LENGTH;
        if (!GapsInRange(*this, m_fLength, outRefusal))
            return TRACKGEN_ERROR_CONTROL_POINT_GAPS;
        if (tunables.m_uNumRandomAngleRetries == 0)
            return TRACKGEN_ERROR_RETRY_COUNT;
    }
    else
    {
        // Adds the straight distances between neighbouring points, so points at x = 0, 300 and 700
        // on one line give 700 m. This sum takes the place of m_fLength, which on an authored line
        // only has to be finite. If huge coordinates overflow the sum to infinity, the upper limit
        // refuses it.
        float length = 0.0f;
        for (unsigned int i = 1; i < m_points.GetCount(); ++i)
            length += (m_points[i].m_vPosition - m_points[i - 1].m_vPosition).Length3();
        if (!InRange("authored line length", length, 1.0, k_maxLengthMetres, outRefusal))
            return TRACKGEN_ERROR_LENGTH;
        // The width control points are spaced by the gaps along the line.
        if (!GapsInRange(*this, length, outRefusal))
            return TRACKGEN_ERROR_CONTROL_POINT_GAPS;
    }

    if (!InRange("camber_frequency", m_fCamberFrequency, 0.0, 1.0, outRefusal))
        return TRACKGEN_ERROR_CAMBER_FREQUENCY;
    if (!InRange("bump_frequency", m_fBumpFrequency, 0.0, 1.0, outRefusal))
        return TRACKGEN_ERROR_BUMP_FREQUENCY;
    // The minimum must be strictly below the maximum: 4 and 5 pass, 4 and 4 do not.
    if (tunables.m_uCamberHeightMinVertexOffset >= tunables.m_uCamberHeightMaxVertexOffset)
        return TRACKGEN_ERROR_CAMBER_VERTEX_OFFSETS;
    // The negated comparisons also catch a NaN, which matters for the tunable, as the finite test
    // above covers parameters only. A steps scale of 0 is allowed. The two width scales meet a
    // tighter floor in FieldsInRange: -1 is refused here, while 0.01 passes here and is refused
    // there as a field out of range.
    if (!(m_fSegmentWidthScale > 0.0f) || !(m_fBorderSegmentWidthScale > 0.0f) ||
        !(tunables.m_fTrackMeshSegmentTargetWidth > 0.0f) || m_fSplineStepsScale < 0.0f)
        return TRACKGEN_ERROR_SEGMENT_WIDTH;
    // The height map is optional and a null pointer skips these tests. When present it needs at
    // least width times height values, 12 for a 4 x 3 map; extra values are accepted.
    if (m_pHeightMap)
    {
        const GenericMap<float>& map = *m_pHeightMap;
        if (map.m_uWidth < 2 || map.m_uHeight < 2 || map.m_values.GetCount() < map.m_uWidth * map.m_uHeight)
            return TRACKGEN_ERROR_HEIGHT_MAP;
    }
    // A resolution that is zero, negative or NaN shares its result with a world too large for its
    // height maps.
    if (!(tunables.m_fHeightResolution > 0.0f))
        return TRACKGEN_ERROR_TOO_LARGE;
    // Runs last so that the more specific results above win when a field fails both kinds of test.
    if (!FieldsInRange(*this, outRefusal))
        return TRACKGEN_ERROR_FIELD_RANGE;
    return TRACKGEN_OK;
}

// Takes the widest case of each strip beside the road, adds them for one side, then counts that
// side twice around the track width. Because it takes the larger value of the two road styles, the
// answer holds wherever the surface changes from one to the other.
float TrackGenParameters::GetLegClearance() const
{
    auto larger = [](float a, float b) { return a > b ? a : b; };
    const float border = larger(m_roadStyle1.m_fBorderWidth, m_roadStyle2.m_fBorderWidth);
    const float runoffLane = larger(m_roadStyle1.m_fCornerRunoffWidth, m_roadStyle2.m_fCornerRunoffWidth);
    // The hill border at its widest and the corner run-off distance are not added together; only
    // the larger one counts.
    const float hill = larger(m_fHillBorderWidth + m_fHillBorderWidthDelta, m_fCornerRunoffDist);
    // At most 1 m of the clearing is counted, however wide the clearing is.
    const float clearing = m_fClearingWidth < 1.0f ? m_fClearingWidth : 1.0f;
    const float side = border + runoffLane + hill + clearing;
    // Example: width 8, borders 1 and 2, run-off lanes 3 and 0, hill 4 + 1 against a run-off
    // distance of 6, clearing 2.5. One side is 2 + 3 + 6 + 1 = 12, so the result is 8 + 2 * 12 =
    // 32. The clamp keeps negative fields in unvalidated parameters from making the result
    // narrower than the road itself.
    return m_fTrackWidth + 2.0f * (side > 0.0f ? side : 0.0f);
}

const char* TrackGenParameters::GetResultText(eTrackGenResult result)
{
    // There is no default label, so a compiler that checks enum switches can point out a result
    // without a text. A value outside the enum falls through to "unknown". The texts are literals,
    // which the caller must not free.
    switch (result)
    {
    case TRACKGEN_OK: return "ok";
    case TRACKGEN_ERROR_NOT_FINITE: return "a parameter is not a finite number";
    case TRACKGEN_ERROR_LENGTH: return "the stage length is zero, negative or too long";
    case TRACKGEN_ERROR_CONTROL_POINT_GAPS: return "the control-point gaps are not positive or min exceeds max";
    case TRACKGEN_ERROR_RETRY_COUNT: return "the random angle retry count is 0";
    case TRACKGEN_ERROR_CAMBER_FREQUENCY: return "the camber frequency is outside 0..1";
    case TRACKGEN_ERROR_BUMP_FREQUENCY: return "the bump frequency is outside 0..1";
    case TRACKGEN_ERROR_CAMBER_VERTEX_OFFSETS: return "the camber blend minimum offset is not below its maximum";
    case TRACKGEN_ERROR_SINGLE_AUTHORED_POINT: return "a single authored point is not a centre line";
    case TRACKGEN_ERROR_SEGMENT_WIDTH: return "the road mesh segment widths are not positive";
    case TRACKGEN_ERROR_HEIGHT_MAP: return "the authored height map is empty or smaller than 2 x 2";
    case TRACKGEN_ERROR_TOO_LARGE: return "the laid-out world is too large for its height maps";
    case TRACKGEN_ERROR_BOXED_IN:
        return "the control-point walk boxed itself in (its legs keep the road's whole width apart: longer "
               "control-point gaps or a narrower road help)";
    case TRACKGEN_ERROR_EMPTY_SPLINE: return "the centre line has fewer than two points";
    case TRACKGEN_ERROR_FIELD_RANGE: return "a field is outside its allowed range";
    case TRACKGEN_ERROR_SUPPORT_POOL: return "the terrain needs more cells than the support pool holds";
    case TRACKGEN_ERROR_OUT_OF_MEMORY: return "out of memory";
    }
    return "unknown";
}

// Expects the refusal filled by the same Validate call that gave the result; one kept from another
// call would add an unrelated field to the text.
void TrackGenParameters::FormatResult(eTrackGenResult result, const TrackGenRefusal& refusal, char* outText,
                                      unsigned int textSize)
{
    if (!outText || textSize == 0)
        return;
    // A gradient of 3 gives "a field is outside its allowed range: grad_max is 3, allowed 0 to 2".
    // %g prints six significant digits, so a value just past a limit can look equal to it.
    // snprintf cuts text that does not fit and still ends it with a zero, which is why a size of 0
    // returns early.
    if (refusal.m_pField)
        std::snprintf(outText, textSize, "%s: %s is %g, allowed %g to %g", GetResultText(result), refusal.m_pField,
                      refusal.m_fValue, refusal.m_fMin, refusal.m_fMax);
    else
        std::snprintf(outText, textSize, "%s", GetResultText(result));
}
