/*
 * Turns an XML element into the rule for placing an object: spacing, scale, entities, textures,
 * decal, pattern and culling. Reset lays down defaults and ExtractFrom writes attributes over
 * whatever the rule already holds, so values build up in layers. An "xmlsource" attribute makes
 * ExtractFrom and ExtractFromXMLSource call each other, the source's layer going down before the
 * element's own. Names are turned into textures and entities through TSOResources, first plain and
 * then with a prefix. The size is worked out once the names are resolved, since entities and
 * decals override or widen it. Check is a separate step that judges the finished rule without
 * changing it.
 */
#include "game/track/TSOObject.h"

#include "engine/core/KeCoreXML.h"
#include "engine/core/KeCoreXMLFileLoader.h"
#include "engine/core/KeNameHash.h"
#include "engine/core/KeVector4.h"
#include "engine/render/KeRenderTexture.h"
#include "game/track/TSOResources.h"

#include <cmath>

namespace
{
// Builds numbered attribute keys: "entity%u" with 2 gives "entity2". The string is returned by
// value, so a caller using GetText() on the result directly may do so only within the same full
// expression.
KeStringT<char> Numbered(const char* format, unsigned int i)
{
    KeStringT<char> name;
    name.Sprintf(format, i);
    return name;
}

// The form for keys with two numbers: "texture%u_%u" with 2 and 3 gives "texture2_3", the third
// candidate of the second replace set.
KeStringT<char> Numbered(const char* format, unsigned int i, unsigned int j)
{
    KeStringT<char> name;
    name.Sprintf(format, i, j);
    return name;
}

// The texture of name; when none is loaded, the name takes the prefix (which
// ends in ".") in front and is looked up again. The prefix stays in the name
// either way, so a caller hashing the name gets the form that was tried last.
KeRenderTexture* ResolveTexture(const KeStringT<char>& prefix, KeStringT<char>& ioName, const TSOResources& resources)
{
    if (KeRenderTexture* texture = resources.FindTexture(ioName.GetText()))
        return texture;
    // With prefix "city." and name "tree" the second lookup is for "city.tree".
    KeStringT<char> prefixed(prefix);
    prefixed += ioName;
    ioName = prefixed;
    return resources.FindTexture(ioName.GetText());
}

// The plain name wins over the prefixed one, as for textures. The name is left unchanged here,
// because callers use just the entity and never hash the name.
KeSceneNodeDefEntity* ResolveEntity(const KeStringT<char>& prefix, const KeStringT<char>& name,
                                    const TSOResources& resources)
{
    if (KeSceneNodeDefEntity* entity = resources.FindEntity(name.GetText()))
        return entity;
    KeStringT<char> prefixed(prefix);
    prefixed += name;
    return resources.FindEntity(prefixed.GetText());
}

// Reads a text attribute; 1 when present and not empty.
unsigned int ReadText(KeCoreXMLElement* element, const char* attribute, KeStringT<char>& outText)
{
    // Cleared first because callers reuse one string for a run of keys, and a failed read must not
    // leave the previous key's text behind. An attribute written as empty text counts as missing,
    // so it also ends a numbered run.
    outText = "";
    return KeCoreXML::AccessAttributeAsString8(element, attribute, outText, 1) && !outText.IsEmpty() ? 1u : 0u;
}

// The result is dropped: the callers count on a missing attribute leaving ioValue alone, which is
// how defaults and inherited values survive an element that doesn't mention them.
void ReadF(KeCoreXMLElement* element, const char* attribute, float& ioValue)
{
    KeCoreXML::AccessAttributeAsFloat(element, attribute, ioValue, 1);
}

void ReadU(KeCoreXMLElement* element, const char* attribute, unsigned int& ioValue)
{
    KeCoreXML::AccessAttributeAsU32(element, attribute, ioValue, 1);
}
}  // namespace

// Construction goes through Reset, so a new rule and a reset one start from the same values.
TSOObject::TSOObject()
{
    Reset();
}

