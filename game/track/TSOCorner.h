#pragma once

#include "engine/core/KeStringT.h"
#include "game/track/TSOObject.h"

class KeCoreXMLElement;
class TSOResources;

// One corner entry of a signpost rule: the sign face shown before corners of
// one type and direction, and the rule of the arrow decal laid on the road
// there. Built on the track-load thread with the signpost rule.
class TSOCorner
{
public:
    TSOCorner();

    // Reads "texture", "cornertype" and "distance" from element; the corner's
    // object is the first element below objectsRoot named as element is.
    void ExtractFrom(const KeStringT<char>& texturePrefix, const KeStringT<char>& objectPrefix,
                     KeCoreXMLElement* element, KeCoreXMLElement* objectsRoot, const TSOResources& resources);

    unsigned int m_textureHash;  // folded name hash of the sign face; 0xFFFFFFFF none
    unsigned int m_type;         // magnitude of the written corner type
    unsigned int m_direction;    // 1 positive, 2 negative, 0 zero
    float m_fDistance;           // metres before the corner (distance-based signs)
    TSOObject m_object;
};
