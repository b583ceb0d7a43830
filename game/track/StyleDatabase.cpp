/*
 * Reads the track's style tables from six XML resources and answers lookups in them by name or by
 * index. The constructor does all the reading, and a document that is absent or malformed leaves
 * its own tables short without stopping the others. Styles are copied out of temporary documents,
 * with texture and sound names turned into hashes, whereas the object, corner and sign sets stay
 * as pointers into documents held as members. Open and Close create and destroy the one global
 * instance under a mutex; the lookups themselves take no lock. A name that is not found gives
 * index 0, a default style or null, depending on the getter.
 */
#include "game/track/StyleDatabase.h"

#include "engine/app/KeExposedVarsManager.h"
#include "engine/core/KeCoreMutexLock.h"
#include "engine/core/KeCoreXML.h"
#include "engine/core/KeNameHash.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/resource/KeResourceBinary.h"
#include "game/track/TrackResourceLookup.h"
#include "game/track/TrackUILink.h"

#include <cstdio>
#include <cstring>

// Null before Open and again after Close.
StyleDatabase* g_pStyleDatabase = nullptr;
KeCoreMutex StyleDatabase::ms_safeMutex;

// The order is fixed: the constructor and the readers pick their document by its position here,
// from 0 to 5.
const char* const StyleDatabase::k_RESOURCE_NAMES[6] = {
    "terrainstyles.binary.terrainstyles.xml", "terrainobjectsstyles.binary.terrainobjectsstyles.xml",
    "corners.binary.corners.xml",             "signs.binary.signs.xml",
    "skies.binary.skies.xml",                 "terraintextures.binary.terraintextures.xml",
};

namespace
{
const char k_TERRAIN_TEXTURE_PREFIX[] = "terraintextures.texture.";
const char k_STYLE_TEXTURE_PREFIX[] = "terrainstyles.texture.";
// Indexed by eWeatherType, so the order must follow the enum. The names must stay in lower case,
// because GetWeather lowers its input before comparing.
const char* const k_WEATHER_NAMES[3] = {"sun", "rain", "snow"};

// The name hash of a text as the styles store it: an empty or missing text
// hashes as "" (0xFFFFFFFF), not as a null string.
unsigned int TextHash(const KeStringT<char>& text)
{
    return KeNameHash(text.GetText());
}

// hash(prefix + name), the joined text on the stack for names of ordinary
// length: a style reads a few hundred such names on every open.
template <class Hash>
unsigned int HashOfPrefixed(const char* prefix, const KeStringT<char>& name, Hash hash)
{
    char joined[160];
    const size_t prefixLength = std::strlen(prefix);
    const size_t nameLength = name.GetLength();
    // The >= leaves room for the closing zero. The terrain prefix has 24 characters, so a name of
    // 135 makes 159 and fits, while one of 136 makes 160 and goes through the string class.
    if (prefixLength + nameLength >= sizeof(joined))
    {
        KeStringT<char> full(prefix);
        full += name;
        return hash(full.GetText());
    }
    std::memcpy(joined, prefix, prefixLength);
    if (nameLength != 0)
        std::memcpy(joined + prefixLength, name.GetText(), nameLength);
    joined[prefixLength + nameLength] = 0;
    return hash(joined);
}

// An empty name gives the hash of the bare prefix, unlike TextHash, which hashes the empty text.
// Nothing here checks that such a texture is loaded.
unsigned int PrefixedHash(const char* prefix, const KeStringT<char>& name)
{
    return HashOfPrefixed(prefix, name, [](const char* text) { return KeNameHash(text); });
}

KeRenderTexture* FindTexture(unsigned int hash)
{
    return FindTrackResourceByHash<KeRenderTexture>(hash);
}

// A style texture named as given, else under the terrain-texture prefix, else
// under the style-texture prefix; the first that is loaded.
KeRenderTexture* GetTextureFromMultiplePlaces(const KeStringT<char>& name)
{
    // Without this test an empty name would go on to look up the bare prefixes.
    if (name.IsEmpty())
        return nullptr;
    const char* prefixes[3] = {"", k_TERRAIN_TEXTURE_PREFIX, k_STYLE_TEXTURE_PREFIX};
    for (const char* prefix : prefixes)
    {
        // This lookup uses KeNameHashFolded, whereas stored ids come from KeNameHash. The hash
        // found here is therefore not kept; TextureId makes the id from the texture that was
        // found.
        const unsigned int hash = HashOfPrefixed(prefix, name, [](const char* text) { return KeNameHashFolded(text); });
        if (KeRenderTexture* texture = FindTrackResourceByHash<KeRenderTexture>(hash))
            return texture;
    }
    return nullptr;
}

// The id comes from the texture's own name, so it is the same whichever prefix led to it. The
// caller must have checked the texture for null.
unsigned int TextureId(const KeRenderTexture* texture)
{
    return TextHash(texture->m_name);
}

// Direct children of parent named name, in document order.
template <class F>
void ForEachChild(KeCoreXMLElement* parent, const char* name, F f)
{
    // A section absent from the document arrives here as null and simply yields no entries, so the
    // readers pass on FindFirst results unchecked.
    if (!parent)
        return;
    for (unsigned int i = 0; i < parent->m_children.GetCount(); ++i)
    {
        KeCoreXMLElement* child = parent->m_children[i];
        // CompareCaseInsensitive is true on a match, the reverse of strcmp.
        if (child->m_name.CompareCaseInsensitive(name))
            f(child);
    }
}

KeCoreXMLElement* FindFirst(KeCoreXMLElement* root, const char* name)
{
    return root ? root->FindChildRecurse(name, nullptr) : nullptr;
}

// A linear search that ignores case. The first of several equal names wins, and 0xFFFFFFFF stands
// for "not found"; the public index getters turn that into 0.
template <class Style>
unsigned int IndexByName(const KeCoreArray<Style>& styles, const KeStringT<char>& name)
{
    for (unsigned int i = 0; i < styles.GetCount(); ++i)
    {
        if (styles[i].m_name.CompareCaseInsensitive(name.GetText()))
            return i;
    }
    return 0xFFFFFFFFu;
}

// Returns a reference either into the table or to one shared default per style type, so an unknown
// name never gives a dangling result. A reference into the table lasts no longer than the
// database.
template <class Style>
const Style& StyleByName(const KeCoreArray<Style>& styles, const KeStringT<char>& name)
{
    // Built on first use with the kind's defaults; callers copy what they need.
    static const Style s_empty;
    const unsigned int i = IndexByName(styles, name);
    return i == 0xFFFFFFFFu ? s_empty : styles[i];
}

// Gives "none" for an index past the end and for the null placeholder that opens the corner and
// sign lists.
KeStringT<char> SetName(const KeCorePtrArray<KeCoreXMLElement>& sets, unsigned int index)
{
    KeStringT<char> name("none");
    if (index < sets.GetCount() && sets[index])
        KeCoreXML::AccessAttributeAsString8(sets[index], "name", name, 1);
    return name;
}

// Null placeholders are passed over, so "none" is found only if a real set bears that name. For
// corners and signs the index getters then return 0, which is the placeholder again, so SetName
// and SetIndex agree both ways.
unsigned int SetIndex(const KeCorePtrArray<KeCoreXMLElement>& sets, const KeStringT<char>& name)
{
    for (unsigned int i = 0; i < sets.GetCount(); ++i)
    {
        KeStringT<char> own;
        if (sets[i] && KeCoreXML::AccessAttributeAsString8(sets[i], "name", own, 1) &&
            own.CompareCaseInsensitive(name.GetText()))
            return i;
    }
    return 0xFFFFFFFFu;
}

void OnSkyChanged(void*)
{
    // The running stage takes a sky edit through its world, which re-loads
    // the sky and re-captures its reflections; without a world nothing runs.
}
}  // namespace

