#pragma once

#include "engine/core/KeCoreColourF32T.h"
#include "engine/core/KeCoreColourU8T.h"
#include "engine/core/KeStringT.h"

class KeCoreDataCurve;
struct KeCoreRect;

// One attribute of an XML element (or an element's inner text): its name in 8
// bits and its value as UTF-16 text exactly as read, converted only when an
// accessor asks for it.
//
// Every accessor takes a destination and a read flag. With read set the value
// text is converted into the destination; a number that does not parse leaves
// the unmatched parts of the destination as they were. With read 0 nothing is
// converted: the attribute records the destination and its type (the binding)
// so that a writer could put the value back, and neither the value text nor the
// destination changes.
//
// Belongs to its element; no locking, one thread at a time.
class KeCoreXMLAttribute
{
public:
    enum eBindType : unsigned int
    {
        k_BIND_STRING8 = 0,
        k_BIND_S32 = 2,
        k_BIND_U32 = 3,
        k_BIND_F32 = 5,
        k_BIND_FLOAT3 = 6,
        k_BIND_FLOAT4 = 7,
        k_BIND_BOOL = 8,
        k_BIND_RGBAF = 9,
        k_BIND_RGBA = 10,
        k_BIND_RECT = 11,
        k_BIND_CURVE = 12,
        k_BIND_NONE = 13,
    };

    KeCoreXMLAttribute();

    // The value narrowed to 8 bits (units of 256 and above dropped).
    void AccessAsString8(KeStringT<char>& ioString, unsigned int read);
    // "%f".
    void AccessAsF32(float& ioValue, unsigned int read);
    // "%i": decimal, hexadecimal after 0x, octal after a leading 0.
    void AccessAsS32(int& ioValue, unsigned int read);
    // "%u".
    void AccessAsU32(unsigned int& ioValue, unsigned int read);
    // "%i", true when non-zero.
    void AccessAsBool(bool& ioValue, unsigned int read);
    // "%f %f %f" into ioValues[0..2].
    void AccessAsFloat3(float* ioValues, unsigned int read);
    // "%f %f %f %f" into ioValues[0..3].
    void AccessAsFloat4(float* ioValues, unsigned int read);
    // Three or four floats; channels not given (and the alpha without alpha)
    // become 1. All four channels are written.
    void AccessAsRGBAf(KeCoreColourF32T<0, 1, 2, 3>& ioColour, unsigned int read, unsigned int withAlpha);
    // Three or four "%i" integers that start at 255, each stored as a byte. All
    // four channels are written.
    void AccessAsRGBA(KeCoreColourU8T<0, 1, 2, 3>& ioColour, unsigned int read, unsigned int withAlpha);
    // Four floats in text order.
    void AccessAsRect(KeCoreRect& ioRect, unsigned int read);
    // Comma-separated "y scale, x min, x max, sample, sample ...". With fewer
    // than four fields the curve is left unchanged.
    void AccessAsCurve(KeCoreDataCurve& ioCurve, unsigned int read);

    KeStringT<char> m_name;
    KeStringT<unsigned short> m_value;
    unsigned int m_bindType;  // eBindType
    void* m_pBound;

private:
    void Bind(eBindType type, void* pDestination);
    // The value narrowed to 8 bits, for the scanf-style conversions.
    void GetValue8(KeStringT<char>& outText) const;
};
