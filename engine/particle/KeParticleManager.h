#pragma once

#include <mutex>

// The particle manager singleton (g_pKeParticleManager), updated each active frame
// right after physics. Game thread; Open and Close take ms_safeMutex. No emitters
// exist in this build, so Update has nothing to step.
class KeParticleManager
{
public:
    static void Open();
    static void Close();

    void Update(float dt);

    static std::recursive_mutex ms_safeMutex;

private:
    KeParticleManager() = default;
};

extern KeParticleManager* g_pKeParticleManager;
