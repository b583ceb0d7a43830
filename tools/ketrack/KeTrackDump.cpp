/*
 * Loads the game's style, lighting and track databases outside the game and prints their contents
 * as text. OpenDatabases comes first, with or without a headless renderer, then Dump or
 * GivenPointsDigest, and CloseDatabases last. g_drawing remembers which way the databases were
 * opened, and so whether the waiting loops must also synchronise the renderer and what has to be
 * closed. Dump goes from styles through lightings to rallies, and works out the track generator's
 * parameters for each stage. Spline points are condensed into a 64-bit digest instead of being
 * listed.
 */
#include "tools/ketrack/KeTrackDump.h"

#include "engine/render/KeModelManager.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/scene/KeSceneManager.h"
#include "engine/resource/KeFileManager.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/resource/KeSplineManager.h"
#include "engine/ui/KeUIManager.h"
#include "game/flow/GameDatabase.h"
#include "game/flow/HeadlessScene.h"
#include "game/flow/StateModeTypes.h"
#include "game/track/LightingDatabase.h"
#include "game/track/StyleDatabase.h"
#include "game/track/TrackDatabase.h"
#include "game/track/TrackUIManagerLink.h"
#include "game/trackgen/TrackGenParameters.h"

#include <cstring>

namespace
{
// Named once because the load request and the wait for it must use the same path.
const char k_MINIMAP_PACK[] = "data/hud/minimap.res";
// 1 from the moment the headless scene has opened until CloseDatabases resets it, otherwise 0.
unsigned int g_drawing = 0;

// The texture chunks of the style packs are found by name; without a
// renderer nothing else needs to happen when they register.
void IgnoreTexture(void*, uint32_t, void*, uint32_t, void*)
{
}

// Names come from the UI's string tables; the tool draws nothing, so road and
// terrain textures are not handed to the UI.
class ToolUILink : public TrackUIManagerLink
{
public:
    void AddDynamicTexture(unsigned int, KeRenderTexture*) override {}
    void RemoveDynamicTexture(unsigned int) override {}
};

// Static because TrackUILink is given its address, which must stay valid until CloseDatabases sets
// the link back to null.
ToolUILink g_toolUILink;

// The quotes keep an empty name visible as "" and show where a name with spaces ends. Callers pass
// c_str() of the returned temporary straight to fprintf, which is valid because the temporary
// lives until the end of that statement.
std::string Text(const KeStringT<char>& text)
{
    return std::string("\"") + text.GetText() + "\"";
}

std::string Text(const KeStringT<unsigned short>& text)
{
    // UTF-8, so every language prints.
    std::string out = "\"";
    // The text ends at the first zero unit.
    for (const unsigned short* p = text.GetText(); *p; ++p)
    {
        const unsigned int u = *p;
        // Values below 0x80 are the same single byte in UTF-8.
        if (u < 0x80)
            out += char(u);
        else if (u < 0x800)
        {
            // Two bytes carry 5 and 6 bits: 0xE9 gives 0xC3 0xA9.
            out += char(0xC0 | (u >> 6));
            out += char(0x80 | (u & 0x3F));
        }
        else
        {
            // Three bytes carry 4, 6 and 6 bits: 0x20AC gives 0xE2 0x82 0xAC.
            out += char(0xE0 | (u >> 12));
            out += char(0x80 | ((u >> 6) & 0x3F));
            out += char(0x80 | (u & 0x3F));
        }
    }
    return out + "\"";
}

// Shared by run-offs, roads and terrains, so their surfaces print alike. Floats are written with
// nine significant digits here and throughout the dump, which is enough to tell any two different
// float values apart: 0.1f prints as 0.100000001.
void Surface(FILE* out, const StyleDatabase::SurfaceDef& s)
{
    std::fprintf(out,
                 "    surface: friction %.9g slide %.9g slide angle %.9g dirt %.9g; skid 0x%08x skidsound 0x%08x "
                 "idlesound 0x%08x codriver 0x%08x particle 0x%08x wet particle 0x%08x; alwayslay %u kickup %u "
                 "wet kickup %u\n",
                 double(s.m_fFriction), double(s.m_fFrictionSlide), double(s.m_fFrictionSlideAngle),
                 double(s.m_fVehicleDirtMul), s.m_skid, s.m_skidSound, s.m_idleSound, s.m_coDriver, s.m_particleDef,
                 s.m_wetParticleDef, s.m_alwaysLay, s.m_alwaysKickup, s.m_wetAlwaysKickup);
}

// Each section begins with its count, so an empty list still leaves a line with 0 in the output.
// Entries follow in database order; nothing is sorted.
void Styles(FILE* out, const StyleDatabase& db)
{
    std::fprintf(out, "rumble strips %u\n", db.GetRumbleStripStyles().GetCount());
    for (const auto& s : db.GetRumbleStripStyles())
        std::fprintf(out, "  %s chance %.9g texture 0x%08x width %.9g texscale %.9g taper %.9g min %.9g\n",
                     Text(s.m_name).c_str(), double(s.m_fChance), s.m_texture, double(s.m_fWidth),
                     double(s.m_fTexScale), double(s.m_fTaperLength), double(s.m_fTaperMin));
    std::fprintf(out, "fence/border styles %u\n", db.GetFenceBorderStyles().GetCount());
    for (const auto& s : db.GetFenceBorderStyles())
    {
        std::fprintf(out, "  %s defs %u\n", Text(s.m_name).c_str(), s.m_defs.GetCount());
        // Fence styles nest two levels deep: a style holds defs and a def holds layers, and the
        // indentation grows with each level.
        for (const auto& d : s.m_defs)
        {
            std::fprintf(out, "    def %s minlength %.9g random %.9g startfinish %u layers %u\n", Text(d.m_name).c_str(),
                         double(d.m_fMinLength), double(d.m_fLengthRandom), d.m_startFinishDef, d.m_layers.GetCount());
            for (const auto& l : d.m_layers)
                std::fprintf(out,
                             "      layer texture 0x%08x height %.9g lean %.9g width %.9g alpharef %u length %.9g "
                             "vbreak %.9g\n",
                             l.m_texture, double(l.m_fHeight), double(l.m_fLean), double(l.m_fWidth), l.m_alphaRef,
                             double(l.m_fTextureLength), double(l.m_fTextureVBreak));
        }
    }
    std::fprintf(out, "corner run-offs %u\n", db.GetCornerRunoffStyles().GetCount());
    for (const auto& s : db.GetCornerRunoffStyles())
    {
        std::fprintf(out, "  %s texture 0x%08x border %.9g\n", Text(s.m_name).c_str(), s.m_texture,
                     double(s.m_fRunoffBorderWidth));
        Surface(out, s.m_surface);
    }
    std::fprintf(out, "roads %u\n", db.GetRoadStyles().GetCount());
    for (const auto& s : db.GetRoadStyles())
    {
        // Where values are joined by a slash they belong together, as the cross-section multiplier
        // and its index do. The number in brackets after the rumble offset is the flag stored
        // beside it.
        std::fprintf(out,
                     "  %s texture 0x%08x stretchuv %u decals %s border %.9g cross %.9g/%u lengthbump %.9g "
                     "bumpscale %.9g jaggy side %.9g main %.9g spec %.9g/%.9g rumble offset %.9g (%u)\n",
                     Text(s.m_name).c_str(), s.m_texture, s.m_stretchUV, Text(s.m_decalSet).c_str(),
                     double(s.m_fBorderWidth), double(s.m_fCrossSectionMul), s.m_crossSectionIndex,
                     double(s.m_fLengthBump), double(s.m_fTrackBumpScale), double(s.m_fJaggyEdgeSide),
                     double(s.m_fJaggyEdgeMain), double(s.m_fSpecularMul), double(s.m_fSpecularPower),
                     double(s.m_fRumbleOffset), s.m_rumbleOffsetGiven);
        Surface(out, s.m_surface);
    }
    std::fprintf(out, "terrains %u\n", db.GetTerrainStyles().GetCount());
    for (const auto& s : db.GetTerrainStyles())
    {
        std::fprintf(out,
                     "  %s textures 0x%08x 0x%08x high 0x%08x steep 0x%08x 0x%08x blend 0x%08x dark %.9g-%.9g "
                     "rock %.9g x%.9g blendscale %.9g darkuv %.9g x%.9g blend %.9g-%.9g hightex %.9g-%.9g\n",
                     Text(s.m_name).c_str(), s.m_texture1, s.m_texture2, s.m_texture3High, s.m_steepTexture,
                     s.m_steepTexture2, s.m_blendTexture, double(s.m_fDarkMin), double(s.m_fDarkMax),
                     double(s.m_fRockScale), double(s.m_fRockMul), double(s.m_fBlendScale), double(s.m_fDarkUVScale),
                     double(s.m_fDarkUVMul), double(s.m_fBlendLower), double(s.m_fBlendUpper),
                     double(s.m_fHighTexStart), double(s.m_fHighTexEnd));
        Surface(out, s.m_surface);
    }
}

void SetsSkiesAndTextures(FILE* out, const StyleDatabase& db)
{
    // The three kinds of set differ in their title, count and name getter alone, so a table with
    // member-function pointers drives one loop. A further kind fits in if its getter also takes an
    // index and returns a KeStringT by value.
    const struct
    {
        const char* m_kind;
        unsigned int m_count;
        KeStringT<char> (StyleDatabase::*m_name)(unsigned int) const;
    } sets[] = {{"terrain-object sets", db.GetNumTerrainObjectSets(), &StyleDatabase::GetTerrainObjectSetName},
                {"corner sets", db.GetNumCornerObjectSets(), &StyleDatabase::GetCornerObjectSetName},
                {"sign sets", db.GetNumSignSets(), &StyleDatabase::GetSignSetName}};
    for (const auto& kind : sets)
    {
        std::fprintf(out, "%s %u:", kind.m_kind, kind.m_count);
        // The brackets around db.*kind.m_name are required, since the call would otherwise bind
        // before the member pointer is applied. The returned string lasts until the end of the
        // statement, long enough for fprintf.
        for (unsigned int i = 0; i < kind.m_count; ++i)
            std::fprintf(out, " %s", Text((db.*kind.m_name)(i)).c_str());
        std::fprintf(out, "\n");
    }
    std::fprintf(out, "skies %u\n", db.GetNumSkies());
    for (unsigned int i = 0; i < db.GetNumSkies(); ++i)
    {
        const StyleDatabase::SkyDef& sky = db.GetSky(i);
        std::fprintf(out,
                     "  %s texture %s bloom %.9g power %.9g skymul %.9g lower %.9g sun %.9g flare %.9g %.9g %.9g "
                     "%.9g\n",
                     Text(sky.m_name).c_str(), Text(sky.m_texture).c_str(), double(sky.m_fBloomMul),
                     double(sky.m_fBloomPower), double(sky.m_fSkyMul), double(sky.m_fScaleLower),
                     double(sky.m_fSunAngle), double(sky.m_flareColour.c[0]), double(sky.m_flareColour.c[1]),
                     double(sky.m_flareColour.c[2]), double(sky.m_flareColour.c[3]));
    }
    for (unsigned int g = 0; g < StyleDatabase::k_TEXTURE_GROUP_COUNT; ++g)
    {
        std::fprintf(out, "texture group %u:", g);
        for (unsigned int i = 0; i < db.GetNumTerrainTextures(g); ++i)
        {
            // The index comes first and the group second. Both are unsigned, so swapping them
            // would compile without complaint.
            const KeRenderTexture* t = db.GetTerrainTexture(i, g);
            std::fprintf(out, " %s(%s)", t->m_name.GetText(), t->m_secondName.GetText());
        }
        std::fprintf(out, "\n");
    }
    std::fprintf(out, "weather:");
    // The limit of 3 appears again in Rallies, where it guards the cast of a stage's weather; the
    // two belong together.
    for (unsigned int w = 0; w < 3; ++w)
        std::fprintf(out, " %u=%s", w, StyleDatabase::GetWeatherName(StyleDatabase::eWeatherType(w)));
    std::fprintf(out, "\n");
}

// Prints one line per definition in index order. Colours appear in brackets after the intensity
// they go with, and the sun's pitch and heading are in degrees.
void Lightings(FILE* out, const LightingDatabase& db)
{
    std::fprintf(out, "lightings %u\n", db.GetCount());
    for (unsigned int i = 0; i < db.GetCount(); ++i)
    {
        const LightingDatabase::LightingDef& d = db.GetDefinition(i);
        std::fprintf(out,
                     "  %s headlight %.9g ambient %.9g (%.9g %.9g %.9g) sun %.9g (%.9g %.9g %.9g) pitch %.9g "
                     "heading %.9g night %d lightning %d\n",
                     Text(d.m_name).c_str(), double(d.m_fHeadlightIntensity), double(d.m_fAmbientIntensity),
                     double(d.m_ambientColour.c[0]), double(d.m_ambientColour.c[1]), double(d.m_ambientColour.c[2]),
                     double(d.m_fDirectionalIntensity), double(d.m_directionalColour.c[0]),
                     double(d.m_directionalColour.c[1]), double(d.m_directionalColour.c[2]),
                     double(d.m_fDirectionalPitchDeg), double(d.m_fDirectionalHeadingDeg), d.m_night, d.m_lightning);
    }
}

// 64-bit FNV-1a over the points in their order, so moving, adding or reordering a point changes
// the result in practice. An empty list returns the starting value, not 0, which keeps it apart
// from the 0 that GivenPointsDigest returns for a bad index.
uint64_t Digest(const TrackGenSplineParams& params)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (const TrackGenSplinePoint& p : params.m_points)
    {
        // Copying the five floats into an array hashes exactly these 20 bytes per point, free of
        // any padding or other members of the point. The raw bits count: 0.0 and -0.0 give
        // different digests, and the order of the values is part of the result.
        const float values[5] = {p.m_vPosition.x, p.m_vPosition.y, p.m_vPosition.z, p.m_fWidthLeft, p.m_fWidthRight};
        unsigned char bytes[sizeof(values)];
        std::memcpy(bytes, values, sizeof(values));
        for (unsigned char b : bytes)
        {
            // In FNV-1a the xor comes before the multiplication; the other order would be a
            // different hash. The unsigned product wraps at 64 bits, which the algorithm expects.
            h ^= b;
            h *= 0x100000001b3ull;
        }
    }
    return h;
}

