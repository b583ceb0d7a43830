#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeMatrix4.h"

class KeAITrackSplineTracker;

// What the in-race HUD knows of the cars each frame, as the minimap reads
// it: the player's world transform, the other cars' transforms and icon
// colours (the colour list may be shorter), the ghost, the player's spline
// tracker (may be null) and whether the map is shown. Filled by the HUD on
// the game thread.
struct HUDSubject
{
    KeMatrix4 m_playerTransform;
    KeCoreArray<KeMatrix4> m_otherTransforms;
    KeCoreArray<unsigned int> m_otherColours;
    KeMatrix4 m_ghostTransform;
    unsigned int m_ghostShown = 0;
    unsigned int m_ghostColour = 0xFFFFFFFFu;
    const KeAITrackSplineTracker* m_pTracker = nullptr;
    unsigned int m_minimapVisible = 1;
};
