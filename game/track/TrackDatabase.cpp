/*
 * Turns two Excel resources, one of rallies and one of stage lists, into an array of rallies that
 * own their stages, and answers lookups on it. ParseFile drives the reading: a rally row picks a
 * stage sheet by name, and ReadStage fills each stage from its own row, or from a base row first
 * and then its own row over that. One ColumnMemo serves the whole parse. Lengths are kilometres
 * while cells are read and metres once ReadStage has passed them to SetLength. Display names are
 * registered with TrackUILink under the rally and stage ids. Open and Close lock around the shared
 * instance, but the lookups take no lock.
 */
#include "game/track/TrackDatabase.h"

#include "engine/core/KeCoreMutexLock.h"
#include "engine/core/KeCoreRandom.h"
#include "engine/core/KeNameHash.h"
#include "engine/resource/KeExcelRow.h"
#include "engine/resource/KeResourceExcel.h"
#include "engine/resource/KeResourceExcelSheet.h"
#include "game/flow/StateModeTypes.h"
#include "game/flow/KeRacingGameCompiledResources.h"
#include "game/track/TrackResourceLookup.h"
#include "game/track/TrackUILink.h"
#include "game/trackgen/TrackGenParameters.h"

#include <charconv>
#include <cstdio>
#include <string>

// Null until Open and again after Close. ms_safeMutex covers its creation and deletion, not its
// use.
TrackDatabase* g_pTrackDatabase = nullptr;
KeCoreMutex TrackDatabase::ms_safeMutex;
// In kilometres, like the cells it stands in for: ReadStage multiplies it by 1000 with the rest,
// so 0.1 gives 100 m of road before the start and after the finish.
float TrackDatabase::ms_fDistancePrePostStartFinish = 0.1f;