// Prints what the generator would be given for a stage, not the stage's stored fields. It
// dereferences g_pStyleDatabase without a test and relies on Dump having made it.
void Parameters(FILE* out, const TrackDatabase::Stage& stage)
{
    const StyleDatabase& styles = *g_pStyleDatabase;
    TrackGenParameters p;
    // The stage names its styles, so they are looked up here and passed in: both roads and the
    // corner run-off.
    stage.SetupTrackGenParams(p, styles.GetRoadStyle(stage.m_roadSet), styles.GetRoadStyle(stage.m_roadSet2),
                              &styles.GetCornerRunoffStyle(stage.m_cornerRunoffSet));
    // The height map is optional and prints as 0x0 when there is none. The digest is cast because
    // uint64_t is not unsigned long long on each platform, while %llx demands exactly that.
    std::fprintf(out,
                 "      spline: seed %u rotation %.9g length %.9g straight %.9g sharp %.9g looped %u cp %.9g-%.9g "
                 "wiggliness %.9g %.9g %.9g %.9g given points %u digest %016llx height map %ux%u\n",
                 p.m_uSeed, double(p.m_fRotation), double(p.m_fLength), double(p.m_fRatioStraight),
                 double(p.m_fRatioSharp), p.m_bLooped, double(p.m_fCPMinGap), double(p.m_fCPMaxGap),
                 double(p.m_wiggliness[0]), double(p.m_wiggliness[1]), double(p.m_wiggliness[2]),
                 double(p.m_wiggliness[3]), p.m_points.GetCount(), (unsigned long long)Digest(p),
                 p.m_pHeightMap.Get() ? p.m_pHeightMap->m_uWidth : 0u,
                 p.m_pHeightMap.Get() ? p.m_pHeightMap->m_uHeight : 0u);
    std::fprintf(out,
                 "      generator: heightseed %u width %.9g random %.9g hill border %.9g/%.9g gradmax %.9g x%.9g "
                 "camber %.9g/%.9g bump %.9g/%.9g/%.9g terrain %.9g track %.9g blend dist %.9g %.9g %.9g %.9g "
                 "offset %.9g gully %.9g %.9g %.9g %.9g heightmap scale %.9g bump %.9g steep %.9g/%.9g gradient "
                 "%.9g/%.9g surface changes %u falloff %u %d %.9g %.9g %.9g runoff %.9g clearing %.9g\n",
                 p.m_uHeightSeed, double(p.m_fTrackWidth), double(p.m_fWidthRandom), double(p.m_fHillBorderWidth),
                 double(p.m_fHillBorderWidthDelta), double(p.m_fGradientMax), double(p.m_fGradientMaxScale),
                 double(p.m_fCamberFrequency), double(p.m_fCamberHeight), double(p.m_fBumpFrequency),
                 double(p.m_fBumpHeight), double(p.m_fBumpForceLength), double(p.m_fTerrainHeight),
                 double(p.m_fTrackHeight), double(p.m_fDistTrackHeightMin), double(p.m_fDistTrackHeightMax),
                 double(p.m_fDistanceTerrainHeightMin), double(p.m_fDistanceTerrainHeightMax),
                 double(p.m_fTrackHeightOffset), double(p.m_fGullyBlendDistance), double(p.m_fGullyMinOffset),
                 double(p.m_fGullyMaxOffset), double(p.m_fGullyHeightVariance), double(p.m_fHeightMapScale),
                 double(p.m_fHeightBumpScale), double(p.m_fSteepTextureStartAngle),
                 double(p.m_fSteepTextureAngleRange), double(p.m_fGradientAngle), double(p.m_fGradientMul),
                 p.m_uSurfaceChanges, p.m_uFallOffSeed, p.m_iFallOffNumChanges, double(p.m_fFallOffOffset),
                 double(p.m_fFallOffLeftOffset), double(p.m_fFallOffRightOffset), double(p.m_fCornerRunoffDist),
                 double(p.m_fClearingWidth));
    // The two road styles sit in separate members; the array of pointers lets one loop print both,
    // numbered from 1.
    const TrackGenRoadStyle* roads[2] = {&p.m_roadStyle1, &p.m_roadStyle2};
    for (unsigned int i = 0; i < 2; ++i)
    {
        const TrackGenRoadStyle& r = *roads[i];
        std::fprintf(out,
                     "      road %u: stretchuv %u border %.9g runoff %.9g cross %.9g/%u lengthbump %.9g jaggy %.9g "
                     "%.9g bumpscale %.9g\n",
                     i + 1, r.m_uStretchUV, double(r.m_fBorderWidth), double(r.m_fCornerRunoffWidth),
                     double(r.m_fCrossSectionMul), r.m_uCrossSectionIndex, double(r.m_fLengthBump),
                     double(r.m_fJaggyEdgeSide), double(r.m_fJaggyEdgeMain), double(r.m_fTrackBumpScale));
    }
    // Each range prints as distance+range, so a distance of 120 with a range of 30 reads 120+30.
    // With no ranges the line holds the label alone.
    std::fprintf(out, "      marked:");
    for (const TrackGenClearingRange& range : p.m_clearingRanges)
        std::fprintf(out, " %.9g+%.9g", double(range.m_fDistance), double(range.m_fRange));
    std::fprintf(out, "\n");
}

