#pragma once

#include <mutex>

// The scene manager singleton (g_pKeSceneManager): owns the scene windows and draws
// them each frame. Opened, updated, rendered and closed by the application on the
// game thread; Open and Close take ms_safeMutex. This build keeps no windows yet:
// Update and Render do nothing until scenes exist.
class KeSceneManager
{
public:
    static void Open();
    static void Close();

    void Update(float dt);
    // Queues the drawing of every window; called right after the render start.
    void Render();

    static std::recursive_mutex ms_safeMutex;

private:
    KeSceneManager() = default;
};

extern KeSceneManager* g_pKeSceneManager;