// Numbers absent from the element keep the values the definition already had. The hashed names are
// rewritten even when absent, apart from the wet particle definition.
void StyleDatabase::SurfaceDef::ExtractFrom(KeCoreXMLElement* element)
{
    KeStringT<char> scratch;
    KeCoreXML::AccessAttributeAsString8(element, "skid", scratch, 1);
    m_skid = PrefixedHash(k_TERRAIN_TEXTURE_PREFIX, scratch);
    // An absent sound or word leaves the empty text, whose hash (0xFFFFFFFF)
    // the consumers take for "none".
    unsigned int* const hashed[3] = {&m_skidSound, &m_idleSound, &m_coDriver};
    const char* const names[3] = {"skidsound", "idlesound", "codriver"};
    for (unsigned int i = 0; i < 3; ++i)
    {
        // The accessor leaves its argument alone when the attribute is absent, so without this
        // reset a missing sound would take the hash of the text read before it.
        scratch = "";
        KeCoreXML::AccessAttributeAsString8(element, names[i], scratch, 1);
        *hashed[i] = TextHash(scratch);
    }
    KeCoreXML::AccessAttributeAsFloat(element, "friction", m_fFriction, 1);
    KeCoreXML::AccessAttributeAsFloat(element, "friction_slide", m_fFrictionSlide, 1);
    KeCoreXML::AccessAttributeAsFloat(element, "friction_slide_angle", m_fFrictionSlideAngle, 1);
    KeCoreXML::AccessAttributeAsU32(element, "alwayslay", m_alwaysLay, 1);
    KeCoreXML::AccessAttributeAsU32(element, "always_kickup", m_alwaysKickup, 1);
    KeCoreXML::AccessAttributeAsU32(element, "wet_always_kickup", m_wetAlwaysKickup, 1);
    KeCoreXML::AccessAttributeAsFloat(element, "vehicle_dirt_mul", m_fVehicleDirtMul, 1);
    scratch = "";
    KeCoreXML::AccessAttributeAsString8(element, "particle_def", scratch, 1);
    m_particleDef = TextHash(scratch);
    scratch = "";
    KeCoreXML::AccessAttributeAsString8(element, "wet_particle_def", scratch, 1);
    // No wet definition keeps the field as it was: 0 means "use the dry one".
    if (!scratch.IsEmpty())
        m_wetParticleDef = TextHash(scratch);
}