// Prints the stage count of each game type, then every rally with its stages below it. Next and
// previous rally are printed together with the flag that says whether there is one.
void Rallies(FILE* out, const TrackDatabase& db)
{
    std::fprintf(out, "stage counts:");
    for (unsigned int t = 0; t < StateModeTypes::GAME_TYPE_COUNT; ++t)
        std::fprintf(out, " %s=%u", StateModeTypes::GetGameTypeName(StateModeTypes::eGameType(t)), db.GetStageCount(t));
    std::fprintf(out, "\nrallies %u\n", db.GetNumRallies());
    for (unsigned int r = 0; r < db.GetNumRallies(); ++r)
    {
        const TrackDatabase::Zorav& z = db.GetRally(r);
        std::fprintf(out,
                     "rally %u %s id 0x%08x short %s length %.9g m active %u tutorial %u online %u next %u (has %u) "
                     "prev %u (has %u) unlock 0x%08x championship 0x%08x pos 0x%08x delta %.9g power %.9g flag "
                     "0x%08x uiflag 0x%08x bg 0x%08x desc 0x%08x locators %s %s %s pinboard %s colours",
                     r, Text(z.m_name).c_str(), z.GetId(), Text(z.m_shortName).c_str(), double(z.m_fTotalLength),
                     z.m_active, z.m_tutorial, z.m_online, db.GetNextRally(r), db.GetHasNextRally(r),
                     db.GetPrevRally(r), db.GetHasPrevRally(r), z.m_rallyToUnlock, z.m_unlockingChampionship,
                     z.m_championshipPosition, double(z.m_fChampionshipTimeDelta),
                     double(z.m_fChampionshipTimePower), z.m_flagTextureId, z.m_uiFlagId, z.m_backgroundId,
                     z.m_descriptionId, Text(z.m_globeLocator).c_str(), Text(z.m_crossLocator).c_str(),
                     Text(z.m_skillLocator).c_str(), Text(z.m_pinboardTextureName).c_str());
        // The format above ends in "colours" without a line break, so the colours continue that
        // line. Their parts are printed as whole numbers, unlike the floating-point colours of the
        // lightings.
        for (const auto& c : z.m_mapColours)
            std::fprintf(out, " %u,%u,%u", c.c[0], c.c[1], c.c[2]);
        std::fprintf(out, "\n");
        for (const TrackDatabase::Stage& s : z.m_stages)
        {
            // Two fields have a fallback: a stage without lighting prints (none), and a weather
            // value of 3 or more prints the name of type 0, so that the name lookup stays within
            // the known types.
            std::fprintf(out,
                         "  stage %s id 0x%08x name %s type %s #%u weather %s lighting %s sky %s length %.9g pre "
                         "%.9g post %.9g splits %.9g %.9g %.9g laps %u looped %u reverse %u ghost %u goal %u water "
                         "%.9g light direction %.9g start angle %.9g\n",
                         Text(s.m_name).c_str(), s.m_stageId, Text(s.m_displayName).c_str(),
                         StateModeTypes::GetGameTypeName(StateModeTypes::eGameType(s.m_gameType)), s.m_typeOrdinal,
                         StyleDatabase::GetWeatherName(StyleDatabase::eWeatherType(s.m_weather < 3 ? s.m_weather : 0)),
                         s.m_pLighting ? s.m_pLighting->m_name.GetText() : "(none)", Text(s.m_skyDome).c_str(),
                         double(s.m_fLength), double(s.GetLengthPreStart()), double(s.GetLengthPostFinish()),
                         double(s.m_fSplitDistances[0]), double(s.m_fSplitDistances[1]),
                         double(s.m_fSplitDistances[2]), s.m_numLaps, s.m_looped, s.m_reverse, s.GetGhostAllowed(),
                         s.m_hasAGoal, double(s.m_fWaterLevel), double(s.m_fLightDirectionDeg),
                         double(s.m_fStartAngle));
            std::fprintf(out,
                         "    styles terrain %s road %s %s rumble %s fence %s runoff %s sets %s %s %s spline %s "
                         "heightmap %s\n",
                         Text(s.m_surfaceSet).c_str(), Text(s.m_roadSet).c_str(), Text(s.m_roadSet2).c_str(),
                         Text(s.m_rumbleSet).c_str(), Text(s.m_fenceSet).c_str(), Text(s.m_cornerRunoffSet).c_str(),
                         Text(s.m_terrainSet).c_str(), Text(s.m_cornerSet).c_str(), Text(s.m_signSet).c_str(),
                         Text(s.m_spline).c_str(), Text(s.m_heightMap).c_str());
            std::fprintf(out, "    goals:");
            // One bracket for each of the four difficulties, with the time, position and fuel cost
            // taken from the stage's getters and the AI level read from its array.
            for (unsigned int d = 0; d < 4; ++d)
                std::fprintf(out, " [%u: time %.9g pos %u fuel %u ai %.9g]", d,
                             double(s.GetTimeFromDifficulty(d, 0.0f, 1)), s.GetPosFromDifficulty(d),
                             s.GetFuelCostFromDifficulty(d), double(s.m_fAILevels[d]));
            std::fprintf(out, "\n");
            Parameters(out, s);
        }
    }
}
}  // namespace

