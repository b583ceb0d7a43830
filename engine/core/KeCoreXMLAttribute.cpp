#include "engine/core/KeCoreXMLAttribute.h"

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreDataCurve.h"
#include "engine/core/KeCoreRect.h"

#include <cstdio>
#include <cstdlib>

namespace
{
// A short value narrowed on the stack exactly as GetValue8 narrows it (up to
// the first zero unit, units below 256 as bytes, others dropped), so a number
// read allocates nothing. 0 when the value does not fit.
unsigned int NarrowShortValue(const KeStringT<unsigned short>& value, char (&out)[64])
{
    const unsigned short* units = value.GetData();
    unsigned int written = 0;
    for (unsigned int i = 0; units && units[i] != 0; ++i)
    {
        if (units[i] >= 256) continue;
        if (written + 1 >= sizeof(out)) return 0;
        out[written++] = char((unsigned char)units[i]);
    }
    out[written] = 0;
    return 1;
}

// Plain decimal text: optional blanks, an optional sign, digits with at most
// one point (when points are allowed) and nothing after. For such text the C
// library's direct conversions give exactly what the scanf conversions give,
// without scanf's per-call set-up. signs: 0 none, 1 '+' only, 2 '+' or '-'.
// maxDigits 0: any number.
bool IsPlainDecimal(const char* p, bool point, unsigned int signs, unsigned int maxDigits)
{
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') ++p;
    if ((*p == '+' && signs >= 1) || (*p == '-' && signs >= 2)) ++p;
    unsigned int digits = 0;
    bool seenPoint = false;
    const char* first = p;
    for (; *p; ++p)
    {
        if (*p >= '0' && *p <= '9')
            ++digits;
        else if (*p == '.' && point && !seenPoint)
            seenPoint = true;
        else
            return false;
    }
    // An integer with a leading zero reads as octal under %i.
    if (!point && digits > 1 && *first == '0') return false;
    return digits > 0 && (maxDigits == 0 || digits <= maxDigits);
}
// Plain decimal text (as IsPlainDecimal with a point and either sign passes
// it) read without the C library when its digits, point left out, make an
// integer of at most 2^24 with at most ten of them after the point: that
// integer and the power of ten are then floats exactly, and one IEEE single
// division rounds their quotient to nearest even, as strtof rounds the
// decimal. false when the text is longer or larger.
bool ReadShortDecimal(const char* p, float& outValue)
{
    static const float k_powersOfTen[11] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') ++p;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    unsigned int digits = 0;
    unsigned int afterPoint = 0;
    bool point = false;
    for (; *p; ++p)
    {
        if (*p == '.')
        {
            point = true;
            continue;
        }
        digits = digits * 10u + unsigned(*p - '0');
        if (digits > (1u << 24)) return false;
        if (point && ++afterPoint > 10) return false;
    }
    const float value = float(digits) / k_powersOfTen[afterPoint];
    outValue = negative ? -value : value;
    return true;
}
}  // namespace

KeCoreXMLAttribute::KeCoreXMLAttribute() : m_bindType(k_BIND_NONE), m_pBound(nullptr) {}

void KeCoreXMLAttribute::Bind(eBindType type, void* pDestination)
{
    m_bindType = type;
    m_pBound = pDestination;
}

void KeCoreXMLAttribute::GetValue8(KeStringT<char>& outText) const { KeString16toKeString(m_value, outText); }

void KeCoreXMLAttribute::AccessAsString8(KeStringT<char>& ioString, unsigned int read)
{
    if (!read) return Bind(k_BIND_STRING8, &ioString);
    KeString16toKeString(m_value, ioString);
}

void KeCoreXMLAttribute::AccessAsF32(float& ioValue, unsigned int read)
{
    if (!read) return Bind(k_BIND_F32, &ioValue);
    char narrow[64];
    if (NarrowShortValue(m_value, narrow))
    {
        if (IsPlainDecimal(narrow, true, 2, 0))
        {
            if (!ReadShortDecimal(narrow, ioValue))
                ioValue = std::strtof(narrow, nullptr);
        }
        else
            std::sscanf(narrow, "%f", &ioValue);
        return;
    }
    KeStringT<char> text;
    GetValue8(text);
    std::sscanf(text.GetText(), "%f", &ioValue);
}

void KeCoreXMLAttribute::AccessAsS32(int& ioValue, unsigned int read)
{
    if (!read) return Bind(k_BIND_S32, &ioValue);
    char narrow[64];
    if (NarrowShortValue(m_value, narrow))
    {
        if (IsPlainDecimal(narrow, false, 2, 9))
            ioValue = int(std::strtol(narrow, nullptr, 10));
        else
            std::sscanf(narrow, "%i", &ioValue);
        return;
    }
    KeStringT<char> text;
    GetValue8(text);
    std::sscanf(text.GetText(), "%i", &ioValue);
}

