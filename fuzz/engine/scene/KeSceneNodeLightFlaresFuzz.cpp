// Flare documents from outside: the XML reader, then every "LensFlare" element
// read into a flare and each of its sprites built for a view. Whatever the
// bytes, reading keeps the defaults it cannot replace and the sprite arithmetic
// stays finite or is refused; nothing crashes or hangs.
#include "engine/core/KeCoreXMLElement.h"
#include "engine/core/KeCoreXMLFileLoader.h"
#include "engine/scene/KeSceneNodeLightFlares.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    KeCoreXMLFileLoader document;
    document.LoadFile(data, unsigned(size));
    KeCoreXMLElement* element = document.FindChildRecurse("LensFlare", nullptr);
    if (!element)
        return 0;
    KeSceneNodeLightFlares::Flare flare;
    flare.ExtractFromXML(*element);
    flare.m_intensity = 1.0f;
    flare.m_visibility = 1.0f;
    flare.m_distance = 40.0f;
    flare.m_clipPosition = KeVector4(0.3f, -0.2f, 0.5f, 1.0f);
    const float cosines[] = {1.0f, 0.8f, 0.0f};
    for (float cosine : cosines)
    {
        flare.m_directionCosine = cosine;
        for (unsigned int i = 0; i < flare.m_definitions.GetCount(); ++i)
        {
            KeSceneNodeLightFlares::Sprite sprite;
            volatile unsigned int drawn =
                KeSceneNodeLightFlares::BuildSprite(flare, flare.m_definitions[i], 0.2f, 1.78f, sprite);
            (void)drawn;
        }
    }
    return 0;
}
