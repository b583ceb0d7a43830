#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreMutex.h"
#include "engine/core/KeCoreMutexLock.h"

class KeRenderContext;

// Registry of every object that owns GL state. GL objects die with their context:
// before the display drops a context it calls every registered release function,
// after it has built one it calls every restore function, so each object rebuilds
// its GL objects from the CPU copy it keeps. Level 0 holds plain GL objects
// (textures, streams, shaders, queries), level 1 objects built from them (render
// targets, runtime primitives, windows); level 0 is restored first and released
// last.
//
// Singleton (g_pKeRenderManagedResource), opened and closed by the display under
// ms_safeMutex. Register and unregister from any thread; RestoreResources and
// FreeResources on the render thread, with the registry mutex held for the whole
// walk, so a restore or release function must not register or unregister objects
// of the level being walked.
class KeRenderManagedResource
{
public:
    typedef void (*Function)(KeRenderContext& context, void* object);

    static constexpr unsigned int k_levelCount = 2;

    // Creates the singleton if there is none. Returns 1 when it exists afterwards,
    // 0 when it could not be allocated.
    static unsigned int Open();
    // Destroys the singleton if there is one and clears the global.
    static void Close();

    // Enters the object at the level with T's static RenderThreadRestoreManagedResource
    // and RenderThreadReleaseManagedResource; an object already there gets T's
    // functions. Returns 1, or 0 when the level is out of range or the map could
    // not grow (nothing changes then).
    template <class T>
    unsigned int RegisterResource(T* object, unsigned int level)
    {
        return RegisterFunctions(object, level, &T::RenderThreadRestoreManagedResource,
                                 &T::RenderThreadReleaseManagedResource);
    }
    // Withdraws the object from the level; nothing when it is not registered there.
    template <class T>
    void UnregisterResource(T* object, unsigned int level)
    {
        UnregisterObject(object, level);
    }

    unsigned int RegisterFunctions(void* object, unsigned int level, Function restore, Function release);
    void UnregisterObject(void* object, unsigned int level);

    // Level 0 in address order, then level 1: restore every object.
    void RestoreResources(KeRenderContext& context);
    // Level 1 first, then level 0: release every object.
    void FreeResources(KeRenderContext& context);

    unsigned int GetCount(unsigned int level) const;

    static KeCoreMutex ms_safeMutex;

private:
    struct Entry
    {
        void* m_pObject = nullptr;
        Function m_restore = nullptr;
        Function m_release = nullptr;
    };

    KeRenderManagedResource();
    ~KeRenderManagedResource() {}
    friend class KeCoreAllocator;

    // Index of the first entry whose address is not below object (the insert position).
    unsigned int LowerBound(unsigned int level, const void* object) const;

    KeCoreArray<Entry> m_levels[k_levelCount];
    mutable KeCoreMutex m_mutex;
};

extern KeRenderManagedResource* g_pKeRenderManagedResource;
