#pragma once

#include "engine/core/KeCoreMutex.h"
#include "engine/core/KeCoreMutexLock.h"

// Intrusive, singly linked registry of the live instances of a class (its
// class-static ms_linkedList): instances add themselves in their constructor and
// remove themselves in their destructor. T carries the link as its member
// m_pLinkedListNext (null at the end). The list never owns, frees or destroys its
// elements. Add and Remove take the list's recursive mutex and may be called from
// any thread; walking from GetHead takes no lock, so walk only where no instance
// is being created or destroyed.
template <class T>
class KeCoreLinkedList
{
public:
    KeCoreLinkedList() : m_pHead(nullptr) {}
    ~KeCoreLinkedList()
    {
        // Unlink one element per lock so that no element is left pointing into the list.
        for (;;)
        {
            KeCoreMutexLock lock(m_mutex);
            if (m_pHead == nullptr)
                break;
            T* pHead = m_pHead;
            m_pHead = pHead->m_pLinkedListNext;
            pHead->m_pLinkedListNext = nullptr;
        }
    }
    KeCoreLinkedList(const KeCoreLinkedList&) = delete;
    KeCoreLinkedList& operator=(const KeCoreLinkedList&) = delete;

    // Appends at the tail.
    void Add(T* pElement)
    {
        KeCoreMutexLock lock(m_mutex);
        pElement->m_pLinkedListNext = nullptr;
        T** ppLink = &m_pHead;
        while (*ppLink != nullptr)
            ppLink = &(*ppLink)->m_pLinkedListNext;
        *ppLink = pElement;
    }

    // Unlinks the element; nothing when it is not in the list.
    void Remove(T* pElement)
    {
        KeCoreMutexLock lock(m_mutex);
        for (T** ppLink = &m_pHead; *ppLink != nullptr; ppLink = &(*ppLink)->m_pLinkedListNext)
        {
            if (*ppLink == pElement)
            {
                *ppLink = pElement->m_pLinkedListNext;
                pElement->m_pLinkedListNext = nullptr;
                return;
            }
        }
    }

    T* GetHead() const { return m_pHead; }

private:
    KeCoreMutex m_mutex;
    T* m_pHead;
};