// Serves both ends of a sky's life: ReadSkies calls it with flags 0 and the destructor with flags
// 1. The manager is handed the addresses of this object's fields, so the object must stay where it
// is in between.
void StyleDatabase::SkyDef::Expose(const char* prefix, unsigned int flags)
{
    KeExposedVarsManager* vars = KeExposedVarsManager::GetInstance();
    if (!vars)
        return;
    KeStringT<char> group(prefix);
    group += "/";
    group += m_name;
    // Points into group's own buffer, so group must not be changed until the last call below.
    const char* g = group.GetText();
    vars->ExposeF32(g, "BloomPow", &m_fBloomPower, 0.0f, 1000.0f, 0.1f, flags, &OnSkyChanged, this, nullptr);
    vars->ExposeF32(g, "BloomMul", &m_fBloomMul, 0.0f, 1.0f, 0.01f, flags, &OnSkyChanged, this, nullptr);
    vars->ExposeF32(g, "SkyMul", &m_fSkyMul, 0.0f, 1.0f, 0.01f, flags, &OnSkyChanged, this, nullptr);
    vars->ExposeF32(g, "ScaleLower", &m_fScaleLower, 0.0f, 1.0f, 0.001f, flags, &OnSkyChanged, this, nullptr);
    vars->ExposeF32(g, "SunAngle", &m_fSunAngle, -1.0f, 90.0f, 0.0f, flags, &OnSkyChanged, this, nullptr);
    vars->ExposeRGBAf(g, "FlareColour", &m_flareColour, flags, &OnSkyChanged, this, nullptr);
    vars->ExposeFunction(g, "Set on Track", &OnSkyChanged, this, flags, &OnSkyChanged, this);
}

void StyleDatabase::Open()
{
    KeCoreMutexLock lock(ms_safeMutex);
    // The global is set after the constructor has finished, so code running during the load still
    // sees null. A second Open keeps the existing instance.
    if (!g_pStyleDatabase)
        g_pStyleDatabase = new StyleDatabase();
}

void StyleDatabase::Close()
{
    KeCoreMutexLock lock(ms_safeMutex);
    // Deleting null does nothing, so Close may be called without an Open or twice in a row. The
    // global still points at the object while its destructor runs.
    delete g_pStyleDatabase;
    g_pStyleDatabase = nullptr;
}

// Returns 1 when the document can be used. An absent resource gives 0 without a message, while
// malformed XML is reported on stderr.
unsigned int StyleDatabase::LoadDocument(const char* resourceName, KeCoreXMLFileLoader& document)
{
    KeResourceBinary* binary = FindTrackResource<KeResourceBinary>(resourceName);
    if (!binary)
        return 0;
    document.LoadFile(binary->GetData(), binary->GetSize());
    if (document.IsWellFormed())
        return 1;
    std::fprintf(stderr, "StyleDatabase: %s is not a well-formed XML document; its styles are left out\n",
                 resourceName);
    // Clears whatever was parsed before the error, since some of these documents are members that
    // live on after the failed load.
    document.DeleteAllChildren();
    document.DeleteAllAttributes();
    return 0;
}

StyleDatabase::StyleDatabase()
{
    {
        // A temporary is enough here, because the readers copy names, numbers and hashes out of it
        // and keep no element.
        KeCoreXMLFileLoader document;
        if (LoadDocument(k_RESOURCE_NAMES[0], document))
            ReadTerrainStyles(document);
    }
    // This list gets no placeholder, so its index 0 is the first real set.
    ReadSets(k_RESOURCE_NAMES[1], "TSO", m_terrainObjectDocument, m_terrainObjectSets);
    // A null entry takes index 0 to mean "no set", so the first set in the document has index 1.
    // Adding it before the read keeps it in place even if the document fails to load.
    m_cornerObjectSets.Add(nullptr);
    ReadSets(k_RESOURCE_NAMES[2], "TSO", m_cornerDocument, m_cornerObjectSets);
    m_signSets.Add(nullptr);
    ReadSets(k_RESOURCE_NAMES[3], "Signposts", m_signDocument, m_signSets);
    ReadSkies();
    ReadTerrainTextures();
}

StyleDatabase::~StyleDatabase()
{
    // Must run while m_skies still exists, because the exposed entries point into it.
    for (unsigned int i = 0; i < m_skies.GetCount(); ++i)
        m_skies[i].Expose("Game/Skies", 1);
    if (TrackUILink* link = TrackUILink::Get())
    {
        // These are the same three ids that ReadTerrains registers; a texture added there has to
        // be removed here as well. Removal is asked for whether or not the texture was loaded at
        // the time.
        for (const TerrainStyle& style : m_terrainStyles)
        {
            link->RemoveDynamicTexture(style.m_texture1);
            link->RemoveDynamicTexture(style.m_texture2);
            link->RemoveDynamicTexture(style.m_steepTexture);
        }
        for (const RoadStyle& style : m_roadStyles)
            link->RemoveDynamicTexture(TextHash(style.m_name));
    }
}

// Runs only when the document has loaded; otherwise the five tables stay empty, without even the
// default entries that three of the readers add first.
void StyleDatabase::ReadTerrainStyles(KeCoreXMLFileLoader& document)
{
    ReadRumbleStrips(FindFirst(&document, "RumbleStrips"));
    ReadFences(FindFirst(&document, "FenceDefs"), FindFirst(&document, "FenceBorder"));
    ReadCornerRunoffs(FindFirst(&document, "CornerRunoffs"));
    ReadRoads(FindFirst(&document, "Roads"));
    ReadTerrains(FindFirst(&document, "Terrains"));
}