// Gives the defaults that hold for each attribute no layer writes. ExtractFrom never calls this,
// so a rule object that is to be filled a second time needs a Reset first, or the old entities and
// values remain in it.
void TSOObject::Reset()
{
    m_name = "";
    for (float& s : m_fPhantomScale)
        s = 1.0f;
    m_fMinDist = 0.0f;
    m_fMaxDist = 0.0f;
    m_fOffsetMul = 1.0f;
    m_centralOnly = 0;
    m_fObjectGap = 10.0f;
    m_fObjectGapDelta = 0.0f;
    m_clusterAverage = 1;
    m_clusterRandom = 0;
    m_chance = 10;
    m_posXMaxNum = 1;
    m_posXMinNum = 1;
    m_stripX = 0;
    m_fXPower = 1.0f;
    m_fPosXRand = 0.0f;
    m_fPosZRand = 0.0f;
    m_fPosZGap = 0.0f;
    m_notInRunoffArea = 0;
    m_fCameraAngleHeightMoveMul = 0.0f;
    m_fMaxOrientAngleDeg = 30.0f;
    m_sideFlags = 0;
    m_startFromTerrainBorder = 0;
    m_orientX = 0;
    m_orientZ = 0;
    m_orientY = 1;
    m_fRotationRandDeg = 0.0f;
    m_fRotationDeg = 0.0f;
    m_fMinScaleXZAspect = 0.5f;
    for (unsigned int i = 0; i < 3; ++i)
    {
        m_fRandomSizeDelta[i] = 0.0f;
        m_fScale[i] = 1.0f;
    }
    m_pattern = PATTERN_NONE;
    m_patternMinHeight = 1;
    m_patternMaxHeight = 2;
    m_fPatternRandX = 0.0f;
    m_entities.RemoveAll();
    m_replaceSets.RemoveAll();
    // Zero stands for "no size yet": ExtractFrom lets the billboard width fill a zero depth, and
    // replaces three zeros with a unit box.
    m_fWidth = 0.0f;
    m_fHeight = 0.0f;
    m_fDepth = 0.0f;
    m_typeFlags = 0;
    m_pDecal = nullptr;
    m_fDecalOffsetMul = 0.0f;
    // Covers all four channels, index 3 being the alpha that "decalalpha" writes.
    for (float& c : m_fDecalColour)
        c = 1.0f;
    m_fDecalWidth = 1.0f;
    m_fDecalAspect = 1.0f;
    m_pShadow = nullptr;
    m_centreShadow = 1;
    m_fShadowExtScaleX = 1.0f;
    m_fShadowExtScaleZ = 1.0f;
    m_fShadowMaxAngleUpDeg = -1.0f;
    m_billTextures.RemoveAll();
    m_fBillColourVary = 0.0f;
    m_fBillMinSway = 0.0f;
    m_fBillMaxSway = 0.0f;
    m_fBillMinSwaySpeed = 0.0f;
    m_fBillMaxSwaySpeed = 0.0f;
    m_fBillOffsetMul = 0.0f;
    m_placeAsBridge = 0;
    m_fBridgeInnerRatio = 0.75f;
    m_fCullMinDist = 150.0f;
    m_fCullMaxDist = 0.0f;
    m_fCullVisibleRatio = 0.03f;
    m_cubemapRender = 0;
    m_fHeightFadeInStart = -1.0f;
    m_fHeightFadeInEnd = 0.0f;
    m_fHeightFadeOutStart = 1.0f;
    m_fHeightFadeOutEnd = 2.0f;
}

