#pragma once

class KePhysicsWorld;

// Owner of the game's one physics world, built on the shared collision world
// (KeCollisionManager). Reference counted through Open and Close; the frame
// loop calls Update once per frame, after the game update. Game thread only;
// Open, Close and Update take no lock of their own (the world locks itself).
class KePhysicsManager
{
public:
    // Creates the manager and opens the collision manager on first use; every
    // call adds one reference. Returns 0 when the manager could not be built
    // (g_pPhysicsManager then stays null and no reference is taken), else 1.
    static unsigned int Open();
    // Drops one reference; the last one destroys the world and closes the collision manager.
    static void Close();
    // Runs the world's per-frame update; frameTime in seconds.
    void Update(float frameTime);

    KePhysicsWorld* GetWorld() const { return m_pWorld; }

    // Game code reaches the world as the manager's first field.
    KePhysicsWorld* m_pWorld = nullptr;

private:
    friend class KeCoreAllocator;
    KePhysicsManager() = default;
    ~KePhysicsManager();
};

extern KePhysicsManager* g_pPhysicsManager;
extern unsigned int g_uPhysicsManagerRefCount;
