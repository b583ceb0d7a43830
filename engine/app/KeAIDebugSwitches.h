#pragma once

#include "engine/app/KeExposedVarsBoolVariable.h"

// The AI splines' debug switches under "KestaEngine/KeAI/", all off. They live
// here rather than beside the AI code because the exposed variables are an
// application service the AI library sits below. Registered by the first Get
// (the application shell calls it at start-up, when it opens the AI manager)
// and kept until the process ends; game thread.
class KeAIDebugSwitches
{
public:
    static const unsigned int k_COUNT = 8;

    static KeAIDebugSwitches& Get();
    // The full path of switch i ("KestaEngine/KeAI/..."), null past the end.
    static const char* GetPath(unsigned int i);

    KeExposedVarsBoolVariable m_renderSplineDistanceText;
    KeExposedVarsBoolVariable m_renderSplineCornerAngleText;
    KeExposedVarsBoolVariable m_renderSplineHillAngleText;
    KeExposedVarsBoolVariable m_renderHill;
    KeExposedVarsBoolVariable m_renderSpline;
    KeExposedVarsBoolVariable m_renderRacingLine;
    KeExposedVarsBoolVariable m_renderApex;
    KeExposedVarsBoolVariable m_renderIndex;

private:
    KeAIDebugSwitches();
};