// Lays the element's attributes over the values already held. The prefix comes without its dot,
// and depth counts the "xmlsource" steps taken so far, so that a chain of sources can be cut off.
void TSOObject::ExtractFrom(const KeStringT<char>& prefix, KeCoreXMLElement* element, const TSOResources& resources,
                            unsigned int depth)
{
    // Inheritance first, so that the element's own attributes apply over the source's.
    KeStringT<char> source;
    if (ReadText(element, "xmlsource", source))
    {
        KeStringT<char> file;
        KeStringT<char> object;
        ReadText(element, "xmlfile", file);
        ReadText(element, "object", object);
        source.SetToLower();
        file.SetToLower();
        object.SetToLower();
        // The result is not needed: when the source can't be used, the element's own attributes
        // still apply over what the rule held before. The file name also serves as the prefix for
        // the inherited element, so its names resolve against the file they come from and not
        // against this element's prefix.
        ExtractFromXMLSource(source, object, file, resources, depth + 1);
    }

    // The resolve helpers join prefix and name directly, so the dot is added once here: "city"
    // becomes "city.".
    KeStringT<char> dotted(prefix);
    dotted += ".";

    ReadF(element, "maxdist", m_fMaxDist);
    ReadF(element, "mindist", m_fMinDist);
    ReadF(element, "offsetmul", m_fOffsetMul);
    ReadF(element, "objectgap", m_fObjectGap);
    ReadF(element, "objectgapdelta", m_fObjectGapDelta);
    // Written as a negated comparison so that NaN is caught as well: 0.2 and NaN both become 1.
    // Infinity passes here and is left for Check to refuse.
    if (!(m_fObjectGap >= 1.0f))
        m_fObjectGap = 1.0f;

    KeCoreXML::AccessAttributeAsString8(element, "name", m_name, 1);
    ReadU(element, "centralonly", m_centralOnly);
    ReadF(element, "xpower", m_fXPower);
    // The file holds hundredths, so 25 is stored as 0.25. The scaling happens only when this
    // element has the attribute, because an inherited value is already scaled and would otherwise
    // shrink again at each level.
    if (KeCoreXML::AccessAttributeAsFloat(element, "posxrand", m_fPosXRand, 1))
        m_fPosXRand *= 0.01f;
    if (KeCoreXML::AccessAttributeAsFloat(element, "poszrand", m_fPosZRand, 1))
        m_fPosZRand *= 0.01f;
    ReadU(element, "posxmaxnum", m_posXMaxNum);
    ReadU(element, "posxminnum", m_posXMinNum);
    ReadU(element, "stripx", m_stripX);
    ReadF(element, "poszgap", m_fPosZGap);
    ReadF(element, "rotationrand", m_fRotationRandDeg);
    ReadF(element, "rotation", m_fRotationDeg);
    ReadU(element, "clusteraverage", m_clusterAverage);
    ReadU(element, "clusterrandom", m_clusterRandom);
    ReadF(element, "minscalexzaspect", m_fMinScaleXZAspect);
    ReadF(element, "randomsizedeltax", m_fRandomSizeDelta[0]);
    ReadF(element, "randomsizedeltay", m_fRandomSizeDelta[1]);
    ReadF(element, "randomsizedeltaz", m_fRandomSizeDelta[2]);
    ReadF(element, "scalex", m_fScale[0]);
    ReadF(element, "scaley", m_fScale[1]);
    ReadF(element, "scalez", m_fScale[2]);
    ReadF(element, "shadowextscalex", m_fShadowExtScaleX);
    ReadF(element, "shadowextscalez", m_fShadowExtScaleZ);
    ReadF(element, "shadowmaxangleupdegs", m_fShadowMaxAngleUpDeg);
    ReadU(element, "centershadow", m_centreShadow);
    ReadU(element, "orientx", m_orientX);
    ReadU(element, "orientz", m_orientZ);
    ReadU(element, "orienty", m_orientY);
    ReadU(element, "sideflags", m_sideFlags);
    ReadU(element, "start_from_terrain_border", m_startFromTerrainBorder);
    ReadF(element, "maxorientangle", m_fMaxOrientAngleDeg);
    ReadU(element, "chance", m_chance);
    ReadU(element, "notinrunoffarea", m_notInRunoffArea);
    ReadF(element, "phantomscalex", m_fPhantomScale[0]);
    ReadF(element, "phantomscaley", m_fPhantomScale[1]);
    ReadF(element, "phantomscalez", m_fPhantomScale[2]);
    ReadF(element, "cameraangleheightmovemul", m_fCameraAngleHeightMoveMul);

    unsigned int typeNumber = 0;
    // The attribute is a type number, not a mask: 1 gives bit 0, 3 gives the value 4, and 0 clears
    // the flags. The remainder keeps the shift below 32, so 33 wraps round to bit 0.
    if (KeCoreXML::AccessAttributeAsU32(element, "typeflags", typeNumber, 1))
        m_typeFlags = typeNumber == 0 ? 0u : 1u << ((typeNumber - 1) % 32);

    // Entities: "entity", then entity2, entity3, ... up to the first numbered
    // one that is missing; an unresolved name is skipped without ending the run.
    KeStringT<char> name;
    // Entities are added to the inherited ones; unlike the replace sets, the list is not emptied
    // first.
    if (ReadText(element, "entity", name))
        if (KeSceneNodeDefEntity* entity = ResolveEntity(dotted, name, resources))
            m_entities.Add(entity);
    for (unsigned int i = 2; ReadText(element, Numbered("entity%u", i).GetText(), name); ++i)
        if (KeSceneNodeDefEntity* entity = ResolveEntity(dotted, name, resources))
            m_entities.Add(entity);

    // A written name that matches no texture sets null, so it removes an inherited shadow instead
    // of keeping it.
    if (KeCoreXML::AccessAttributeAsString8(element, "shadow", name, 1))
        m_pShadow = ResolveTexture(dotted, name, resources);

    // Texture replace sets: replacetexture, replacetexture2, ...; candidates
    // texture1, texture2, ... for the first set and textureI_J for set I.
    for (unsigned int i = 1;; ++i)
    {
        KeStringT<char> target;
        const KeStringT<char> key = i == 1 ? KeStringT<char>("replacetexture") : Numbered("replacetexture%u", i);
        if (!KeCoreXML::AccessAttributeAsString8(element, key.GetText(), target, 1))
            break;
        // The first set written drops all inherited sets, while an element without
        // "replacetexture" keeps them.
        if (i == 1)
            m_replaceSets.RemoveAll();
        TextureReplaceSet set;
        // The target takes the plain name hash but the candidates below take the folded one, so
        // code that looks either up has to use the matching function.
        set.m_replaceHash = KeNameHash(target.GetText());
        for (unsigned int j = 1;; ++j)
        {
            const KeStringT<char> candidateKey = i == 1 ? Numbered("texture%u", j) : Numbered("texture%u_%u", i, j);
            KeStringT<char> candidate;
            if (!ReadText(element, candidateKey.GetText(), candidate))
                break;
            // Called for its effect on the name, not for the texture: candidate is left in the
            // form tried last, and that form is hashed. A candidate is stored even when no texture
            // was found for it.
            ResolveTexture(dotted, candidate, resources);
            set.m_candidates.Add(KeNameHashFolded(candidate.GetText()));
        }
        // Added even when it has no candidates, so a reader of the sets must allow for an empty
        // list.
        m_replaceSets.Add(set);
    }

    // As with the shadow, an unmatched name sets null, and the decal sizing further down is then
    // skipped.
    if (KeCoreXML::AccessAttributeAsString8(element, "decal", name, 1))
        m_pDecal = ResolveTexture(dotted, name, resources);

    // Billboard textures replace inherited ones by position and extend the list.
    for (unsigned int i = 1;; ++i)
    {
        const KeStringT<char> key = i == 1 ? KeStringT<char>("billtexture") : Numbered("billtexture%u", i);
        if (!KeCoreXML::AccessAttributeAsString8(element, key.GetText(), name, 1))
            break;
        KeRenderTexture* texture = ResolveTexture(dotted, name, resources);
        // An unmatched name leaves the inherited texture at this position and the run goes on.
        if (!texture)
            continue;
        // Position i is index i - 1. When the list is too short the texture goes to its end, so
        // with an empty list, an unmatched "billtexture" and a loaded "billtexture2", the latter
        // lands at index 0.
        if (m_billTextures.GetCount() >= i)
            m_billTextures[i - 1] = texture;
        else
            m_billTextures.Add(texture);
    }

    ReadF(element, "billcolourvary", m_fBillColourVary);
    ReadF(element, "billminsway", m_fBillMinSway);
    ReadF(element, "billmaxsway", m_fBillMaxSway);
    ReadF(element, "billminswayspeed", m_fBillMinSwaySpeed);
    ReadF(element, "billmaxswayspeed", m_fBillMaxSwaySpeed);
    ReadF(element, "decaloffsetmul", m_fDecalOffsetMul);
    ReadF(element, "decalwidth", m_fDecalWidth);
    ReadF(element, "decalalpha", m_fDecalColour[3]);
    ReadF(element, "decalred", m_fDecalColour[0]);
    ReadF(element, "decalgreen", m_fDecalColour[1]);
    ReadF(element, "decalblue", m_fDecalColour[2]);
    // Must come before the width, which fills in for the depth only while that is still zero:
    // "billwidth" 4 without "billdepth" gives a depth of 4, but a non-zero inherited depth stays.
    ReadF(element, "billdepth", m_fDepth);
    if (KeCoreXML::AccessAttributeAsFloat(element, "billwidth", m_fWidth, 1) && m_fDepth == 0.0f)
        m_fDepth = m_fWidth;
    ReadF(element, "billheight", m_fHeight);
    ReadF(element, "billoffsetmul", m_fBillOffsetMul);
    ReadU(element, "place_as_bridge", m_placeAsBridge);
    ReadF(element, "bridge_inner_ratio", m_fBridgeInnerRatio);
    ReadF(element, "height_fade_in_start", m_fHeightFadeInStart);
    ReadF(element, "height_fade_in_end", m_fHeightFadeInEnd);
    ReadF(element, "height_fade_out_start", m_fHeightFadeOutStart);
    ReadF(element, "height_fade_out_end", m_fHeightFadeOutEnd);

    // Entities give the size, whatever billboard sizes were written.
    for (unsigned int i = 0; i < m_entities.GetCount(); ++i)
    {
        KeVector4 lo, hi;
        resources.GetEntityBox(*m_entities[i], lo, hi);
        const KeVector4 size = hi - lo;
        // The first entity overwrites the size and later ones can only enlarge it, axis by axis:
        // boxes of 2 x 5 x 1 and 3 x 4 x 1 give 3 x 5 x 1. The rule's scale factors are not
        // included.
        if (i == 0 || size.x > m_fWidth)
            m_fWidth = size.x;
        if (i == 0 || size.y > m_fHeight)
            m_fHeight = size.y;
        if (i == 0 || size.z > m_fDepth)
            m_fDepth = size.z;
    }
    // Applies only when all three are zero; a single zero side is kept as it is.
    if (m_fWidth == 0.0f && m_fHeight == 0.0f && m_fDepth == 0.0f)
        m_fWidth = m_fHeight = m_fDepth = 1.0f;
    if (m_pDecal)
    {
        unsigned int w = 0, h = 0;
        resources.GetTextureSize(*m_pDecal, w, h);
        // Height over width, so a 256 x 512 texture has aspect 2, and a decal width of 3 then
        // gives a depth of 6. A texture width of 0 takes aspect 1 to avoid the division. The decal
        // can enlarge the size found above but not reduce it.
        m_fDecalAspect = w > 0 ? float(h) / float(w) : 1.0f;
        const float decalDepth = m_fDecalWidth * m_fDecalAspect;
        m_fDepth = decalDepth > m_fDepth ? decalDepth : m_fDepth;
        m_fWidth = m_fDecalWidth > m_fWidth ? m_fDecalWidth : m_fWidth;
    }

    KeStringT<char> pattern;
    if (KeCoreXML::AccessAttributeAsString8(element, "pattern", pattern, 1))
    {
        // CompareCaseInsensitive is true on a match, unlike strcmp. An unknown word changes
        // nothing, so the inherited pattern stays.
        if (pattern.CompareCaseInsensitive("brick"))
            m_pattern = PATTERN_BRICK;
        else if (pattern.CompareCaseInsensitive("stack"))
            m_pattern = PATTERN_STACK;
        else if (pattern.CompareCaseInsensitive("line"))
            m_pattern = PATTERN_LINE;
    }
    ReadU(element, "patternminheight", m_patternMinHeight);
    ReadU(element, "patternmaxheight", m_patternMaxHeight);
    ReadF(element, "patternrandx", m_fPatternRandX);
    ReadF(element, "cull_min_dist", m_fCullMinDist);
    ReadF(element, "cull_max_dist", m_fCullMaxDist);
    ReadF(element, "cull_visible_ratio", m_fCullVisibleRatio);
    ReadU(element, "cubemap_render", m_cubemapRender);
}