namespace
{
// String-table ids of the two naming formats: the stage number (one integer)
// and a challenge's name with its ordinal (a UTF-16 text and an integer).
constexpr unsigned int k_STAGE_NUMBER_FORMAT = 0xF5F84854u;
constexpr unsigned int k_CHALLENGE_FORMAT = 0xC39BDDC2u;

// Whether a translated format's conversions are exactly those the caller
// passes: 'i' for one integer (%d, %i or %u), 's' for one text (%s or %S), in
// order ("%%" is a plain percent sign). Widths, precisions and flags are
// allowed; '*' and length modifiers, which would read arguments of other
// types, are not. A format that does not match is shown as plain text rather
// than handed to the formatter.
bool FormatTakes(const KeStringT<unsigned short>& format, const char* expected)
{
    // Walks the format and the expected kinds side by side. "%02d" against "i" passes: the flag 0
    // and the width 2 are skipped, d counts as i, and both strings end together. "%ld" fails at
    // the l, and a lone % at the end fails because the terminator is no conversion.
    const unsigned short* p = format.GetText();
    unsigned int k = 0;
    while (*p)
    {
        if (*p++ != '%')
            continue;
        if (*p == '%')
        {
            ++p;
            continue;
        }
        while (*p == ' ' || *p == '+' || *p == '-' || *p == '0' || *p == '#')
            ++p;
        while (*p >= '0' && *p <= '9')
            ++p;
        if (*p == '.')
        {
            ++p;
            while (*p >= '0' && *p <= '9')
                ++p;
        }
        char kind = 0;
        if (*p == 'd' || *p == 'i' || *p == 'u')
            kind = 'i';
        else if (*p == 's' || *p == 'S')
            kind = 's';
        // One conversion too many also fails here, because expected[k] is then its terminating 0,
        // which equals no kind. So k never runs past the end of expected.
        if (kind == 0 || expected[k] != kind)
            return false;
        ++k;
        ++p;
    }
    // Too few conversions are a mismatch as well. An empty format, as when no string table is
    // there to ask, therefore fails for "i" and "si".
    return expected[k] == 0;
}

// A column named in the code: its hash is worked out when the program is built,
// since every stage reads some sixty cells by name.
struct Column
{
    // Left implicit so that a plain string literal can be passed wherever a Column is wanted.
    // Being consteval, it refuses a name known only at run time.
    consteval Column(const char* name) : m_hash(KeNameHashConst(name)) {}
    unsigned int m_hash;
};

float ReadFloat(const KeExcelRow& row, Column column, float fallback)
{
    return row.GetColumnValueAsFloat(column.m_hash, fallback);
}

unsigned int ReadU32(const KeExcelRow& row, Column column, unsigned int fallback)
{
    return row.GetColumnValueAsU32(column.m_hash, fallback);
}

const char* ReadText(const KeExcelRow& row, Column column)
{
    return row.GetColumnValueAsString(column.m_hash, nullptr);
}

// A stage row read through the columns it found on earlier rows of its sheet.
struct StageRow
{
    const KeExcelRow& m_row;
    TrackDatabase::ColumnMemo& m_columns;
};

// Declared ahead because the stage readers below call them, while their bodies need
// ColumnMemo::Find, and ColumnMemo is still an incomplete type at this point.
float ReadFloat(const StageRow& row, Column column, float fallback);
unsigned int ReadU32(const StageRow& row, Column column, unsigned int fallback);
int ReadInt(const StageRow& row, Column column, int fallback);
const char* ReadText(const StageRow& row, Column column);

bool HasText(const char* text)
{
    return text && text[0];
}

// KeNameHash of a text column, 0 for an empty or missing cell.
unsigned int LinkHash(const KeExcelRow& row, Column column)
{
    // The 0 doubles as "no link": GetNextRally tests for it before it searches, so an empty cell
    // is never looked up as if it were a name.
    const char* text = ReadText(row, column);
    return HasText(text) ? KeNameHash(text) : 0u;
}

LightingDatabase::LightingDef* LookUpLighting(const char* text)
{
    // Without an open lighting database the stage is left with a null lighting definition, so that
    // database has to be open before ParseFile runs.
    if (!g_pLightingDatabase)
        return nullptr;
    KeStringT<char> name(text ? text : "");
    name.SetToLower();
    return g_pLightingDatabase->GetLighting(name);
}

unsigned int LookUpGameType(const char* text)
{
    KeStringT<char> name(text ? text : "");
    name.SetToLower();
    return StateModeTypes::GetGameTypeFromName(name.GetText());
}

// The numeric stage columns that a base row shares with the stages built on
// it: a stage with a base row reads them from its own row in a second pass,
// each defaulting to the value the base row gave.
void ReadSharedNumbers(TrackDatabase::Stage& s, const StageRow& row)
{
    // Passing the field itself as the fallback is what makes a blank cell inherit. The distance,
    // rotation, startdist, enddist and looped columns are not read here, so a stage with a base
    // row takes those from the base row alone.
    s.m_fHillBorderWidth = ReadFloat(row, "hill_border_width", s.m_fHillBorderWidth);
    s.m_fHillBorderWidthDelta = ReadFloat(row, "hill_border_width_delta", s.m_fHillBorderWidthDelta);
    s.m_fSteepBlendStartAngle = ReadFloat(row, "steep_blend_start_angle", s.m_fSteepBlendStartAngle);
    s.m_fWaterLevel = ReadFloat(row, "water_level", s.m_fWaterLevel);
    s.m_fGradientAngle = ReadFloat(row, "gradient_angle", s.m_fGradientAngle);
    s.m_fGradientMul = ReadFloat(row, "gradient_mul", s.m_fGradientMul);
    s.m_surfaceChanges = ReadU32(row, "surface_changes", s.m_surfaceChanges);
    s.m_heightSeed = ReadU32(row, "height_seed", s.m_heightSeed);
    s.m_fHeightMapScale = ReadFloat(row, "height_map_scale", s.m_fHeightMapScale);
    s.m_fHeightBumpScale = ReadFloat(row, "height_bump_scale", s.m_fHeightBumpScale);
    s.m_reverse = ReadU32(row, "reverse", s.m_reverse);
    s.m_fTrackTerrainHeightBlendDistance =
        ReadFloat(row, "track_terrain_height_blend_distance", s.m_fTrackTerrainHeightBlendDistance);
    s.m_fTrackTerrainMinHeightOffset =
        ReadFloat(row, "track_terrain_min_height_offset", s.m_fTrackTerrainMinHeightOffset);
    s.m_fTrackTerrainMaxHeightOffset =
        ReadFloat(row, "track_terrain_max_height_offset", s.m_fTrackTerrainMaxHeightOffset);
    s.m_fGullyHeightVariance = ReadFloat(row, "gully_height_variance", s.m_fGullyHeightVariance);
    s.m_fWidth = ReadFloat(row, "width", s.m_fWidth);
    s.m_fWidthRandom = ReadFloat(row, "width_random", s.m_fWidthRandom);
    // The older single column is read first and the numbered one over it. Both touch slot 0 only:
    // the other three slots keep the base row's values unless their own columns are filled, unlike
    // in the first pass, where they follow slot 0.
    s.m_fWiggliness[0] = ReadFloat(row, "wiggliness", s.m_fWiggliness[0]);
    s.m_fWiggliness[0] = ReadFloat(row, "wiggliness1", s.m_fWiggliness[0]);
    s.m_fWiggliness[1] = ReadFloat(row, "wiggliness2", s.m_fWiggliness[1]);
    s.m_fWiggliness[2] = ReadFloat(row, "wiggliness3", s.m_fWiggliness[2]);
    s.m_fWiggliness[3] = ReadFloat(row, "wiggliness4", s.m_fWiggliness[3]);
    s.m_fCamberFrequency = ReadFloat(row, "camber_frequency", s.m_fCamberFrequency);
    s.m_fCamberMaxHeightOffset = ReadFloat(row, "camber_max_height_offset", s.m_fCamberMaxHeightOffset);
    s.m_fBumpFrequency = ReadFloat(row, "bump_frequency", s.m_fBumpFrequency);
    s.m_fBumpMaxHeightOffset = ReadFloat(row, "bump_max_height_offset", s.m_fBumpMaxHeightOffset);
    s.m_fBumpForceLength = ReadFloat(row, "bump_force_length", s.m_fBumpForceLength);
    s.m_fRunoff = ReadFloat(row, "runoff", s.m_fRunoff);
    // "terrainheight" wins over "height" because it is read second with the first result as its
    // fallback. The track height is not derived again from the new terrain height; it stays as the
    // base row left it unless "trackheight" is filled.
    s.m_fTerrainHeight = ReadFloat(row, "height", s.m_fTerrainHeight);
    s.m_fTerrainHeight = ReadFloat(row, "terrainheight", s.m_fTerrainHeight);
    s.m_fTrackHeight = ReadFloat(row, "trackheight", s.m_fTrackHeight);
    s.m_fDistTrackMaxHeight = ReadFloat(row, "dist_track_max_height", s.m_fDistTrackMaxHeight);
    s.m_fDistTrackMinHeight = ReadFloat(row, "dist_track_min_height", s.m_fDistTrackMinHeight);
    s.m_fDistTerrainMaxHeight = ReadFloat(row, "dist_terrain_max_height", s.m_fDistTerrainMaxHeight);
    s.m_fDistTerrainMinHeight = ReadFloat(row, "dist_terrain_min_height", s.m_fDistTerrainMinHeight);
    s.m_fTrackHeightOffset = ReadFloat(row, "track_height_offset", s.m_fTrackHeightOffset);
    s.m_seed = ReadU32(row, "seed", s.m_seed);
    s.m_fRatioStraight = ReadFloat(row, "ratiostraight", s.m_fRatioStraight);
    s.m_fCPMin = ReadFloat(row, "cp_min", s.m_fCPMin);
    s.m_fCPMax = ReadFloat(row, "cp_max", s.m_fCPMax);
    s.m_fGradMax = ReadFloat(row, "grad_max", s.m_fGradMax);
    s.m_fCornerRunoffMax = ReadFloat(row, "corner_runoff_max", s.m_fCornerRunoffMax);
    s.m_numLaps = ReadU32(row, "num_laps", s.m_numLaps);
    s.m_fRatioSharp = ReadFloat(row, "ratiosharp", s.m_fRatioSharp);
    s.m_fStartAngle = ReadFloat(row, "startangle", s.m_fStartAngle);
    s.m_hasAGoal = ReadU32(row, "has_a_goal", s.m_hasAGoal);
    s.m_trophy = ReadU32(row, "trophy", s.m_trophy);
    s.m_fLightDirectionDeg = ReadFloat(row, "light_direction", s.m_fLightDirectionDeg);
    s.m_falloffDropSeed = ReadU32(row, "falloff_drop_seed", s.m_falloffDropSeed);
    s.m_falloffDropNum = ReadInt(row, "falloff_drop_num", s.m_falloffDropNum);
    s.m_fFalloffDropOffset = ReadFloat(row, "falloff_drop_offset", s.m_fFalloffDropOffset);
    s.m_fFalloffLeftOffset = ReadFloat(row, "falloff_left_offset", s.m_fFalloffLeftOffset);
    s.m_fFalloffRightOffset = ReadFloat(row, "falloff_right_offset", s.m_fFalloffRightOffset);
}

// The same single columns fill all four difficulties; the goal position
// starts each difficulty from firstPosition (3, or the value so far).
void ReadDifficulties(TrackDatabase::Stage& s, const StageRow& row, bool keepPositions)
{
    for (unsigned int d = 0; d < 4; ++d)
    {
        // The columns are the same for all four difficulties, so after a read the four entries
        // hold equal values wherever the cell is filled.
        s.m_fAILevels[d] = ReadFloat(row, "ai_diff", s.m_fAILevels[d]);
        s.m_fGoalTimes[d] = ReadFloat(row, "goal_time", s.m_fGoalTimes[d]);
        s.m_fuelCosts[d] = ReadU32(row, "fuel_cost", s.m_fuelCosts[d]);
        if (!keepPositions)
            s.m_goalPositions[d] = 3;
        // The first pass falls back to 3 and the second to the base row's position, so a blank
        // goal_pos in a stage's own row does not undo what its base row set.
        s.m_goalPositions[d] = ReadU32(row, "goal_pos", keepPositions ? s.m_goalPositions[d] : 3u);
    }
    s.m_fTimeAdjust = ReadFloat(row, "time_adjust", s.m_fTimeAdjust);
}

// Runs on a fresh stage, so a fallback of the field itself means the value the Stage type starts
// with. The order of the reads matters where a later column falls back on an earlier one, as the
// wiggliness, height and seed columns do.
void ReadFirstPassNumbers(TrackDatabase::Stage& s, const StageRow& row)
{
    const float preset = TrackDatabase::ms_fDistancePrePostStartFinish;
    s.m_fLength = ReadFloat(row, "distance", 0.0f);
    s.m_fRotation = ReadFloat(row, "rotation", s.m_fRotation);
    s.m_numLaps = ReadU32(row, "num_laps", 3);
    s.m_fLengthPreStart = ReadFloat(row, "startdist", preset);
    s.m_looped = ReadU32(row, "looped", s.m_looped);
    s.m_fLengthPostFinish = ReadFloat(row, "enddist", preset);
    s.m_fWidth = ReadFloat(row, "width", 0.0f);
    s.m_fWidthRandom = ReadFloat(row, "width_random", 0.0f);
    // The plain column seeds slot 0, and slot 0 seeds the other three. With wiggliness 2 and
    // wiggliness3 at 5, the slots become 2, 2, 5, 2.
    const float wiggliness = ReadFloat(row, "wiggliness", 1.0f);
    s.m_fWiggliness[0] = ReadFloat(row, "wiggliness1", wiggliness);
    s.m_fWiggliness[1] = ReadFloat(row, "wiggliness2", s.m_fWiggliness[0]);
    s.m_fWiggliness[2] = ReadFloat(row, "wiggliness3", s.m_fWiggliness[0]);
    s.m_fWiggliness[3] = ReadFloat(row, "wiggliness4", s.m_fWiggliness[0]);
    s.m_fTrackTerrainHeightBlendDistance = ReadFloat(row, "track_terrain_height_blend_distance", 0.0f);
    s.m_fTrackTerrainMinHeightOffset = ReadFloat(row, "track_terrain_min_height_offset", 0.0f);
    s.m_fTrackTerrainMaxHeightOffset = ReadFloat(row, "track_terrain_max_height_offset", 0.0f);
    s.m_fGullyHeightVariance = ReadFloat(row, "gully_height_variance", s.m_fGullyHeightVariance);
    s.m_fCamberFrequency = ReadFloat(row, "camber_frequency", 0.0f);
    s.m_fCamberMaxHeightOffset = ReadFloat(row, "camber_max_height_offset", 0.0f);
    s.m_fBumpFrequency = ReadFloat(row, "bump_frequency", 0.0f);
    s.m_fBumpMaxHeightOffset = ReadFloat(row, "bump_max_height_offset", 0.0f);
    s.m_fBumpForceLength = ReadFloat(row, "bump_force_length", 0.0f);
    s.m_fRunoff = ReadFloat(row, "runoff", 0.0f);
    // Heights fall through in a chain: height feeds the terrain, and the terrain feeds the track.
    // A row with only height 40 gives 40 for both; adding terrainheight 60 gives 60 for both.
    const float height = ReadFloat(row, "height", 0.0f);
    s.m_fTerrainHeight = ReadFloat(row, "terrainheight", height);
    s.m_fTrackHeight = ReadFloat(row, "trackheight", s.m_fTerrainHeight);
    s.m_fDistTrackMaxHeight = ReadFloat(row, "dist_track_max_height", s.m_fDistTrackMaxHeight);
    s.m_fDistTrackMinHeight = ReadFloat(row, "dist_track_min_height", s.m_fDistTrackMinHeight);
    s.m_fDistTerrainMaxHeight = ReadFloat(row, "dist_terrain_max_height", s.m_fDistTerrainMaxHeight);
    s.m_fDistTerrainMinHeight = ReadFloat(row, "dist_terrain_min_height", s.m_fDistTerrainMinHeight);
    s.m_fTrackHeightOffset = ReadFloat(row, "track_height_offset", s.m_fTrackHeightOffset);
    // Has to be read before height_seed and falloff_drop_seed, which fall back on it. In the
    // second pass they fall back on their own earlier values instead: a base seed of 7 with an own
    // seed of 9 and no other seeds leaves the seed at 9 and the other two at 7.
    s.m_seed = ReadU32(row, "seed", 0);
    s.m_fCPMin = ReadFloat(row, "cp_min", s.m_fCPMin);
    s.m_fCPMax = ReadFloat(row, "cp_max", s.m_fCPMax);
    s.m_fGradMax = ReadFloat(row, "grad_max", s.m_fGradMax);
    s.m_fRatioStraight = ReadFloat(row, "ratiostraight", 0.0f);
    s.m_fRatioSharp = ReadFloat(row, "ratiosharp", 0.0f);
    s.m_fStartAngle = ReadFloat(row, "startangle", 0.0f);
    s.m_fHillBorderWidth = ReadFloat(row, "hill_border_width", 0.0f);
    s.m_fHillBorderWidthDelta = ReadFloat(row, "hill_border_width_delta", 0.0f);
    s.m_fCornerRunoffMax = ReadFloat(row, "corner_runoff_max", s.m_fCornerRunoffMax);
    s.m_fLightDirectionDeg = ReadFloat(row, "light_direction", -1.0f);
    s.m_fWaterLevel = ReadFloat(row, "water_level", 0.0f);
    s.m_fGradientAngle = ReadFloat(row, "gradient_angle", 0.0f);
    s.m_fGradientMul = ReadFloat(row, "gradient_mul", 0.0f);
    s.m_surfaceChanges = ReadU32(row, "surface_changes", 0);
    s.m_heightSeed = ReadU32(row, "height_seed", s.m_seed);
    s.m_fHeightMapScale = ReadFloat(row, "height_map_scale", s.m_fHeightMapScale);
    s.m_fHeightBumpScale = ReadFloat(row, "height_bump_scale", s.m_fHeightBumpScale);
    s.m_reverse = ReadU32(row, "reverse", s.m_reverse);
    s.m_falloffDropSeed = ReadU32(row, "falloff_drop_seed", s.m_seed);
    s.m_falloffDropNum = ReadInt(row, "falloff_drop_num", s.m_falloffDropNum);
    s.m_fFalloffDropOffset = ReadFloat(row, "falloff_drop_offset", s.m_fFalloffDropOffset);
    s.m_fFalloffLeftOffset = ReadFloat(row, "falloff_left_offset", s.m_fFalloffLeftOffset);
    s.m_fFalloffRightOffset = ReadFloat(row, "falloff_right_offset", s.m_fFalloffRightOffset);
    s.m_fSteepBlendStartAngle = ReadFloat(row, "steep_blend_start_angle", s.m_fSteepBlendStartAngle);
}

void ReadFirstPassTexts(TrackDatabase::Stage& s, const StageRow& row)
{
    s.m_spline = ReadText(row, "spline");
    s.m_heightMap = ReadText(row, "heightmap");
    s.m_surfaceSet = ReadText(row, "surfaceset");
    s.m_roadSet = ReadText(row, "roadset");
    s.m_roadSet2 = ReadText(row, "roadset2");
    // A stage with a single road set gets the same set on both sides of a surface change. The copy
    // is made in the first pass, so an own row that replaces just roadset leaves roadset2 with the
    // base row's set.
    if (s.m_roadSet2.IsEmpty())
        s.m_roadSet2 = s.m_roadSet;
    s.m_rumbleSet = ReadText(row, "rumble_strip_set");
    s.m_fenceSet = ReadText(row, "fence_set");
    s.m_cornerRunoffSet = ReadText(row, "corner_runoff_set");
    s.m_terrainSet = ReadText(row, "terrainset");
    s.m_cornerSet = ReadText(row, "cornerset");
    s.m_signSet = ReadText(row, "signset");
    s.m_gameType = LookUpGameType(ReadText(row, "type"));
    s.m_pLighting = LookUpLighting(ReadText(row, "lighting"));
    s.m_weather = StyleDatabase::GetWeather(ReadText(row, "weather"));
    // These two start from fixed values here and are read again by ReadSharedNumbers, where a
    // blank cell keeps what this pass stored.
    s.m_hasAGoal = ReadU32(row, "has_a_goal", 1);
    s.m_trophy = ReadU32(row, "trophy", 0);
    s.m_skyDome = ReadText(row, "skydome");
}

// Own-row texts over a base row's: the game type always (a row without one is
// a time trial), the others only when the own cell has text.
void ReadSecondPassTexts(TrackDatabase::Stage& s, const StageRow& row)
{
    // Read without the HasText test the others get, so the base row's game type is not inherited.
    s.m_gameType = LookUpGameType(ReadText(row, "type"));
    if (const char* text = ReadText(row, "lighting"); HasText(text))
        s.m_pLighting = LookUpLighting(text);
    if (const char* text = ReadText(row, "weather"); HasText(text))
        s.m_weather = StyleDatabase::GetWeather(text);
    // Pairs a column with the field it fills, so the blank-cell rule is written once. spline and
    // heightmap are absent: a stage with a base row takes both from the base row.
    struct
    {
        Column m_column;
        KeStringT<char>* m_field;
    } const texts[] = {{"surfaceset", &s.m_surfaceSet},      {"roadset", &s.m_roadSet},
                       {"roadset2", &s.m_roadSet2},          {"rumble_strip_set", &s.m_rumbleSet},
                       {"fence_set", &s.m_fenceSet},         {"corner_runoff_set", &s.m_cornerRunoffSet},
                       {"terrainset", &s.m_terrainSet},      {"cornerset", &s.m_cornerSet},
                       {"signset", &s.m_signSet},            {"skydome", &s.m_skyDome}};
    for (const auto& t : texts)
    {
        const char* text = ReadText(row, t.m_column);
        if (HasText(text))
            *t.m_field = text;
    }
}

}  // namespace

