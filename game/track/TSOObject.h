#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeStringT.h"

class KeCoreXMLElement;
class KeRenderTexture;
class KeSceneNodeDefEntity;
class TSOResources;

// One placement rule of side objects, read from a style's XML: which entities,
// billboards and decals it lays, how far from the line, how often, in what
// clusters and patterns, and how they are sized, turned, faded and shadowed.
// Defaults are those of the constructor and Reset; ExtractFrom reads an
// element over the current values, so inherited values survive.
//
// Built on the track-load thread while a stage's rules are read and only read
// afterwards. Holds its entities and textures as plain pointers into packs that
// stay loaded while the stage exists. Copyable by value.
class TSOObject
{
public:
    // Arrangements of a pattern rule.
    enum ePattern : unsigned int
    {
        PATTERN_NONE = 0,
        PATTERN_BRICK = 1,
        PATTERN_STACK = 2,
        PATTERN_LINE = 3,
    };

    // Limits beyond which a rule is refused (Check): a count this large would
    // only ever come from a broken or hostile file, and each of them multiplies
    // the work of one placement step.
    static constexpr unsigned int k_MAX_CLUSTER = 64;    // "clusteraverage", "clusterrandom", "stripx"
    static constexpr unsigned int k_MAX_ROWS = 32;       // "posxmaxnum", "posxminnum"
    static constexpr unsigned int k_MAX_LEVELS = 16;     // "patternminheight", "patternmaxheight"
    // Documents followed through "xmlsource" from one rule; a chain that leads
    // back to itself stops here with what was read so far.
    static constexpr unsigned int k_MAX_SOURCE_DEPTH = 4;

    // One texture swap: the name hash of the texture to replace, as written,
    // and the folded name hashes of the candidate replacements.
    struct TextureReplaceSet
    {
        unsigned int m_replaceHash = 0;
        KeCoreArray<unsigned int> m_candidates;
    };

    TSOObject();
    // Restores every default and empties the lists.
    void Reset();

    // Reads the rule from element over the current values. prefix names the
    // pack of the rule's entities and textures ("decals", "signs", ...). A null
    // element reads nothing but still normalises the sizes.
    void ExtractFrom(const KeStringT<char>& prefix, KeCoreXMLElement* element, const TSOResources& resources,
                     unsigned int depth = 0);
    // Reads the first "object" child (named objectName when that is not empty)
    // of the document file + ".binary." + source + ".xml" into this rule.
    // Returns 0, the rule unchanged, when the document is missing, broken,
    // empty or holds no such element, or when depth has reached
    // k_MAX_SOURCE_DEPTH.
    unsigned int ExtractFromXMLSource(const KeStringT<char>& source, const KeStringT<char>& objectName,
                                      const KeStringT<char>& file, const TSOResources& resources,
                                      unsigned int depth = 0);
    // 1 when every count is within its limit and every number is finite; else
    // 0 with outMessage saying which setting is wrong.
    unsigned int Check(KeStringT<char>& outMessage) const;

    KeStringT<char> m_name;
    float m_fPhantomScale[4];
    float m_fMinDist;
    float m_fMaxDist;
    float m_fOffsetMul;
    unsigned int m_centralOnly;
    float m_fObjectGap;          // metres, at least 1
    float m_fObjectGapDelta;     // metres
    unsigned int m_clusterAverage;
    unsigned int m_clusterRandom;
    unsigned int m_chance;       // a step places when draw mod 100 <= chance
    unsigned int m_posXMaxNum;
    unsigned int m_posXMinNum;
    unsigned int m_stripX;
    float m_fXPower;
    float m_fPosXRand;           // fraction (written in percent)
    float m_fPosZRand;           // fraction (written in percent)
    float m_fPosZGap;            // metres
    unsigned int m_notInRunoffArea;
    float m_fCameraAngleHeightMoveMul;
    float m_fMaxOrientAngleDeg;
    unsigned int m_sideFlags;
    unsigned int m_startFromTerrainBorder;
    unsigned int m_orientX;
    unsigned int m_orientZ;
    unsigned int m_orientY;
    float m_fRotationRandDeg;
    float m_fRotationDeg;
    float m_fMinScaleXZAspect;
    float m_fRandomSizeDelta[3];
    float m_fScale[3];
    unsigned int m_pattern;      // ePattern
    unsigned int m_patternMinHeight;
    unsigned int m_patternMaxHeight;
    float m_fPatternRandX;       // metres
    KeCoreArray<KeSceneNodeDefEntity*> m_entities;
    KeCoreArray<TextureReplaceSet> m_replaceSets;
    float m_fWidth;              // metres (x)
    float m_fHeight;             // metres (y)
    float m_fDepth;              // metres (z)
    unsigned int m_typeFlags;    // one-bit mask
    KeRenderTexture* m_pDecal;
    float m_fDecalOffsetMul;
    float m_fDecalColour[4];     // red, green, blue, alpha
    float m_fDecalWidth;         // metres
    float m_fDecalAspect;        // texture height / width
    KeRenderTexture* m_pShadow;
    unsigned int m_centreShadow;
    float m_fShadowExtScaleX;
    float m_fShadowExtScaleZ;
    float m_fShadowMaxAngleUpDeg;
    KeCoreArray<KeRenderTexture*> m_billTextures;
    float m_fBillColourVary;
    float m_fBillMinSway;
    float m_fBillMaxSway;
    float m_fBillMinSwaySpeed;
    float m_fBillMaxSwaySpeed;
    float m_fBillOffsetMul;
    unsigned int m_placeAsBridge;
    float m_fBridgeInnerRatio;
    float m_fCullMinDist;        // metres
    float m_fCullMaxDist;        // metres; 0 none
    float m_fCullVisibleRatio;
    unsigned int m_cubemapRender;
    float m_fHeightFadeInStart;
    float m_fHeightFadeInEnd;
    float m_fHeightFadeOutStart;
    float m_fHeightFadeOutEnd;
};