// Applies the first fitting "object" element of another document to this rule. Returns 1 when one
// was applied and 0 otherwise, in which case no field has been touched. The 1 says nothing about
// sources further down the chain.
unsigned int TSOObject::ExtractFromXMLSource(const KeStringT<char>& source, const KeStringT<char>& objectName,
                                             const KeStringT<char>& file, const TSOResources& resources,
                                             unsigned int depth)
{
    // File "city" and source "Track" give "city.binary.track.xml". The file part is used as handed
    // over; ExtractFrom lowers it before calling.
    KeStringT<char> lowerSource(source);
    lowerSource.SetToLower();
    KeStringT<char> resource(file);
    resource += ".binary.";
    resource += lowerSource;
    resource += ".xml";
    // Ends chains that would otherwise recurse without end, such as an object that names itself as
    // its source. The name is put together before this test because the message quotes it.
    if (depth >= k_MAX_SOURCE_DEPTH)
    {
        KeStringT<char> message;
        message.Sprintf("\"xmlsource\" chain too deep at %s; the rule keeps what was read so far", resource.GetText());
        resources.Report(message.GetText());
        return 0;
    }
    const unsigned char* bytes = nullptr;
    unsigned int size = 0;
    // An empty source or a missing document is passed over silently, whereas a chain that is too
    // deep or a malformed document is reported.
    if (source.IsEmpty() || !resources.FindDocument(resource.GetText(), bytes, size))
        return 0;
    // The elements are reached through this local loader. ExtractFrom stores no element pointers
    // in the rule, so nothing in it depends on the loader after the return.
    KeCoreXMLFileLoader loader;
    loader.LoadFile(bytes, size);
    if (!loader.IsWellFormed())
    {
        KeStringT<char> message;
        message.Sprintf("%s is not well-formed XML; its rules are not used", resource.GetText());
        resources.Report(message.GetText());
        return 0;
    }
    for (unsigned int i = 0; i < loader.m_children.GetCount(); ++i)
    {
        KeCoreXMLElement* child = loader.m_children[i];
        if (!child || !child->m_name.CompareCaseInsensitive("object"))
            continue;
        // With no object name the first "object" element is taken. With one, an element that lacks
        // a "name" attribute is skipped.
        if (!objectName.IsEmpty())
        {
            KeStringT<char> name;
            if (!KeCoreXML::AccessAttributeAsString8(child, "name", name, 1) ||
                !name.CompareCaseInsensitive(objectName.GetText()))
                continue;
        }
        // The depth goes on unchanged, since ExtractFrom adds the one for the next step itself.
        ExtractFrom(file, child, resources, depth);
        return 1;
    }
    return 0;
}