// Every stage reads some hundred cells by name, and a lookup is a binary
// search over its sheet's columns. The stage sheets have the same columns, so
// what a name's search gave (a column or none) is kept, in a slot picked by
// the name's hash, for every sheet whose column hashes are the first sheet's
// one for one: the search would take the same steps there. Other sheets search.
struct TrackDatabase::ColumnMemo
{
    // The kept flag is what marks a slot as filled. Neither a hash nor a column number of 0 could
    // do so, as either might be a real value.
    struct Slot
    {
        unsigned int m_hash;
        unsigned int m_column;
        bool m_bKept;
    };
    // The sheet whose column order the slots describe: the first one asked about that has a hash
    // for all its columns. It and the sheets below are recognised by address, so the memo must not
    // outlive the workbook; ParseFile keeps it as a local.
    const KeResourceExcelSheet* m_pLayout = nullptr;
    const KeResourceExcelSheet* m_pSameLayout[16] = {};
    unsigned int m_sameCount = 0;
    // The sheet asked about last and the answer: a stage reads its own row
    // and its base row, each a run of cells.
    const KeResourceExcelSheet* m_pLastSheet = nullptr;
    bool m_bLastShares = false;
    Slot m_slots[256] = {};

    unsigned int Find(const KeExcelRow& row, unsigned int hash)
    {
        const KeResourceExcelSheet* sheet = row.GetSheet();
        // The answer is worked out again only when the sheet changes, which keeps SharesLayout out
        // of a run of cells from one row. A null sheet is asked about every time, since null is
        // also the starting value of m_pLastSheet.
        if (sheet != m_pLastSheet || sheet == nullptr)
        {
            m_bLastShares = SharesLayout(sheet);
            m_pLastSheet = sheet;
        }
        if (!m_bLastShares)
            return row.FindColumn(hash);
        // The multiplication spreads the hash and the shift keeps its top 8 bits, giving 0 to 255,
        // the range of m_slots.
        Slot& slot = m_slots[(hash * 0x9E3779B1u) >> 24];
        // Two names that fall into one slot push each other out. That costs another search but
        // cannot give a wrong column, because the full hash is compared before the slot is used.
        if (!slot.m_bKept || slot.m_hash != hash)
            slot = Slot{hash, row.FindColumn(hash), true};
        return slot.m_column;
    }