void StyleDatabase::ReadRumbleStrips(KeCoreXMLElement* section)
{
    // Entry 0 is a default strip, so the 0 returned for an unknown name selects it and not the
    // first strip in the document.
    m_rumbleStripStyles.Add(RumbleStripStyle());
    ForEachChild(section, "Def", [this](KeCoreXMLElement* def) {
        RumbleStripStyle style;
        // Named after its texture unless it says otherwise.
        KeCoreXML::AccessAttributeAsString8(def, "texture", style.m_name, 1);
        // The lookup has to come before the name attribute is read, because until then m_name
        // holds the texture's name. If the texture is not loaded, m_texture keeps its default.
        if (KeRenderTexture* texture = GetTextureFromMultiplePlaces(style.m_name))
            style.m_texture = TextureId(texture);
        KeCoreXML::AccessAttributeAsString8(def, "name", style.m_name, 1);
        KeCoreXML::AccessAttributeAsFloat(def, "width", style.m_fWidth, 1);
        KeCoreXML::AccessAttributeAsFloat(def, "texscale", style.m_fTexScale, 1);
        KeCoreXML::AccessAttributeAsFloat(def, "taperlength", style.m_fTaperLength, 1);
        KeCoreXML::AccessAttributeAsFloat(def, "tapermin", style.m_fTaperMin, 1);
        KeCoreXML::AccessAttributeAsFloat(def, "chance", style.m_fChance, 1);
        m_rumbleStripStyles.Add(style);
    });
}

// Works on a local list first, because a definition may borrow from one that comes later in the
// document. The borders are read last, so the definitions they take already have their borrowed
// layers.
void StyleDatabase::ReadFences(KeCoreXMLElement* defs, KeCoreXMLElement* borders)
{
    // Pass 1: each definition with its own layer. A layer whose texture is not
    // loaded (a run that does not draw loads none) keeps its shape with
    // texture 0: it is not drawn, but the fence still stands, so a race
    // collides alike with drawing on or off.
    KeCoreArray<FenceBorderStyle::Def> list;
    KeCorePtrArray<KeCoreXMLElement> elements;
    ForEachChild(defs, "Def", [&](KeCoreXMLElement* element) {
        FenceBorderStyle::Def def;
        KeCoreXML::AccessAttributeAsString8(element, "name", def.m_name, 1);
        KeCoreXML::AccessAttributeAsFloat(element, "minlength", def.m_fMinLength, 1);
        KeCoreXML::AccessAttributeAsFloat(element, "lengthrandom", def.m_fLengthRandom, 1);
        KeCoreXML::AccessAttributeAsU32(element, "startfinishdef", def.m_startFinishDef, 1);
        KeStringT<char> textureName;
        KeCoreXML::AccessAttributeAsString8(element, "texture", textureName, 1);
        {
            FenceBorderStyle::Layer layer;
            const KeRenderTexture* texture = GetTextureFromMultiplePlaces(textureName);
            layer.m_texture = texture ? TextureId(texture) : 0u;
            KeCoreXML::AccessAttributeAsFloat(element, "height", layer.m_fHeight, 1);
            KeCoreXML::AccessAttributeAsFloat(element, "lean", layer.m_fLean, 1);
            KeCoreXML::AccessAttributeAsFloat(element, "width", layer.m_fWidth, 1);
            KeCoreXML::AccessAttributeAsU32(element, "alpharef", layer.m_alphaRef, 1);
            KeCoreXML::AccessAttributeAsFloat(element, "texture_length", layer.m_fTextureLength, 1);
            KeCoreXML::AccessAttributeAsFloat(element, "texture_v_break", layer.m_fTextureVBreak, 1);
            def.m_layers.Add(layer);
        }
        list.Add(def);
        // Kept in step with list, so that pass 2 can use one index for a definition and its
        // element.
        elements.Add(element);
    });
    // Pass 2: borrowed layers. A borrowed layer is the first layer of the
    // named definition as it stands at this moment, so a definition may
    // borrow from one earlier in the list that has already borrowed.
    for (unsigned int n = 0; n < elements.GetCount(); ++n)
    {
        KeCoreXMLElement* element = elements[n];
        // The attributes are walked one by one because several may match "def", and each match
        // adds a layer of its own. Names that match no definition are ignored.
        for (unsigned int a = 0; a < element->m_attributes.GetCount(); ++a)
        {
            KeCoreXMLAttribute* attribute = element->m_attributes[a];
            if (!attribute->m_name.CompareCaseInsensitive("def"))
                continue;
            KeStringT<char> wanted;
            attribute->AccessAsString8(wanted, 1);
            const unsigned int source = IndexByName(list, wanted);
            if (source != 0xFFFFFFFFu && list[source].m_layers.GetCount() > 0)
            {
                // Layer 0 is the source's own layer, since pass 1 adds it and borrowing appends.
                // If B borrows from A and C from B, C gets B's own layer and not A's. The local
                // copy matters when a definition names itself: Add would otherwise be given a
                // reference into the array it is growing.
                const FenceBorderStyle::Layer layer = list[source].m_layers[0];
                list[n].m_layers.Add(layer);
            }
        }
    }

    // Entry 0 is a default border, which is what an unknown border name resolves to by index.
    m_fenceBorderStyles.Add(FenceBorderStyle());
    ForEachChild(borders, "Def", [&](KeCoreXMLElement* element) {
        FenceBorderStyle style;
        KeCoreXML::AccessAttributeAsString8(element, "name", style.m_name, 1);
        for (unsigned int a = 0; a < element->m_attributes.GetCount(); ++a)
        {
            KeCoreXMLAttribute* attribute = element->m_attributes[a];
            if (!attribute->m_name.CompareCaseInsensitive("def"))
                continue;
            KeStringT<char> wanted;
            attribute->AccessAsString8(wanted, 1);
            const unsigned int source = IndexByName(list, wanted);
            // The same definition may be listed more than once and is then added each time.
            if (source != 0xFFFFFFFFu)
                style.m_defs.Add(list[source]);
        }
        m_fenceBorderStyles.Add(style);
    });
}