// Needs all three databases, because Parameters also reaches for the styles while the rallies are
// printed. If one is missing, a single line saying so goes to out and nothing else is printed.
void KeTrackDump::Dump(FILE* out)
{
    if (!g_pStyleDatabase || !g_pLightingDatabase || !g_pTrackDatabase)
    {
        std::fprintf(out, "the databases are not open\n");
        return;
    }
    Styles(out, *g_pStyleDatabase);
    SetsSkiesAndTextures(out, *g_pStyleDatabase);
    Lightings(out, *g_pLightingDatabase);
    Rallies(out, *g_pTrackDatabase);
}

// Digest of one stage's spline points, or 0 when the track database is not open or an index is out
// of range. The order of the tests matters: the rally index must be known good before GetRally is
// used to check the stage. The style database is not needed here, since just the spline parameters
// are set up.
uint64_t KeTrackDump::GivenPointsDigest(unsigned int rally, unsigned int stage)
{
    if (!g_pTrackDatabase || rally >= g_pTrackDatabase->GetNumRallies() ||
        stage >= g_pTrackDatabase->GetRally(rally).m_stages.GetCount())
        return 0;
    TrackGenSplineParams params;
    g_pTrackDatabase->GetRally(rally).m_stages[stage].SetupTrackGenSplineParams(params, 0);
    return Digest(params);
}

