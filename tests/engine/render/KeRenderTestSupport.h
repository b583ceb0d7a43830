#pragma once

#include "engine/render/KeRenderManager.h"

// Opens the render manager for one test and closes it again; tests read ok() and
// fail (rather than skip) when no GL ES device can be opened.
class KeRenderTestManagerScope
{
public:
    explicit KeRenderTestManagerScope(uint32_t threaded, uint32_t ringBytes = 2097152, uint32_t width = 64,
                                      uint32_t height = 48)
    {
        KeRenderManagerInitParams init;
        init.m_threaded = threaded;
        init.m_taskBufferSize = ringBytes;
        KeRenderDisplayParams display;
        display.m_width = width;
        display.m_height = height;
        m_ok = KeRenderManager::Open(init, display) != 0;
    }
    ~KeRenderTestManagerScope() { KeRenderManager::Close(); }

    bool ok() const { return m_ok && g_pRenderManager; }
    KeRenderManager& manager() { return *g_pRenderManager; }

private:
    bool m_ok;
};
