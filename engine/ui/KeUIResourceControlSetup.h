#pragma once

#include "engine/core/KeStringT.h"

// The setup record of one layout node, as it lies in a layout chunk: what
// every control's OnCreate reads (its name, type, texture, text and font
// strings, place, size, rotation, scale, pivot, colour, alignments and free
// properties). Plain data used in place.
struct KeUIResourceControlSetup
{
    struct Property
    {
        KeStringT<char> m_key;
        const char* m_pValue;   // NUL-terminated
    };

    // The value of the first property named key (exact case), or null.
    const char* FindProperty(const char* key) const;

    const Property* m_pProperties;
    KeStringT<char> m_name;
    KeStringT<char> m_type;
    KeStringT<char> m_texture;
    KeStringT<char> m_text;
    KeStringT<char> m_font;
    float m_fX;
    float m_fY;
    float m_fWidth;
    float m_fHeight;
    float m_fRotationDeg;
    unsigned int m_uSizeFromTexture;
    unsigned int m_uKeepAspect;
    float m_fScaleX;
    float m_fScaleY;
    float m_fPivotX;
    float m_fPivotY;
    unsigned char m_colour[4];     // red, green, blue, alpha
    unsigned char m_uAlignH;       // 0 left, 1 centre, 2 right, 3 justified
    unsigned char m_uAlignV;       // 0 top, 1 middle, 2 bottom
    unsigned char m_uPivotModeX;   // 0 zero, 1 half, 2 full, 3 explicit
    unsigned char m_uPivotModeY;
    unsigned int m_uPropertyCount;
};
static_assert(sizeof(KeUIResourceControlSetup::Property) == 32, "property records are 32 bytes in packs");
static_assert(sizeof(KeUIResourceControlSetup) == 0xB8, "the setup record is 184 bytes in packs");
