/*
 * Turns a distance along the stage into a placement frame, and lays a decal on the road at such a
 * frame. The segment number returned with the frame belongs with it: the decal is added to the
 * section found by the frame's position, but its slots are reserved by segment.
 */
#include "game/modes/GameModeUtil.h"

#include "engine/ai/KeAITrackSplineResource.h"
#include "engine/core/KeCoreColourF32T.h"
#include "game/track/TSOObject.h"
#include "game/track/Track.h"
#include "game/track/TrackSideObjectsNode.h"
#include "game/track/TrackSideObjectsSection.h"

unsigned int GameModeUtil::GetTrackMatrix(const Track& track, KeMatrix4& outFrame, float distance, float offset,
                                          unsigned int line)
{
    const KeAITrackSplineResource* spline = track.m_ai.m_spline.Get();
    if (!spline)
    {
        outFrame.SetIdentity();
        return 0;
    }
    spline->GetTransformAtDistance(outFrame, distance, line);
    const unsigned int segment = spline->GetSegmentAtDistance(distance);
    // Along the frame's own X axis, so on a banked road the offset follows the bank.
    outFrame.r[3] = outFrame.r[3] + outFrame.r[0] * offset;
    // The row is a position, so w is pinned to 1 whatever the vector arithmetic above left in it.
    outFrame.r[3].w = 1.0f;
    return segment;
}

void GameModeUtil::PlaceTrackDecal(const Track& track, const TSOObject& rule, const KeMatrix4& frame,
                                   unsigned int segment, float widthScale, float alphaScale)
{
    TrackSideObjectsNode* sideObjects = track.GetSideObjects();
    TrackSideObjectsSection* section = sideObjects ? sideObjects->GetSection(frame.r[3]) : nullptr;
    // A null section also covers a track without side objects, so sideObjects is valid from here
    // on.
    if (!section || !rule.m_pDecal)
        return;
    const KeCoreColourF32T<0, 1, 2, 3> colour(rule.m_fDecalColour[0], rule.m_fDecalColour[1], rule.m_fDecalColour[2],
                                              rule.m_fDecalColour[3] * alphaScale);
    const float size = rule.m_fDecalWidth * widthScale;
    section->AddDecalInternal(rule.m_pDecal, frame, KeVector4(size, size, size, size), colour);
    sideObjects->StoreDecal(segment, 1);
}