void StyleDatabase::ReadCornerRunoffs(KeCoreXMLElement* section)
{
    m_cornerRunoffStyles.Add(CornerRunoffStyle());
    ForEachChild(section, "Def", [this](KeCoreXMLElement* def) {
        CornerRunoffStyle style;
        KeCoreXML::AccessAttributeAsString8(def, "texture", style.m_name, 1);
        if (KeRenderTexture* texture = GetTextureFromMultiplePlaces(style.m_name))
            style.m_texture = TextureId(texture);
        // Replaces the texture name that m_name held for the lookup above; without a name
        // attribute the run-off stays named after its texture.
        KeCoreXML::AccessAttributeAsString8(def, "name", style.m_name, 1);
        if (KeCoreXMLElement* surface = def->FindChildRecurse("Surface", nullptr))
            style.m_surface.ExtractFrom(surface);
        m_cornerRunoffStyles.Add(style);
    });
}

void StyleDatabase::ReadRoads(KeCoreXMLElement* section)
{
    ForEachChild(section, "RoadDef", [this](KeCoreXMLElement* def) {
        KeCoreXMLElement* textureElement = def->FindChildRecurse("Texture", nullptr);
        // A road without a Texture element has no name to be found by and is left out, so road
        // indices count the accepted definitions and not the elements in the document.
        if (!textureElement)
            return;
        RoadStyle style;
        KeCoreXML::AccessAttributeAsString8(textureElement, "name", style.m_name, 1);
        // Set whether or not the texture is loaded, unlike the strips and run-offs, which take an
        // id from a texture they have found.
        style.m_texture = PrefixedHash(k_TERRAIN_TEXTURE_PREFIX, style.m_name);
        KeCoreXML::AccessAttributeOnChildAsString(def, "DecalSet", "value", style.m_decalSet, 1);
        KeCoreXML::AccessAttributeOnChildAsFloat(def, "BorderWidth", "value", style.m_fBorderWidth, 1);
        KeCoreXML::AccessAttributeOnChildAsU32(def, "StretchUV", "value", style.m_stretchUV, 1);
        KeCoreXML::AccessAttributeOnChildAsFloat(def, "Spec", "mul", style.m_fSpecularMul, 1);
        KeCoreXML::AccessAttributeOnChildAsFloat(def, "Spec", "power", style.m_fSpecularPower, 1);
        // Records whether the attribute was present, so that an offset given as 0 can be told from
        // one left out.
        style.m_rumbleOffsetGiven =
            KeCoreXML::AccessAttributeOnChildAsFloat(def, "RumbleOffset", "value", style.m_fRumbleOffset, 1) ? 1u : 0u;
        if (KeCoreXMLElement* bump = def->FindChildRecurse("Bump", nullptr))
        {
            KeCoreXML::AccessAttributeAsFloat(bump, "cross_section_mul", style.m_fCrossSectionMul, 1);
            KeCoreXML::AccessAttributeAsU32(bump, "cross_section_index", style.m_crossSectionIndex, 1);
            KeCoreXML::AccessAttributeAsFloat(bump, "length_bump", style.m_fLengthBump, 1);
            KeCoreXML::AccessAttributeAsFloat(bump, "track_bump_scale", style.m_fTrackBumpScale, 1);
            KeCoreXML::AccessAttributeAsFloat(bump, "jaggy_edge_main", style.m_fJaggyEdgeMain, 1);
            KeCoreXML::AccessAttributeAsFloat(bump, "jaggy_edge_side", style.m_fJaggyEdgeSide, 1);
        }
        // Layouts show a road's texture under the road's own name.
        if (KeRenderTexture* texture = FindTexture(style.m_texture))
        {
            if (TrackUILink* link = TrackUILink::Get())
                link->AddDynamicTexture(TextHash(style.m_name), texture);
        }
        if (KeCoreXMLElement* surface = def->FindChildRecurse("Surface", nullptr))
            style.m_surface.ExtractFrom(surface);
        m_roadStyles.Add(style);
    });
}

