#pragma once

#include "engine/core/KeStringT.h"
#include "game/track/TSOObject.h"

class KeCoreXMLElement;
class TSOResources;

// The track-wide side objects of a stage: start, checkpoint and finish decals
// and objects, the no-service board, road arrows and marks, grid marks,
// grandstands, tents, side adverts and flags, one rule per slot. A slot named
// by both a decal element and an object element is one rule, the object's
// attributes read over the decal's. Built on the track-load thread, then only
// read.
class TSOTrackCommon
{
public:
    enum eSlot : unsigned int
    {
        SLOT_START = 0,
        SLOT_CHECKPOINT,
        SLOT_NO_SERVICE,
        SLOT_FINISH,
        SLOT_FORWARD_ARROW,
        SLOT_DOT,
        SLOT_ROAD_DAMAGE,
        SLOT_GHOST_COLOUR,
        SLOT_GRID_POSITION,
        SLOT_GRANDSTAND,
        SLOT_TENTS,
        SLOT_SIDE_ADVERTS,
        SLOT_SIDE_FLAGS,
        SLOT_COUNT
    };

    TSOTrackCommon() = default;

    // Reads the children of the first "InfoDecals" below decalsRoot (may be
    // null) into the decal slots, then those of the first "InfoObjects" below
    // objectsRoot into the object slots. Unknown names are ignored; a name
    // given twice is read twice.
    void ExtractFrom(const KeStringT<char>& prefix, KeCoreXMLElement* decalsRoot, KeCoreXMLElement& objectsRoot,
                     const TSOResources& resources);
    // The slot a decal (decal 1) or object (decal 0) element of that name
    // fills; SLOT_COUNT for none.
    static unsigned int GetSlot(const KeStringT<char>& elementName, unsigned int decal);

    TSOObject m_slots[SLOT_COUNT];
};