    // Says whether the slots may be used for a sheet, and enrols the sheet when they may. Once 16
    // sheets besides the first are enrolled, further ones are turned away and searched the
    // ordinary way. A sheet that differs is not recorded, so it is compared again when it is asked
    // about after another sheet.
    bool SharesLayout(const KeResourceExcelSheet* sheet)
    {
        if (sheet == m_pLayout && sheet != nullptr)
            return true;
        for (unsigned int i = 0; i < m_sameCount; ++i)
            if (m_pSameLayout[i] == sheet)
                return true;
        if (sheet == nullptr || m_sameCount == 16)
            return false;
        // A hash still 0 is filled by a search, so such a sheet is not kept.
        for (unsigned int c = 0; c < sheet->m_columnCount; ++c)
            if (sheet->m_pColumns[c].m_name.m_uHash == 0)
                return false;
        if (m_pLayout == nullptr)
        {
            m_pLayout = sheet;
            return true;
        }
        if (sheet->m_columnCount != m_pLayout->m_columnCount)
            return false;
        // Compared position by position, not as a set: the slots keep column numbers, so the same
        // names in another order would make them point at the wrong cells.
        for (unsigned int c = 0; c < sheet->m_columnCount; ++c)
            if (sheet->m_pColumns[c].m_name.m_uHash != m_pLayout->m_pColumns[c].m_name.m_uHash)
                return false;
        m_pSameLayout[m_sameCount++] = sheet;
        return true;
    }
};