// Returns 1 when the counts are within their limits and the numbers are finite. Otherwise it
// returns 0 with a message about the first problem found; on success outMessage is not written.
unsigned int TSOObject::Check(KeStringT<char>& outMessage) const
{
    struct Count
    {
        const char* m_attribute;
        unsigned int m_value;
        unsigned int m_limit;
    };
    // The counts are tested one by one, and a value equal to its limit passes.
    const Count counts[] = {
        {"clusteraverage", m_clusterAverage, k_MAX_CLUSTER}, {"clusterrandom", m_clusterRandom, k_MAX_CLUSTER},
        {"stripx", m_stripX, k_MAX_CLUSTER},                 {"posxmaxnum", m_posXMaxNum, k_MAX_ROWS},
        {"posxminnum", m_posXMinNum, k_MAX_ROWS},            {"patternminheight", m_patternMinHeight, k_MAX_LEVELS},
        {"patternmaxheight", m_patternMaxHeight, k_MAX_LEVELS},
    };
    for (const Count& c : counts)
        if (c.m_value > c.m_limit)
        {
            outMessage.Sprintf("rule \"%s\": \"%s\" %u is above the limit %u", m_name.GetText(), c.m_attribute,
                               c.m_value, c.m_limit);
            return 0;
        }
    // The list is kept by hand, so a new float field is tested only once it is added here. The
    // array fields follow in the loop below.
    const float* numbers[] = {
        &m_fMinDist, &m_fMaxDist, &m_fOffsetMul, &m_fObjectGap, &m_fObjectGapDelta, &m_fXPower, &m_fPosXRand,
        &m_fPosZRand, &m_fPosZGap, &m_fCameraAngleHeightMoveMul, &m_fMaxOrientAngleDeg, &m_fRotationRandDeg,
        &m_fRotationDeg, &m_fMinScaleXZAspect, &m_fPatternRandX, &m_fWidth, &m_fHeight, &m_fDepth,
        &m_fDecalOffsetMul, &m_fDecalWidth, &m_fDecalAspect, &m_fShadowExtScaleX, &m_fShadowExtScaleZ,
        &m_fShadowMaxAngleUpDeg, &m_fBillColourVary, &m_fBillMinSway, &m_fBillMaxSway, &m_fBillMinSwaySpeed,
        &m_fBillMaxSwaySpeed, &m_fBillOffsetMul, &m_fBridgeInnerRatio, &m_fCullMinDist, &m_fCullMaxDist,
        &m_fCullVisibleRatio, &m_fHeightFadeInStart, &m_fHeightFadeInEnd, &m_fHeightFadeOutStart,
        &m_fHeightFadeOutEnd,
    };
    for (const float* n : numbers)
        if (!std::isfinite(*n))
        {
            outMessage.Sprintf("rule \"%s\" holds a number that is not finite", m_name.GetText());
            return 0;
        }
    // The phantom scale and decal colour are read at four indices, the scale and random size at
    // three. The i < 3 test comes first so that index 3 of the shorter arrays is never read.
    for (unsigned int i = 0; i < 4; ++i)
        if (!std::isfinite(m_fPhantomScale[i]) || !std::isfinite(m_fDecalColour[i]) ||
            (i < 3 && (!std::isfinite(m_fScale[i]) || !std::isfinite(m_fRandomSizeDelta[i]))))
        {
            outMessage.Sprintf("rule \"%s\" holds a number that is not finite", m_name.GetText());
            return 0;
        }
    return 1;
}
