/*
 * Looks up one value in an XML element tree and hands it to the matching typed accessor of
 * KeCoreXMLAttribute. Three file-local finders do the searching: an attribute on the element
 * itself, an attribute on a child, or the inner value of a child. Each public method calls one
 * finder, returns 0 if it gives null, and otherwise passes the destination and the read flag on
 * and returns 1. That 1 means the value was found; what the accessor made of its text is not
 * reported. No state is kept between calls.
 */
#include "engine/core/KeCoreXML.h"

#include "engine/core/KeCoreXMLElement.h"

namespace {

// The null test lets callers pass on the result of an earlier search unchecked, which
// FindChildAttribute relies on when its child does not exist.
KeCoreXMLAttribute* FindElementAttribute(KeCoreXMLElement* element, const char* attribute)
{
    return element != nullptr ? element->FindAttribute(attribute, 0) : nullptr;
}

// Goes one level down and then across to the attribute. A null element, a missing child and a
// missing attribute all end as the same null, so callers cannot tell which step failed.
KeCoreXMLAttribute* FindChildAttribute(KeCoreXMLElement* element, const char* child, const char* attribute)
{
    // One child is picked by name before its attributes are looked at. If that child lacks the
    // attribute the search ends there, and a later child of the same name is not tried.
    KeCoreXMLElement* found = element != nullptr ? element->FindChild(child, 0) : nullptr;
    return FindElementAttribute(found, attribute);
}

// Finds a child and gives the address of the value held inside it, so the pointer is good only
// while that child exists. With b inside a and c inside b, searching a for c gives null when
// recurse is 0 and reaches c when recurse is 1.
KeCoreXMLAttribute* FindInner(KeCoreXMLElement* element, const char* child, unsigned int recurse)
{
    // Both searches below are member calls on element, so null has to be turned away first.
    if (element == nullptr) return nullptr;
    // Any recurse value other than 0 selects the deep search.
    KeCoreXMLElement* found = recurse ? element->FindChildRecurse(child, nullptr) : element->FindChild(child, 0);
    // The inner value is a member of the child, so its address is never null once the child is
    // found. A child with no text therefore still counts as found, and the callers return 1 for
    // it.
    return found != nullptr ? &found->m_innerValue : nullptr;
}

}  // namespace

// The read flag is not examined here or in the sibling methods; it goes unchanged to the accessor,
// which picks the direction. Code that loads and binds can thus share one call and vary only the
// flag.
unsigned int KeCoreXML::AccessAttributeAsString8(KeCoreXMLElement* element, const char* attribute,
                                                 KeStringT<char>& ioString, unsigned int read)
{
    KeCoreXMLAttribute* a = FindElementAttribute(element, attribute);
    if (a == nullptr) return 0;
    a->AccessAsString8(ioString, read);
    return 1;
}

// On a return of 0 ioValue keeps what it held, so a caller can set a default first and ignore the
// result.
unsigned int KeCoreXML::AccessAttributeAsU32(KeCoreXMLElement* element, const char* attribute, unsigned int& ioValue,
                                             unsigned int read)
{
    KeCoreXMLAttribute* a = FindElementAttribute(element, attribute);
    if (a == nullptr) return 0;
    a->AccessAsU32(ioValue, read);
    return 1;
}

unsigned int KeCoreXML::AccessAttributeAsS32(KeCoreXMLElement* element, const char* attribute, int& ioValue,
                                             unsigned int read)
{
    KeCoreXMLAttribute* a = FindElementAttribute(element, attribute);
    if (a == nullptr) return 0;
    a->AccessAsS32(ioValue, read);
    return 1;
}

unsigned int KeCoreXML::AccessAttributeAsFloat(KeCoreXMLElement* element, const char* attribute, float& ioValue,
                                               unsigned int read)
{
    KeCoreXMLAttribute* a = FindElementAttribute(element, attribute);
    if (a == nullptr) return 0;
    a->AccessAsF32(ioValue, read);
    return 1;
}

unsigned int KeCoreXML::AccessAttributeAsRGBAf(KeCoreXMLElement* element, const char* attribute,
                                               KeCoreColourF32T<0, 1, 2, 3>& ioColour, unsigned int read)
{
    KeCoreXMLAttribute* a = FindElementAttribute(element, attribute);
    if (a == nullptr) return 0;
    // The closing 1 is the same flag that separates the RGBAf and RGBf inner forms further down;
    // attributes have no form that passes 0.
    a->AccessAsRGBAf(ioColour, read, 1);
    return 1;
}

unsigned int KeCoreXML::AccessAttributeAsRect(KeCoreXMLElement* element, const char* attribute, KeCoreRect& ioRect,
                                              unsigned int read)
{
    KeCoreXMLAttribute* a = FindElementAttribute(element, attribute);
    if (a == nullptr) return 0;
    a->AccessAsRect(ioRect, read);
    return 1;
}

// Unlike the inner-value methods, the child forms take no recurse argument and look at direct
// children only.
unsigned int KeCoreXML::AccessAttributeOnChildAsString(KeCoreXMLElement* element, const char* child,
                                                       const char* attribute, KeStringT<char>& ioString,
                                                       unsigned int read)
{
    KeCoreXMLAttribute* a = FindChildAttribute(element, child, attribute);
    if (a == nullptr) return 0;
    a->AccessAsString8(ioString, read);
    return 1;
}

unsigned int KeCoreXML::AccessAttributeOnChildAsU32(KeCoreXMLElement* element, const char* child,
                                                    const char* attribute, unsigned int& ioValue, unsigned int read)
{
    KeCoreXMLAttribute* a = FindChildAttribute(element, child, attribute);
    if (a == nullptr) return 0;
    a->AccessAsU32(ioValue, read);
    return 1;
}

