/*
 * Drives a text menu that picks a rally, a stage and a car and edits the chosen stage in place. A
 * static table describes the edit rows: name, range, group and the stage field behind each. Build
 * turns it into menu rows and remembers, row by row, which table entry each came from.
 * UpdateTrackGenParams copies the stage into the rows and UpdateSpline copies the rows back,
 * refreshes the rally's total length and tells the listener. After a change of rally or stage the
 * read must come before the write, or the old stage's values would land in the new one.
 */
#include "game/debug/DebugStageMenu.h"

#include "engine/core/KeCoreColourStatic.h"
#include "game/debug/DebugOnlineTests.h"
#include "game/flow/StateModeTypes.h"
#include "game/track/LightingDatabase.h"
#include "game/track/StyleDatabase.h"
#include "game/vehicle/VehicleDatabase.h"

#include <cmath>
#include <cstring>

namespace
{
using Stage = TrackDatabase::Stage;
typedef KeCoreColourStatic<KeCoreColourU8T<0, 1, 2, 3> > Colours;

// How an edit row meets its stage field.
enum eField : unsigned int
{
    FIELD_FLOAT,          // a float member as stored
    FIELD_KM,             // a float member in metres, the row in kilometres
    FIELD_U32,            // an unsigned member as stored
    FIELD_INT,            // a signed member
    FIELD_FLAG,           // 0 or 1 from a member that is zero or not
    // Stored as a plain number in the stage; only GetItemText turns it into a display name.
    FIELD_GAME_TYPE,
    FIELD_GOAL_TIME,      // m_difficulty < 4: that difficulty; else all four
    // Follows the same difficulty rule as FIELD_GOAL_TIME, on the AI levels.
    FIELD_AI_LEVEL,
    FIELD_ROAD,           // style and set names by their index in the style database
    FIELD_ROAD2,
    FIELD_SURFACE,
    FIELD_RUMBLE,
    FIELD_FENCE,
    FIELD_CORNER_RUNOFF,
    FIELD_TERRAIN_SET,
    FIELD_CORNER_SET,
    FIELD_SIGN_SET,
    FIELD_LIGHTING,       // the definition's place in the lighting database
    FIELD_SKY,
    // Stored as a plain number; the row's limit of 3 gives the values 0 to 2.
    FIELD_WEATHER,
    FIELD_NONE,           // groups and titles
};

// What an unsigned row's limit counts, when not fixed.
enum eLimit : unsigned int
{
    LIMIT_FIXED,
    LIMIT_ROADS,
    LIMIT_TERRAINS,
    LIMIT_RUMBLES,
    LIMIT_FENCES,
    LIMIT_RUNOFFS,
    LIMIT_TERRAIN_SETS,
    LIMIT_CORNER_SETS,
    LIMIT_SIGN_SETS,
    LIMIT_LIGHTINGS,
    LIMIT_SKIES,
};

// Groups of the editor, by their order in the table.
enum eGroup : unsigned int
{
    GROUP_GAME,
    GROUP_SPLINE,
    GROUP_GEOMETRY,
    GROUP_TRACK_BLEND,
    GROUP_FALL_OFF,
    GROUP_VISUAL_LOOK,
    GROUP_UNDULATION,
    GROUP_COUNT,
    GROUP_NONE = 0xFFFFFFFFu,
};

// Which layout a row belongs to.
enum eLayout : unsigned int
{
    LAYOUT_BOTH,
    LAYOUT_SINGLE,
    LAYOUT_PER_DIFFICULTY,
};

const float k_M_PER_KM = 1000.0f;
// Does double duty: as a row's difficulty it means all of them, and as a loop bound it is the
// number of difficulties, 0 to 3.
const unsigned int k_ALL = 4;
} // namespace

// One entry of the static table. The row made from it holds the current value; the entry itself
// stays constant and is shared by every menu.
struct DebugStageMenu::EditRow
{
    const char* m_name;
    unsigned int m_role;
    unsigned int m_type;
    // Shows only until a stage is read: UpdateTrackGenParams replaces it, so it stays visible just
    // when there is no stage to read from.
    float m_initial;
    // The range and step are floats even for signed rows, where BuildEditRows casts them to int.
    // Unsigned rows ignore them and use the limit with steps of one.
    float m_min;
    float m_max;
    float m_step;
    // Values run from 0 to one less than this. It is ignored when m_limitKind names a database
    // count.
    uint32_t m_limit;  // an unsigned row's count
    unsigned int m_group;  // eGroup of the row (for a group row: of its parent)
    unsigned int m_declares;  // the eGroup a group row opens
    eField m_field;
    // Returns the address of the member inside the given stage. It is null for fields that ReadRow
    // and WriteRow handle by name; only the float, kilometre, unsigned, signed and flag kinds call
    // it, so rows of those kinds must supply one.
    void* (*m_get)(Stage&);
    // Read for goal time and AI level rows only; the other rows carry a 0 that means nothing.
    unsigned int m_difficulty;
    eLimit m_limitKind;
    eLayout m_layout;
};