void StyleDatabase::ReadTerrains(KeCoreXMLElement* section)
{
    ForEachChild(section, "TerrainDef", [this](KeCoreXMLElement* def) {
        TerrainStyle style;
        KeStringT<char> names[6];
        // children, names and ids run in parallel: entry i of each belongs to the same texture, so
        // a new one must go in the same place in all three.
        const char* const children[6] = {"Texture1",     "Texture2",      "Texture3High",
                                         "SteepTexture", "SteepTexture2", "TextureBlend"};
        KeCoreXML::AccessAttributeOnChildAsString(def, "Name", "name", style.m_name, 1);
        for (unsigned int i = 0; i < 6; ++i)
            KeCoreXML::AccessAttributeOnChildAsString(def, children[i], "name", names[i], 1);
        KeCoreXMLElement* blend = def->FindChild("TextureBlend", 0);
        // The tuning values sit on the same TextureBlend element that names the blend texture.
        KeCoreXML::AccessAttributeAsFloat(blend, "darkmin", style.m_fDarkMin, 1);
        KeCoreXML::AccessAttributeAsFloat(blend, "darkmax", style.m_fDarkMax, 1);
        KeCoreXML::AccessAttributeAsFloat(blend, "blendlower", style.m_fBlendLower, 1);
        KeCoreXML::AccessAttributeAsFloat(blend, "blendupper", style.m_fBlendUpper, 1);
        KeCoreXML::AccessAttributeAsFloat(blend, "rockscale", style.m_fRockScale, 1);
        KeCoreXML::AccessAttributeAsFloat(blend, "rockmul", style.m_fRockMul, 1);
        KeCoreXML::AccessAttributeAsFloat(blend, "blendscale", style.m_fBlendScale, 1);
        KeCoreXML::AccessAttributeAsFloat(blend, "darkuvscale", style.m_fDarkUVScale, 1);
        KeCoreXML::AccessAttributeAsFloat(blend, "darkuvmul", style.m_fDarkUVMul, 1);
        KeCoreXML::AccessAttributeAsFloat(blend, "hightexstart", style.m_fHighTexStart, 1);
        KeCoreXML::AccessAttributeAsFloat(blend, "hightexend", style.m_fHighTexEnd, 1);
        // An unnamed terrain is called after its first two textures, so "grass" and "rock" give
        // "grass_rock". This has to follow the loop that reads the names and come before the style
        // is added, since lookups go by m_name.
        if (style.m_name.IsEmpty())
        {
            style.m_name = names[0];
            style.m_name += "_";
            style.m_name += names[1];
        }
        unsigned int* const ids[6] = {&style.m_texture1,     &style.m_texture2,      &style.m_texture3High,
                                      &style.m_steepTexture, &style.m_steepTexture2, &style.m_blendTexture};
        for (unsigned int i = 0; i < 6; ++i)
            *ids[i] = PrefixedHash(k_TERRAIN_TEXTURE_PREFIX, names[i]);
        if (TrackUILink* link = TrackUILink::Get())
        {
            // Only these three are offered to the layouts, and the destructor removes the same
            // three.
            const unsigned int shown[3] = {style.m_texture1, style.m_texture2, style.m_steepTexture};
            for (unsigned int id : shown)
            {
                if (KeRenderTexture* texture = FindTexture(id))
                    link->AddDynamicTexture(id, texture);
            }
        }
        if (KeCoreXMLElement* surface = def->FindChildRecurse("Surface", nullptr))
            style.m_surface.ExtractFrom(surface);
        m_terrainStyles.Add(style);
    });
}

// Stores pointers to elements that the document owns, so the document must outlive the list; that
// is why the callers pass members. When the load fails the list stays as it was, including any
// placeholder already in it.
void StyleDatabase::ReadSets(const char* resourceName, const char* tag, KeCoreXMLFileLoader& document,
                             KeCorePtrArray<KeCoreXMLElement>& ioSets)
{
    if (!LoadDocument(resourceName, document))
        return;
    ForEachChild(&document, tag, [&ioSets](KeCoreXMLElement* set) { ioSets.Add(set); });
}

void StyleDatabase::ReadSkies()
{
    KeCoreXMLFileLoader document;
    if (!LoadDocument(k_RESOURCE_NAMES[4], document))
        return;
    KeCoreXMLElement* skies = FindFirst(&document, "Skies");
    if (!skies)
        return;
    // Tuning entries point into the array, so it must not move once they exist.
    m_skies.GrowTo(skies->m_children.GetCount());
    for (unsigned int i = 0; i < skies->m_children.GetCount(); ++i)
    {
        KeCoreXMLElement* element = skies->m_children[i];
        SkyDef sky;
        // The element's tag serves as both the sky's name and its default texture. A texture
        // attribute replaces the texture and leaves the name alone.
        sky.m_texture = element->m_name;
        sky.m_name = element->m_name;
        KeCoreXML::AccessAttributeAsFloat(element, "bloom_power", sky.m_fBloomPower, 1);
        KeCoreXML::AccessAttributeAsFloat(element, "bloom_mul", sky.m_fBloomMul, 1);
        KeCoreXML::AccessAttributeAsFloat(element, "sun_angle", sky.m_fSunAngle, 1);
        KeCoreXML::AccessAttributeAsFloat(element, "sky_mul", sky.m_fSkyMul, 1);
        KeCoreXML::AccessAttributeAsFloat(element, "scale_lower", sky.m_fScaleLower, 1);
        KeCoreXML::AccessAttributeAsString8(element, "texture", sky.m_texture, 1);
        KeCoreXML::AccessAttributeAsRGBAf(element, "flare_col", sky.m_flareColour, 1);
        m_skies.Add(sky);
        // Exposed through the array entry and not through the local sky, whose address would be
        // dead after this pass of the loop.
        m_skies[m_skies.GetCount() - 1].Expose("Game/Skies", 0);
    }
}

