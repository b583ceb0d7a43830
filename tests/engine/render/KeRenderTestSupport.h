#pragma once

#include "engine/render/KeRenderManager.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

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
    explicit KeRenderTestManagerScope(const KeRenderManagerInitParams& init, uint32_t width = 64, uint32_t height = 48)
    {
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

// Ends the process with a message when the scope is not left within its time:
// a deadlock cannot be failed from the deadlocked thread.
class KeRenderTestWatchdog
{
public:
    explicit KeRenderTestWatchdog(const char* what, unsigned int seconds = 60)
        : m_what(what), m_seconds(seconds), m_thread([this] { Watch(); })
    {
    }
    ~KeRenderTestWatchdog()
    {
        m_done = true;
        m_thread.join();
    }

private:
    void Watch()
    {
        for (unsigned int i = 0; i < m_seconds * 10u && !m_done.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (m_done.load())
            return;
        std::fprintf(stderr, "deadlock: %s never returned with the render ring full\n", m_what);
        std::_Exit(1);
    }

    const char* m_what;
    unsigned int m_seconds;
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};
