/*
 * Ties eight boolean debug variables to one table of paths, which both the registering constructor
 * and the path lookup read.
 */
#include "engine/app/KeAIDebugSwitches.h"

namespace
{
// The last four end in a blank: tools and saved settings know them so.
const char* const k_PATHS[KeAIDebugSwitches::k_COUNT] = {
    "KestaEngine/KeAI/Render Spline Distance Text",
    "KestaEngine/KeAI/Render Spline Corner Angle Text",
    "KestaEngine/KeAI/Render Spline Hill Angle Text",
    "KestaEngine/KeAI/Render Hill",
    "KestaEngine/KeAI/Render Spline ",
    "KestaEngine/KeAI/Render Racing Line ",
    "KestaEngine/KeAI/Render Apex ",
    "KestaEngine/KeAI/Render Index ",
};
}  // namespace

// Members and paths are paired by index by hand, so reordering the table means changing these
// indices too.
KeAIDebugSwitches::KeAIDebugSwitches()
    : m_renderSplineDistanceText(k_PATHS[0], false), m_renderSplineCornerAngleText(k_PATHS[1], false),
      m_renderSplineHillAngleText(k_PATHS[2], false), m_renderHill(k_PATHS[3], false),
      m_renderSpline(k_PATHS[4], false), m_renderRacingLine(k_PATHS[5], false), m_renderApex(k_PATHS[6], false),
      m_renderIndex(k_PATHS[7], false)
{
}

KeAIDebugSwitches& KeAIDebugSwitches::Get()
{
    static KeAIDebugSwitches s_switches;
    return s_switches;
}

const char* KeAIDebugSwitches::GetPath(unsigned int i)
{
    // The index is unsigned, so 7 is the last valid one and a negative argument wraps high and
    // gives null.
    return i < k_COUNT ? k_PATHS[i] : nullptr;
}