// Returns 1, or 0 with the reason in outError. A renderer is opened when both display sizes are
// non-zero; if either is 0 the databases load without one. A return of 0 does not close what was
// opened before the failure; that is left to CloseDatabases.
uint32_t KeTrackDump::OpenDatabases(const char* buildDir, const char* languageCode, std::string& outError,
                                    unsigned int displayWidth, unsigned int displayHeight)
{
    KeFileManager::Open(KeFileManagerParams());
    KeResourceManager::Open(KeResourceManagerParams());
    // The path is set before the first pack is requested, as packs are found relative to buildDir.
    g_pFileManager->GetPlatform().SetBundlePath(buildDir);
    KeSplineManager::Open();
    KeResourceDatabase& db = g_pKeResourceManager->GetDatabase();
    // Cleared before the attempt, so that a scene that fails to open leaves 0 and CloseDatabases
    // skips the renderer's part.
    g_drawing = 0;
    if (displayWidth && displayHeight)
    {
        if (!HeadlessScene::Open(displayWidth, displayHeight, outError))
            return 0;
        g_drawing = 1;
        // The HUD's minimap pictures, which the HUD loads in the game.
        g_pKeResourceManager->LoadResource(k_MINIMAP_PACK);
        // Loading moves on through Update, and the renderer's share through Synchronise, so both
        // are called until the pack is no longer loading.
        while (g_pKeResourceManager->IsLoading(k_MINIMAP_PACK))
        {
            g_pKeResourceManager->Update();
            g_pRenderManager->Synchronise();
        }
    }
    else
    {
        // Without a renderer, texture chunks still need a handler to register. Both handlers must
        // be in place before GameDatabase::Open starts the packs, and CloseDatabases must remove
        // them with the same type hash and functions.
        db.AddRegisterHandler(KeNameHash(KeRenderTexture::k_TypeName), &IgnoreTexture, 0, 1);
        db.AddValidateHandler(KeNameHash(KeRenderTexture::k_TypeName), &KeRenderTexture::ValidateResource);
    }
    // The road before the start and after the finish as the product setup has it.
    TrackDatabase::ms_fDistancePrePostStartFinish = 0.5f;
    // Open before the packs load, so the string tables of the fonts pack register.
    KeUIManager::Open();
    // The language and the UI link are both set before GameDatabase::Open, so they are in effect
    // when the first pack registers.
    g_pKeUIManager->SetCurrentLanguage(KeUIManager::LanguageHashFromCode(languageCode));
    TrackUILink::Set(&g_toolUILink);
    GameDatabase::Open();
    // The base packs load over many updates. Synchronise is called only when a renderer was
    // opened, as there is no render manager to call otherwise.
    while (!g_pGameDatabase->UpdateLoading())
    {
        g_pKeResourceManager->Update();
        if (g_drawing)
            g_pRenderManager->Synchronise();
    }
    // The loop above ends when loading is over, not when it has succeeded, so failures are counted
    // separately. Two failed packs give "2 base packs did not load from" and the folder.
    if (g_pGameDatabase->GetFailedCount())
    {
        outError = std::to_string(g_pGameDatabase->GetFailedCount()) + " base packs did not load from " + buildDir;
        return 0;
    }
    return 1;
}

