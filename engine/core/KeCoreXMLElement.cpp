#include "engine/core/KeCoreXMLElement.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreArray.h"

#include <cstring>

namespace {

inline char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? (char)(c + ('a' - 'A')) : c;
}

bool NameMatches(const KeStringT<char>& candidate, const char* name)
{
    // Readers ask an element for one attribute or child after another, each a
    // walk over all of them: most names differ in their first letter, which
    // settles them without the whole comparison.
    const char* text = candidate.m_pData;
    if (text != nullptr && LowerAscii(text[0]) != LowerAscii(name[0]))
        return false;
    return candidate.CompareCaseInsensitive(name);
}

// The same for a name whose length is known: names that share their start
// ("friction", "friction_slide", "friction_slide_angle") are told apart by
// length instead of a comparison up to where they part.
bool NameMatches(const KeStringT<char>& candidate, const char* name, size_t length)
{
    return candidate.GetLength() == length && NameMatches(candidate, name);
}

}  // namespace

KeCoreXMLElement::KeCoreXMLElement() {}

KeCoreXMLElement::~KeCoreXMLElement()
{
    DeleteAllAttributes();
    DeleteAllChildren();
}

KeCoreXMLElement* KeCoreXMLElement::AddChild()
{
    KeCoreXMLElement* child = KeCoreAllocator::New<KeCoreXMLElement>();
    if (child == nullptr) return nullptr;
    if (!m_children.Add(child))
    {
        KeCoreAllocator::Delete(child);
        return nullptr;
    }
    return child;
}

KeCoreXMLAttribute* KeCoreXMLElement::AddAttribute()
{
    KeCoreXMLAttribute* attribute = KeCoreAllocator::New<KeCoreXMLAttribute>();
    if (attribute == nullptr) return nullptr;
    if (!m_attributes.Add(attribute))
    {
        KeCoreAllocator::Delete(attribute);
        return nullptr;
    }
    return attribute;
}

KeCoreXMLElement* KeCoreXMLElement::FindChild(const char* name, unsigned int create)
{
    if (name == nullptr) return nullptr;
    const size_t length = std::strlen(name);
    for (KeCoreXMLElement* child : m_children)
        if (NameMatches(child->m_name, name, length)) return child;
    if (!create) return nullptr;
    KeCoreXMLElement* child = AddChild();
    if (child != nullptr) child->m_name = name;
    return child;
}

KeCoreXMLElement* KeCoreXMLElement::FindChildRecurse(const char* name, KeCoreXMLElement** outParent)
{
    if (name == nullptr) return nullptr;
    for (KeCoreXMLElement* child : m_children)
        if (NameMatches(child->m_name, name))
        {
            if (outParent) *outParent = this;
            return child;
        }

    // The recursive definition -- look at an element's direct children, then
    // recurse into each child in order -- walked with an explicit stack: each
    // frame is an element and the next of its children to descend into.
    struct Frame
    {
        KeCoreXMLElement* element;
        unsigned int next;
    };
    KeCoreArray<Frame> stack;
    if (stack.Add(Frame{this, 0}) == 0xFFFFFFFFu) return nullptr;
    while (stack.GetCount() > 0)
    {
        Frame& top = stack[stack.GetCount() - 1];
        if (top.next >= top.element->m_children.GetCount())
        {
            stack.RemoveAtIndex(stack.GetCount() - 1);
            continue;
        }
        KeCoreXMLElement* child = top.element->m_children[top.next++];
        for (KeCoreXMLElement* grandChild : child->m_children)
            if (NameMatches(grandChild->m_name, name))
            {
                if (outParent) *outParent = child;
                return grandChild;
            }
        if (stack.Add(Frame{child, 0}) == 0xFFFFFFFFu) return nullptr;
    }
    return nullptr;
}

KeCoreXMLAttribute* KeCoreXMLElement::FindAttribute(const char* name, unsigned int create)
{
    if (name == nullptr) return nullptr;
    const size_t length = std::strlen(name);
    for (KeCoreXMLAttribute* attribute : m_attributes)
        if (NameMatches(attribute->m_name, name, length)) return attribute;
    if (!create) return nullptr;
    KeCoreXMLAttribute* attribute = AddAttribute();
    if (attribute != nullptr) attribute->m_name = name;
    return attribute;
}

void KeCoreXMLElement::DeleteAllChildren()
{
    // Flattened: every element taken off the work list hands its own children to
    // the list before it is destroyed, so no destructor recurses.
    KeCorePtrArray<KeCoreXMLElement> pending;
    pending = m_children;
    if (pending.GetCount() != m_children.GetCount())
    {
        // No memory for the work list: free the children the ordinary way.
        for (KeCoreXMLElement* child : m_children) KeCoreAllocator::Delete(child);
        m_children.RemoveAll();
        return;
    }
    m_children.RemoveAll();
    while (pending.GetCount() > 0)
    {
        KeCoreXMLElement* element = pending[pending.GetCount() - 1];
        pending.m_uCount -= 1;
        KeCorePtrArray<KeCoreXMLElement>& children = element->m_children;
        // When the list cannot grow the element keeps its children and its
        // destructor frees them (recursing, but only when memory has run out).
        const unsigned int needed = pending.GetCount() + children.GetCount();
        const unsigned int doubled = pending.GetCapacity() * 2;
        if (pending.GrowTo(needed > pending.GetCapacity() && doubled > needed ? doubled : needed))
        {
            for (KeCoreXMLElement* child : children) pending.Add(child);
            children.RemoveAll();
        }
        KeCoreAllocator::Delete(element);
    }
}

void KeCoreXMLElement::DeleteAllAttributes()
{
    for (KeCoreXMLAttribute* attribute : m_attributes) KeCoreAllocator::Delete(attribute);
    m_attributes.RemoveAll();
}
