#pragma once

#include "engine/core/KeCoreColourF32T.h"
#include "engine/core/KeCoreColourU8T.h"
#include "engine/core/KeStringT.h"

class KeCoreDataCurve;
class KeCoreXMLElement;
struct KeCoreRect;

// Typed reads (read 1) and bindings (read 0) of values in a parsed XML tree,
// by element, child and attribute name (names compared without regard to
// case). Each returns 1 when the element is not null and the looked-for child
// and attribute exist, after reading or binding; otherwise 0 with the
// destination untouched. The conversions are those of KeCoreXMLAttribute.
//
// The inner-attribute forms read the inner text of the first child of that
// name: a direct child, or with recurse not 0 the first match anywhere below
// (direct children first, then each child's subtree in order).
//
// Stateless; safe from any thread on trees that thread owns.
class KeCoreXML
{
public:
    static unsigned int AccessAttributeAsString8(KeCoreXMLElement* element, const char* attribute,
                                                 KeStringT<char>& ioString, unsigned int read);
    static unsigned int AccessAttributeAsU32(KeCoreXMLElement* element, const char* attribute, unsigned int& ioValue,
                                             unsigned int read);
    static unsigned int AccessAttributeAsS32(KeCoreXMLElement* element, const char* attribute, int& ioValue,
                                             unsigned int read);
    static unsigned int AccessAttributeAsFloat(KeCoreXMLElement* element, const char* attribute, float& ioValue,
                                               unsigned int read);
    static unsigned int AccessAttributeAsRGBAf(KeCoreXMLElement* element, const char* attribute,
                                               KeCoreColourF32T<0, 1, 2, 3>& ioColour, unsigned int read);
    static unsigned int AccessAttributeAsRect(KeCoreXMLElement* element, const char* attribute, KeCoreRect& ioRect,
                                              unsigned int read);

    static unsigned int AccessAttributeOnChildAsString(KeCoreXMLElement* element, const char* child,
                                                       const char* attribute, KeStringT<char>& ioString,
                                                       unsigned int read);
    static unsigned int AccessAttributeOnChildAsU32(KeCoreXMLElement* element, const char* child,
                                                    const char* attribute, unsigned int& ioValue, unsigned int read);
    static unsigned int AccessAttributeOnChildAsFloat(KeCoreXMLElement* element, const char* child,
                                                      const char* attribute, float& ioValue, unsigned int read);

    static unsigned int AccessInnerAttributeAsU32(KeCoreXMLElement* element, const char* child, unsigned int& ioValue,
                                                  unsigned int read, unsigned int recurse);
    static unsigned int AccessInnerAttributeAsS32(KeCoreXMLElement* element, const char* child, int& ioValue,
                                                  unsigned int read, unsigned int recurse);
    static unsigned int AccessInnerAttributeAsFloat(KeCoreXMLElement* element, const char* child, float& ioValue,
                                                    unsigned int read, unsigned int recurse);
    static unsigned int AccessInnerAttributeAsBool(KeCoreXMLElement* element, const char* child, bool& ioValue,
                                                   unsigned int read, unsigned int recurse);
    static unsigned int AccessInnerAttributeAsFloat3(KeCoreXMLElement* element, const char* child, float* ioValues,
                                                     unsigned int read, unsigned int recurse);
    static unsigned int AccessInnerAttributeAsFloat4(KeCoreXMLElement* element, const char* child, float* ioValues,
                                                     unsigned int read, unsigned int recurse);
    static unsigned int AccessInnerAttributeAsRGBAf(KeCoreXMLElement* element, const char* child,
                                                    KeCoreColourF32T<0, 1, 2, 3>& ioColour, unsigned int read,
                                                    unsigned int recurse);
    static unsigned int AccessInnerAttributeAsRGBf(KeCoreXMLElement* element, const char* child,
                                                   KeCoreColourF32T<0, 1, 2, 3>& ioColour, unsigned int read,
                                                   unsigned int recurse);
    static unsigned int AccessInnerAttributeAsRGBA(KeCoreXMLElement* element, const char* child,
                                                   KeCoreColourU8T<0, 1, 2, 3>& ioColour, unsigned int read,
                                                   unsigned int recurse);
    static unsigned int AccessInnerAttributeAsRGB(KeCoreXMLElement* element, const char* child,
                                                  KeCoreColourU8T<0, 1, 2, 3>& ioColour, unsigned int read,
                                                  unsigned int recurse);
    static unsigned int AccessInnerAttributeAsCurve(KeCoreXMLElement* element, const char* child,
                                                    KeCoreDataCurve& ioCurve, unsigned int read,
                                                    unsigned int recurse);
};