namespace
{
// A lambda without captures converts to a plain function pointer, which lets the table stay a
// constant array. The argument may be an array element too, such as m_fWiggliness[2].
#define KE_FIELD(member) [](Stage& s) -> void* { return &s.member; }
// The parent places the group row itself, while the last argument names the group whose rows
// follow. TrackBlend, for example, sits in GROUP_GEOMETRY and opens GROUP_TRACK_BLEND.
#define KE_GROUP(name, parent, opens) {name, DebugStageMenu::ROLE_GROUP, 0, 0, 0, 0, 0, 2, parent, opens, FIELD_NONE, nullptr, 0, LIMIT_FIXED, LAYOUT_BOTH}
// A blank spacer line. It belongs to the group it closes, so it disappears together with that
// group's rows when the group is shut.
#define KE_TITLE(group) {"", DebugStageMenu::ROLE_TITLE, 0, 0, 0, 0, 0, 0, group, GROUP_NONE, FIELD_NONE, nullptr, 0, LIMIT_FIXED, LAYOUT_BOTH}
// The limits must be in the unit the row shows, not the unit the stage stores. Length uses
// FIELD_KM, so its 0.1 to 25 are kilometres, and 2 on the row becomes 2000 in the stage.
#define KE_F(name, init, lo, hi, step, group, field, member) \
    {name, DebugStageMenu::ROLE_VALUE, DebugStageMenu::TYPE_FLOAT, init, lo, hi, step, 0, group, GROUP_NONE, field, KE_FIELD(member), 0, LIMIT_FIXED, LAYOUT_BOTH}
// Here the member argument is a whole accessor, either KE_FIELD(...) or nullptr, unlike KE_F,
// which wraps a bare member name itself.
#define KE_U(name, limit, group, field, member, limitKind) \
    {name, DebugStageMenu::ROLE_VALUE, DebugStageMenu::TYPE_U32, 0, 0, 0, 0, limit, group, GROUP_NONE, field, member, 0, limitKind, LAYOUT_BOTH}
// Needs no accessor, since the field kind and the difficulty together select the array element.
#define KE_GOAL(name, step, hi, field, difficulty, layout) \
    {name, DebugStageMenu::ROLE_VALUE, DebugStageMenu::TYPE_FLOAT, 0, 0, hi, step, 0, GROUP_GAME, GROUP_NONE, field, nullptr, difficulty, LIMIT_FIXED, layout}

typedef DebugStageMenu::EditRow EditRowDef;

// Rows from the "GameGroup" group to the last row before the closing title.
const EditRowDef k_EDIT_ROWS[] = {
    KE_GROUP("GameGroup", GROUP_NONE, GROUP_GAME),
    KE_U("GameType", 14, GROUP_GAME, FIELD_GAME_TYPE, nullptr, LIMIT_FIXED),
    KE_U("NumLaps", 100, GROUP_GAME, FIELD_U32, KE_FIELD(m_numLaps), LIMIT_FIXED),
    KE_GOAL("GoalTime", 0.1f, 300.0f, FIELD_GOAL_TIME, k_ALL, LAYOUT_SINGLE),
    KE_GOAL("AIDifficulty", 0.01f, 1.0f, FIELD_AI_LEVEL, k_ALL, LAYOUT_SINGLE),
    KE_GOAL("EasyTime", 0.1f, 300.0f, FIELD_GOAL_TIME, 0, LAYOUT_PER_DIFFICULTY),
    KE_GOAL("MediumTime", 0.1f, 300.0f, FIELD_GOAL_TIME, 1, LAYOUT_PER_DIFFICULTY),
    KE_GOAL("HardTime", 0.1f, 300.0f, FIELD_GOAL_TIME, 2, LAYOUT_PER_DIFFICULTY),
    KE_GOAL("ExpertTime", 0.1f, 300.0f, FIELD_GOAL_TIME, 3, LAYOUT_PER_DIFFICULTY),
    KE_GOAL("EasyAIDifficulty", 0.1f, 1.0f, FIELD_AI_LEVEL, 0, LAYOUT_PER_DIFFICULTY),
    KE_GOAL("MediumAIDifficulty", 0.1f, 1.0f, FIELD_AI_LEVEL, 1, LAYOUT_PER_DIFFICULTY),
    KE_GOAL("HardAIDifficulty", 0.1f, 1.0f, FIELD_AI_LEVEL, 2, LAYOUT_PER_DIFFICULTY),
    KE_GOAL("ExpertAIDifficulty", 0.1f, 1.0f, FIELD_AI_LEVEL, 3, LAYOUT_PER_DIFFICULTY),
    KE_TITLE(GROUP_GAME),

    KE_GROUP("Spline", GROUP_NONE, GROUP_SPLINE),
    KE_U("Seed", 0xFFFFFFFFu, GROUP_SPLINE, FIELD_U32, KE_FIELD(m_seed), LIMIT_FIXED),
    KE_F("CP Min Gap", 55, 25, 250, 5, GROUP_SPLINE, FIELD_FLOAT, m_fCPMin),
    KE_F("CP Max Gap", 130, 25, 250, 5, GROUP_SPLINE, FIELD_FLOAT, m_fCPMax),
    KE_F("Gradient Max", 0, 0, 1, 0.01f, GROUP_SPLINE, FIELD_FLOAT, m_fGradMax),
    KE_F("Rotation", 0, 0, 360, 1, GROUP_SPLINE, FIELD_FLOAT, m_fRotation),
    KE_U("Reverse", 2, GROUP_SPLINE, FIELD_FLAG, KE_FIELD(m_reverse), LIMIT_FIXED),
    KE_U("Looped", 2, GROUP_SPLINE, FIELD_FLAG, KE_FIELD(m_looped), LIMIT_FIXED),
    KE_F("StartDist", 0.1f, 0, 5, 0.05f, GROUP_SPLINE, FIELD_KM, m_fLengthPreStart),
    KE_F("Width", 9, 2, 50, 0.5f, GROUP_SPLINE, FIELD_FLOAT, m_fWidth),
    KE_F("Random Width", 0, 0, 10, 0.1f, GROUP_SPLINE, FIELD_FLOAT, m_fWidthRandom),
    KE_F("Length", 2, 0.1f, 25, 0.05f, GROUP_SPLINE, FIELD_KM, m_fLength),
    KE_F("Wiggliness1", 1, 0, 2, 0.01f, GROUP_SPLINE, FIELD_FLOAT, m_fWiggliness[0]),
    KE_F("Wiggliness2", 1, 0, 2, 0.01f, GROUP_SPLINE, FIELD_FLOAT, m_fWiggliness[1]),
    KE_F("Wiggliness3", 1, 0, 2, 0.01f, GROUP_SPLINE, FIELD_FLOAT, m_fWiggliness[2]),
    KE_F("Wiggliness4", 1, 0, 2, 0.01f, GROUP_SPLINE, FIELD_FLOAT, m_fWiggliness[3]),
    KE_F("RatioStraight", 0, 0, 1, 0.05f, GROUP_SPLINE, FIELD_FLOAT, m_fRatioStraight),
    KE_F("RatioSharp", 0.5f, 0, 1, 0.05f, GROUP_SPLINE, FIELD_FLOAT, m_fRatioSharp),
    KE_TITLE(GROUP_SPLINE),

    KE_GROUP("Geometry", GROUP_NONE, GROUP_GEOMETRY),
    KE_U("HeightSeed", 0xFFFFFFFFu, GROUP_GEOMETRY, FIELD_U32, KE_FIELD(m_heightSeed), LIMIT_FIXED),
    KE_F("HeightMapScale", 0, 0, 15, 0.05f, GROUP_GEOMETRY, FIELD_FLOAT, m_fHeightMapScale),
    KE_F("HeightBumpScale", 0, 0, 1, 0.01f, GROUP_GEOMETRY, FIELD_FLOAT, m_fHeightBumpScale),
    KE_F("TerrainHeight", 1, 0, 500, 5, GROUP_GEOMETRY, FIELD_FLOAT, m_fTerrainHeight),
    KE_F("TrackHeight", 1, 0, 500, 5, GROUP_GEOMETRY, FIELD_FLOAT, m_fTrackHeight),
    KE_F("TrackHeightOffset", 0, 0, 1, 0.02f, GROUP_GEOMETRY, FIELD_FLOAT, m_fTrackHeightOffset),
    KE_F("WaterLevel", 0, -50, 20, 0.1f, GROUP_GEOMETRY, FIELD_FLOAT, m_fWaterLevel),
    KE_F("Gradient", 0, 0, 1, 0.01f, GROUP_GEOMETRY, FIELD_FLOAT, m_fGradientMul),
    KE_F("GradientAngle", 0, 0, 360, 10, GROUP_GEOMETRY, FIELD_FLOAT, m_fGradientAngle),
    KE_GROUP("TrackBlend", GROUP_GEOMETRY, GROUP_TRACK_BLEND),
    KE_F("DistTrackHeightMin", 1, 0, 200, 1, GROUP_TRACK_BLEND, FIELD_FLOAT, m_fDistTrackMinHeight),
    KE_F("DistTrackHeightMax", 1, 0, 200, 1, GROUP_TRACK_BLEND, FIELD_FLOAT, m_fDistTrackMaxHeight),
    KE_F("DistanceTerrainHeightMin", 1, 0, 200, 1, GROUP_TRACK_BLEND, FIELD_FLOAT, m_fDistTerrainMinHeight),
    KE_F("DistanceTerrainHeightMax", 1, 0, 200, 1, GROUP_TRACK_BLEND, FIELD_FLOAT, m_fDistTerrainMaxHeight),
    KE_F("GullyMinOffset", 0, 0, 100, 0.5f, GROUP_TRACK_BLEND, FIELD_FLOAT, m_fTrackTerrainMinHeightOffset),
    KE_F("GullyMaxOffset", 0, 0, 100, 0.5f, GROUP_TRACK_BLEND, FIELD_FLOAT, m_fTrackTerrainMaxHeightOffset),
    KE_F("GullyBlendDistance", 16, 0, 100, 0.5f, GROUP_TRACK_BLEND, FIELD_FLOAT, m_fTrackTerrainHeightBlendDistance),
    KE_F("GullyHeightVariance", 0, -20, 20, 0.5f, GROUP_TRACK_BLEND, FIELD_FLOAT, m_fGullyHeightVariance),
    KE_F("BorderWidth", 2, 0, 100, 0.5f, GROUP_TRACK_BLEND, FIELD_FLOAT, m_fHillBorderWidth),
    KE_F("BorderWidthDelta", 5, 0, 100, 0.5f, GROUP_TRACK_BLEND, FIELD_FLOAT, m_fHillBorderWidthDelta),
    KE_F("CornerRunoffDist", 0, 0, 100, 1, GROUP_TRACK_BLEND, FIELD_FLOAT, m_fCornerRunoffMax),
    KE_GROUP("FallOff", GROUP_GEOMETRY, GROUP_FALL_OFF),
    KE_U("FallOffSeed", 0xFFFFFFFFu, GROUP_FALL_OFF, FIELD_U32, KE_FIELD(m_falloffDropSeed), LIMIT_FIXED),
    {"FallOffNumChanges", DebugStageMenu::ROLE_VALUE, DebugStageMenu::TYPE_INT, 0, -10, 10, 1, 0, GROUP_FALL_OFF,
     GROUP_NONE, FIELD_INT, KE_FIELD(m_falloffDropNum), 0, LIMIT_FIXED, LAYOUT_BOTH},
    KE_F("FallOffOffset", 0, -30, 30, 1, GROUP_FALL_OFF, FIELD_FLOAT, m_fFalloffDropOffset),
    KE_F("FallOffLeftOffset", 0, -100, 100, 1, GROUP_FALL_OFF, FIELD_FLOAT, m_fFalloffLeftOffset),
    KE_F("FallOffRightOffset", 0, -100, 100, 1, GROUP_FALL_OFF, FIELD_FLOAT, m_fFalloffRightOffset),
    KE_TITLE(GROUP_GEOMETRY),

    KE_GROUP("Visual Look", GROUP_NONE, GROUP_VISUAL_LOOK),
    KE_F("CameraAngle", 0, 0, 360, 5, GROUP_VISUAL_LOOK, FIELD_FLOAT, m_fStartAngle),
    KE_F("Runoff", 5, 0, 20, 0.5f, GROUP_VISUAL_LOOK, FIELD_FLOAT, m_fRunoff),
    KE_U("RoadDef", 0, GROUP_VISUAL_LOOK, FIELD_ROAD, nullptr, LIMIT_ROADS),
    KE_U("RoadDef2", 0, GROUP_VISUAL_LOOK, FIELD_ROAD2, nullptr, LIMIT_ROADS),
    KE_U("SurfaceDef", 0, GROUP_VISUAL_LOOK, FIELD_SURFACE, nullptr, LIMIT_TERRAINS),
    KE_U("RumbleStripDef", 0, GROUP_VISUAL_LOOK, FIELD_RUMBLE, nullptr, LIMIT_RUMBLES),
    KE_U("BorderFenceDef", 0, GROUP_VISUAL_LOOK, FIELD_FENCE, nullptr, LIMIT_FENCES),
    KE_U("CornerRunoffDef", 0, GROUP_VISUAL_LOOK, FIELD_CORNER_RUNOFF, nullptr, LIMIT_RUNOFFS),
    KE_U("TerrainSet", 0, GROUP_VISUAL_LOOK, FIELD_TERRAIN_SET, nullptr, LIMIT_TERRAIN_SETS),
    KE_U("CornerSet", 0, GROUP_VISUAL_LOOK, FIELD_CORNER_SET, nullptr, LIMIT_CORNER_SETS),
    KE_U("SignSet", 0, GROUP_VISUAL_LOOK, FIELD_SIGN_SET, nullptr, LIMIT_SIGN_SETS),
    KE_U("SurfaceChanges", 10, GROUP_VISUAL_LOOK, FIELD_U32, KE_FIELD(m_surfaceChanges), LIMIT_FIXED),
    KE_F("SteepTextureStartAngle", 0, 0, 40, 0.5f, GROUP_VISUAL_LOOK, FIELD_FLOAT, m_fSteepBlendStartAngle),
    KE_U("Lighting", 0, GROUP_VISUAL_LOOK, FIELD_LIGHTING, nullptr, LIMIT_LIGHTINGS),
    KE_F("Light Direction", 0, 0, 360, 5, GROUP_VISUAL_LOOK, FIELD_FLOAT, m_fLightDirectionDeg),
    KE_U("SkyDome", 0, GROUP_VISUAL_LOOK, FIELD_SKY, nullptr, LIMIT_SKIES),
    KE_U("Weather", 3, GROUP_VISUAL_LOOK, FIELD_WEATHER, nullptr, LIMIT_FIXED),
    KE_TITLE(GROUP_VISUAL_LOOK),

    KE_GROUP("Undulation", GROUP_NONE, GROUP_UNDULATION),
    KE_F("CamberFreq", 0.5f, 0, 1, 0.05f, GROUP_UNDULATION, FIELD_FLOAT, m_fCamberFrequency),
    KE_F("CamberHeight", 2, 0, 10, 0.1f, GROUP_UNDULATION, FIELD_FLOAT, m_fCamberMaxHeightOffset),
    KE_F("BumpFreq", 0.5f, 0, 1, 0.05f, GROUP_UNDULATION, FIELD_FLOAT, m_fBumpFrequency),
    KE_F("BumpHeight", 2, 0, 20, 0.5f, GROUP_UNDULATION, FIELD_FLOAT, m_fBumpMaxHeightOffset),
    KE_F("BumpForceLength", 0, 0, 200, 5, GROUP_UNDULATION, FIELD_FLOAT, m_fBumpForceLength),
    KE_TITLE(GROUP_UNDULATION),
};

const unsigned int k_EDIT_ROW_COUNT = sizeof(k_EDIT_ROWS) / sizeof(k_EDIT_ROWS[0]);

// Menu values, limits and steps share 32-bit unsigned storage whatever their type, so floats are
// kept by bit pattern: 1.0f is held as 0x3F800000. Copying the bytes avoids the undefined
// behaviour of reading a float through an integer pointer.
uint32_t FloatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// Undoes FloatBits exactly, with no rounding. Applied to a row that holds an integer it would give
// a meaningless number, so check the row's type first.
float BitsFloat(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

template <class T>
unsigned int IndexOfName(const KeCoreArray<T>& list, const KeStringT<char>& name)
{
    for (unsigned int i = 0; i < list.GetCount(); ++i)
    {
        if (list[i].m_name == name)
            return i;
    }
    return 0;
}

// Returns null for an index past the end, which callers use as their range test. The pointer
// refers into the list, so it holds only as long as the list is unchanged.
template <class T>
const KeStringT<char>* NameAt(const KeCoreArray<T>& list, unsigned int index)
{
    return index < list.GetCount() ? &list[index].m_name : nullptr;
}
} // namespace

// Meaningful only on TYPE_FLOAT rows, whose value word holds float bits.
float DebugStageMenu::MenuItem::GetFloat() const
{
    return BitsFloat(m_value);
}

void DebugStageMenu::MenuItem::SetFloat(float value)
{
    m_value = FloatBits(value);
}

// Styles, lighting and vehicles may be null, and the code that uses them checks for that. The row
// indices start at k_NONE, which the range checks treat as past the last row, so until Build has
// run the lookups find no rally or stage and edits do nothing.
DebugStageMenu::DebugStageMenu(TrackDatabase& tracks, const StyleDatabase* styles, const LightingDatabase* lighting,
                               const VehicleDatabase* vehicles, unsigned int perDifficulty)
    : m_tracks(tracks), m_pStyles(styles), m_pLighting(lighting), m_pVehicles(vehicles),
      m_perDifficulty(perDifficulty ? 1u : 0u), m_pListener(nullptr), m_selected(0), m_zorav(k_NONE),
      m_stage(k_NONE), m_car(k_NONE), m_facebookMode(k_NONE), m_leaderboardMode(k_NONE), m_editTitle(0),
      m_closingTitle(0), m_splineGroup(k_NONE), m_visualLookGroup(k_NONE), m_lightDirection(k_NONE),
      m_length(k_NONE), m_startDist(k_NONE), m_looped(k_NONE)
{
}

// Like the other adders, it appends to m_items and m_editRowOf together. The two arrays must stay
// the same length, because a row's index is used in both. The k_NONE entry means no table entry
// stands behind the row; BuildEditRows overwrites it for its own rows.
unsigned int DebugStageMenu::AddTitle(const KeStringT<char>& name, unsigned int group)
{
    MenuItem item;
    item.m_name = name;
    item.m_role = ROLE_TITLE;
    item.m_group = group;
    m_items.Add(item);
    m_editRowOf.Add(k_NONE);
    return m_items.GetCount() - 1;
}

unsigned int DebugStageMenu::AddGroup(const KeStringT<char>& name, unsigned int group)
{
    MenuItem item;
    item.m_name = name;
    item.m_role = ROLE_GROUP;
    // A limit of 2 makes the group an open or shut switch: ChangeItem steps the value from 0 to 1
    // and from 1 back to 0, whichever direction is pressed.
    item.m_max = 2;
    item.m_group = group;
    m_items.Add(item);
    m_editRowOf.Add(k_NONE);
    return m_items.GetCount() - 1;
}

// Sets neither role nor type, so the row keeps the defaults of MenuItem. The limit is exclusive:
// with a limit of 14 the last value is 13.
unsigned int DebugStageMenu::AddMenuItemU32(const KeStringT<char>& name, unsigned int value, unsigned int limit,
                                            unsigned int group)
{
    MenuItem item;
    item.m_name = name;
    item.m_value = value;
    item.m_max = limit;
    item.m_group = group;
    m_items.Add(item);
    m_editRowOf.Add(k_NONE);
    return m_items.GetCount() - 1;
}

// Signed numbers are stored as their unsigned bit patterns, so -10 is held as 0xFFFFFFF6.
// ChangeItem must cast the limits back to signed before comparing, or a negative minimum would
// count as a huge number.
unsigned int DebugStageMenu::AddMenuItemInt(const KeStringT<char>& name, int value, int minimum, int maximum,
                                            int step, unsigned int group)
{
    MenuItem item;
    item.m_name = name;
    item.m_type = TYPE_INT;
    item.m_value = static_cast<uint32_t>(value);
    item.m_min = static_cast<uint32_t>(minimum);
    item.m_max = static_cast<uint32_t>(maximum);
    item.m_step = static_cast<uint32_t>(step);
    item.m_group = group;
    m_items.Add(item);
    m_editRowOf.Add(k_NONE);
    return m_items.GetCount() - 1;
}

// The four numbers are all converted to bits here, so later code has to read them back through
// BitsFloat or GetFloat, never as integers.
unsigned int DebugStageMenu::AddMenuItemF(const KeStringT<char>& name, float value, float minimum, float maximum,
                                          float step, unsigned int group)
{
    MenuItem item;
    item.m_name = name;
    item.m_type = TYPE_FLOAT;
    item.m_value = FloatBits(value);
    item.m_min = FloatBits(minimum);
    item.m_max = FloatBits(maximum);
    item.m_step = FloatBits(step);
    item.m_group = group;
    m_items.Add(item);
    m_editRowOf.Add(k_NONE);
    return m_items.GetCount() - 1;
}

// A missing database counts as empty and gives 0, which pins the row at 0 when it is stepped.
// LIMIT_FIXED also ends in the default case, so the caller must use the table's own limit for it.
unsigned int DebugStageMenu::GetLimitOf(unsigned int limitKind) const
{
    const StyleDatabase* s = m_pStyles;
    switch (limitKind)
    {
    case LIMIT_ROADS:
        return s ? s->GetRoadStyles().GetCount() : 0u;
    case LIMIT_TERRAINS:
        return s ? s->GetTerrainStyles().GetCount() : 0u;
    case LIMIT_RUMBLES:
        return s ? s->GetRumbleStripStyles().GetCount() : 0u;
    case LIMIT_FENCES:
        return s ? s->GetFenceBorderStyles().GetCount() : 0u;
    case LIMIT_RUNOFFS:
        return s ? s->GetCornerRunoffStyles().GetCount() : 0u;
    case LIMIT_TERRAIN_SETS:
        return s ? s->GetNumTerrainObjectSets() : 0u;
    case LIMIT_CORNER_SETS:
        return s ? s->GetNumCornerObjectSets() : 0u;
    case LIMIT_SIGN_SETS:
        return s ? s->GetNumSignSets() : 0u;
    case LIMIT_LIGHTINGS:
        return m_pLighting ? m_pLighting->GetCount() : 0u;
    case LIMIT_SKIES:
        return s ? s->GetNumSkies() : 0u;
    default:
        return 0;
    }
}

// Starts from an empty list, so it can be called again, for example with another rally. The
// indices saved along the way are positions in m_items and hold only until the next Build.
void DebugStageMenu::Build(unsigned int rally, unsigned int stage, unsigned int car)
{
    m_items.RemoveAll();
    m_editRowOf.RemoveAll();
    const unsigned int rallies = m_tracks.GetNumRallies();
    // An unknown rally falls back to the first. With no rallies at all, 0 is still out of range,
    // which is why the stage count below tests the index again.
    if (rally >= rallies)
        rally = 0;
    const unsigned int stages = rally < rallies ? m_tracks.GetRally(rally).m_stages.GetCount() : 0u;
    const unsigned int cars = m_pVehicles ? m_pVehicles->m_cars.GetCount() : 0u;

    AddTitle("-Location-", k_NONE);
    m_zorav = AddMenuItemU32("Zorav", rally, rallies, k_NONE);
    // The stage index is not checked here; UpdateTrackGenParams sets it to 0 below if the rally
    // has fewer stages.
    m_stage = AddMenuItemU32("Stage", stage, stages, k_NONE);
    m_car = AddMenuItemU32("Car", car, cars, k_NONE);
    AddTitle("", k_NONE);
    AddTitle("-Tests-", k_NONE);
    m_facebookMode = AddMenuItemU32("Facebook Mode   ", 0, DebugOnlineTests::k_SOCIAL_MODE_COUNT, k_NONE);
    m_leaderboardMode = AddMenuItemU32("Leaderboard Mode", 0, DebugOnlineTests::k_LEADERBOARD_MODE_COUNT, k_NONE);
    AddTitle("", k_NONE);
    // The edit title and the closing title bracket the edit rows. ChangeItem uses the two indices
    // to tell a stage edit from a car or test row, so new edit rows must be added between them.
    m_editTitle = AddTitle("-Edit Stage-", k_NONE);
    BuildEditRows();
    m_closingTitle = AddTitle("", k_NONE);

    // Row 0 is a title and cannot be selected, so the cursor starts on the stage row. It is set
    // before UpdateSpline because the card flags sent to the listener depend on it.
    m_selected = m_stage;
    // Reading comes first: it replaces the table's initial values with the stage's own. Writing
    // first would overwrite the stage with those defaults.
    UpdateTrackGenParams();
    UpdateSpline();
}

// Walks the table once, turning each group number into the index of the menu row that opens it. A
// group entry must therefore come before its members; otherwise groupRows still holds k_NONE and
// they would land at the top level.
void DebugStageMenu::BuildEditRows()
{
    unsigned int groupRows[GROUP_COUNT];
    for (unsigned int& row : groupRows)
        row = k_NONE;
    for (unsigned int d = 0; d < k_EDIT_ROW_COUNT; ++d)
    {
        const EditRow& def = k_EDIT_ROWS[d];
        // Drops the rows of the layout not in use. From here on a row's index and its table index
        // differ, which is why the link is stored in m_editRowOf and not computed.
        if ((def.m_layout == LAYOUT_SINGLE && m_perDifficulty) ||
            (def.m_layout == LAYOUT_PER_DIFFICULTY && !m_perDifficulty))
            continue;
        const unsigned int group = def.m_group < GROUP_COUNT ? groupRows[def.m_group] : k_NONE;
        unsigned int row = k_NONE;
        if (def.m_role == ROLE_TITLE)
            row = AddTitle(def.m_name, group);
        else if (def.m_role == ROLE_GROUP)
        {
            row = AddGroup(def.m_name, group);
            groupRows[def.m_declares] = row;
        }
        else if (def.m_type == TYPE_FLOAT)
            row = AddMenuItemF(def.m_name, def.m_initial, def.m_min, def.m_max, def.m_step, group);
        else if (def.m_type == TYPE_INT)
            row = AddMenuItemInt(def.m_name, int(def.m_initial), int(def.m_min), int(def.m_max), int(def.m_step),
                                 group);
        else
        {
            const unsigned int limit = def.m_limitKind == LIMIT_FIXED ? def.m_limit : GetLimitOf(def.m_limitKind);
            row = AddMenuItemU32(def.m_name, unsigned(def.m_initial), limit, group);
        }
        // Replaces the k_NONE that the adder just appended, linking the menu row to its table
        // entry. Groups and titles are linked too, but their FIELD_NONE makes reading and writing
        // them do nothing.
        m_editRowOf[row] = d;
    }
    m_splineGroup = groupRows[GROUP_SPLINE];
    m_visualLookGroup = groupRows[GROUP_VISUAL_LOOK];
    // These four are found by their exact names in the table, so a renamed row must be renamed
    // here as well. If Length or StartDist were not found, UpdateSpline would return early and no
    // edit would reach the stage.
    m_lightDirection = FindItem("Light Direction");
    m_length = FindItem("Length");
    m_startDist = FindItem("StartDist");
    m_looped = FindItem("Looped");
}

// Returns the first row with that name, so a name looked up this way has to be unique among all
// rows, including those outside the edit section.
unsigned int DebugStageMenu::FindItem(const char* name) const
{
    for (unsigned int i = 0; i < m_items.GetCount(); ++i)
    {
        if (m_items[i].m_name == name)
            return i;
    }
    return k_NONE;
}

// Null means the row has no table entry, as for the location and test rows. Otherwise the pointer
// is into the static table and stays valid across rebuilds.
const DebugStageMenu::EditRow* DebugStageMenu::GetEditRow(unsigned int i) const
{
    if (i >= m_editRowOf.GetCount() || m_editRowOf[i] == k_NONE)
        return nullptr;
    return &k_EDIT_ROWS[m_editRowOf[i]];
}

// Works from the value in the rally row each time and caches nothing, so it follows the menu at
// once. The result is null before Build and when the database has no such rally.
TrackDatabase::Zorav* DebugStageMenu::GetRally() const
{
    if (m_zorav >= m_items.GetCount())
        return nullptr;
    const unsigned int rally = m_items[m_zorav].m_value;
    return rally < m_tracks.GetNumRallies() ? &m_tracks.GetRallyForEdit(rally) : nullptr;
}

// Returns a writable pointer into the rally's own stage list, so edits through it change the
// database entry directly. Null covers a missing rally as well as a stage index past its end.
TrackDatabase::Stage* DebugStageMenu::GetStage() const
{
    TrackDatabase::Zorav* rally = GetRally();
    if (!rally || m_stage >= m_items.GetCount())
        return nullptr;
    const unsigned int stage = m_items[m_stage].m_value;
    return stage < rally->m_stages.GetCount() ? &rally->m_stages[stage] : nullptr;
}

void DebugStageMenu::ChangeItem(unsigned int i, int dir)
{
    if (i >= m_items.GetCount())
        return;
    MenuItem& item = m_items[i];
    if (item.m_role == ROLE_VALUE && item.m_type == TYPE_FLOAT)
    {
        // Floats stop at their limits and do not wrap. CP Min Gap at 250 stays at 250 on another
        // step of 5. The size of dir counts here, so a dir of 2 moves two steps.
        float value = item.GetFloat() + float(dir) * BitsFloat(item.m_step);
        if (value > BitsFloat(item.m_max))
            value = BitsFloat(item.m_max);
        if (value < BitsFloat(item.m_min))
            value = BitsFloat(item.m_min);
        item.SetFloat(value);
    }
    else if (item.m_role == ROLE_VALUE && item.m_type == TYPE_INT)
    {
        // The sum is done in 64 bits so that it cannot overflow before it is clamped into the
        // row's range.
        int64_t value = int64_t(item.GetInt()) + int64_t(dir) * int64_t(static_cast<int32_t>(item.m_step));
        if (value > static_cast<int32_t>(item.m_max))
            value = static_cast<int32_t>(item.m_max);
        if (value < static_cast<int32_t>(item.m_min))
            value = static_cast<int32_t>(item.m_min);
        item.m_value = static_cast<uint32_t>(static_cast<int32_t>(value));
    }
    else
    {
        // Unsigned rows and group switches move by one and wrap; only the sign of dir matters, and
        // 0 counts as forward.
        uint32_t limit = item.m_max;
        if (i == m_stage)
        {
            const TrackDatabase::Zorav* rally = GetRally();
            limit = rally ? rally->m_stages.GetCount() : 0u;
        }
        uint32_t value = item.m_value;
        // With a limit of 14, stepping on from 13 gives 0 and stepping back from 0 gives 13. For
        // the seeds, whose limit is 0xFFFFFFFF, the highest value reached by stepping is
        // 0xFFFFFFFE.
        if (dir >= 0)
            value = value + 1u < limit ? value + 1u : 0u;
        else
            value = value == 0 ? limit - 1u : value - 1u;
        // Matters for an empty list: with a limit of 0, stepping back from 0 computes 0 - 1, which
        // wraps to 0xFFFFFFFF, and this brings it back to 0.
        item.m_value = value > limit ? limit : value;
    }
    // A new rally or stage must be read into the rows before UpdateSpline writes them out; the
    // other order would copy the previous stage over the new one.
    if (i == m_zorav || i == m_stage)
        UpdateTrackGenParams();
    // The range includes group rows, so opening or shutting a group also writes the stage and
    // notifies the listener. Car and test rows lie outside it and trigger nothing.
    if (i == m_zorav || i == m_stage || (i >= m_editTitle && i <= m_closingTitle))
        UpdateSpline();
}

// Loads the selected stage into the edit rows. It changes only the menu, never the stage, and it
// does not clamp: a stored value outside a row's range is shown as it is until the row is next
// stepped.
void DebugStageMenu::UpdateTrackGenParams()
{
    TrackDatabase::Zorav* rally = GetRally();
    if (!rally)
        return;
    MenuItem& stageItem = m_items[m_stage];
    // The stage row's limit follows the rally it counts in.
    stageItem.m_max = rally->m_stages.GetCount();
    // Moving from a rally with eight stages, row at 7, to one with five puts the row back at 0. In
    // an empty rally 0 is still out of range, and GetStage then returns null.
    if (stageItem.m_value >= rally->m_stages.GetCount())
        stageItem.m_value = 0;
    // A rally without stages has nothing to show: the rows keep what they hold.
    const TrackDatabase::Stage* stage = GetStage();
    if (!stage)
        return;
    for (unsigned int i = 0; i < m_items.GetCount(); ++i)
    {
        if (const EditRow* def = GetEditRow(i))
            ReadRow(i, *def, *stage);
    }
}

// The counterpart of WriteRow: a field added to one needs a matching case in the other, with the
// same unit and type. UpdateSpline writes every row back, so a value misread here would end up in
// the stage.
void DebugStageMenu::ReadRow(unsigned int i, const EditRow& def, const TrackDatabase::Stage& constStage)
{
    MenuItem& item = m_items[i];
    // The accessors take a writable stage; reading through them writes nothing.
    TrackDatabase::Stage& stage = const_cast<TrackDatabase::Stage&>(constStage);
    const StyleDatabase* s = m_pStyles;
    switch (def.m_field)
    {
    case FIELD_FLOAT:
        item.SetFloat(*static_cast<float*>(def.m_get(stage)));
        break;
    case FIELD_KM:
        item.SetFloat(*static_cast<float*>(def.m_get(stage)) / k_M_PER_KM);
        break;
    case FIELD_U32:
        item.m_value = *static_cast<unsigned int*>(def.m_get(stage));
        break;
    case FIELD_INT:
        item.m_value = static_cast<uint32_t>(*static_cast<int*>(def.m_get(stage)));
        break;
    case FIELD_FLAG:
        // Any nonzero value becomes 1, matching the row's limit of 2.
        item.m_value = *static_cast<unsigned int*>(def.m_get(stage)) ? 1u : 0u;
        break;
    case FIELD_GAME_TYPE:
        item.m_value = stage.m_gameType;
        break;
    case FIELD_GOAL_TIME:
        // A row for all difficulties has the value 4, which is no valid index, so it shows the
        // first difficulty's time.
        item.SetFloat(stage.m_fGoalTimes[def.m_difficulty < k_ALL ? def.m_difficulty : 0]);
        break;
    case FIELD_AI_LEVEL:
        item.SetFloat(stage.m_fAILevels[def.m_difficulty < k_ALL ? def.m_difficulty : 0]);
        break;
    case FIELD_ROAD:
        item.m_value = s ? s->GetRoadStyleIndex(stage.m_roadSet) : 0u;
        break;
    case FIELD_ROAD2:
        item.m_value = s ? s->GetRoadStyleIndex(stage.m_roadSet2) : 0u;
        break;
    case FIELD_SURFACE:
        item.m_value = s ? s->GetTerrainStyleIndex(stage.m_surfaceSet) : 0u;
        break;
    case FIELD_RUMBLE:
        item.m_value = s ? s->GetRumbleStripStyleIndex(stage.m_rumbleSet) : 0u;
        break;
    case FIELD_FENCE:
        item.m_value = s ? s->GetFenceBorderStyleIndex(stage.m_fenceSet) : 0u;
        break;
    case FIELD_CORNER_RUNOFF:
        item.m_value = s ? s->GetCornerRunoffStyleIndex(stage.m_cornerRunoffSet) : 0u;
        break;
    case FIELD_TERRAIN_SET:
        item.m_value = s ? s->GetTerrainObjectSetIndex(stage.m_terrainSet) : 0u;
        break;
    case FIELD_CORNER_SET:
        item.m_value = s ? s->GetCornerObjectSetIndex(stage.m_cornerSet) : 0u;
        break;
    case FIELD_SIGN_SET:
        item.m_value = s ? s->GetSignSetIndex(stage.m_signSet) : 0u;
        break;
    case FIELD_LIGHTING:
    {
        // Definitions are matched by address, not by name, so a stage has to point into this same
        // database to be found. A pointer that is not found, null included, shows as row 0.
        item.m_value = 0;
        for (unsigned int l = 0; m_pLighting && l < m_pLighting->GetCount(); ++l)
        {
            if (&m_pLighting->GetDefinition(l) == stage.m_pLighting)
            {
                item.m_value = l;
                break;
            }
        }
        break;
    }
    case FIELD_SKY:
        item.m_value = s ? s->GetSkyIndex(stage.m_skyDome) : 0u;
        break;
    case FIELD_WEATHER:
        item.m_value = stage.m_weather;
        break;
    default:
        break;
    }
}

// Stores one row in the stage. Style and set rows check their index first and leave the stage
// untouched when the database is missing or the index is past its end, so a bad index never
// reaches a lookup.
void DebugStageMenu::WriteRow(unsigned int i, const EditRow& def, TrackDatabase::Stage& stage) const
{
    const MenuItem& item = m_items[i];
    const StyleDatabase* s = m_pStyles;
    const unsigned int v = item.m_value;
    switch (def.m_field)
    {
    case FIELD_FLOAT:
        *static_cast<float*>(def.m_get(stage)) = item.GetFloat();
        break;
    case FIELD_KM:
        // The length goes through SetLength with the loop flag, below.
        if (i != m_length)
            *static_cast<float*>(def.m_get(stage)) = item.GetFloat() * k_M_PER_KM;
        break;
    case FIELD_U32:
        *static_cast<unsigned int*>(def.m_get(stage)) = v;
        break;
    case FIELD_INT:
        *static_cast<int*>(def.m_get(stage)) = item.GetInt();
        break;
    case FIELD_FLAG:
        // Looped is left out here because the loop flag goes to SetLength together with the
        // length. Reverse, the other flag row, is written directly.
        if (i != m_looped)
            *static_cast<unsigned int*>(def.m_get(stage)) = v;
        break;
    case FIELD_GAME_TYPE:
        stage.m_gameType = v;
        break;
    case FIELD_GOAL_TIME:
        // A row for all difficulties gives its one value to all four entries, while a row with
        // difficulty 2, say, touches only the third.
        for (unsigned int d = 0; d < k_ALL; ++d)
        {
            if (def.m_difficulty == k_ALL || def.m_difficulty == d)
                stage.m_fGoalTimes[d] = item.GetFloat();
        }
        break;
    case FIELD_AI_LEVEL:
        for (unsigned int d = 0; d < k_ALL; ++d)
        {
            if (def.m_difficulty == k_ALL || def.m_difficulty == d)
                stage.m_fAILevels[d] = item.GetFloat();
        }
        break;
    case FIELD_ROAD:
        if (s && NameAt(s->GetRoadStyles(), v))
            stage.SetRoadSet(*NameAt(s->GetRoadStyles(), v));
        break;
    case FIELD_ROAD2:
        if (s && NameAt(s->GetRoadStyles(), v))
            stage.SetRoadSet2(*NameAt(s->GetRoadStyles(), v));
        break;
    case FIELD_SURFACE:
        if (s && NameAt(s->GetTerrainStyles(), v))
            stage.SetSurfaceSet(*NameAt(s->GetTerrainStyles(), v));
        break;
    case FIELD_RUMBLE:
        if (s && NameAt(s->GetRumbleStripStyles(), v))
            stage.SetRumbleSet(*NameAt(s->GetRumbleStripStyles(), v));
        break;
    case FIELD_FENCE:
        if (s && NameAt(s->GetFenceBorderStyles(), v))
            stage.SetFenceSet(*NameAt(s->GetFenceBorderStyles(), v));
        break;
    case FIELD_CORNER_RUNOFF:
        if (s && NameAt(s->GetCornerRunoffStyles(), v))
            stage.SetCornerRunoffSet(*NameAt(s->GetCornerRunoffStyles(), v));
        break;
    case FIELD_TERRAIN_SET:
        if (s && v < s->GetNumTerrainObjectSets())
            stage.SetTerrainSet(s->GetTerrainObjectSetName(v));
        break;
    case FIELD_CORNER_SET:
        if (s && v < s->GetNumCornerObjectSets())
            stage.SetCornerSet(s->GetCornerObjectSetName(v));
        break;
    case FIELD_SIGN_SET:
        if (s && v < s->GetNumSignSets())
            stage.SetSignSet(s->GetSignSetName(v));
        break;
    case FIELD_LIGHTING:
        if (m_pLighting && v < m_pLighting->GetCount())
            stage.m_pLighting = const_cast<LightingDatabase::LightingDef*>(&m_pLighting->GetDefinition(v));
        break;
    case FIELD_SKY:
        if (s && v < s->GetNumSkies())
            stage.m_skyDome = s->GetSky(v).m_name;
        break;
    case FIELD_WEATHER:
        stage.m_weather = v;
        break;
    default:
        break;
    }
}

// Writes every edit row, not just the changed one, so the rows must already hold the selected
// stage's values. With no stage, or before Build, it returns without calling the listener.
void DebugStageMenu::UpdateSpline()
{
    TrackDatabase::Zorav* rally = GetRally();
    TrackDatabase::Stage* stage = GetStage();
    if (!rally || !stage || m_length >= m_items.GetCount() || m_startDist >= m_items.GetCount())
        return;

    // The start lies within one length of the road: a whole number of
    // lengths comes off (or goes on). A length that is not a positive finite
    // number cannot wrap anything, so the start stays as it is.
    MenuItem& startItem = m_items[m_startDist];
    // Length and start are both in kilometres here, the unit of the rows, so they can be compared
    // directly.
    const float length = m_items[m_length].GetFloat();
    float start = startItem.GetFloat();
    if (length > 0.0f && std::isfinite(length) && std::isfinite(start))
    {
        // With a length of 2, a start of 5 becomes 1. A start of 4 leaves a remainder of 0 and is
        // placed at 2, the end of the lap. A start equal to the length is left alone.
        if (start > length)
        {
            start = std::fmod(start, length);
            if (start <= 0.0f)
                start = length;
        }
        else if (start < 0.0f)
        {
            // The C remainder keeps the sign of the start: with a length of 2, a start of -2.5
            // gives -0.5, and adding one length makes it 1.5.
            start = std::fmod(start, length);
            if (start < 0.0f)
                start += length;
        }
        // The wrapped value goes into the row before the loop below, so the menu and the stage end
        // up with the same start.
        startItem.SetFloat(start);
    }

    // Length and Looped are skipped by WriteRow and reach the stage only through SetLength below.
    // On a stage with an authored centre line, stepping those two rows therefore changes the menu
    // but not the stage.
    for (unsigned int i = 0; i < m_items.GetCount(); ++i)
    {
        if (const EditRow* def = GetEditRow(i))
            WriteRow(i, *def, *stage);
    }
    // An authored centre line has its own length and loop.
    if (stage->m_spline.IsEmpty())
        stage->SetLength(length * k_M_PER_KM, m_looped < m_items.GetCount() ? m_items[m_looped].m_value : 0u);

    // Summed afresh after SetLength, so that the edited stage counts with its new length. The
    // total is in metres, and GetItemText shows it in kilometres on the rally row.
    float total = 0.0f;
    for (unsigned int i = 0; i < rally->m_stages.GetCount(); ++i)
        total += rally->m_stages[i].m_fLength;
    rally->m_fTotalLength = total;

    // Called last, so the listener sees the finished stage and the new total. The listener is
    // optional.
    if (m_pListener)
        m_pListener->OnStageEdited(*stage, GetCardFlags());
}

// Works out from the cursor alone which parts the listener should show; the values in the rows
// play no part.
unsigned int DebugStageMenu::GetCardFlags() const
{
    unsigned int flags = k_CARD_ALWAYS;
    if (m_selected == m_lightDirection)
        flags |= k_CARD_LIGHT;
    // Compares row positions, so it covers everything from the Spline row through Geometry and its
    // subgroups up to and including the Visual Look row itself. Moving groups in the table would
    // change which rows raise this flag.
    if (m_splineGroup != k_NONE && m_selected >= m_splineGroup && m_selected <= m_visualLookGroup)
        flags |= k_CARD_ROAD;
    return flags;
}

// Gives the readable text that follows the number in a line. The text is cleared first, so the
// early returns below leave it empty; plain numeric rows end that way too, since GetLines prints
// their number itself.
void DebugStageMenu::GetItemText(unsigned int i, KeStringT<char>& text) const
{
    text.IntDeleteAll();
    if (i >= m_items.GetCount())
        return;
    const MenuItem& item = m_items[i];
    const unsigned int v = item.m_value;
    const StyleDatabase* s = m_pStyles;
    const KeStringT<char>* name = nullptr;
    if (i == m_zorav)
    {
        // The text comes from the rally the row selects, so it shows the total that UpdateSpline
        // last stored, including the current edits.
        if (const TrackDatabase::Zorav* rally = GetRally())
            text.Sprintf("%s , Total %.2f Km", rally->m_name.GetText(), double(rally->m_fTotalLength * 0.001f));
        return;
    }
    if (i == m_stage)
    {
        if (const TrackDatabase::Stage* stage = GetStage())
            text.Sprintf("%s, Dist %.2f Km", stage->m_name.GetText(), double(stage->m_fLength * 0.001f));
        return;
    }
    if (i == m_car)
    {
        if (m_pVehicles && v < m_pVehicles->m_cars.GetCount())
            text.Sprintf("%s", m_pVehicles->m_cars[v].m_displayName.GetText());
        return;
    }
    if (i == m_facebookMode)
    {
        DebugOnlineTests::GetSocialModeText(v, text);
        return;
    }
    if (i == m_leaderboardMode)
    {
        DebugOnlineTests::GetLeaderboardModeText(v, text);
        return;
    }
    const EditRow* def = GetEditRow(i);
    if (!def)
        return;
    switch (def->m_field)
    {
    case FIELD_LIGHTING:
        if (m_pLighting && v < m_pLighting->GetCount())
            text = m_pLighting->GetDefinition(v).m_name;
        return;
    case FIELD_SKY:
        if (s && v < s->GetNumSkies())
            text = s->GetSky(v).m_name;
        return;
    case FIELD_WEATHER:
        if (const char* weather = StyleDatabase::GetWeatherName(StyleDatabase::eWeatherType(v)))
            text = weather;
        return;
    case FIELD_GAME_TYPE:
        // The display name is a 16-bit string, so it is converted to the menu's 8-bit text.
        KeString16toKeString(StateModeTypes::GetGameTypeDisplayName(StateModeTypes::eGameType(v)), text);
        return;
    case FIELD_FLAG:
        text = v ? "Yes" : "No";
        return;
    case FIELD_SURFACE:
        name = s ? NameAt(s->GetTerrainStyles(), v) : nullptr;
        break;
    case FIELD_RUMBLE:
        name = s ? NameAt(s->GetRumbleStripStyles(), v) : nullptr;
        break;
    case FIELD_FENCE:
        name = s ? NameAt(s->GetFenceBorderStyles(), v) : nullptr;
        break;
    case FIELD_CORNER_RUNOFF:
        name = s ? NameAt(s->GetCornerRunoffStyles(), v) : nullptr;
        break;
    case FIELD_ROAD:
    case FIELD_ROAD2:
        if (s && v < s->GetRoadStyles().GetCount())
        {
            const StyleDatabase::RoadStyle& road = s->GetRoadStyles()[v];
            // Road rows add the friction of the style's surface to its name, so they format their
            // own text and do not use the shared name path at the end.
            text.Sprintf("%s ( F: %.2f )", road.m_name.GetText(), double(road.m_surface.m_fFriction));
        }
        return;
    case FIELD_TERRAIN_SET:
        if (s && v < s->GetNumTerrainObjectSets())
            text = s->GetTerrainObjectSetName(v);
        return;
    case FIELD_CORNER_SET:
        if (s && v < s->GetNumCornerObjectSets())
            text = s->GetCornerObjectSetName(v);
        return;
    case FIELD_SIGN_SET:
        if (s && v < s->GetNumSignSets())
            text = s->GetSignSetName(v);
        return;
    default:
        return;
    }
    // Still null when the style database is missing or the index is past its end; the text then
    // stays empty.
    if (name)
        text = *name;
}

// A row's group is the index of another row, and that row's value is the open switch. Rows with no
// group carry k_NONE, which counts as past the last row, and are shown at all times.
unsigned int DebugStageMenu::IsRowVisible(unsigned int i) const
{
    if (i >= m_items.GetCount())
        return 0;
    const unsigned int group = m_items[i].m_group;
    return group >= m_items.GetCount() || m_items[group].m_value != 0 ? 1u : 0u;
}

// Moves the cursor to the next selectable row in the given direction, wrapping at the ends of the
// part shown in this mode.
void DebugStageMenu::MoveSelection(int dir, unsigned int editMode)
{
    const unsigned int shown = GetShownCount(editMode);
    if (shown == 0 || shown > m_items.GetCount())
        return;
    // A cursor left beyond the shown part, as after a change of mode, starts the search from row
    // 0.
    const unsigned int start = m_selected < shown ? m_selected : 0u;
    unsigned int i = start;
    for (unsigned int steps = 0; steps < shown; ++steps)
    {
        // With nine rows shown, forward from 8 goes to 0 and back from 0 goes to 8.
        i = dir >= 0 ? (i + 1u < shown ? i + 1u : 0u) : (i == 0 ? shown - 1u : i - 1u);
        // A full lap has found nothing else to select, so the cursor stays where it was.
        if (i == start)
            break;
        // Titles and rows hidden by a shut group are passed over; group rows can be selected,
        // since that is how they are opened.
        if (m_items[i].m_role != ROLE_TITLE && IsRowVisible(i))
        {
            m_selected = i;
            break;
        }
    }
    // No value has changed, but the card flags depend on the cursor, and this call is what passes
    // them to the listener.
    UpdateSpline();
}

// Builds the visible lines afresh on each call. Hidden rows are left out, so a line's position
// differs from its row number, which is kept in m_row for that reason.
void DebugStageMenu::GetLines(unsigned int editMode, KeCoreArray<Line>& lines) const
{
    lines.RemoveAll();
    const unsigned int shown = GetShownCount(editMode);
    KeStringT<char> indent;
    KeStringT<char> valueText;
    for (unsigned int i = 0; i < shown && i < m_items.GetCount(); ++i)
    {
        if (!IsRowVisible(i))
            continue;
        const MenuItem& item = m_items[i];
        // The string is reused from row to row and only ever appended to below, so it must be
        // emptied here or the indents would pile up.
        indent.IntDeleteAll();
        // Two spaces for every group above the row; the chain is bounded by the
        // row count so that no table can make it loop.
        unsigned int depth = 0;
        // Follows the group links upwards until one points past the rows. GullyMinOffset lies in
        // TrackBlend, which lies in Geometry, so it gets two steps, or four spaces.
        for (unsigned int g = item.m_group; g < m_items.GetCount() && depth < m_items.GetCount();
             g = m_items[g].m_group)
        {
            indent += "  ";
            ++depth;
        }
        Line line;
        line.m_row = i;
        line.m_selected = i == m_selected ? 1u : 0u;
        if (item.m_role == ROLE_TITLE)
        {
            line.m_text.Sprintf("%s%s", indent.GetText(), item.m_name.GetText());
            line.m_colour = Colours::ORANGE;
        }
        else if (item.m_role == ROLE_GROUP)
        {
            // A minus marks an open group and a plus a shut one.
            line.m_text.Sprintf("%s%s %s", indent.GetText(), item.m_value ? "-" : "+", item.m_name.GetText());
            line.m_colour = line.m_selected ? Colours::YELLOW : Colours::LIMEGREEN;
        }
        else
        {
            GetItemText(i, valueText);
            // The format has to follow the row's type because the value is a raw 32-bit word. At
            // 0.5 the Runoff row reads "Runoff : (0.500) ", indented by two spaces and with
            // nothing after the number, as it has no readable text.
            if (item.m_type == TYPE_FLOAT)
                line.m_text.Sprintf("%s%s : (%.3f) %s", indent.GetText(), item.m_name.GetText(),
                                    double(item.GetFloat()), valueText.GetText());
            else if (item.m_type == TYPE_INT)
                line.m_text.Sprintf("%s%s : (%i) %s", indent.GetText(), item.m_name.GetText(), item.GetInt(),
                                    valueText.GetText());
            else
                line.m_text.Sprintf("%s%s : (%u) %s", indent.GetText(), item.m_name.GetText(), item.m_value,
                                    valueText.GetText());
            line.m_colour = line.m_selected ? Colours::YELLOW : Colours::WHITE;
        }
        lines.Add(line);
    }
}
