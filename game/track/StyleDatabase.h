#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreColourF32T.h"
#include "engine/core/KeCoreMutex.h"
#include "engine/core/KeCorePtrArray.h"
#include "engine/core/KeCoreXMLFileLoader.h"
#include "engine/core/KeStringT.h"

class KeCoreXMLElement;
class KeRenderTexture;

// Every named style a stage row can refer to: terrain, road, rumble strip,
// fence/border and corner run-off styles, the terrain-object, corner and sign
// sets, the skies, the terrain texture groups and the weather names. Built
// once by the constructor from six XML documents of the loaded base packs
// (the packs must be in before Open), then only read.
//
// Singleton g_pStyleDatabase, opened by the game database once its packs are
// loaded and closed when it goes; Open and Close hold ms_safeMutex on the game
// thread. Lookups take no lock: the game, track-load and stage-preview threads
// read it while it is open. The sky values are the exception: their tuning
// entries may change them on the game thread.
//
// Textures, sounds and particle definitions are kept as name hashes of their
// resource names, never as pointers. A document that is missing leaves its
// part empty; one that is present but not well formed is reported once on
// standard error, with its resource name, and left out the same way.
class StyleDatabase
{
public:
    enum eWeatherType : unsigned int
    {
        WEATHER_SUN = 0,
        WEATHER_RAIN = 1,
        WEATHER_SNOW = 2,
    };

    // How a driving surface grips and what it throws up. The defaults are what
    // a style without a "Surface" element holds.
    struct SurfaceDef
    {
        unsigned int m_idleSound = 0;       // name hash of the idle sound resource
        unsigned int m_skidSound = 0;       // name hash of the skid sound resource
        unsigned int m_skid = 0;            // skid-mark texture id ("terraintextures.texture." + name)
        float m_fFriction = 1.0f;           // grip while rolling
        float m_fFrictionSlide = 1.0f;      // grip while sliding
        float m_fFrictionSlideAngle = 0.0f; // slip angle, degrees, of the blend from rolling to sliding grip
        unsigned int m_alwaysLay = 0;       // skid marks laid whatever the slip
        unsigned int m_alwaysKickup = 0;    // dry particles thrown whatever the slip
        unsigned int m_wetAlwaysKickup = 0; // the same with the wet particles
        unsigned int m_particleDef = 0;     // name hash of the wheel emitter definition
        unsigned int m_wetParticleDef = 0;  // used instead in rain; 0 means none
        unsigned int m_coDriver = 0;        // name hash of the co-driver's word for the surface
        float m_fVehicleDirtMul = 0.0f;     // how fast cars get dirty here

        // Overwrites the definition from one "Surface" element.
        void ExtractFrom(KeCoreXMLElement* element);
    };

    struct RumbleStripStyle
    {
        RumbleStripStyle() : m_name("None") {}
        KeStringT<char> m_name;
        float m_fChance = 0.0f;       // share of corners that get a strip, 0 to 1
        unsigned int m_texture = 0;   // texture id, 0 when the texture is not loaded
        float m_fWidth = 1.2f;        // metres
        float m_fTexScale = 0.4f;     // texture repeats per metre
        float m_fTaperLength = 3.0f;  // metres
        float m_fTaperMin = 0.2f;     // width share at the taper's end
    };

    struct FenceBorderStyle
    {
        // One textured band of a fence.
        struct Layer
        {
            float m_fHeight = 0.0f;        // metres
            float m_fLean = 0.0f;          // metres of lean at the top
            unsigned int m_texture = 0;    // texture id, 0 when the texture is not loaded (felt, not drawn)
            float m_fWidth = 0.1f;         // metres
            unsigned int m_alphaRef = 80;  // alpha-test reference, 0 to 255
            float m_fTextureLength = 2.0f; // metres per texture repeat
            float m_fTextureVBreak = 0.0f;
        };
        struct Def
        {
            KeStringT<char> m_name;
            KeCoreArray<Layer> m_layers;
            float m_fMinLength = 50.0f;       // metres of one run
            float m_fLengthRandom = 150.0f;   // metres added times a random fraction
            unsigned int m_startFinishDef = 0; // used around the start and finish
        };

        FenceBorderStyle() : m_name("None") {}
        KeStringT<char> m_name;
        KeCoreArray<Def> m_defs;
    };

    struct CornerRunoffStyle
    {
        CornerRunoffStyle() : m_name("None") {}
        KeStringT<char> m_name;
        unsigned int m_texture = 0;
        float m_fRunoffBorderWidth = 2.0f; // metres; handed to the generator, never read from the XML
        SurfaceDef m_surface;
    };

