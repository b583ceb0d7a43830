/*
 * Builds and draws a strip along the track's racing line, from a little behind the subject to some
 * way ahead, with faded ends and braking zones marked. OnUpdateFromWindow runs Update on the game
 * thread, which samples the spline into one half of the double-buffered entries and then applies
 * the alpha and braking passes. If that succeeds, a queued RenderThreadUpdate passes a half to the
 * primitive that RenderThreadRender draws. Nothing is built until Create has given a spline of at
 * least two entries and a subject is set.
 */
#include "game/track/RacingLineNode.h"

#include "engine/app/KeExposedVarsManager.h"
#include "engine/render/KeRenderManager.h"
#include "engine/scene/KeSceneNodeRenderContext.h"
#include "game/track/RacingLineSubject.h"

#include <cmath>

RacingLineNode::Settings RacingLineNode::ms_settings;

namespace
{
struct RacingLineRegistrar
{
    // Runs during static initialisation. ms_settings is defined above in the same file, so it is
    // constructed before its addresses are handed out here; without a manager the defaults stay in
    // force.
    RacingLineRegistrar()
    {
        KeExposedVarsManager* m = KeExposedVarsManager::GetInstance();
        if (!m)
            return;
        RacingLineNode::Settings& s = RacingLineNode::ms_settings;
        const char* g = "Game/Track/Racing Line/";
        m->ExposeF32(g, "Look Ahead", &s.m_fLookAhead, 10.0f, 1000.0f, 1.0f, 0, nullptr, nullptr, nullptr);
        m->ExposeF32(g, "Look Behind", &s.m_fLookBehind, 0.0f, 100.0f, 0.1f, 0, nullptr, nullptr, nullptr);
        m->ExposeF32(g, "Alpha Distance", &s.m_fAlphaDistance, 0.0f, 100.0f, 0.1f, 0, nullptr, nullptr, nullptr);
        m->ExposeF32(g, "Fade Scale", &s.m_fFadeScale, 0.01f, 200.0f, 0.01f, 0, nullptr, nullptr, nullptr);
        m->ExposeF32(g, "Colour Distance", &s.m_fColourDistance, 0.01f, 200.0f, 0.01f, 0, nullptr, nullptr, nullptr);
        m->ExposeF32(g, "Texture V Scale", &s.m_fTextureVScale, 0.01f, 10.0f, 0.01f, 0, nullptr, nullptr, nullptr);
        m->ExposeF32(g, "Width", &s.m_fWidth, 0.0f, 2.0f, 0.01f, 0, nullptr, nullptr, nullptr);
        m->ExposeF32(g, "Height Offset", &s.m_fHeightOffset, 0.0f, 1.0f, 0.01f, 0, nullptr, nullptr, nullptr);
        m->ExposeU32(g, "Base Colour", &s.m_baseColour, 0, 0xFFFFFFFFu, 1, 0, nullptr, nullptr, nullptr);
        m->ExposeU32(g, "Mid Colour", &s.m_midColour, 0, 0xFFFFFFFFu, 1, 0, nullptr, nullptr, nullptr);
        m->ExposeU32(g, "Slow Colour", &s.m_slowColour, 0, 0xFFFFFFFFu, 1, 0, nullptr, nullptr, nullptr);
    }
};
const RacingLineRegistrar g_racingLineRegistrar;

// Leaves w out, since Point zeroes it while a matrix row may hold something else there.
float Distance3(const KeVector4& a, const KeVector4& b)
{
    const KeVector4 d = a - b;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// Position w starts at 0 and later carries the braking severity. Alpha starts at 1 because
// ApplyAlpha stops writing once a fade is complete, which leaves the middle of the line opaque.
RacingLinePrim::VertexEntry Point(const KeVector4& position, const KeVector4& side)
{
    RacingLinePrim::VertexEntry entry;
    entry.m_vPosition = KeVector4(position.x, position.y, position.z, 0.0f);
    entry.m_vSide = KeVector4(side.x, side.y, side.z, 0.0f);
    entry.m_fAlpha = 1.0f;
    return entry;
}
}  // namespace

RacingLineNode::RacingLineNode() : m_pSubject(nullptr), m_fVScale{0.0f, 0.0f}, m_brakingOnly{0, 0}, m_typeFlag(0)
{
    // Goes into the sort key in RenderThreadGatherRenderables.
    m_iRenderLayer = -5;
    SetNodeName("RacingLineNode");
}

RacingLineNode::~RacingLineNode()
{
}

void RacingLineNode::Create(const KeAITrackSplineResource* spline)
{
    m_pSpline = KeCoreRefPtr<const KeAITrackSplineResource>(spline);
    m_tracker.SetResource(spline);
    ChangeRenderFlag(k_flagCubeMapRender, 0);
    ChangeRenderFlag(k_flagShadowCast, 0);
    if (g_pRenderManager)
        g_pRenderManager->AddTaskRefPtr(this, &RacingLineNode::RenderThreadCreate);
}

// Type 0 disables the node and other types enable it; type 1 also sets the flag that Update copies
// into m_brakingOnly.
void RacingLineNode::SetType(unsigned int type)
{
    if (type != 0)
        ModifyNodeBaseFlags(k_flagEnabled, 0);
    else
        ModifyNodeBaseFlags(0, k_flagEnabled);
    m_typeFlag = type == 1 ? 1u : 0u;
}

void RacingLineNode::OnUpdateFromWindow(KeSceneNodeCamera*)
{
    KeSceneNodeRenderable::OnUpdate();
    if (!m_pSubject || !g_pRenderManager)
        return;
    // Takes the half opposite to the parity: at parity 0 Update writes half 1 while
    // RenderThreadUpdate reads half 0, and at parity 1 the roles swap. The scale and the braking
    // flag are doubled for the same reason.
    const unsigned int half = g_pRenderManager->GetParity() == 0 ? 1u : 0u;
    if (Update(ms_TimeStep, half))
        g_pRenderManager->AddTaskRefPtr(this, &RacingLineNode::RenderThreadUpdate);
}

void RacingLineNode::RenderThreadCreate(KeRenderContext& context)
{
    m_prim.RenderThreadCreate(context, RacingLinePrim::k_MAX_ENTRIES);
}

void RacingLineNode::RenderThreadUpdate(KeRenderContext& context)
{
    const unsigned int p = g_pRenderManager ? (g_pRenderManager->GetParity() & 1u) : 0u;
    m_prim.RenderThreadUpdate(context, m_entries[p], m_fVScale[p], m_brakingOnly[p]);
}

void RacingLineNode::RenderThreadGatherRenderables(KeRenderContext&,
                                                   const KeSceneNodeRenderContext& renderContext) const
{
    renderContext.AddToListsWithAllBits(0x12u, KeSceneSortKey{m_iRenderLayer, 0.0f}, 0, this);
}

void RacingLineNode::RenderThreadRender(KeRenderContext& context, const KeSceneNodeRenderContext&,
                                        unsigned int) const
{
    m_prim.RenderThreadRender(context);
}

unsigned int RacingLineNode::Update(float dt, unsigned int half)
{
    const KeAITrackSplineResource* spline = m_pSpline.Get();
    if (!m_pSubject || !spline || spline->m_uNumEntries < 2)
        return 0;
    const unsigned int h = half & 1u;
    // The subject moves first, so the tracker gets this frame's segment and position.
    m_pSubject->Update(dt);
    m_tracker.SetCurrSegment(m_pSubject->m_currentSegment);
    m_tracker.SetPosition(m_pSubject->m_vPosition);

    const Settings& settings = ms_settings;
    const float T = spline->GetTotalLength();
    // With T = 1010 and s = 0.25 the lap holds 252.5 repeats; the scale becomes 0.25 * 253 /
    // 252.5, which gives exactly 253.
    const float s = settings.m_fTextureVScale;
    KeCoreArray<RacingLinePrim::VertexEntry>& entries = m_entries[h];
    // Written as negated comparisons so that a NaN is refused too; both values are divisors below.
    if (!(T > 0.0f) || !(s > 0.0f))
    {
        // A road of no length has no line to draw.
        entries.SetCount(0);
        return 0;
    }
    // A whole number of texture repeats over the lap, so a loop has no seam.
    m_fVScale[h] = s * std::ceil(T * s) / (T * s);
    m_brakingOnly[h] = m_typeFlag;

    KeMatrix4 back, front;
    const unsigned int a = m_tracker.GetRacingLinePositionDownTrack(back, -settings.m_fLookBehind, 0.0f);
    unsigned int b = m_tracker.GetRacingLinePositionDownTrack(front, settings.m_fLookAhead, 0.0f);
    const unsigned int n = spline->m_uNumEntries;
    if (a >= n || b >= n)
        return 0;
    // Unwraps a span that crosses the start of a loop: with n = 100, a = 98 and b = 3, b becomes
    // 103 and the loop below visits entries 99, 0, 1 and 2 through k % n.
    if (spline->m_bClosed && b < a)
        b += n;
    if (b <= a)
        return 0;

    // The back point, the b - a - 1 entries between and the front point make b - a + 1 in all, 6
    // for a = 98 and b = 103. Room for twice that spares a growth when the span lengthens
    // slightly.
    if (entries.GetCapacity() < b - a + 1)
        entries.GrowTo(2 * (b - a + 1));
    entries.SetCount(0);
    entries.Add(Point(back.r[3], back.r[0]));
    for (unsigned int k = a + 1; k < b; ++k)
    {
        const KeAITrackSplineResourceEntry& entry = spline->m_pEntries[k % n];
        RacingLinePrim::VertexEntry point = Point(entry.m_mRacingLine.r[3], entry.m_mRacingLine.r[0]);
        RacingLinePrim::VertexEntry& previous = entries[entries.GetCount() - 1];
        // The first spline point takes its stored distance and the back point is measured from it.
        // Later points add the previous entry's length instead, so distances keep rising across
        // the start of a loop: an entry at 990 with length 10 puts entry 0 at 1000.
        if (k == a + 1)
        {
            point.m_fDistance = entry.m_fStartDistance;
            previous.m_fDistance = point.m_fDistance - Distance3(point.m_vPosition, previous.m_vPosition);
        }
        else
            point.m_fDistance = previous.m_fDistance + spline->m_pEntries[(k - 1) % n].m_fLength;
        entries.Add(point);
    }
    if (b == a + 1)
    {
        // No spline point between the two ends: the back point takes its own
        // distance along its segment.
        const KeAITrackSplineResourceEntry& entry = spline->m_pEntries[a];
        entries[0].m_fDistance = entry.m_fStartDistance + Distance3(entries[0].m_vPosition, entry.m_mRacingLine.r[3]);
    }
    RacingLinePrim::VertexEntry frontPoint = Point(front.r[3], front.r[0]);
    const RacingLinePrim::VertexEntry& last = entries[entries.GetCount() - 1];
    frontPoint.m_fDistance = last.m_fDistance + Distance3(frontPoint.m_vPosition, last.m_vPosition);
    entries.Add(frontPoint);

    ApplyAlpha(entries);
    ApplyBraking(entries, a);
    return 1;
}

// Fades both ends by distance, each over Alpha Distance or the look distance if that is shorter; a
// fade of 0 is skipped, which also avoids dividing by it. The ahead fade is written second, so it
// wins where the two overlap.
void RacingLineNode::ApplyAlpha(KeCoreArray<RacingLinePrim::VertexEntry>& entries) const
{
    const Settings& settings = ms_settings;
    const unsigned int count = entries.GetCount();
    const float behindFade = std::fmin(settings.m_fLookBehind, settings.m_fAlphaDistance);
    const float aheadFade = std::fmin(settings.m_fLookAhead, settings.m_fAlphaDistance);
    if (behindFade > 0.0f)
    {
        entries[0].m_fAlpha = 0.0f;
        for (unsigned int j = 1; j < count; ++j)
        {
            const float alpha = (entries[j].m_fDistance - entries[0].m_fDistance) / behindFade;
            // Not clamped: with a fade of 10, points at 0, 4 and 12 metres get 0, 0.4 and 1.2, so
            // a straight blend between the last two passes 1 at 10 metres.
            entries[j].m_fAlpha = alpha;
            if (alpha >= 1.0f)
                break;
        }
    }
    if (aheadFade > 0.0f)
    {
        const float lastDistance = entries[count - 1].m_fDistance;
        for (unsigned int j = count; j-- > 0;)
        {
            const float alpha = (lastDistance - entries[j].m_fDistance) / aheadFade;
            entries[j].m_fAlpha = alpha;
            if (alpha >= 1.0f)
                break;
        }
    }
}

void RacingLineNode::ApplyBraking(KeCoreArray<RacingLinePrim::VertexEntry>& entries, unsigned int first) const
{
    // Walking back from the far end: R is the braking distance still to run
    // (metres), M the strongest braking distance of the zone being drawn.
    const Settings& settings = ms_settings;
    const KeAITrackSplineResource& spline = *m_pSpline;
    const unsigned int n = spline.m_uNumEntries;
    const unsigned int count = entries.GetCount();
    const float F = settings.m_fFadeScale;
    const float C = settings.m_fColourDistance;
    float R = 0.0f;
    float M = 0.0f;
    for (unsigned int j = count; j-- > 0;)
    {
        // Entry j lies on segment first + j, wrapped for a loop, because Update adds one entry for
        // each step from a.
        const unsigned int segment = (first + j) % n;
        const float next = R - spline.m_pEntries[segment].m_fLength;
        const float bd = m_pSubject->GetBrakingDistanceForSegment(segment);
        // A corner takes over when its own reach exceeds what is left of the one ahead. With F =
        // 20 and bd = 50, R becomes 70; 30 metres further back it is 40, so a corner there with bd
        // = 15 (reach 35) changes nothing.
        if (bd > 0.0f && bd + F > next)
        {
            // A braking zone starts here; past the corner it fades out over F metres.
            R = bd + F;
            if (F >= 0.0f && j + 1 < count)
            {
                entries[j + 1].m_fBraking = std::fmax(entries[j + 1].m_fBraking, std::fmin(R, 1.0f));
                float D = F;
                // With F = 20 and segments of 8 metres the values are 0.6, 0.2 and -0.2, and the
                // negative one ends the fade. The maximum keeps a stronger value already written
                // by a zone further ahead.
                for (unsigned int p = j + 2; p < count; ++p)
                {
                    D -= spline.m_pEntries[(first + p) % n].m_fLength;
                    entries[p].m_fBraking = std::fmax(entries[p].m_fBraking, D / F);
                    if (D < 0.0f)
                        break;
                }
            }
            M = std::fmax(M, bd);
        }
        else
            R = next;
        // A ratio, not clamped: R = 70 with F = 20 gives 3.5, falling to 0 where the zone begins
        // and below 0 before it.
        entries[j].m_fBraking = R / F;
        const float severity = M / C;
        // Severity rests on M, not R, so it does not fade with distance to the corner: M = 50 with
        // C = 100 gives 0.5 until a stronger corner joins.
        entries[j].m_vPosition.w = severity < 0.0f ? 0.0f : (severity > 1.0f ? 1.0f : severity);
        entries[j].m_colour = 0xFFFFFFFFu;
        // The zone has run out, so the next one back starts its maximum afresh.
        if (R < 0.0f)
            M = 0.0f;
    }
}
