#pragma once

#include <new>
#include <type_traits>
#include <utility>

// The two hooks through which every engine and game allocation goes: objects,
// container blocks, strings and scratch buffers. By default they forward to the
// back end in g_KeMem (KeCoreMemory.h); the application object swaps g_KeMem's
// functions for its pooled front end once, before any other thread exists.
// Any thread may call the hooks; thread safety is the back end's.
//
// Failure: ms_pAllocateFunc returns nullptr when no memory could be found (the
// back end has already printed its out-of-memory message). Callers must test it.
class KeCoreAllocator
{
public:
    typedef void* (*AllocateFunc)(unsigned int size, unsigned int alignment);
    typedef void (*FreeFunc)(void* pMemory);

    static AllocateFunc ms_pAllocateFunc;
    static FreeFunc ms_pFreeFunc;

    // The initial hooks: g_KeMem's allocate with (size, alignment, 0, 0) and free with (p, 0).
    static void* InternalAlloc(unsigned int size, unsigned int alignment);
    static void InternalFree(void* pMemory);

    // Allocates sizeof(T) with alignment 16 (or T's own when larger) through the hook
    // and constructs T in place. Returns nullptr, constructing nothing, when the
    // allocation fails.
    template <class T, class... Args>
    static T* New(Args&&... args)
    {
        static_assert(sizeof(T) <= 0xFFFFFFFFu, "object too large for the allocation hook");
        constexpr unsigned int alignment = alignof(T) > 16 ? (unsigned int)alignof(T) : 16u;
        void* pMemory = ms_pAllocateFunc((unsigned int)sizeof(T), alignment);
        if (pMemory == nullptr)
            return nullptr;
        return new (pMemory) T(std::forward<Args>(args)...);
    }

    // Destroys an object made by New (virtual destructors are honoured) and returns
    // its memory through the free hook. nullptr is ignored.
    template <class T>
    static void Delete(T* pObject)
    {
        if (pObject == nullptr)
            return;
        void* pMemory;
        if constexpr (std::is_polymorphic_v<T>)
            pMemory = dynamic_cast<void*>(pObject);
        else
            pMemory = pObject;
        pObject->~T();
        ms_pFreeFunc(pMemory);
    }
};