void StyleDatabase::ReadTerrainTextures()
{
    KeCoreXMLFileLoader document;
    if (!LoadDocument(k_RESOURCE_NAMES[5], document))
        return;
    KeCoreXMLElement* includes = FindFirst(&document, "includefiles");
    if (!includes)
        return;
    for (unsigned int i = 0; i < includes->m_children.GetCount(); ++i)
    {
        KeCoreXMLElement* entry = includes->m_children[i];
        KeStringT<char> name;
        KeCoreXML::AccessAttributeAsString8(entry, "name", name, 1);
        // Group 4 collects the entries without a type as well as those with a type of 4 or more,
        // so a type of 7 ends up there too.
        unsigned int group = 4;
        KeCoreXML::AccessAttributeAsU32(entry, "type", group, 1);
        if (group >= 4)
            group = 4;
        KeStringT<char> bare;
        // Drops folder and extension, so "dir/grass.tga" is looked up as
        // "terraintextures.texture.grass".
        name.GetFilenameNoExt(bare);
        KeStringT<char> resourceName(k_TERRAIN_TEXTURE_PREFIX);
        resourceName += bare;
        KeRenderTexture* texture = FindTrackResource<KeRenderTexture>(resourceName.GetText());
        if (!texture)
            continue;
        // Ordered by the first letter of the second name; equal letters keep
        // document order, so the same data always gives the same positions.
        auto key = [](const KeRenderTexture* t) {
            const char* second = t->m_secondName.GetText();
            char c = second ? second[0] : 0;
            if (c >= 'A' && c <= 'Z')
                c = char(c + ('a' - 'A'));
            // Plain char is signed on some platforms and unsigned on others; the cast gives bytes
            // above 127 the same place everywhere, before the letters. A missing second name has
            // key 0.
            return static_cast<signed char>(c);
        };
        KeCorePtrArray<KeRenderTexture>& list = m_terrainTextures[group];
        const signed char mine = key(texture);
        unsigned int at = list.GetCount();
        for (unsigned int j = 0; j < list.GetCount(); ++j)
        {
            // Stopping at the first strictly greater key puts a new texture behind those with an
            // equal one. If none is greater, it stays at the end.
            if (key(list[j]) > mine)
            {
                at = j;
                break;
            }
        }
        // Add is used to gain one slot at the end, and its content is overwritten by the shift
        // below. If it fails, the list is unchanged and the texture is skipped.
        if (!list.Add(texture))
            continue;
        // Runs from the back so that no entry is overwritten before it has been moved. Inserting a
        // second c into a, c, d sets at = 2: d moves to slot 3 and the new c takes slot 2.
        for (unsigned int j = list.GetCount() - 1; j > at; --j)
            list[j] = list[j - 1];
        list[at] = texture;
    }
}

// An unknown name gives 0, which here is the first terrain in the document, since this table has
// no default entry. The caller cannot tell the two cases apart, and 0 is also returned when the
// table is empty.
unsigned int StyleDatabase::GetTerrainStyleIndex(const KeStringT<char>& name) const
{
    const unsigned int i = IndexByName(m_terrainStyles, name);
    return i == 0xFFFFFFFFu ? 0u : i;
}

unsigned int StyleDatabase::GetRoadStyleIndex(const KeStringT<char>& name) const
{
    const unsigned int i = IndexByName(m_roadStyles, name);
    return i == 0xFFFFFFFFu ? 0u : i;
}

unsigned int StyleDatabase::GetRumbleStripStyleIndex(const KeStringT<char>& name) const
{
    const unsigned int i = IndexByName(m_rumbleStripStyles, name);
    return i == 0xFFFFFFFFu ? 0u : i;
}

unsigned int StyleDatabase::GetFenceBorderStyleIndex(const KeStringT<char>& name) const
{
    const unsigned int i = IndexByName(m_fenceBorderStyles, name);
    return i == 0xFFFFFFFFu ? 0u : i;
}

unsigned int StyleDatabase::GetCornerRunoffStyleIndex(const KeStringT<char>& name) const
{
    const unsigned int i = IndexByName(m_cornerRunoffStyles, name);
    return i == 0xFFFFFFFFu ? 0u : i;
}

// Unlike the index getter, an unknown name gives a style with default values here and not the
// first terrain.
const StyleDatabase::TerrainStyle& StyleDatabase::GetTerrainStyle(const KeStringT<char>& name) const
{
    return StyleByName(m_terrainStyles, name);
}

const StyleDatabase::RoadStyle& StyleDatabase::GetRoadStyle(const KeStringT<char>& name) const
{
    return StyleByName(m_roadStyles, name);
}

const StyleDatabase::RumbleStripStyle& StyleDatabase::GetRumbleStripStyle(const KeStringT<char>& name) const
{
    return StyleByName(m_rumbleStripStyles, name);
}

const StyleDatabase::FenceBorderStyle& StyleDatabase::GetFenceBorderStyle(const KeStringT<char>& name) const
{
    return StyleByName(m_fenceBorderStyles, name);
}

const StyleDatabase::CornerRunoffStyle& StyleDatabase::GetCornerRunoffStyle(const KeStringT<char>& name) const
{
    return StyleByName(m_cornerRunoffStyles, name);
}

