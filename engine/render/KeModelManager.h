#pragma once

#include <cstdint>

class KeRenderContext;
class KeResourceDatabase;

// Installs the resource handlers of models and model lights and claims the
// global constant registers the lights write. A singleton without state of its
// own: Open and Close on the game thread while the render manager and the
// resource manager are open (the application opens it after the physics
// manager and closes it before). Handlers run on whichever thread registers
// packs and only queue render tasks.
class KeModelManager
{
public:
    // Creates the singleton when absent, installs the handlers into the resource
    // manager's database (when one is open) and queues RenderThreadInit. Returns 1,
    // or 0 when the singleton could not be made.
    static unsigned int Open();
    // Removes the handlers and frees the singleton; nothing when not open.
    static void Close();
    static KeModelManager* GetInstance() { return ms_pInstance; }

    // Marks pixel registers 1-17 and vertex registers 161-177 as in use.
    void RenderThreadInit(KeRenderContext& context);

    // Installs / removes the handlers of both classes (Open and Close use them;
    // tests with their own database too).
    static void InstallHandlers(KeResourceDatabase& database);
    static void RemoveHandlers(KeResourceDatabase& database);

private:
    KeModelManager() = default;
    ~KeModelManager();
    friend class KeCoreAllocator;

    KeResourceDatabase* m_pDatabase = nullptr;
    static KeModelManager* ms_pInstance;
};