namespace
{
// The column comes from the memo, where the KeExcelRow overloads hand the name's hash to the row.
// The three readers below work the same way.
float ReadFloat(const StageRow& row, Column column, float fallback)
{
    return row.m_row.GetColumnValueAsFloatAt(row.m_columns.Find(row.m_row, column.m_hash), fallback);
}

unsigned int ReadU32(const StageRow& row, Column column, unsigned int fallback)
{
    return row.m_row.GetColumnValueAsU32At(row.m_columns.Find(row.m_row, column.m_hash), fallback);
}

int ReadInt(const StageRow& row, Column column, int fallback)
{
    return row.m_row.GetColumnValueAsIntAt(row.m_columns.Find(row.m_row, column.m_hash), fallback);
}

const char* ReadText(const StageRow& row, Column column)
{
    return row.m_row.GetColumnValueAsStringAt(row.m_columns.Find(row.m_row, column.m_hash), nullptr);
}
}  // namespace

TrackDatabase::Stage::Stage() = default;

TrackDatabase::Stage::~Stage()
{
    // Stages copied into the database and their temporaries share the id; a
    // record that never had one has nothing to remove.
    if (m_stageId == 0)
        return;
    if (TrackUILink* link = TrackUILink::Get())
        link->RemoveDynamicString(m_stageId);
}

// Picks one of three texts: the numbered stage format when the type has no stage name of its own,
// the type's name with its ordinal when it is templated, or the type's name alone. The game type,
// row index, ordinal and stage id must be set beforehand. It is const, yet it rewrites the stored
// display name and the registered one.
void TrackDatabase::Stage::UpdateName() const
{
    TrackUILink* link = TrackUILink::Get();
    const auto type = StateModeTypes::eGameType(m_gameType);
    unsigned int templated = 0;
    const unsigned int byType = StateModeTypes::GetStageNameBasedOnType(type, templated);
    KeStringT<unsigned short> format;
    if (byType == 0)
    {
        if (link)
            link->GetStringTableText(k_STAGE_NUMBER_FORMAT, format);
        // Row indices count from 0 and shown stages from 1, so row 0 is stage 1. The translated
        // text reaches Sprintf only after FormatTakes has matched it to the single integer passed
        // here.
        if (FormatTakes(format, "i"))
            m_displayName.Sprintf(format.GetText(), int(m_rowIndex + 1));
        else
            m_displayName = format;
    }
    else if (templated)
    {
        if (link)
            link->GetStringTableText(k_CHALLENGE_FORMAT, format);
        const KeStringT<unsigned short> typeName = StateModeTypes::GetGameTypeDisplayName(type);
        if (FormatTakes(format, "si"))
            m_displayName.Sprintf(format.GetText(), typeName.GetText(), int(m_typeOrdinal));
        else
            m_displayName = format;
    }
    else
    {
        m_displayName = StateModeTypes::GetGameTypeDisplayName(type);
    }
    if (link)
        link->AddDynamicString(m_stageId, m_displayName);
}

