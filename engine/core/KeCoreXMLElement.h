#pragma once

#include "engine/core/KeCorePtrArray.h"
#include "engine/core/KeCoreXMLAttribute.h"
#include "engine/core/KeStringT.h"

// One element of a parsed XML tree: its name, its child elements and
// attributes in document order, and its inner text held in an embedded
// attribute whose accessors read it.
//
// An element owns its children and attributes (allocated through the engine
// allocation hooks) and frees them when destroyed. Deep trees are freed and
// searched without recursion, so hostile nesting cannot exhaust the stack.
// No locking: a tree is used by one thread at a time.
class KeCoreXMLElement
{
public:
    KeCoreXMLElement();
    ~KeCoreXMLElement();
    KeCoreXMLElement(const KeCoreXMLElement&) = delete;
    KeCoreXMLElement& operator=(const KeCoreXMLElement&) = delete;

    // First direct child whose name matches without regard to case. When none
    // matches and create is not 0 a new child of that name is appended and
    // returned. nullptr when not found (or not creatable).
    KeCoreXMLElement* FindChild(const char* name, unsigned int create);
    // Direct children first, then each child's subtree in order. On a match
    // *outParent (when given) receives the element whose direct child matched.
    KeCoreXMLElement* FindChildRecurse(const char* name, KeCoreXMLElement** outParent);
    // As FindChild, over the attributes; a created attribute has an empty value.
    KeCoreXMLAttribute* FindAttribute(const char* name, unsigned int create);

    void DeleteAllChildren();
    void DeleteAllAttributes();

    // Appends a new, empty child. nullptr when allocation fails.
    KeCoreXMLElement* AddChild();
    // Appends a new attribute with no name or value. nullptr when allocation fails.
    KeCoreXMLAttribute* AddAttribute();

    KeStringT<char> m_name;
    KeCorePtrArray<KeCoreXMLElement> m_children;
    KeCorePtrArray<KeCoreXMLAttribute> m_attributes;
    KeCoreXMLAttribute m_innerValue;
};
