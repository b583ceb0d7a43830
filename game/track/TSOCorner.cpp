/*
 * Fills one corner rule from two places: sign texture, turn and distance come from the corner's
 * own XML element, the decal rule from the same-named element of the objects tree.
 */
#include "game/track/TSOCorner.h"

#include "engine/core/KeCoreXML.h"
#include "engine/core/KeCoreXMLElement.h"
#include "engine/core/KeNameHash.h"
#include "game/track/TSOResources.h"

TSOCorner::TSOCorner() : m_textureHash(0xFFFFFFFFu), m_type(0), m_direction(0), m_fDistance(0.0f) {}

void TSOCorner::ExtractFrom(const KeStringT<char>& texturePrefix, const KeStringT<char>& objectPrefix,
                            KeCoreXMLElement* element, KeCoreXMLElement* objectsRoot, const TSOResources& resources)
{
    KeStringT<char> texture;
    if (KeCoreXML::AccessAttributeAsString8(element, "texture", texture, 1))
    {
        // The corner keeps the hash of the name it tried last, prefixed when
        // the plain name is no loaded texture, found or not.
        if (!resources.FindTexture(texture.GetText()))
        {
            KeStringT<char> prefixed(texturePrefix);
            prefixed += ".";
            prefixed += texture;
            texture = prefixed;
        }
        m_textureHash = KeNameHashFolded(texture.GetText());
    }
    int type = 0;
    KeCoreXML::AccessAttributeAsS32(element, "cornertype", type, 1);
    // Negating in unsigned arithmetic gives even the most negative int a magnitude. A written -3
    // becomes type 3 with direction 2, and 3 becomes type 3 with direction 1.
    m_type = type < 0 ? 0u - unsigned(type) : unsigned(type);
    m_direction = type > 0 ? 1u : type < 0 ? 2u : 0u;
    KeCoreXML::AccessAttributeAsFloat(element, "distance", m_fDistance, 1);
    // Without a matching element m_object stays as it was.
    if (element && objectsRoot)
        if (KeCoreXMLElement* object = objectsRoot->FindChildRecurse(element->m_name.GetText(), nullptr))
            m_object.ExtractFrom(objectPrefix, object, resources);
}
