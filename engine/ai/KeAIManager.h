#pragma once

#include <mutex>

// The AI manager: a reference-counted singleton (g_pAIManager) whose one job is
// to make the resource database accept "KeAITrack" chunks through a handler that
// ignores them (their readers find them by name). The application shell opens it
// last among the engine managers and closes it first. Open and Close take
// ms_safeMutex, under which g_uAIManagerRefCount changes, so any thread may call
// them; the resource manager must be open for the handler to be registered.
class KeAIManager
{
public:
    // Creates the instance when there is none; counts every call.
    static void Open();
    // Nothing when the count is 0; destroys the instance when it reaches 0.
    static void Close();

    static std::recursive_mutex ms_safeMutex;

private:
    KeAIManager();
    ~KeAIManager();

    static void IgnoreChunk(void* payload, unsigned int payloadSize, void* gpu, unsigned int gpuSize, void* context);

    unsigned int m_uRegistered;  // 1 when the handlers went to a resource database
};

extern KeAIManager* g_pAIManager;
// Open calls not yet matched by Close.
extern unsigned int g_uAIManagerRefCount;
