#pragma once

#include "engine/core/KeVector4.h"

// The developer switches of the generator's debug renderables, registered
// under "Game/TrackGen/Debug/". Only the two Create switches are read (by
// TrackDebugRenderable, when it builds its render resources); the Render
// switches are listed so that a tool sees the whole set, and nothing in the
// program draws by them yet.
//
// One process-wide set, registered at start-up by a static initialiser in the
// .cpp. The registry writes a value only from a developer tool; owners read
// the live set through Capture, which copies it under a lock, so the render
// thread never reads a half-written vector. Any thread.
struct TrackGenDebugSwitches
{
    bool m_bCreateSupportMeshRenderables = false;
    bool m_bCreateWorldMeshRenderable = true;
    bool m_bRenderSupportMeshRenderables = false;
    bool m_bRenderWorldMeshRenderable = false;
    bool m_bRenderEdgeListsEnds = false;
    bool m_bRenderVertexLocator = false;
    // Metres, world space; each component from -10000 to 10000.
    KeVector4 m_vRenderVertexPosition;
    // Support index to single out; -1 for none.
    int m_iRenderSupportLocator = -1;
    bool m_bRenderSupportID = false;
    bool m_bRenderTrack = false;
    bool m_bRenderSpline = false;
    bool m_bRenderSupportBounds = false;
    bool m_bRenderControlPoints = false;
    bool m_bRenderSupportMeshes = false;
    bool m_bRenderInterpolatedPoints = false;
    bool m_bRenderHeightMap = false;
    bool m_bRenderNormals = false;
    bool m_bRenderSplineCurvature = false;

    // Range and step given to the registry with the vector and the signed
    // switch; the registry keeps neither, so tools that list the switches read them here.
    static constexpr float k_fVertexPositionMin = -10000.0f;
    static constexpr float k_fVertexPositionMax = 10000.0f;
    static constexpr float k_fVertexPositionStep = 0.01f;
    static constexpr int k_iSupportLocatorMin = -1;
    static constexpr int k_iSupportLocatorMax = 1000;
    static constexpr int k_iSupportLocatorStep = 1;

    static TrackGenDebugSwitches Capture();
    static void SetLive(const TrackGenDebugSwitches& switches);
    // Back to the registered defaults.
    static void ResetLive();

    // Registers (remove 0) or unregisters (remove not 0) every switch of the
    // live set. The registry points at the live set, so a change made through
    // it reaches the next Capture. Registering again is harmless (the first
    // registration of a path wins). Any thread.
    static void ExposeLive(unsigned int remove);
};
