#pragma once

#include <mutex>

// The AI manager singleton (g_pKeAIManager): opened last among the engine managers
// and closed first after the render queue has been flushed. Game thread; Open and
// Close take ms_safeMutex. The drivers it will hold arrive with the AI driving code.
class KeAIManager
{
public:
    static void Open();
    static void Close();

    static std::recursive_mutex ms_safeMutex;

private:
    KeAIManager() = default;
};

extern KeAIManager* g_pKeAIManager;
