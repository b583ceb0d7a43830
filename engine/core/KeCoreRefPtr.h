#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// Holder of an intrusively counted object (KeCoreRefCounted): taking an object adds
// a reference, letting go drops one, and the last drop destroys it. One holder is
// assigned by one thread at a time; threads share an object by each keeping their
// own holder.
template <class T>
class KeCoreRefPtr
{
public:
    KeCoreRefPtr() : m_pObject(nullptr) {}
    KeCoreRefPtr(std::nullptr_t) : m_pObject(nullptr) {}
    KeCoreRefPtr(T* pObject) : m_pObject(pObject)
    {
        if (m_pObject != nullptr)
            m_pObject->IncRef();
    }
    KeCoreRefPtr(const KeCoreRefPtr& source) : KeCoreRefPtr(source.m_pObject) {}
    // From a holder of a derived class (upcast only).
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    KeCoreRefPtr(const KeCoreRefPtr<U>& source) : KeCoreRefPtr((T*)source.Get())
    {
    }
    ~KeCoreRefPtr()
    {
        if (m_pObject != nullptr)
            m_pObject->DecRef();
    }

    // Same object: nothing. Otherwise the new object gains a reference first and the
    // old one is dropped after, so a source living inside the old object is safe.
    KeCoreRefPtr& operator=(T* pObject)
    {
        if (pObject == m_pObject)
            return *this;
        if (pObject != nullptr)
            pObject->IncRef();
        T* pOld = m_pObject;
        m_pObject = pObject;
        if (pOld != nullptr)
            pOld->DecRef();
        return *this;
    }
    KeCoreRefPtr& operator=(const KeCoreRefPtr& source) { return *this = source.m_pObject; }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    KeCoreRefPtr& operator=(const KeCoreRefPtr<U>& source)
    {
        T* pObject = source.Get();
        return *this = pObject;
    }
    KeCoreRefPtr& operator=(std::nullptr_t) { return *this = (T*)nullptr; }

    T* Get() const { return m_pObject; }
    T* operator->() const { return m_pObject; }
    T& operator*() const { return *m_pObject; }
    operator T*() const { return m_pObject; }

    bool operator==(const KeCoreRefPtr& other) const { return m_pObject == other.m_pObject; }
    bool operator!=(const KeCoreRefPtr& other) const { return m_pObject != other.m_pObject; }
    bool operator==(const T* pOther) const { return m_pObject == pOther; }
    bool operator!=(const T* pOther) const { return m_pObject != pOther; }
    bool operator==(std::nullptr_t) const { return m_pObject == nullptr; }
    bool operator!=(std::nullptr_t) const { return m_pObject != nullptr; }
    // Address order, for holders used as sorted-map keys.
    bool operator<(const KeCoreRefPtr& other) const { return (uintptr_t)m_pObject < (uintptr_t)other.m_pObject; }

private:
    T* m_pObject;
};