void KeCoreXMLAttribute::AccessAsU32(unsigned int& ioValue, unsigned int read)
{
    if (!read) return Bind(k_BIND_U32, &ioValue);
    char narrow[64];
    if (NarrowShortValue(m_value, narrow))
    {
        if (IsPlainDecimal(narrow, false, 1, 9))
            ioValue = unsigned(std::strtoul(narrow, nullptr, 10));
        else
            std::sscanf(narrow, "%u", &ioValue);
        return;
    }
    KeStringT<char> text;
    GetValue8(text);
    std::sscanf(text.GetText(), "%u", &ioValue);
}

void KeCoreXMLAttribute::AccessAsBool(bool& ioValue, unsigned int read)
{
    if (!read) return Bind(k_BIND_BOOL, &ioValue);
    KeStringT<char> text;
    GetValue8(text);
    int value = 0;
    if (std::sscanf(text.GetText(), "%i", &value) == 1) ioValue = value != 0;
}

void KeCoreXMLAttribute::AccessAsFloat3(float* ioValues, unsigned int read)
{
    if (!read) return Bind(k_BIND_FLOAT3, ioValues);
    KeStringT<char> text;
    GetValue8(text);
    std::sscanf(text.GetText(), "%f %f %f", &ioValues[0], &ioValues[1], &ioValues[2]);
}

void KeCoreXMLAttribute::AccessAsFloat4(float* ioValues, unsigned int read)
{
    if (!read) return Bind(k_BIND_FLOAT4, ioValues);
    KeStringT<char> text;
    GetValue8(text);
    std::sscanf(text.GetText(), "%f %f %f %f", &ioValues[0], &ioValues[1], &ioValues[2], &ioValues[3]);
}

void KeCoreXMLAttribute::AccessAsRGBAf(KeCoreColourF32T<0, 1, 2, 3>& ioColour, unsigned int read,
                                       unsigned int withAlpha)
{
    if (!read) return Bind(k_BIND_RGBAF, &ioColour);
    KeStringT<char> text;
    GetValue8(text);
    float c[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    if (withAlpha)
        std::sscanf(text.GetText(), "%f %f %f %f", &c[0], &c[1], &c[2], &c[3]);
    else
        std::sscanf(text.GetText(), "%f %f %f", &c[0], &c[1], &c[2]);
    ioColour = KeCoreColourF32T<0, 1, 2, 3>(c[0], c[1], c[2], c[3]);
}

void KeCoreXMLAttribute::AccessAsRGBA(KeCoreColourU8T<0, 1, 2, 3>& ioColour, unsigned int read,
                                      unsigned int withAlpha)
{
    if (!read) return Bind(k_BIND_RGBA, &ioColour);
    KeStringT<char> text;
    GetValue8(text);
    int c[4] = {255, 255, 255, 255};
    if (withAlpha)
        std::sscanf(text.GetText(), "%i %i %i %i", &c[0], &c[1], &c[2], &c[3]);
    else
        std::sscanf(text.GetText(), "%i %i %i", &c[0], &c[1], &c[2]);
    // Each integer keeps its low byte, as a byte store does.
    ioColour = KeCoreColourU8T<0, 1, 2, 3>(static_cast<unsigned char>(c[0] & 0xFF),
                                           static_cast<unsigned char>(c[1] & 0xFF),
                                           static_cast<unsigned char>(c[2] & 0xFF),
                                           static_cast<unsigned char>(c[3] & 0xFF));
}

void KeCoreXMLAttribute::AccessAsRect(KeCoreRect& ioRect, unsigned int read)
{
    if (!read) return Bind(k_BIND_RECT, &ioRect);
    KeStringT<char> text;
    GetValue8(text);
    std::sscanf(text.GetText(), "%f %f %f %f", &ioRect.v[0], &ioRect.v[1], &ioRect.v[2], &ioRect.v[3]);
}

void KeCoreXMLAttribute::AccessAsCurve(KeCoreDataCurve& ioCurve, unsigned int read)
{
    if (!read) return Bind(k_BIND_CURVE, &ioCurve);
    KeStringT<char> text;
    GetValue8(text);
    if (text.m_pData == nullptr) return;

    // Split in place: every comma becomes a terminator, so each field is a C
    // string for strtof.
    char* const data = text.m_pData;
    const unsigned int length = text.GetLength();
    unsigned int fieldCount = 1;
    for (unsigned int i = 0; i < length; ++i)
        if (data[i] == ',')
        {
            data[i] = '\0';
            ++fieldCount;
        }
    if (fieldCount < 4) return;

    KeCoreArray<float> samples;
    if (!samples.GrowTo(fieldCount - 3)) return;
    float header[3] = {0.0f, 0.0f, 0.0f};
    const char* field = data;
    for (unsigned int f = 0; f < fieldCount; ++f)
    {
        const float value = std::strtof(field, nullptr);
        if (f < 3)
            header[f] = value;
        else
            samples[f - 3] = value;
        while (*field != '\0') ++field;
        ++field;  // past the terminator that was a comma
    }
    ioCurve.Initialise(fieldCount - 3, samples.GetData());
    ioCurve.SetXLimits(header[1], header[2]);
    ioCurve.SetYScale(header[0]);
}