// Stores the stage's length and places the split points at a quarter, half and three quarters of
// it. All distances must already be in metres. With a 4000 m stage, 100 m before the start and
// three splits, the marks 1000, 2000 and 3000 become 1100, 2100 and 3100.
void TrackDatabase::Stage::SetLength(float length, unsigned int looped)
{
    // A stage with a spline ignores both arguments and takes its length and loop flag from the
    // spline. An open spline covers the run-up and the run-out too, so these come off: 4200 m with
    // 100 m at either end leaves 4000 m of stage.
    if (!m_spline.IsEmpty())
    {
        TrackGenSplineParams params;
        SetupTrackGenSplineParams(params, 0);
        looped = params.m_bLooped;
        length = params.m_fLength;
        if (!looped)
            length -= m_fLengthPreStart + m_fLengthPostFinish;
    }
    m_looped = looped;
    m_fLength = length;
    m_fSplitDistances[0] = length * 0.25f;
    m_fSplitDistances[1] = length * 0.5f;
    m_fSplitDistances[2] = length * 0.75f;
    // Positions along the whole generated road, which begins with the road
    // before the start; a lap wraps them on a looped stage.
    const float period = m_looped ? length : m_fLengthPreStart + length + m_fLengthPostFinish;
    // Limits the shift to the splits in use, at most the three set above. Marks beyond that count
    // keep the plain fraction of the length, without the road before the start.
    const unsigned int count = m_numSplits < 3 ? m_numSplits : 3;
    for (unsigned int i = 0; i < count; ++i)
    {
        float s = m_fSplitDistances[i] + m_fLengthPreStart;
        // A period of 0 or less (or not a number) would never end the wrap.
        if (period > 0.0f)
        {
            // On a looped 4000 m stage with 1500 m before the start, the third mark is 3000 + 1500
            // = 4500 and wraps to 500. A mark exactly on the period stays there, as the test is
            // strict.
            while (s > period)
                s -= period;
            while (s < 0.0f)
                s += period;
        }
        m_fSplitDistances[i] = s;
    }
}

float TrackDatabase::Stage::GetTimeFromDifficulty(unsigned int difficulty, float divisor, unsigned int addAdjust) const
{
    if (difficulty > 3)
        difficulty = 0;
    float time = 0.0f;
    // Looks from the asked difficulty upwards for the first time that is set and never below it.
    // With times 0, 0, 95, 90, difficulty 0 gives 95 and difficulty 3 gives 90.
    for (unsigned int d = difficulty; d < 4; ++d)
    {
        if (m_fGoalTimes[d] > 0.0f)
        {
            time = m_fGoalTimes[d];
            break;
        }
    }
    // No time set returns 0 before the adjustment is added; otherwise a stage without a goal time
    // would appear to have one made of the adjustment alone.
    if (!(time > 0.0f))
        return 0.0f;
    if (addAdjust)
        time += m_fTimeAdjust;
    // Divides after the adjustment, so the adjustment is scaled too: 95 plus 5 over 2 is 50, not
    // 52.5. A divisor of 0 or less leaves the time as it is.
    if (divisor > 0.0f)
        time /= divisor;
    return time;
}

unsigned int TrackDatabase::Stage::GetPosFromDifficulty(unsigned int difficulty) const
{
    // A difficulty past 3 reads as 0, as in GetTimeFromDifficulty, but there is no search through
    // the higher difficulties here.
    return m_goalPositions[difficulty > 3 ? 0 : difficulty];
}

unsigned int TrackDatabase::Stage::GetFuelCostFromDifficulty(unsigned int difficulty) const
{
    return m_fuelCosts[difficulty > 3 ? 0 : difficulty];
}

void TrackDatabase::Stage::GetWigglinessParams(KeCoreArray<float>& values) const
{
    // Resets the count so that the caller's array ends up with the four values of this stage and
    // not with them added after older ones.
    values.m_uCount = 0;
    for (float w : m_fWiggliness)
        values.Add(w);
}

TrackDatabase::Zorav::Zorav()
{
    // White is the colour that stays when a map_col cell is empty or malformed, because
    // ConvertColour then leaves its target alone.
    for (auto& colour : m_mapColours)
        colour = KeCoreColourU8T<0, 1, 2, 3>(255, 255, 255, 255);
}

TrackDatabase::Zorav::~Zorav()
{
    // A rally without a name has registered nothing. ParseFile relies on this: the blank temporary
    // it adds to the array is destroyed before ReadRally has given the rally a name.
    if (m_name.IsEmpty())
        return;
    if (TrackUILink* link = TrackUILink::Get())
        link->RemoveDynamicString(GetId());
}

void TrackDatabase::Open()
{
    // The test and the creation sit under one lock, so two threads opening together get one
    // instance. Opening again does nothing, and opens are not counted: a single Close ends it for
    // all.
    KeCoreMutexLock lock(ms_safeMutex);
    if (!g_pTrackDatabase)
        g_pTrackDatabase = new TrackDatabase();
}

void TrackDatabase::Close()
{
    KeCoreMutexLock lock(ms_safeMutex);
    // Destroys the rallies and their stages with it, so pointers returned by the lookups are dead
    // after this. Closing when nothing is open is harmless, since deleting null does nothing.
    delete g_pTrackDatabase;
    g_pTrackDatabase = nullptr;
}

TrackDatabase::TrackDatabase() : m_stageCounts{}
{
    keracinggame_RegisterCompiledResources();
}

TrackDatabase::~TrackDatabase()
{
    keracinggame_UnRegisterCompiledResources();
}

void TrackDatabase::ConvertColour(KeCoreColourU8T<0, 1, 2, 3>& ioColour, const char* text)
{
    if (!text)
        return;
    int red = 0;
    // %i takes its base from the prefix: "0x10" reads as 16 and "010" as 8. Fewer than three
    // numbers leaves the colour untouched.
    int green = 0;
    int blue = 0;
    if (std::sscanf(text, "%i,%i,%i", &red, &green, &blue) != 3)
        return;
    // Keeps the low 8 bits instead of clamping, so 256 becomes 0 and 300 becomes 44. Alpha is
    // always full.
    ioColour = KeCoreColourU8T<0, 1, 2, 3>(static_cast<unsigned char>(red & 0xFF),
                                           static_cast<unsigned char>(green & 0xFF),
                                           static_cast<unsigned char>(blue & 0xFF), 255);
}

