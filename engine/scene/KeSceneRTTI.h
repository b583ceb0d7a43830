#pragma once

#include "engine/core/KeStringT.h"

// Run-time type record of one scene-node class: its name, the record of its
// base class and a factory. Every node class owns one static record (ms_RTTI),
// built by the static initialiser of the class's source file and appended to
// one list in start-up order; records are never destroyed before exit. Nodes
// answer "do you derive from X" through these records (GetDerivedFrom), which
// works the same for nodes made at run time and definitions loaded from packs.
//
// The list is written only during static initialisation and by
// InitialiseAllRTTI (game thread, before any node exists); afterwards any
// thread may read it.
class KeSceneRTTI
{
public:
    // The factory allocates and constructs one object of the class (through its
    // KeSceneRTTIInit constructor) and returns it as a KeSceneNodeBase pointer
    // converted to void*, or null when the allocation failed.
    typedef void* (*Factory)();

    // name must be a text that lives for the whole run (a literal).
    KeSceneRTTI(const char* name, const KeSceneRTTI* base, Factory factory);
    KeSceneRTTI(const KeSceneRTTI&) = delete;
    KeSceneRTTI& operator=(const KeSceneRTTI&) = delete;

    // 1 when this record is target or derives from it, else 0.
    unsigned int GetDerivedFrom(const KeSceneRTTI& target) const;
    // The same for a record that may be null (a null record derives from nothing).
    static unsigned int GetDerivedFrom(const KeSceneRTTI* record, const KeSceneRTTI* target);

    // The record whose name equals the text, or null. Lets a class test against
    // a class that may not be linked into this program (a renderable looks for
    // its cube-map ancestor this way).
    static const KeSceneRTTI* FindByName(const char* name);

    const KeStringT<char>& GetName() const { return m_name; }
    const KeSceneRTTI* GetBase() const { return m_pBase; }
    const void* GetVTable() const { return m_pVTable; }
    Factory GetFactory() const { return m_pFactory; }
    const KeSceneRTTI* GetNext() const { return m_pNext; }

    static KeSceneRTTI* m_pHead;

private:
    friend void InitialiseAllRTTI();

    KeStringT<char> m_name;       // not owned: points at the literal
    const KeSceneRTTI* m_pBase;
    const void* m_pVTable;        // filled by InitialiseAllRTTI
    Factory m_pFactory;
    KeSceneRTTI* m_pNext;
};

// Builds and destroys one object of every class that has a factory, recording
// its virtual table; proves that each factory can make its class. Called by the
// scene manager's construction on the game thread. Returns nothing: a factory
// whose allocation fails leaves its record's table null.
void InitialiseAllRTTI();
