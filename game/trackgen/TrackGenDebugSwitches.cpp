/*
 * Keeps one process-wide set of debug switches and lists them with the exposed-variables manager.
 * A static object at the end of the file registers the set at start-up by passing pointers to its
 * members, so the manager works on the same storage that Capture reads. Capture and SetLive copy
 * the whole set out or in under one mutex. The set and its mutex are function-local statics, built
 * on first use.
 */
#include "game/trackgen/TrackGenDebugSwitches.h"

#include "engine/app/KeExposedVarsManager.h"
#include "engine/core/KeCoreMutex.h"
#include "engine/core/KeCoreMutexLock.h"

namespace
{
// Built on first call, so a static initialiser in another source file can call Capture or SetLive
// before this file's own statics are set up.
KeCoreMutex& LiveMutex()
{
    static KeCoreMutex s_mutex;
    return s_mutex;
}

TrackGenDebugSwitches& Live()
{
    static TrackGenDebugSwitches s_live;
    return s_live;
}

// Pairs a listed name with a pointer to member, so that one loop can register a whole table of
// switches.
struct BoolSwitch
{
    const char* name;
    bool TrackGenDebugSwitches::*member;
};

// Registration order is the order a tool lists them in.
const BoolSwitch k_leadingBools[] = {
    {"Create support mesh renderables", &TrackGenDebugSwitches::m_bCreateSupportMeshRenderables},
    {"Create world mesh renderable", &TrackGenDebugSwitches::m_bCreateWorldMeshRenderable},
    {"Render support mesh renderables", &TrackGenDebugSwitches::m_bRenderSupportMeshRenderables},
    {"Render world mesh renderable", &TrackGenDebugSwitches::m_bRenderWorldMeshRenderable},
    {"Render EdgeLists ends", &TrackGenDebugSwitches::m_bRenderEdgeListsEnds},
    {"Render Vertex Locator", &TrackGenDebugSwitches::m_bRenderVertexLocator},
};

// Kept apart from the leading table because the vector and the signed switch are registered
// between the two, which fixes their place in the list.
const BoolSwitch k_trailingBools[] = {
    {"Render Support ID", &TrackGenDebugSwitches::m_bRenderSupportID},
    {"Render Track", &TrackGenDebugSwitches::m_bRenderTrack},
    {"Render Spline", &TrackGenDebugSwitches::m_bRenderSpline},
    {"Render Support Bounds", &TrackGenDebugSwitches::m_bRenderSupportBounds},
    {"Render Control Points", &TrackGenDebugSwitches::m_bRenderControlPoints},
    {"Render Support Meshes", &TrackGenDebugSwitches::m_bRenderSupportMeshes},
    {"Render Interpolated Points", &TrackGenDebugSwitches::m_bRenderInterpolatedPoints},
    {"Render Height Map", &TrackGenDebugSwitches::m_bRenderHeightMap},
    {"Render Normals", &TrackGenDebugSwitches::m_bRenderNormals},
    {"Render Spline Curvature", &TrackGenDebugSwitches::m_bRenderSplineCurvature},
};

const char* const k_group = "Game/TrackGen/Debug/";
}

TrackGenDebugSwitches TrackGenDebugSwitches::Capture()
{
    KeCoreMutexLock lock(LiveMutex());
    // The copy is made before the lock is released, because a return value is built before local
    // objects are destroyed.
    return Live();
}

void TrackGenDebugSwitches::SetLive(const TrackGenDebugSwitches& switches)
{
    KeCoreMutexLock lock(LiveMutex());
    Live() = switches;
}

void TrackGenDebugSwitches::ResetLive()
{
    SetLive(TrackGenDebugSwitches());
}

void TrackGenDebugSwitches::ExposeLive(unsigned int remove)
{
    KeExposedVarsManager* pManager = KeExposedVarsManager::GetInstance();
    if (pManager == nullptr) return;
    TrackGenDebugSwitches& live = Live();

    for (const BoolSwitch& entry : k_leadingBools)
        pManager->ExposeBool(k_group, entry.name, &(live.*entry.member), remove, nullptr, nullptr, nullptr);
    pManager->ExposeVector3(k_group, "Render Vertex Position", &live.m_vRenderVertexPosition, k_fVertexPositionMin,
                            k_fVertexPositionMax, k_fVertexPositionStep, remove, nullptr, nullptr, nullptr);
    // The registry has no signed helper; the worker takes the same words the others pass.
    pManager->ExposeVar(k_group, "Render Support Locator", &live.m_iRenderSupportLocator, KeExposedVarsVariable::k_S32,
                        float(k_iSupportLocatorMin), float(k_iSupportLocatorMax), float(k_iSupportLocatorStep),
                        nullptr, remove, nullptr, 0, 0, 32, nullptr, nullptr, nullptr);
    for (const BoolSwitch& entry : k_trailingBools)
        pManager->ExposeBool(k_group, entry.name, &(live.*entry.member), remove, nullptr, nullptr, nullptr);
}

namespace
{
// The switches are listed from start-up whether or not a stage ever builds a
// debug renderable, so a tool can turn them on before the first load.
struct TrackGenDebugSwitchesRegistrar
{
    TrackGenDebugSwitchesRegistrar() { TrackGenDebugSwitches::ExposeLive(0); }
};
// Its constructor runs during static initialisation; the call to Live inside ExposeLive builds the
// set at that point if nothing has done so before.
const TrackGenDebugSwitchesRegistrar g_trackGenDebugSwitchesRegistrar;
}