void TrackDatabase::ParseFile(const char* ralliesName, const char* tracksName)
{
    KeResourceExcel* rallies = FindTrackResource<KeResourceExcel>(ralliesName);
    KeResourceExcel* tracks = FindTrackResource<KeResourceExcel>(tracksName);
    // Returns before anything is changed, so a missing workbook leaves the rallies and the stage
    // counts as they were.
    if (!rallies || !tracks || rallies->GetSheetCount() == 0)
    {
        std::fprintf(stderr, "TrackDatabase: %s or %s is missing or empty; there are no rallies\n",
                     ralliesName ? ralliesName : "(no name)", tracksName ? tracksName : "(no name)");
        return;
    }
    // The counts run across all rallies of a parse, not per rally, and ReadStage takes its
    // ordinals from them.
    for (unsigned int& count : m_stageCounts)
        count = 0;
    const KeResourceExcelSheet* rallySheet = rallies->GetSheet(0);
    m_rallies.GrowTo(rallySheet->m_rowCount);
    ColumnMemo columns;
    for (unsigned int r = 0; r < rallySheet->m_rowCount; ++r)
    {
        const KeExcelRow& row = *rallies->GetRow(0, r);
        const KeStringT<char> trackList(ReadText(row, "track_list"));
        for (unsigned int sheet = 0; sheet < tracks->GetSheetCount(); ++sheet)
        {
            const KeResourceExcelSheet* stages = tracks->GetSheet(sheet);
            // A rally row whose track_list names no sheet adds no rally, so indices into m_rallies
            // need not match rows of the rally sheet.
            if (!stages->m_name.CompareCaseInsensitive(trackList.GetText()))
                continue;
            m_rallies.Add(Zorav());
            // Refers into m_rallies, so nothing may be added to that array until this rally's
            // stages are read; growing it could move the rally.
            Zorav& rally = m_rallies[m_rallies.GetCount() - 1];
            ReadRally(rally, row);
            rally.m_stages.GrowTo(stages->m_rowCount);
            for (unsigned int i = 0; i < stages->m_rowCount; ++i)
            {
                // A stage is read in its slot, which holds a fresh stage: read
                // into a local and copied in, its dozen strings were made twice.
                // The local took the name it registered with it when it went
                // (the stage card registers it again), and so does this read.
                const unsigned int slot = rally.m_stages.GetCount();
                if (rally.m_stages.SetCount(slot + 1))
                {
                    const Stage& read = rally.m_stages[slot];
                    ReadStage(rally, *tracks, sheet, i, rally.m_stages[slot], columns);
                    // Added after ReadStage because SetLength may have replaced the table's
                    // distance with the spline's. The total is therefore in metres.
                    rally.m_fTotalLength += read.m_fLength;
                    TrackUILink* link = read.m_stageId != 0 ? TrackUILink::Get() : nullptr;
                    if (link)
                        link->RemoveDynamicString(read.m_stageId);
                    continue;
                }
                // Taken when the array could not be extended in place. The local unregisters its
                // name as it goes out of scope, which matches the explicit removal above.
                Stage stage;
                ReadStage(rally, *tracks, sheet, i, stage, columns);
                rally.m_stages.Add(stage);
                rally.m_fTotalLength += stage.m_fLength;
            }
        }
    }
}

void TrackDatabase::ReadRally(Zorav& rally, const KeExcelRow& row)
{
    rally.m_name = ReadText(row, "rally_name");
    rally.m_shortName = ReadText(row, "rally_shortname");
    rally.m_globeLocator = ReadText(row, "globe_locator");
    rally.m_crossLocator = ReadText(row, "cross_id");
    rally.m_skillLocator = ReadText(row, "skill_id");
    rally.m_pinboardTextureName = ReadText(row, "pinboard_texture_name");
    rally.m_spareText = ReadText(row, "notes");
    KeStringT<char> flag("database.texture.");
    flag += ReadText(row, "texture_flag_name");
    // Lowercased as a whole before hashing, so the case used in the cell does not change the
    // texture id.
    flag.SetToLower();
    rally.m_flagTextureId = KeNameHash(flag.GetText());
    rally.m_backgroundId = KeNameHash(ReadText(row, "bg"));
    // Links are stored as hashes of short names and resolved when asked, so a rally may name one
    // that stands further down the sheet and is not read yet.
    rally.m_nextRally = LinkHash(row, "next_rally");
    rally.m_rallyToUnlock = LinkHash(row, "rally_to_unlock");
    rally.m_unlockingChampionship = LinkHash(row, "unlock_with_championship");
    rally.m_championshipPosition = ReadU32(row, "championship_position", rally.m_championshipPosition);
    rally.m_fChampionshipTimeDelta = ReadFloat(row, "championship_time_delta", rally.m_fChampionshipTimeDelta);
    rally.m_fChampionshipTimePower = ReadFloat(row, "championship_time_power", rally.m_fChampionshipTimePower);
    rally.m_active = ReadU32(row, "active", rally.m_active);
    rally.m_tutorial = ReadU32(row, "tutorial", rally.m_tutorial);
    rally.m_online = ReadU32(row, "online", rally.m_online);
    rally.m_descriptionId = LinkHash(row, "rally_desc_hash");
    const char* uiFlag = ReadText(row, "ui_flag_hash");
    // A missing flag is all ones here, not the 0 that LinkHash gives for the cells above.
    rally.m_uiFlagId = HasText(uiFlag) ? KeNameHash(uiFlag) : 0xFFFFFFFFu;
    const Column colours[4] = {"map_col_1", "map_col_2", "map_col_3", "map_col_4"};
    for (unsigned int i = 0; i < 4; ++i)
        ConvertColour(rally.m_mapColours[i], ReadText(row, colours[i]));
    rally.m_fTotalLength = 0.0f;
    if (TrackUILink* link = TrackUILink::Get())
    {
        KeStringT<unsigned short> wide;
        KeStringtoKeString16(rally.m_name, wide);
        link->AddDynamicString(rally.GetId(), wide);
    }
}