    struct RoadStyle
    {
        KeStringT<char> m_name;
        unsigned int m_texture = 0;
        unsigned int m_stretchUV = 0;
        KeStringT<char> m_decalSet;
        float m_fBorderWidth = 0.5f;    // metres
        float m_fCrossSectionMul = 0.0f;
        unsigned int m_crossSectionIndex = 0;
        float m_fLengthBump = 0.0f;
        float m_fTrackBumpScale = 1.0f;
        float m_fJaggyEdgeSide = 0.0f;
        float m_fJaggyEdgeMain = 0.0f;
        float m_fSpecularMul = 0.0f;
        float m_fSpecularPower = 0.0f;
        SurfaceDef m_surface;
        float m_fRumbleOffset = 0.0f;   // metres
        unsigned int m_rumbleOffsetGiven = 0;
    };

    struct TerrainStyle
    {
        KeStringT<char> m_name;
        unsigned int m_texture1 = 0;
        unsigned int m_texture2 = 0;
        unsigned int m_texture3High = 0;
        unsigned int m_steepTexture = 0;
        unsigned int m_steepTexture2 = 0;
        unsigned int m_blendTexture = 0;
        float m_fDarkMin = 0.3f;
        float m_fDarkMax = 1.0f;
        float m_fRockScale = 0.25f;
        float m_fRockMul = 2.5f;
        float m_fBlendScale = 0.02f;
        float m_fDarkUVScale = 0.5f;
        float m_fDarkUVMul = 1.5f;
        float m_fBlendLower = 0.0f;
        float m_fBlendUpper = 1.0f;
        float m_fHighTexStart = 0.5f;
        float m_fHighTexEnd = 1.0f;
        SurfaceDef m_surface;
    };

    struct SkyDef
    {
        KeStringT<char> m_texture;
        KeStringT<char> m_name;
        float m_fBloomMul = 0.0f;
        float m_fBloomPower = 0.0f;
        float m_fSkyMul = 1.0f;
        float m_fScaleLower = 0.0f;
        float m_fSunAngle = 30.0f;     // degrees of elevation of the lens-flare sun
        KeCoreColourF32T<0, 1, 2, 3> m_flareColour = KeCoreColourF32T<0, 1, 2, 3>(1.0f, 1.0f, 1.0f, 1.0f);

        // Registers (flags 0) or removes (flags not 0) the tuning entries under prefix/name.
        void Expose(const char* prefix, unsigned int flags);
    };

    static void Open();
    static void Close();

    // Index of the first style of the kind named name (A to Z folded); 0 when none.
    unsigned int GetTerrainStyleIndex(const KeStringT<char>& name) const;
    unsigned int GetRoadStyleIndex(const KeStringT<char>& name) const;
    unsigned int GetRumbleStripStyleIndex(const KeStringT<char>& name) const;
    unsigned int GetFenceBorderStyleIndex(const KeStringT<char>& name) const;
    unsigned int GetCornerRunoffStyleIndex(const KeStringT<char>& name) const;

    // The first style of the kind named name, or a static empty style of the
    // kind's defaults; never null.
    const TerrainStyle& GetTerrainStyle(const KeStringT<char>& name) const;
    const RoadStyle& GetRoadStyle(const KeStringT<char>& name) const;
    const RumbleStripStyle& GetRumbleStripStyle(const KeStringT<char>& name) const;
    const FenceBorderStyle& GetFenceBorderStyle(const KeStringT<char>& name) const;
    const CornerRunoffStyle& GetCornerRunoffStyle(const KeStringT<char>& name) const;

    // Set counts (null entries included), names ("none" for an entry without
    // one; index below the count), indices (first match, 0 when none) and the
    // set elements themselves (null when none matches).
    unsigned int GetNumTerrainObjectSets() const { return m_terrainObjectSets.GetCount(); }
    unsigned int GetNumCornerObjectSets() const { return m_cornerObjectSets.GetCount(); }
    unsigned int GetNumSignSets() const { return m_signSets.GetCount(); }
    KeStringT<char> GetTerrainObjectSetName(unsigned int index) const;
    KeStringT<char> GetCornerObjectSetName(unsigned int index) const;
    KeStringT<char> GetSignSetName(unsigned int index) const;
    unsigned int GetTerrainObjectSetIndex(const KeStringT<char>& name) const;
    unsigned int GetCornerObjectSetIndex(const KeStringT<char>& name) const;
    unsigned int GetSignSetIndex(const KeStringT<char>& name) const;
    KeCoreXMLElement* GetTerrainObjectSet(const KeStringT<char>& name) const;
    KeCoreXMLElement* GetCornerObjectSet(const KeStringT<char>& name) const;
    KeCoreXMLElement* GetSignSet(const KeStringT<char>& name) const;

