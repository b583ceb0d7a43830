#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Loading and unloading a demo's packs through the resource manager, shared by
// the session and the entity demonstration so every demo loads alike. Needs the
// resource and render managers open. Game thread.
class KescenePacks
{
public:
    // Loads the packs one after another (a pack's references into the packs
    // before it resolve only once those are registered), waits for each and
    // lets the render thread take their GPU copies. Returns 1, or 0 with
    // outError "could not load PACK: REASON" for the first that fails (the
    // packs after it are not asked for). outRequested counts the packs asked
    // for, the failing one included: those are the ones to unload.
    static uint32_t Load(const char* const* packs, size_t count, size_t& outRequested, std::string& outError);
    // Unloads the packs, lets the resource manager unregister them and the
    // render thread free their GPU copies. Nothing without a resource manager.
    static void Unload(const char* const* packs, size_t count);
};