// Fills one stage in a fixed order: base row or own row, then the own row over the base, then
// ordinal and name, and lastly metres and splits. The base is one level deep, as a baseset cell in
// the base row itself is not followed.
void TrackDatabase::ReadStage(const Zorav& rally, const KeResourceExcel& tracks, unsigned int sheet,
                              unsigned int rowIndex, Stage& s, ColumnMemo& columns)
{
    const StageRow own{*tracks.GetRow(sheet, rowIndex), columns};
    const KeExcelRow* baseRow = nullptr;
    const char* baseSet = ReadText(own, "baseset");
    const unsigned int baseHash = KeNameHash(baseSet);
    // Any sheet of the workbook can serve as the base, and the first with a matching name ends the
    // search.
    for (unsigned int w = 0; w < tracks.GetSheetCount() && baseSet; ++w)
    {
        const KeResourceExcelSheet* candidate = tracks.GetSheet(w);
        if (candidate->m_name.GetHash() != baseHash)
            continue;
        // A row index counted from 0. A negative number turns into a huge unsigned one and fails
        // the range check; without a usable base row the stage is read from its own row alone.
        const unsigned int baseNum = unsigned(ReadInt(own, "basenum", 0));
        if (baseNum < candidate->m_rowCount)
            baseRow = tracks.GetRow(w, baseNum);
        break;
    }

    s.m_rallyId = rally.GetId();
    const StageRow first{baseRow ? *baseRow : own.m_row, columns};
    ReadFirstPassNumbers(s, first);
    ReadDifficulties(s, first, false);
    s.m_rowIndex = rowIndex;
    // Every stage of every rally is named on each open: the text is put
    // together directly, which the general formatter did a character at a time.
    char number[12];
    // to_chars writes no terminator, so the digits are appended by length. Ten digits at most fit
    // the 12 characters.
    const char* const numberEnd = std::to_chars(number, number + sizeof(number), rowIndex + 1).ptr;
    std::string id("RALLY ");
    id += rally.m_name.GetText();
    id += " STAGE ";
    id.append(number, size_t(numberEnd - number));
    // The id depends on nothing but the rally's name and the row, for example "RALLY Alpha STAGE
    // 3" for row index 2. Renaming a rally or moving a row therefore gives the stage a new id.
    s.m_stageId = KeNameHash(id.c_str());
    char name[20] = "Stage ";
    *std::to_chars(name + 6, name + sizeof(name) - 1, rowIndex + 1).ptr = '\0';
    s.m_name = name;
    ReadFirstPassTexts(s, first);
    if (baseRow)
    {
        ReadSecondPassTexts(s, own);
        ReadSharedNumbers(s, own);
        ReadDifficulties(s, own, true);
    }
    // Done after the second pass, which may change the game type, and before UpdateName, which may
    // print the ordinal. The first stage of a type gets 1; types of 15 and above are not counted.
    if (s.m_gameType < 15)
        s.m_typeOrdinal = ++m_stageCounts[s.m_gameType];
    s.UpdateName();
    // The table holds kilometres.
    s.m_fLengthPreStart *= 1000.0f;
    s.m_fLengthPostFinish *= 1000.0f;
    s.m_fLength *= 1000.0f;
    // Comes last because it combines the length with the road before the start and after the
    // finish, which must be in metres by now.
    s.SetLength(s.m_fLength, s.m_looped);
}

const TrackDatabase::Zorav* TrackDatabase::GetRallyFromHash(unsigned int id) const
{
    for (const Zorav& rally : m_rallies)
    {
        if (rally.GetId() == id)
            return &rally;
    }
    return nullptr;
}

// On a miss the index is 0, which is also the first rally's, so only the returned pointer tells
// the two apart. If short names repeat, the first one wins.
const TrackDatabase::Zorav* TrackDatabase::GetRallyFromShortNameHash(unsigned int id, unsigned int* outIndex) const
{
    if (outIndex)
        *outIndex = 0;
    for (unsigned int i = 0; i < m_rallies.GetCount(); ++i)
    {
        if (m_rallies[i].GetShortNameHash() == id)
        {
            if (outIndex)
                *outIndex = i;
            return &m_rallies[i];
        }
    }
    return nullptr;
}

void TrackDatabase::GetRallyShortNames(KeCoreArray<KeStringT<char> >& names) const
{
    // Appends to whatever the caller's array already holds.
    names.GrowTo(names.GetCount() + m_rallies.GetCount());
    for (const Zorav& rally : m_rallies)
        names.Add(rally.m_shortName);
}

// Gives an index into the rallies, not a name hash, despite looking like one; all ones means there
// is no tutorial rally.
unsigned int TrackDatabase::GetTutorialRallyId() const
{
    for (unsigned int i = 0; i < m_rallies.GetCount(); ++i)
    {
        if (m_rallies[i].m_tutorial)
            return i;
    }
    return 0xFFFFFFFFu;
}

unsigned int TrackDatabase::GetRandomActiveRallyId(KeCoreRandom& random, unsigned int skipSkill) const
{
    // Used for both the count and the pick, which must agree for the draw to land on a rally. The
    // empty-stage test has to precede the look at stage 0, whose type decides for the whole rally.
    auto eligible = [skipSkill](const Zorav& rally) {
        if (!rally.m_active || rally.m_tutorial || rally.m_stages.GetCount() == 0)
            return false;
        return !skipSkill ||
               !StateModeTypes::GetGameTypeIsSkillMode(StateModeTypes::eGameType(rally.m_stages[0].m_gameType));
    };
    unsigned int count = 0;
    for (const Zorav& rally : m_rallies)
        count += eligible(rally) ? 1u : 0u;
    // Prevents a remainder by zero and leaves the generator undrawn. The 0 returned is the same as
    // the first rally's index.
    if (count == 0)
        return 0;
    // Picks the k-th eligible rally. With eligible rallies at 1, 4 and 6 and a draw of 8, k is 2,
    // and the loop passes 1 and 4 and returns 6.
    unsigned int k = random.genrand_u32() % count;
    for (unsigned int i = 0; i < m_rallies.GetCount(); ++i)
    {
        if (!eligible(m_rallies[i]))
            continue;
        if (k == 0)
            return i;
        --k;
    }
    return 0;
}

unsigned int TrackDatabase::GetNextRally(unsigned int index) const
{
    if (index >= m_rallies.GetCount() || m_rallies[index].m_nextRally == 0)
        return index;
    unsigned int next = 0;
    // A link that matches no rally leaves next at 0, so the result is the first rally. A rally
    // with no link at all returns its own index above.
    GetRallyFromShortNameHash(m_rallies[index].m_nextRally, &next);
    return next;
}

unsigned int TrackDatabase::GetPrevRally(unsigned int index) const
{
    if (index >= m_rallies.GetCount())
        return index;
    // Links run forwards only, so the previous rally is found by searching for the one that points
    // here. If several do, the lowest index is returned; if none does, the rally's own index.
    const unsigned int wanted = m_rallies[index].GetShortNameHash();
    for (unsigned int i = 0; i < m_rallies.GetCount(); ++i)
    {
        if (m_rallies[i].m_nextRally == wanted)
            return i;
    }
    return index;
}