    unsigned int GetNumSkies() const { return m_skies.GetCount(); }
    // Sky i; the first sky when i is past the end; a static default sky when there is none.
    const SkyDef& GetSky(unsigned int index) const;
    // Index of the first sky whose name (not texture) matches; 0 when none.
    unsigned int GetSkyIndex(const KeStringT<char>& name) const;

    static constexpr unsigned int k_TEXTURE_GROUP_COUNT = 5;
    unsigned int GetNumTerrainTextures(unsigned int group) const;
    // Texture at index of group 0 to 4, or null.
    KeRenderTexture* GetTerrainTexture(unsigned int index, unsigned int group) const;
    // Position of texture in group; group 5 searches 0 to 4 and answers for the
    // first group that holds it; 0 when not found.
    unsigned int GetTerrainTextureIndex(const KeRenderTexture* texture, unsigned int group) const;

    // "sun", "rain" or "snow"; the type must be 0, 1 or 2.
    static const char* GetWeatherName(eWeatherType type);
    // The weather named name (A to Z folded); sun for null, empty or unknown names.
    static eWeatherType GetWeather(const char* name);

    // Style lists, for the developer tools and the dump.
    const KeCoreArray<TerrainStyle>& GetTerrainStyles() const { return m_terrainStyles; }
    const KeCoreArray<RoadStyle>& GetRoadStyles() const { return m_roadStyles; }
    const KeCoreArray<RumbleStripStyle>& GetRumbleStripStyles() const { return m_rumbleStripStyles; }
    const KeCoreArray<CornerRunoffStyle>& GetCornerRunoffStyles() const { return m_cornerRunoffStyles; }
    const KeCoreArray<FenceBorderStyle>& GetFenceBorderStyles() const { return m_fenceBorderStyles; }

    // The resource names of the six documents, in reading order.
    static const char* const k_RESOURCE_NAMES[6];

    static KeCoreMutex ms_safeMutex;

private:
    StyleDatabase();
    ~StyleDatabase();
    StyleDatabase(const StyleDatabase&) = delete;
    StyleDatabase& operator=(const StyleDatabase&) = delete;

    // Parses the named binary resource into document. 0 when it is missing, or
    // present and not well formed (then reported).
    static unsigned int LoadDocument(const char* resourceName, KeCoreXMLFileLoader& document);

    void ReadTerrainStyles(KeCoreXMLFileLoader& document);
    void ReadRumbleStrips(KeCoreXMLElement* section);
    void ReadFences(KeCoreXMLElement* defs, KeCoreXMLElement* borders);
    void ReadCornerRunoffs(KeCoreXMLElement* section);
    void ReadRoads(KeCoreXMLElement* section);
    void ReadTerrains(KeCoreXMLElement* section);
    void ReadSets(const char* resourceName, const char* tag, KeCoreXMLFileLoader& document,
                  KeCorePtrArray<KeCoreXMLElement>& ioSets);
    void ReadSkies();
    void ReadTerrainTextures();

    KeCoreArray<TerrainStyle> m_terrainStyles;
    KeCoreArray<RoadStyle> m_roadStyles;
    KeCoreArray<RumbleStripStyle> m_rumbleStripStyles;
    KeCoreArray<CornerRunoffStyle> m_cornerRunoffStyles;
    KeCoreArray<FenceBorderStyle> m_fenceBorderStyles;
    KeCoreXMLFileLoader m_terrainObjectDocument;
    KeCorePtrArray<KeCoreXMLElement> m_terrainObjectSets;
    KeCoreXMLFileLoader m_cornerDocument;
    KeCorePtrArray<KeCoreXMLElement> m_cornerObjectSets;
    KeCoreXMLFileLoader m_signDocument;
    KeCorePtrArray<KeCoreXMLElement> m_signSets;
    KeCorePtrArray<KeRenderTexture> m_terrainTextures[k_TEXTURE_GROUP_COUNT];
    KeCoreArray<SkyDef> m_skies;
};

extern StyleDatabase* g_pStyleDatabase;
