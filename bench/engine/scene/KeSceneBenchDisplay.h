#pragma once

#include "tests/engine/render/KeRenderTestSupport.h"

// The one headless 1280 x 720 display of the scene benchmarks (a program has one
// render manager): an unthreaded render manager, opened after the file and
// resource managers and closed before them when the program ends.
struct KeSceneBenchDisplay
{
    static constexpr unsigned int k_width = 1280;
    static constexpr unsigned int k_height = 720;

    static KeSceneBenchDisplay& Get();

    struct Resources
    {
        Resources();
        ~Resources();
    } m_resources;
    KeRenderTestManagerScope m_scope;

private:
    KeSceneBenchDisplay();
};