// Takes everything down roughly in the reverse of the order in which OpenDatabases built it: the
// game database, the scene, the resources, the renderer, the UI and then the base managers.
void KeTrackDump::CloseDatabases()
{
    // The game database goes first, while the resource and render managers it was loaded through
    // are still there.
    if (g_pGameDatabase)
        GameDatabase::Close();
    TrackUILink::Set(nullptr);
    if (g_drawing && g_pKeSceneManager)
        KeSceneManager::Close();
    if (g_pKeResourceManager)
    {
        g_pKeResourceManager->UnloadAllResources();
        // UnloadAllResources leaves messages that Update works through, so the loop runs until
        // none remain. Closing the managers earlier would cut the unloading short.
        while (g_pKeResourceManager->GetMessageCount())
        {
            g_pKeResourceManager->Update();
            if (g_drawing && g_pRenderManager)
                g_pRenderManager->Synchronise();
        }
        // These handlers were added only when there was no renderer, hence the same condition.
        // They stay until the messages are worked off, so that they are still registered while the
        // packs unload.
        if (!g_drawing)
        {
            KeResourceDatabase& db = g_pKeResourceManager->GetDatabase();
            db.RemoveRegisterHandler(KeNameHash(KeRenderTexture::k_TypeName), &IgnoreTexture);
            db.RemoveValidateHandler(KeNameHash(KeRenderTexture::k_TypeName), &KeRenderTexture::ValidateResource);
        }
    }
    if (g_drawing && g_pRenderManager)
    {
        // The unregistration tasks free the GPU copies at the hand-shakes.
        g_pRenderManager->Flush();
        KeModelManager::Close();
        KeRenderManager::Close();
    }
    // Reset after its last use above, so a later open and close starts from the state without a
    // renderer.
    g_drawing = 0;
    // The UI manager was opened before the packs loaded and is closed after they are gone, so it
    // is present for as long as their string tables are.
    if (g_pKeUIManager)
        KeUIManager::Close();
    // The reverse of the opening order: the resource manager was opened on top of the file manager
    // and is closed before it.
    KeSplineManager::Close();
    KeResourceManager::Close();
    KeFileManager::Close();
}
