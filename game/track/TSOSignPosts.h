#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeStringT.h"
#include "game/track/TSOCorner.h"
#include "game/track/TSOObject.h"

class KeCoreXMLElement;
class TSOResources;

// The signpost rule of a road style: the sign placed before corners (its
// faces and road arrows per corner type and direction), how far before the
// corner it stands, and the generic signs placed between corners. Built on the
// track-load thread from the style's sign set, then only read.
class TSOSignPosts
{
public:
    TSOSignPosts();

    // Empties the corner and generic lists, restores the placement values and
    // reads every "cornerinfo" and "generic" child of set. The sign object
    // keeps what earlier reads gave it.
    void ExtractFrom(const KeStringT<char>& prefix, const KeStringT<char>& cornerObjectPrefix, KeCoreXMLElement& set,
                     KeCoreXMLElement* objectsRoot, const TSOResources& resources);

    TSOObject m_sign;
    KeCoreArray<TSOCorner> m_corners;
    float m_fMinPlacement;       // metres before a gentle corner
    float m_fMaxPlacement;       // metres before a sharp corner
    float m_fAngleForMinDeg;
    float m_fAngleForMaxDeg;
    unsigned int m_distanceBased;
    KeCoreArray<TSOObject> m_generic;
    float m_fMinDistRatio;
    float m_fMaxDistRatio;
    unsigned int m_chanceBetweenCorners;  // generic signs when a draw mod this is 0
};
