#pragma once

#include "engine/ui/KeUITouch.h"

#include <mutex>
#include <vector>

// The UI manager singleton (g_pKeUIManager). The application refills its touch list
// every active frame and the racing application sets its language id at open; the
// layouts and controls that read them arrive with the UI framework. Game thread;
// Open and Close take ms_safeMutex.
class KeUIManager
{
public:
    static void Open();
    static void Close();

    std::vector<KeUITouch> m_touches;
    unsigned int m_uLanguageId;   // folded name hash of the language code

    static std::recursive_mutex ms_safeMutex;

private:
    KeUIManager() : m_uLanguageId(0) {}
};

extern KeUIManager* g_pKeUIManager;
