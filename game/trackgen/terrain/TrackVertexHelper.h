#pragma once

#include "engine/core/KeCoreMultiMap.h"
#include "engine/core/KeCoreRefCounted.h"

// The map from a terrain-mesh vertex's x coordinate to its index, so that the
// terrain assembly can find a vertex already added at the same place. Equal
// keys keep the newest pair first. Held by reference for one generation on
// the generating thread.
class TrackVertexHelper : public KeCoreRefCounted<TrackVertexHelper>
{
public:
    TrackVertexHelper() { m_positionMap.GrowTo(65000); }

    KeCoreMultiMap<float, unsigned int> m_positionMap;
};
