#pragma once

#include <mutex>

class KeResourceDatabase;

// The scene manager singleton (g_pKeSceneManager): owns the scene windows and draws
// them each frame. Opened, updated, rendered and closed by the application on the
// game thread; Open and Close take ms_safeMutex. Its construction records the
// scene-node run-time types and installs the node-definition chunk handlers with
// the resource manager's database (when one is open); its destruction removes
// them. This build keeps no windows yet: Update and Render do nothing until
// scenes exist.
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
    KeSceneManager();
    ~KeSceneManager();

    KeResourceDatabase* m_pDatabase; // where the handlers went; null without a resource manager
};

extern KeSceneManager* g_pKeSceneManager;