unsigned int KeCoreXML::AccessAttributeOnChildAsFloat(KeCoreXMLElement* element, const char* child,
                                                      const char* attribute, float& ioValue, unsigned int read)
{
    KeCoreXMLAttribute* a = FindChildAttribute(element, child, attribute);
    if (a == nullptr) return 0;
    a->AccessAsF32(ioValue, read);
    return 1;
}

// The name given is that of a child; the value of element itself cannot be read this way, even
// with recurse set.
unsigned int KeCoreXML::AccessInnerAttributeAsU32(KeCoreXMLElement* element, const char* child, unsigned int& ioValue,
                                                  unsigned int read, unsigned int recurse)
{
    KeCoreXMLAttribute* a = FindInner(element, child, recurse);
    if (a == nullptr) return 0;
    a->AccessAsU32(ioValue, read);
    return 1;
}

unsigned int KeCoreXML::AccessInnerAttributeAsS32(KeCoreXMLElement* element, const char* child, int& ioValue,
                                                  unsigned int read, unsigned int recurse)
{
    KeCoreXMLAttribute* a = FindInner(element, child, recurse);
    if (a == nullptr) return 0;
    a->AccessAsS32(ioValue, read);
    return 1;
}

unsigned int KeCoreXML::AccessInnerAttributeAsFloat(KeCoreXMLElement* element, const char* child, float& ioValue,
                                                    unsigned int read, unsigned int recurse)
{
    KeCoreXMLAttribute* a = FindInner(element, child, recurse);
    if (a == nullptr) return 0;
    a->AccessAsF32(ioValue, read);
    return 1;
}

unsigned int KeCoreXML::AccessInnerAttributeAsBool(KeCoreXMLElement* element, const char* child, bool& ioValue,
                                                   unsigned int read, unsigned int recurse)
{
    KeCoreXMLAttribute* a = FindInner(element, child, recurse);
    if (a == nullptr) return 0;
    a->AccessAsBool(ioValue, read);
    return 1;
}

// ioValues is a bare pointer with no length, and nothing here checks it. The caller must supply an
// array as long as AccessAsFloat3 needs.
unsigned int KeCoreXML::AccessInnerAttributeAsFloat3(KeCoreXMLElement* element, const char* child, float* ioValues,
                                                     unsigned int read, unsigned int recurse)
{
    KeCoreXMLAttribute* a = FindInner(element, child, recurse);
    if (a == nullptr) return 0;
    a->AccessAsFloat3(ioValues, read);
    return 1;
}

// The same rule as for the three-value form applies, with the array sized for AccessAsFloat4.
unsigned int KeCoreXML::AccessInnerAttributeAsFloat4(KeCoreXMLElement* element, const char* child, float* ioValues,
                                                     unsigned int read, unsigned int recurse)
{
    KeCoreXMLAttribute* a = FindInner(element, child, recurse);
    if (a == nullptr) return 0;
    a->AccessAsFloat4(ioValues, read);
    return 1;
}

unsigned int KeCoreXML::AccessInnerAttributeAsRGBAf(KeCoreXMLElement* element, const char* child,
                                                    KeCoreColourF32T<0, 1, 2, 3>& ioColour, unsigned int read,
                                                    unsigned int recurse)
{
    KeCoreXMLAttribute* a = FindInner(element, child, recurse);
    if (a == nullptr) return 0;
    a->AccessAsRGBAf(ioColour, read, 1);
    return 1;
}

// Differs from the RGBAf form only in the last accessor argument, 0 instead of 1. Both take the
// same four-channel colour type, so swapping one for the other compiles without complaint.
unsigned int KeCoreXML::AccessInnerAttributeAsRGBf(KeCoreXMLElement* element, const char* child,
                                                   KeCoreColourF32T<0, 1, 2, 3>& ioColour, unsigned int read,
                                                   unsigned int recurse)
{
    KeCoreXMLAttribute* a = FindInner(element, child, recurse);
    if (a == nullptr) return 0;
    a->AccessAsRGBAf(ioColour, read, 0);
    return 1;
}

unsigned int KeCoreXML::AccessInnerAttributeAsRGBA(KeCoreXMLElement* element, const char* child,
                                                   KeCoreColourU8T<0, 1, 2, 3>& ioColour, unsigned int read,
                                                   unsigned int recurse)
{
    KeCoreXMLAttribute* a = FindInner(element, child, recurse);
    if (a == nullptr) return 0;
    a->AccessAsRGBA(ioColour, read, 1);
    return 1;
}

// Pairs with the RGBA form above in the same way: one accessor, with 0 as its last argument
// instead of 1.
unsigned int KeCoreXML::AccessInnerAttributeAsRGB(KeCoreXMLElement* element, const char* child,
                                                  KeCoreColourU8T<0, 1, 2, 3>& ioColour, unsigned int read,
                                                  unsigned int recurse)
{
    KeCoreXMLAttribute* a = FindInner(element, child, recurse);
    if (a == nullptr) return 0;
    a->AccessAsRGBA(ioColour, read, 0);
    return 1;
}

// The curve is passed by reference straight to the accessor, so this code needs no more than a
// declaration of its type.
unsigned int KeCoreXML::AccessInnerAttributeAsCurve(KeCoreXMLElement* element, const char* child,
                                                    KeCoreDataCurve& ioCurve, unsigned int read,
                                                    unsigned int recurse)
{
    KeCoreXMLAttribute* a = FindInner(element, child, recurse);
    if (a == nullptr) return 0;
    a->AccessAsCurve(ioCurve, read);
    return 1;
}