KeStringT<char> StyleDatabase::GetTerrainObjectSetName(unsigned int index) const
{
    return SetName(m_terrainObjectSets, index);
}

// Index 0 is the placeholder and gives "none"; the document's sets start at 1.
KeStringT<char> StyleDatabase::GetCornerObjectSetName(unsigned int index) const
{
    return SetName(m_cornerObjectSets, index);
}

KeStringT<char> StyleDatabase::GetSignSetName(unsigned int index) const
{
    return SetName(m_signSets, index);
}

// With no placeholder in this list, an unknown name falls back to the first real set, whereas the
// corner and sign versions fall back to "none".
unsigned int StyleDatabase::GetTerrainObjectSetIndex(const KeStringT<char>& name) const
{
    const unsigned int i = SetIndex(m_terrainObjectSets, name);
    return i == 0xFFFFFFFFu ? 0u : i;
}

unsigned int StyleDatabase::GetCornerObjectSetIndex(const KeStringT<char>& name) const
{
    const unsigned int i = SetIndex(m_cornerObjectSets, name);
    return i == 0xFFFFFFFFu ? 0u : i;
}

unsigned int StyleDatabase::GetSignSetIndex(const KeStringT<char>& name) const
{
    const unsigned int i = SetIndex(m_signSets, name);
    return i == 0xFFFFFFFFu ? 0u : i;
}

// Null for an unknown name. The element belongs to m_terrainObjectDocument, so the caller must not
// delete it or use it after Close.
KeCoreXMLElement* StyleDatabase::GetTerrainObjectSet(const KeStringT<char>& name) const
{
    const unsigned int i = SetIndex(m_terrainObjectSets, name);
    return i == 0xFFFFFFFFu ? nullptr : m_terrainObjectSets[i];
}

KeCoreXMLElement* StyleDatabase::GetCornerObjectSet(const KeStringT<char>& name) const
{
    const unsigned int i = SetIndex(m_cornerObjectSets, name);
    return i == 0xFFFFFFFFu ? nullptr : m_cornerObjectSets[i];
}

KeCoreXMLElement* StyleDatabase::GetSignSet(const KeStringT<char>& name) const
{
    const unsigned int i = SetIndex(m_signSets, name);
    return i == 0xFFFFFFFFu ? nullptr : m_signSets[i];
}

// An index past the end gives the first sky, and the defaults are used when no sky was read, so
// the caller gets a valid reference in every case.
const StyleDatabase::SkyDef& StyleDatabase::GetSky(unsigned int index) const
{
    static const SkyDef s_default;
    if (m_skies.GetCount() == 0)
        return s_default;
    return index < m_skies.GetCount() ? m_skies[index] : m_skies[0];
}

unsigned int StyleDatabase::GetSkyIndex(const KeStringT<char>& name) const
{
    const unsigned int i = IndexByName(m_skies, name);
    return i == 0xFFFFFFFFu ? 0u : i;
}

unsigned int StyleDatabase::GetNumTerrainTextures(unsigned int group) const
{
    return group < k_TEXTURE_GROUP_COUNT ? m_terrainTextures[group].GetCount() : 0u;
}

KeRenderTexture* StyleDatabase::GetTerrainTexture(unsigned int index, unsigned int group) const
{
    // The group is tested first because the second test already reads the array at that position.
    if (group >= k_TEXTURE_GROUP_COUNT || index >= m_terrainTextures[group].GetCount())
        return nullptr;
    return m_terrainTextures[group][index];
}

// Passing k_TEXTURE_GROUP_COUNT searches all the groups in order; a smaller number searches that
// group alone. The result is the position within the group where the texture was found, without
// saying which group that is. 0 means either the first position or not found.
unsigned int StyleDatabase::GetTerrainTextureIndex(const KeRenderTexture* texture, unsigned int group) const
{
    const unsigned int first = group == k_TEXTURE_GROUP_COUNT ? 0u : group;
    const unsigned int last = group == k_TEXTURE_GROUP_COUNT ? k_TEXTURE_GROUP_COUNT - 1 : group;
    if (first >= k_TEXTURE_GROUP_COUNT)
        return 0;
    for (unsigned int g = first; g <= last; ++g)
    {
        const unsigned int i = m_terrainTextures[g].Find(texture);
        if (i != 0xFFFFFFFFu)
            return i;
    }
    return 0;
}

const char* StyleDatabase::GetWeatherName(eWeatherType type)
{
    // The cast turns a negative value into a very large one, so a single comparison covers both
    // ends of the range. Anything outside it is named "sun".
    return unsigned(type) < 3 ? k_WEATHER_NAMES[type] : k_WEATHER_NAMES[0];
}

StyleDatabase::eWeatherType StyleDatabase::GetWeather(const char* name)
{
    if (!name || !name[0])
        return WEATHER_SUN;
    KeStringT<char> lower(name);
    lower.SetToLower();
    // Lowering first makes the comparison ignore case: "Rain" becomes "rain", matches entry 1 and
    // returns that type. Null, empty and unknown names all give sun.
    const unsigned int hash = KeNameHash(lower.GetText());
    for (unsigned int i = 0; i < 3; ++i)
    {
        if (hash == KeNameHash(k_WEATHER_NAMES[i]))
            return eWeatherType(i);
    }
    return WEATHER_SUN;
}
