#pragma once

#include "engine/core/KeCoreAllocator.h"

#include <atomic>
#include <type_traits>

// Intrusive reference count for objects shared by several owners and threads
// (resources, scene nodes, UI controls). T is the class that derives from it; the
// count is T's first field, or follows the virtual-table pointer when T has
// virtual functions (then T's destructor must be virtual). Holders are
// KeCoreRefPtr. Counts are atomic and sequentially consistent, so holders on
// different threads may take and drop references at the same time; exactly one
// of them sees the count reach 0 and destroys the object.
//
// The count 0xFFFFFFFF marks an object inside loaded resource data: taking and
// dropping references leave it unchanged and it is never destroyed. Resource
// files store that value in the count field so the loader needs no pass.
// Objects are made with KeCoreAllocator::New (count 0, held by no one).
template <class T>
class KeCoreRefCounted
{
public:
    static constexpr unsigned int k_notCounted = 0xFFFFFFFFu;

    KeCoreRefCounted() { std::atomic_ref<unsigned int>(m_uRefCount).store(0); }
    // A copy is a new object, held by no one.
    KeCoreRefCounted(const KeCoreRefCounted&) { std::atomic_ref<unsigned int>(m_uRefCount).store(0); }
    KeCoreRefCounted& operator=(const KeCoreRefCounted&) { return *this; }

    void IncRef() const
    {
        std::atomic_ref<unsigned int> count(m_uRefCount);
        if (count.load() == k_notCounted)
            return;
        count.fetch_add(1);
    }

    // Takes a reference only while someone else still holds one. Returns false
    // for an object whose count already reached 0 (its destructor is running on
    // another thread): a registry that lists objects without holding them uses
    // this to keep one alive after letting go of the registry's lock.
    bool TryIncRef() const
    {
        std::atomic_ref<unsigned int> count(m_uRefCount);
        unsigned int seen = count.load();
        while (seen != k_notCounted)
        {
            if (seen == 0)
                return false;
            if (count.compare_exchange_weak(seen, seen + 1))
                return true;
        }
        return true;
    }

    // Drops a reference; the last one destroys the object (through its virtual
    // destructor when T has one) and returns its memory through the free hook.
    void DecRef() const
    {
        std::atomic_ref<unsigned int> count(m_uRefCount);
        if (count.load() == k_notCounted)
            return;
        if (count.fetch_sub(1) != 1)
            return;
        const T* pObject = static_cast<const T*>(this);
        KeCoreAllocator::Delete(const_cast<T*>(pObject));
    }

    unsigned int GetRefCount() const { return std::atomic_ref<unsigned int>(m_uRefCount).load(); }

    // Marks the object as part of loaded data (never counted, never freed).
    void SetNotCounted() { std::atomic_ref<unsigned int>(m_uRefCount).store(k_notCounted); }

protected:
    ~KeCoreRefCounted() = default;

private:
    alignas(4) mutable unsigned int m_uRefCount;
};
