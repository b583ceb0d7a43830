/*
 * Fills a fixed table of track-wide rules from two XML trees. Two name tables map element names to
 * slots, one for decals and one for objects, and GetSlot searches the one asked for. ExtractFrom
 * walks the decal tree first and the object tree second, reading each recognised child into its
 * slot. Nothing here resets a slot, so a second call reads over the results of the first.
 */
#include "game/track/TSOTrackCommon.h"

#include "engine/core/KeCoreXMLElement.h"

namespace
{
struct SlotName
{
    const char* m_name;
    unsigned int m_slot;
};

// The start, checkpoint and finish slots appear in k_objectSlots too, which is how a decal and an
// object come to share one rule.
const SlotName k_decalSlots[] = {
    {"startdecal", TSOTrackCommon::SLOT_START},
    {"checkpointdecal", TSOTrackCommon::SLOT_CHECKPOINT},
    {"finishdecal", TSOTrackCommon::SLOT_FINISH},
    {"forwardarrow", TSOTrackCommon::SLOT_FORWARD_ARROW},
    {"dotdecal", TSOTrackCommon::SLOT_DOT},
    {"roaddamage", TSOTrackCommon::SLOT_ROAD_DAMAGE},
    {"ghostcolour", TSOTrackCommon::SLOT_GHOST_COLOUR},
    {"gridposition", TSOTrackCommon::SLOT_GRID_POSITION},
};

const SlotName k_objectSlots[] = {
    {"startobject", TSOTrackCommon::SLOT_START},
    {"checkpointobject", TSOTrackCommon::SLOT_CHECKPOINT},
    {"NoService", TSOTrackCommon::SLOT_NO_SERVICE},
    {"finishobject", TSOTrackCommon::SLOT_FINISH},
    {"grandstand", TSOTrackCommon::SLOT_GRANDSTAND},
    {"tents", TSOTrackCommon::SLOT_TENTS},
    {"sideadverts", TSOTrackCommon::SLOT_SIDE_ADVERTS},
    {"sideflags", TSOTrackCommon::SLOT_SIDE_FLAGS},
};
}  // namespace

unsigned int TSOTrackCommon::GetSlot(const KeStringT<char>& elementName, unsigned int decal)
{
    if (decal)
    {
        for (const SlotName& s : k_decalSlots)
            if (elementName.CompareCaseInsensitive(s.m_name))
                return s.m_slot;
        return SLOT_COUNT;
    }
    for (const SlotName& s : k_objectSlots)
        if (elementName.CompareCaseInsensitive(s.m_name))
            return s.m_slot;
    return SLOT_COUNT;
}

void TSOTrackCommon::ExtractFrom(const KeStringT<char>& prefix, KeCoreXMLElement* decalsRoot,
                                 KeCoreXMLElement& objectsRoot, const TSOResources& resources)
{
    for (unsigned int pass = 0; pass < 2; ++pass)
    {
        const unsigned int decal = pass == 0 ? 1u : 0u;
        KeCoreXMLElement* root = decal ? decalsRoot : &objectsRoot;
        // A missing root or info element ends this pass alone; the other one still runs.
        KeCoreXMLElement* info = root ? root->FindChildRecurse(decal ? "InfoDecals" : "InfoObjects", nullptr) : nullptr;
        if (!info)
            continue;
        for (unsigned int i = 0; i < info->m_children.GetCount(); ++i)
        {
            KeCoreXMLElement* child = info->m_children[i];
            // A null child gets SLOT_COUNT, as an unknown name does, so the one test below covers
            // both and keeps the index inside m_slots.
            const unsigned int slot = child ? GetSlot(child->m_name, decal) : SLOT_COUNT;
            if (slot < SLOT_COUNT)
                m_slots[slot].ExtractFrom(prefix, child, resources);
        }
    }
}
