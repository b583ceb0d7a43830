#pragma once

#include "game/modes/StateModeRoadWorks.h"
#include "tests/game/track/TSOTestResources.h"

// The eight road-work kinds as boxes of their sizes (cone, barrier, the three
// signs, rubble, skip, bulldozer), added to resources in the mode's entity
// order: the layout only reads their boxes.
inline void AddRoadWorksTestEntities(TSOTest::Resources& r,
                                     KeSceneNodeDefEntity* outDefinitions[StateModeRoadWorks::ENTITY_COUNT])
{
    KeSceneNodeDefEntity* const made[StateModeRoadWorks::ENTITY_COUNT] = {
        r.AddEntity("cone", KeVector4(-0.2f, 0, -0.2f, 0), KeVector4(0.2f, 0.75f, 0.2f, 0)),
        r.AddEntity("barrier", KeVector4(-0.9f, 0, -0.2f, 0), KeVector4(0.9f, 1, 0.2f, 0)),
        r.AddEntity("sign", KeVector4(-0.3f, 0, -0.1f, 0), KeVector4(0.3f, 1.8f, 0.1f, 0)),
        r.AddEntity("largesign", KeVector4(-0.45f, 0, -0.1f, 0), KeVector4(0.45f, 2.4f, 0.1f, 0)),
        r.AddEntity("triangle", KeVector4(-0.3f, 0, -0.1f, 0), KeVector4(0.3f, 1.8f, 0.1f, 0)),
        r.AddEntity("rubble", KeVector4(-1.2f, 0, -1.2f, 0), KeVector4(1.2f, 0.8f, 1.2f, 0)),
        r.AddEntity("skip", KeVector4(-1, 0, -1.8f, 0), KeVector4(1, 1.2f, 1.8f, 0)),
        r.AddEntity("dozer", KeVector4(-1.3f, 0, -2.4f, 0), KeVector4(1.3f, 2.8f, 2.4f, 0))};
    for (unsigned int i = 0; i < StateModeRoadWorks::ENTITY_COUNT; ++i)
        outDefinitions[i] = made[i];
}
