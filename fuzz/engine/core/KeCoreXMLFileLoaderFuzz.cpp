// XML definition files come out of resource packs that may be truncated or
// corrupt. The whole input is one document: parsed, searched, and every value
// converted through each accessor, so the reader, the element tree and the
// number and curve conversions all see hostile bytes.
#include "engine/core/KeCoreColourF32T.h"
#include "engine/core/KeCoreColourU8T.h"
#include "engine/core/KeCoreDataCurve.h"
#include "engine/core/KeCoreRect.h"
#include "engine/core/KeCoreXML.h"
#include "engine/core/KeCoreXMLFileLoader.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void Convert(KeCoreXMLAttribute& attribute)
{
    KeStringT<char> text;
    attribute.AccessAsString8(text, 1);
    float f = 0.0f;
    attribute.AccessAsF32(f, 1);
    int s = 0;
    attribute.AccessAsS32(s, 1);
    unsigned int u = 0;
    attribute.AccessAsU32(u, 1);
    bool b = false;
    attribute.AccessAsBool(b, 1);
    float v[4] = {};
    attribute.AccessAsFloat4(v, 1);
    KeCoreColourF32T<0, 1, 2, 3> cf;
    attribute.AccessAsRGBAf(cf, 1, 1);
    KeCoreColourU8T<0, 1, 2, 3> cu;
    attribute.AccessAsRGBA(cu, 1, 0);
    KeCoreRect rect;
    attribute.AccessAsRect(rect, 1);
    KeCoreDataCurve curve;
    attribute.AccessAsCurve(curve, 1);
    curve.LinearLookup(f);
    curve.SmoothLookup(v[0]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1u << 20) return 0;
    // An exactly sized copy, so any read past the end is caught.
    std::vector<uint8_t> bytes(data, data + size);
    KeCoreXMLFileLoader loader;
    loader.LoadFile(bytes.empty() ? nullptr : bytes.data(), static_cast<unsigned int>(size));

    // Walk the tree without recursion, converting a bounded number of values.
    std::vector<KeCoreXMLElement*> pending = {&loader};
    unsigned int converted = 0;
    while (!pending.empty())
    {
        KeCoreXMLElement* element = pending.back();
        pending.pop_back();
        if (converted < 256)
        {
            Convert(element->m_innerValue);
            ++converted;
            for (KeCoreXMLAttribute* attribute : element->m_attributes)
                if (converted++ < 256) Convert(*attribute);
        }
        for (KeCoreXMLElement* child : element->m_children) pending.push_back(child);
    }

    float value = 0.0f;
    KeCoreXML::AccessInnerAttributeAsFloat(&loader, "a", value, 1, 1);
    KeCoreXML::AccessAttributeOnChildAsFloat(&loader, "a", "b", value, 1);
    KeCoreXMLElement* parent = nullptr;
    loader.FindChildRecurse("b", &parent);
    return 0;
}
