/*
 * Checks the debug stage menu against a small track database that is written as text sheets,
 * packed, and parsed by the real database classes. Build makes a menu over it, and the helpers
 * find rows by name, step them and read them back. A step goes through ChangeItem, which changes
 * the row, writes the stage record and tells the listener, so the tests compare those three.
 * Changes made straight to a row or a record skip that path and need UpdateSpline or
 * UpdateTrackGenParams afterwards.
 */
#include "game/debug/DebugStageMenu.h"

#include "engine/core/KeCoreColourStatic.h"
#include "game/debug/DebugOnlineTests.h"
#include "game/flow/StateModeTypes.h"
#include "game/track/LightingDatabase.h"
#include "game/track/StyleDatabase.h"
#include "tests/game/track/TrackTestPack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
typedef DebugStageMenu Menu;
typedef KeCoreColourStatic<KeCoreColourU8T<0, 1, 2, 3> > Colours;

// A column is a name, with an optional type after the colon. The sheet rows in SetUp list their
// cells in this order and leave empty cells between commas, so a new column shifts every row.
const char k_RALLY_HEADER[] = "track_list,rally_name,rally_shortname,cross_id,skill_id";
const char k_STAGE_HEADER[] =
    "type,distance:float,startdist:float,looped:int,seed:uint,lighting,weather,roadset,roadset2,width:float,"
    "num_laps:uint,goal_time:float";

// The order gives the indices: tarmac is road 0 and gravel road 1. The two frictions show up again
// in the road texts, and road 0 is what an unknown road name reads as.
const char k_TERRAIN_STYLES[] = R"(<TerrainStyles>
  <Roads>
    <RoadDef><Texture name="tarmac"/><Surface friction="1.1"/></RoadDef>
    <RoadDef><Texture name="gravel"/><Surface friction="0.65"/></RoadDef>
  </Roads>
  <Terrains>
    <TerrainDef><Texture1 name="sand"/></TerrainDef>
  </Terrains>
</TerrainStyles>)";

// What the stage card was told, at the time it was told.
struct CardRecorder : DebugStageMenu::Listener
{
    struct Call
    {
        // Points at the live record in the database, so tests can compare it by address with
        // StageRecord.
        const TrackDatabase::Stage* m_stage;
        unsigned int m_flags;
        // Copied during the call, because later steps overwrite the record that m_stage points at.
        float m_width;
    };
    void OnStageEdited(const TrackDatabase::Stage& stage, unsigned int flags) override
    {
        m_calls.push_back({&stage, flags, stage.m_fWidth});
    }
    std::vector<Call> m_calls;
};

// A track database of three rallies (three stages, one stage, none) over two
// lightings, two road styles and two skies, opened as the game opens them.
class DebugStageMenuTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The style sheet refers to these textures by name, so they go into the same pack.
        TrackTest::AddTexture(m_pack, "terraintextures.texture.tarmac", "tarmac");
        TrackTest::AddTexture(m_pack, "terraintextures.texture.gravel", "gravel");
        TrackTest::AddTexture(m_pack, "terraintextures.texture.sand", "sand");
        TrackTest::AddXml(m_pack, "terrainstyles.binary.terrainstyles.xml", k_TERRAIN_STYLES);
        TrackTest::AddXml(m_pack, "skies.binary.skies.xml", "<Skies><day/><dusk/></Skies>");
        TrackTest::AddTable(m_pack, "database.excel.lighting.xls",
                            {TrackTest::Sheet("lighting", "name,dir_yaw:float", {"night,10", "dusk,20"})});
        TrackTest::AddTable(m_pack, "database.excel.rallys.xls",
                            {TrackTest::Sheet("rallys", k_RALLY_HEADER,
                                              {"alps,Alps Rally,alps,,", "dune,Dune Run,dune,,sk1", "void,Void,void,,"})});
        // The sheets are named after the rallies. The first alps row reads as a time trial of 2 km
        // starting at 0.1 km, not looped, seed 7, dusk, rain, gravel with no second road, 9 wide,
        // one lap and a goal of 95 seconds. The void sheet has a header and no rows, which gives
        // the rally without stages.
        TrackTest::AddTable(
            m_pack, "database.excel.tracks.xls",
            {TrackTest::Sheet("alps", k_STAGE_HEADER,
                              {"timetrial,2,0.1,0,7,dusk,rain,gravel,,9,1,95",
                               "race,3,0.2,0,8,night,sun,tarmac,gravel,10,3,120",
                               "drift,4,0.3,0,9,dusk,snow,gravel,tarmac,11,2,130"}),
             TrackTest::Sheet("dune", k_STAGE_HEADER, {"skillgates,5,0.1,1,1,night,sun,tarmac,,12,1,60"}),
             TrackTest::Sheet("void", k_STAGE_HEADER, {})});
        // The pack must be registered before the parsing below, which looks its files up by name.
        ASSERT_EQ(1u, m_pack.Register());
        // Lightings and styles are opened before the tracks, since the stage rows name them and a
        // stage record holds a pointer to its lighting.
        LightingDatabase::Open();
        g_pLightingDatabase->ParseFile("database.excel.lighting.xls");
        StyleDatabase::Open();
        TrackDatabase::Open();
        g_pTrackDatabase->ParseFile("database.excel.rallys.xls", "database.excel.tracks.xls");
        ASSERT_EQ(3u, g_pTrackDatabase->GetNumRallies());
        DebugOnlineTests::ResetResults();
    }
    void TearDown() override
    {
        // Closed in the reverse order of opening, so the stages go before the lightings they point
        // to.
        TrackDatabase::Close();
        StyleDatabase::Close();
        LightingDatabase::Close();
    }

    Menu& Build(unsigned int perDifficulty = 0, unsigned int rally = 0, unsigned int stage = 0)
    {
        // Replaces any earlier menu, so a reference from a previous Build is dead after this line.
        m_menu = std::make_unique<Menu>(*g_pTrackDatabase, g_pStyleDatabase, g_pLightingDatabase, nullptr,
                                        perDifficulty);
        // Set before Build, so a report made while building is recorded too. Tests that count
        // calls clear the recorder first.
        m_menu->SetListener(&m_card);
        m_menu->Build(rally, stage, 0);
        return *m_menu;
    }
    unsigned int Row(const char* name) const
    {
        const unsigned int row = m_menu->FindItem(name);
        // A function that returns a value cannot use ASSERT, so a wrong name is reported here with
        // the name itself.
        EXPECT_NE(row, Menu::k_NONE) << name;
        return row;
    }
    float Float(const char* name) const { return m_menu->GetItem(Row(name)).GetFloat(); }
    // Gives the raw 32 bits. A signed row has to be cast to int32_t by the caller, and a float row
    // read through Float.
    uint32_t Value(const char* name) const { return m_menu->GetItem(Row(name)).m_value; }
    // Takes the steps one by one, so a listener hears as many changes as there are steps and
    // wrapping or stopping happens along the way.
    void Step(const char* name, int dir, unsigned int times = 1)
    {
        for (unsigned int i = 0; i < times; ++i)
            m_menu->ChangeItem(Row(name), dir);
    }
    void SetFloat(const char* name, float value)
    {
        // Rows are set as the developer would leave them: through the record.
        const_cast<Menu::MenuItem&>(m_menu->GetItem(Row(name))).SetFloat(value);
    }
    std::string Text(const char* name) const
    {
        KeStringT<char> text;
        m_menu->GetItemText(Row(name), text);
        return text.GetText();
    }
    // The live record, open to edits behind the menu's back. After such an edit the rows are stale
    // until UpdateTrackGenParams reads the stage again.
    TrackDatabase::Stage& StageRecord(unsigned int rally, unsigned int stage)
    {
        return g_pTrackDatabase->GetRallyForEdit(rally).m_stages[stage];
    }

    TrackTest::ResourceScope m_resources;
    TrackTest::RecordingUILink m_ui;
    TrackTest::Pack m_pack;
    CardRecorder m_card;
    // Declared last and so destroyed first, before the recorder it keeps as its listener.
    std::unique_ptr<Menu> m_menu;
};

// Rows keep floats as their bit pattern in a 32-bit field, so the table test compares patterns
// exactly. memcpy is the well-defined way to get them.
uint32_t Bits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}
} // namespace

TEST_F(DebugStageMenuTest, RowsAreTheEditorsTableAndTheRallyWithoutStagesKeepsTheirFirstValues)
{
    // The rally without stages leaves every edit row as it was made.
    Menu& menu = Build(0, 2, 0);
    // Limits that come from the databases are asked for and not written as numbers, so the table
    // also holds for sets this pack does not define.
    const unsigned int roads = g_pStyleDatabase->GetRoadStyles().GetCount();
    const unsigned int terrains = g_pStyleDatabase->GetTerrainStyles().GetCount();
    const unsigned int rumbles = g_pStyleDatabase->GetRumbleStripStyles().GetCount();
    const unsigned int fences = g_pStyleDatabase->GetFenceBorderStyles().GetCount();
    const unsigned int runoffs = g_pStyleDatabase->GetCornerRunoffStyles().GetCount();
    const unsigned int tsets = g_pStyleDatabase->GetNumTerrainObjectSets();
    const unsigned int csets = g_pStyleDatabase->GetNumCornerObjectSets();
    const unsigned int ssets = g_pStyleDatabase->GetNumSignSets();
    const unsigned int skies = g_pStyleDatabase->GetNumSkies();
    const unsigned int lightings = g_pLightingDatabase->GetCount();
    enum Kind
    {
        T, // title
        G, // group
        U, // unsigned: (initial, limit)
        I, // signed
        F, // float
    };
    struct Row
    {
        const char* m_name;
        Kind m_kind;
        // Floats carry the numbers of all kinds and are converted per kind in the loop below.
        float m_initial, m_min, m_max, m_step;
        const char* m_group;
    };
    // The order here is the order of the menu. For an unsigned row the maximum is a count, one
    // more than the highest value: 3 for the rally row means 0 to 2. For float and signed rows it
    // is the last value allowed. The stage row has 0 because the chosen rally has no stages.
    const Row rows[] = {
        {"-Location-", T, 0, 0, 0, 0, ""},
        {"Zorav", U, 2, 0, 3, 0, ""},
        {"Stage", U, 0, 0, 0, 0, ""},
        {"Car", U, 0, 0, 0, 0, ""},
        {"", T, 0, 0, 0, 0, ""},
        {"-Tests-", T, 0, 0, 0, 0, ""},
        {"Facebook Mode   ", U, 0, 0, 8, 0, ""},
        {"Leaderboard Mode", U, 0, 0, 5, 0, ""},
        {"", T, 0, 0, 0, 0, ""},
        {"-Edit Stage-", T, 0, 0, 0, 0, ""},
        {"GameGroup", G, 0, 0, 2, 0, ""},
        {"GameType", U, 0, 0, 14, 0, "GameGroup"},
        {"NumLaps", U, 0, 0, 100, 0, "GameGroup"},
        {"GoalTime", F, 0, 0, 300, 0.1f, "GameGroup"},
        {"AIDifficulty", F, 0, 0, 1, 0.01f, "GameGroup"},
        {"", T, 0, 0, 0, 0, "GameGroup"},
        {"Spline", G, 0, 0, 2, 0, ""},
        {"Seed", U, 0, 0, float(0xFFFFFFFFu), 0, "Spline"},
        {"CP Min Gap", F, 55, 25, 250, 5, "Spline"},
        {"CP Max Gap", F, 130, 25, 250, 5, "Spline"},
        {"Gradient Max", F, 0, 0, 1, 0.01f, "Spline"},
        {"Rotation", F, 0, 0, 360, 1, "Spline"},
        {"Reverse", U, 0, 0, 2, 0, "Spline"},
        {"Looped", U, 0, 0, 2, 0, "Spline"},
        {"StartDist", F, 0.1f, 0, 5, 0.05f, "Spline"},
        {"Width", F, 9, 2, 50, 0.5f, "Spline"},
        {"Random Width", F, 0, 0, 10, 0.1f, "Spline"},
        {"Length", F, 2, 0.1f, 25, 0.05f, "Spline"},
        {"Wiggliness1", F, 1, 0, 2, 0.01f, "Spline"},
        {"Wiggliness2", F, 1, 0, 2, 0.01f, "Spline"},
        {"Wiggliness3", F, 1, 0, 2, 0.01f, "Spline"},
        {"Wiggliness4", F, 1, 0, 2, 0.01f, "Spline"},
        {"RatioStraight", F, 0, 0, 1, 0.05f, "Spline"},
        {"RatioSharp", F, 0.5f, 0, 1, 0.05f, "Spline"},
        {"", T, 0, 0, 0, 0, "Spline"},
        {"Geometry", G, 0, 0, 2, 0, ""},
        {"HeightSeed", U, 0, 0, float(0xFFFFFFFFu), 0, "Geometry"},
        {"HeightMapScale", F, 0, 0, 15, 0.05f, "Geometry"},
        {"HeightBumpScale", F, 0, 0, 1, 0.01f, "Geometry"},
        {"TerrainHeight", F, 1, 0, 500, 5, "Geometry"},
        {"TrackHeight", F, 1, 0, 500, 5, "Geometry"},
        {"TrackHeightOffset", F, 0, 0, 1, 0.02f, "Geometry"},
        {"WaterLevel", F, 0, -50, 20, 0.1f, "Geometry"},
        {"Gradient", F, 0, 0, 1, 0.01f, "Geometry"},
        {"GradientAngle", F, 0, 0, 360, 10, "Geometry"},
        {"TrackBlend", G, 0, 0, 2, 0, "Geometry"},
        {"DistTrackHeightMin", F, 1, 0, 200, 1, "TrackBlend"},
        {"DistTrackHeightMax", F, 1, 0, 200, 1, "TrackBlend"},
        {"DistanceTerrainHeightMin", F, 1, 0, 200, 1, "TrackBlend"},
        {"DistanceTerrainHeightMax", F, 1, 0, 200, 1, "TrackBlend"},
        {"GullyMinOffset", F, 0, 0, 100, 0.5f, "TrackBlend"},
        {"GullyMaxOffset", F, 0, 0, 100, 0.5f, "TrackBlend"},
        {"GullyBlendDistance", F, 16, 0, 100, 0.5f, "TrackBlend"},
        {"GullyHeightVariance", F, 0, -20, 20, 0.5f, "TrackBlend"},
        {"BorderWidth", F, 2, 0, 100, 0.5f, "TrackBlend"},
        {"BorderWidthDelta", F, 5, 0, 100, 0.5f, "TrackBlend"},
        {"CornerRunoffDist", F, 0, 0, 100, 1, "TrackBlend"},
        {"FallOff", G, 0, 0, 2, 0, "Geometry"},
        {"FallOffSeed", U, 0, 0, float(0xFFFFFFFFu), 0, "FallOff"},
        {"FallOffNumChanges", I, 0, -10, 10, 1, "FallOff"},
        {"FallOffOffset", F, 0, -30, 30, 1, "FallOff"},
        {"FallOffLeftOffset", F, 0, -100, 100, 1, "FallOff"},
        {"FallOffRightOffset", F, 0, -100, 100, 1, "FallOff"},
        {"", T, 0, 0, 0, 0, "Geometry"},
        {"Visual Look", G, 0, 0, 2, 0, ""},
        {"CameraAngle", F, 0, 0, 360, 5, "Visual Look"},
        {"Runoff", F, 5, 0, 20, 0.5f, "Visual Look"},
        {"RoadDef", U, 0, 0, float(roads), 0, "Visual Look"},
        {"RoadDef2", U, 0, 0, float(roads), 0, "Visual Look"},
        {"SurfaceDef", U, 0, 0, float(terrains), 0, "Visual Look"},
        {"RumbleStripDef", U, 0, 0, float(rumbles), 0, "Visual Look"},
        {"BorderFenceDef", U, 0, 0, float(fences), 0, "Visual Look"},
        {"CornerRunoffDef", U, 0, 0, float(runoffs), 0, "Visual Look"},
        {"TerrainSet", U, 0, 0, float(tsets), 0, "Visual Look"},
        {"CornerSet", U, 0, 0, float(csets), 0, "Visual Look"},
        {"SignSet", U, 0, 0, float(ssets), 0, "Visual Look"},
        {"SurfaceChanges", U, 0, 0, 10, 0, "Visual Look"},
        {"SteepTextureStartAngle", F, 0, 0, 40, 0.5f, "Visual Look"},
        {"Lighting", U, 0, 0, float(lightings), 0, "Visual Look"},
        {"Light Direction", F, 0, 0, 360, 5, "Visual Look"},
        {"SkyDome", U, 0, 0, float(skies), 0, "Visual Look"},
        {"Weather", U, 0, 0, 3, 0, "Visual Look"},
        {"", T, 0, 0, 0, 0, "Visual Look"},
        {"Undulation", G, 0, 0, 2, 0, ""},
        {"CamberFreq", F, 0.5f, 0, 1, 0.05f, "Undulation"},
        {"CamberHeight", F, 2, 0, 10, 0.1f, "Undulation"},
        {"BumpFreq", F, 0.5f, 0, 1, 0.05f, "Undulation"},
        {"BumpHeight", F, 2, 0, 20, 0.5f, "Undulation"},
        {"BumpForceLength", F, 0, 0, 200, 5, "Undulation"},
        {"", T, 0, 0, 0, 0, "Undulation"},
        {"", T, 0, 0, 0, 0, ""},
    };
    // Both counts are fatal checks, so the loop below cannot index past the end of the table.
    ASSERT_EQ(91u, sizeof(rows) / sizeof(rows[0]));
    ASSERT_EQ(menu.GetCount(), 91u);
    for (unsigned int i = 0; i < menu.GetCount(); ++i)
    {
        const Row& row = rows[i];
        const Menu::MenuItem& item = menu.GetItem(i);
        // The index is part of the trace because several titles share the empty name.
        SCOPED_TRACE(std::to_string(i) + " " + row.m_name);
        EXPECT_STREQ(item.m_name.GetText(), row.m_name);
        const unsigned int role = row.m_kind == T ? Menu::ROLE_TITLE : row.m_kind == G ? Menu::ROLE_GROUP
                                                                                      : Menu::ROLE_VALUE;
        EXPECT_EQ(item.m_role, role);
        // Titles and groups are stored as unsigned rows too, so the type alone does not tell them
        // from values. The role does.
        EXPECT_EQ(item.m_type, row.m_kind == F ? Menu::TYPE_FLOAT : row.m_kind == I ? Menu::TYPE_INT : Menu::TYPE_U32);
        // A row refers to its group by index, with k_NONE for the top level. A nested group such
        // as TrackBlend has Geometry as its own group.
        const std::string group = item.m_group == Menu::k_NONE ? "" : menu.GetItem(item.m_group).m_name.GetText();
        EXPECT_EQ(group, row.m_group);
        if (row.m_kind == F)
        {
            EXPECT_EQ(item.m_value, Bits(row.m_initial));
            EXPECT_EQ(item.m_min, Bits(row.m_min));
            EXPECT_EQ(item.m_max, Bits(row.m_max));
            EXPECT_EQ(item.m_step, Bits(row.m_step));
        }
        else if (row.m_kind == I)
        {
            EXPECT_EQ(item.GetInt(), int(row.m_initial));
            EXPECT_EQ(int32_t(item.m_min), int(row.m_min));
            EXPECT_EQ(int32_t(item.m_max), int(row.m_max));
            EXPECT_EQ(int32_t(item.m_step), int(row.m_step));
        }
        else
        {
            EXPECT_EQ(item.m_value, uint32_t(row.m_initial));
            // A float cannot hold 0xFFFFFFFF and rounds it up to 4294967296, which no longer fits
            // in 32 bits. Converting that back would be undefined, so it is mapped to the full
            // value by hand.
            EXPECT_EQ(item.m_max, row.m_max >= 4294967295.0f ? 0xFFFFFFFFu : uint32_t(row.m_max));
        }
    }
    // Row 9 is "-Edit Stage-", the border between what shows outside edit mode and the edit rows.
    // Row 90 is the last, empty title.
    EXPECT_EQ(menu.GetEditTitle(), 9u);
    EXPECT_EQ(menu.GetClosingTitle(), 90u);
    EXPECT_EQ(menu.GetSelected(), menu.GetStageItem());

    // Per difficulty, eight rows replace the goal time and the AI level.
    Build(1, 2, 0);
    // 91 rows less the two replaced plus eight new ones. From here on the menu is reached through
    // m_menu, as the second Build destroyed the one that the local reference names.
    ASSERT_EQ(m_menu->GetCount(), 97u);
    const char* perDifficulty[] = {"EasyTime",           "MediumTime",        "HardTime",
                                   "ExpertTime",         "EasyAIDifficulty",  "MediumAIDifficulty",
                                   "HardAIDifficulty",   "ExpertAIDifficulty", ""};
    for (unsigned int i = 0; i < 9; ++i)
    {
        // Row 13 is where GoalTime stood, after GameGroup, GameType and NumLaps. The ninth entry
        // is the empty title that closes the group, so its limits are not compared.
        const Menu::MenuItem& item = m_menu->GetItem(13 + i);
        EXPECT_STREQ(item.m_name.GetText(), perDifficulty[i]);
        if (i < 8)
        {
            // The AI rows share the step of 0.1 with the times here, while the single AIDifficulty
            // row above steps by 0.01.
            EXPECT_EQ(item.m_step, Bits(0.1f)) << perDifficulty[i];
            EXPECT_EQ(item.m_max, Bits(i < 4 ? 300.0f : 1.0f)) << perDifficulty[i];
            EXPECT_STREQ(m_menu->GetItem(item.m_group).m_name.GetText(), "GameGroup");
        }
    }
    EXPECT_EQ(m_menu->FindItem("GoalTime"), Menu::k_NONE);
}

TEST_F(DebugStageMenuTest, SteppingWrapsCountsAndStopsFloatsAndSignedRowsAtTheirEnds)
{
    Build();
    // Stage wraps within its rally of three; a new rally of one resets it.
    Step("Stage", -1);
    // Left of 0 with a limit of 3 is 2.
    EXPECT_EQ(Value("Stage"), 2u);
    Step("Stage", +1);
    EXPECT_EQ(Value("Stage"), 0u);
    Step("Stage", +1, 2);
    EXPECT_EQ(Value("Stage"), 2u);
    EXPECT_FLOAT_EQ(Float("Width"), 11.0f) << "the stage's own values follow the stage";
    Step("Zorav", +1);
    EXPECT_EQ(Value("Zorav"), 1u);
    // The stage was 2, which the new rally does not have.
    EXPECT_EQ(Value("Stage"), 0u);
    EXPECT_FLOAT_EQ(Float("Width"), 12.0f);
    // The two steps pass through the rally without stages before wrapping, so leaving it again is
    // covered as well.
    Step("Zorav", +1, 2);
    EXPECT_EQ(Value("Zorav"), 0u) << "three rallies wrap";

    // Floats and signed rows stop at their ends.
    Step("Width", +1, 200);
    // From 9, 200 steps of 0.5 would reach 109, and the row stops at 50.
    EXPECT_FLOAT_EQ(Float("Width"), 50.0f);
    Step("Width", +1);
    EXPECT_FLOAT_EQ(Float("Width"), 50.0f);
    // Fifteen steps down from 0 stop at -10. The thirty up from there would reach 20 and stop at
    // 10.
    Step("FallOffNumChanges", -1, 15);
    EXPECT_EQ(int32_t(Value("FallOffNumChanges")), -10);
    Step("FallOffNumChanges", +1, 30);
    EXPECT_EQ(int32_t(Value("FallOffNumChanges")), 10);

    // A count of every 32-bit value minus one: left of 0 is 0xFFFFFFFE.
    StageRecord(0, 0).m_seed = 0;
    // The seed was changed in the record, so the row has to be read again before the step starts
    // from 0.
    m_menu->UpdateTrackGenParams();
    Step("Seed", -1);
    EXPECT_EQ(Value("Seed"), 0xFFFFFFFEu);
    EXPECT_EQ(StageRecord(0, 0).m_seed, 0xFFFFFFFEu);

    // Groups switch between collapsed and expanded either way.
    EXPECT_EQ(Value("Spline"), 0u);
    // A group is a value with a limit of 2, so a step left from 0 wraps to 1 just as a step right
    // would reach it.
    Step("Spline", -1);
    EXPECT_EQ(Value("Spline"), 1u);
    Step("Spline", +1);
    EXPECT_EQ(Value("Spline"), 0u);
}

TEST_F(DebugStageMenuTest, ChangesWriteTheStageBackAndTellTheCardWithItsFlags)
{
    Menu& menu = Build();
    m_card.m_calls.clear();

    // Ten steps right on "Width": 5 m wider, and the card sees each.
    menu.SetSelected(Row("Width"));
    Step("Width", +1, 10);
    EXPECT_FLOAT_EQ(StageRecord(0, 0).m_fWidth, 14.0f);
    ASSERT_EQ(m_card.m_calls.size(), 10u);
    EXPECT_EQ(m_card.m_calls.back().m_stage, &StageRecord(0, 0));
    EXPECT_FLOAT_EQ(m_card.m_calls.back().m_width, 14.0f);
    // The row belongs to Spline, and the group row itself gives the same flags in the cases below.
    EXPECT_EQ(m_card.m_calls.back().m_flags, 0x40u | 0x19u);

    struct Case
    {
        const char* m_selected;
        unsigned int m_flags;
    };
    // The changed row is Rotation in all cases and just the selection differs. Spline and Visual
    // Look add 0x19, Light Direction adds 0x04 although it sits inside Visual Look, and the rest
    // leave 0x40 alone.
    const Case cases[] = {
        {"Light Direction", 0x40 | 0x04}, {"Spline", 0x40 | 0x19}, {"Visual Look", 0x40 | 0x19},
        {"GameType", 0x40},                      {"CamberFreq", 0x40},    {"Undulation", 0x40},
    };
    for (const Case& c : cases)
    {
        menu.SetSelected(Row(c.m_selected));
        m_card.m_calls.clear();
        menu.ChangeItem(Row("Rotation"), +1);
        ASSERT_EQ(m_card.m_calls.size(), 1u) << c.m_selected;
        EXPECT_EQ(m_card.m_calls[0].m_flags, c.m_flags) << c.m_selected;
    }

    // Car and the test modes change only their rows.
    m_card.m_calls.clear();
    // None of these rows is part of the stage, so there is nothing for the card to redraw.
    Step("Car", +1);
    Step("Facebook Mode   ", +1);
    Step("Leaderboard Mode", -1);
    EXPECT_TRUE(m_card.m_calls.empty());

    // One goal time and AI level for all four difficulties.
    Step("GoalTime", +1);
    for (unsigned int d = 0; d < 4; ++d)
        EXPECT_FLOAT_EQ(StageRecord(0, 0).m_fGoalTimes[d], 95.1f) << d;
    Step("AIDifficulty", -1, 200);
    for (unsigned int d = 0; d < 4; ++d)
        EXPECT_FLOAT_EQ(StageRecord(0, 0).m_fAILevels[d], 0.0f) << d;

    // Style rows write names; the rally's length is the sum of its stages.
    EXPECT_STREQ(StageRecord(0, 0).m_roadSet.GetText(), "gravel");
    // Gravel is the last of two roads, so one step right comes round to tarmac.
    Step("RoadDef", +1);
    EXPECT_STREQ(StageRecord(0, 0).m_roadSet.GetText(), "tarmac") << "two road styles wrap";
    EXPECT_STREQ(StageRecord(0, 0).m_pLighting->m_name.GetText(), "dusk");
    // Dusk is the second lighting in its sheet, and one step left gives night.
    Step("Lighting", -1);
    EXPECT_STREQ(StageRecord(0, 0).m_pLighting->m_name.GetText(), "night");
    // The row counts in kilometres and the record in metres: 2 km plus two steps of 0.05 is 2.1
    // km, stored as 2100. The rally total follows the edit without a separate call.
    Step("Length", +1, 2);
    EXPECT_FLOAT_EQ(StageRecord(0, 0).m_fLength, 2100.0f);
    EXPECT_FLOAT_EQ(g_pTrackDatabase->GetRally(0).m_fTotalLength, 2100.0f + 3000.0f + 4000.0f);
}

TEST_F(DebugStageMenuTest, TheStartWrapsWithinTheLengthAndAnAuthoredLineKeepsItsOwn)
{
    Menu& menu = Build();
    SetFloat("Length", 2.0f);
    SetFloat("StartDist", 3.0f);
    menu.UpdateSpline();
    // The start is brought back by one length: 3 km on a stage of 2 km becomes 1 km, and the
    // record gets 1000 m.
    EXPECT_FLOAT_EQ(Float("StartDist"), 1.0f);
    EXPECT_FLOAT_EQ(StageRecord(0, 0).m_fLengthPreStart, 1000.0f);
    SetFloat("StartDist", -0.5f);
    menu.UpdateSpline();
    // Below zero a length is added instead: -0.5 plus 2 is 1.5.
    EXPECT_FLOAT_EQ(Float("StartDist"), 1.5f);

    // A stage of no length (or none at all) cannot wrap the start: it stays.
    for (float length : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()})
    {
        SetFloat("Length", length);
        SetFloat("StartDist", 3.0f);
        menu.UpdateSpline();
        EXPECT_FLOAT_EQ(Float("StartDist"), 3.0f) << length;
    }

    // A stage following an authored line keeps its length and loop.
    TrackDatabase::Stage& authored = StageRecord(0, 1);
    // A spline name is what marks the stage as following an authored line. It is set before the
    // menu moves to this stage.
    authored.m_spline = "alps.spline.first";
    Step("Stage", +1);
    // Taken after the move to the stage, so a difference later can come from the two rows stepped
    // below and nothing else.
    const float length = authored.m_fLength;
    const unsigned int looped = authored.m_looped;
    Step("Length", +1, 4);
    Step("Looped", +1);
    // Compared exactly, not nearly: a value converted to kilometres and back could differ in the
    // last bits, and the record must not be written at all.
    EXPECT_EQ(authored.m_fLength, length);
    EXPECT_EQ(authored.m_looped, looped);
}

TEST_F(DebugStageMenuTest, ValueTextsNameWhatTheRowsHold)
{
    Build();
    // The stages of this rally are 2, 3 and 4 km long.
    EXPECT_EQ(Text("Zorav"), "Alps Rally , Total 9.00 Km");
    // The text counts stages from one, while the row holds 0.
    EXPECT_EQ(Text("Stage"), "Stage 1, Dist 2.00 Km");
    EXPECT_EQ(Text("Reverse"), "No");
    Step("Reverse", +1);
    EXPECT_EQ(Text("Reverse"), "Yes");
    EXPECT_EQ(Text("Weather"), "rain");
    EXPECT_EQ(Text("Lighting"), "dusk");
    // The friction is shown with two decimals, so the 1.1 of tarmac reads 1.10 further down.
    EXPECT_EQ(Text("RoadDef"), "gravel ( F: 0.65 )");
    EXPECT_EQ(Text("RoadDef2"), "gravel ( F: 0.65 )") << "the table gives an empty second style the first";
    Step("Stage", +1);
    EXPECT_EQ(Text("RoadDef"), "tarmac ( F: 1.10 )");
    StageRecord(0, 1).m_roadSet = "cobbles";
    m_menu->UpdateTrackGenParams();
    EXPECT_EQ(Text("RoadDef"), "tarmac ( F: 1.10 )") << "a style the database lacks reads as the first";
    EXPECT_EQ(Text("SkyDome"), "day");
    // The trailing spaces belong to the row's name, and a lookup without them would not find it.
    EXPECT_EQ(Text("Facebook Mode   "), "Login - None");
    EXPECT_EQ(Text("Leaderboard Mode"), "Get Scores For User Ids - None");
    // Left of the first of five modes is the last.
    Step("Leaderboard Mode", -1);
    EXPECT_EQ(Text("Leaderboard Mode"), "Set All Test Scores - None");
    DebugOnlineTests::leaderboardTestResultStrings[4] = "Failed";
    // The row was not touched after the result changed, so its text is made from the shared result
    // strings when asked for.
    EXPECT_EQ(Text("Leaderboard Mode"), "Set All Test Scores - Failed");
    EXPECT_EQ(Text("Width"), "") << "plain numbers have no text";
}

TEST_F(DebugStageMenuTest, LinesShowTheRowsOfTheModeWithTheirGroupsAndColours)
{
    Menu& menu = Build();
    KeCoreArray<Menu::Line> lines;
    menu.GetLines(0, lines);
    ASSERT_EQ(lines.GetCount(), 9u) << "outside edit mode, the rows before \"-Edit Stage-\"";
    EXPECT_STREQ(lines[0].m_text.GetText(), "-Location-");
    EXPECT_EQ(lines[0].m_colour, Colours::ORANGE);
    // A value line is the name, the number in brackets and then the value text. Rows with no text
    // end in a space after the bracket.
    EXPECT_STREQ(lines[2].m_text.GetText(), "Stage : (0) Stage 1, Dist 2.00 Km");
    // A new menu has the stage row selected, and the selection colour replaces the plain white
    // that the Car row shows.
    EXPECT_EQ(lines[2].m_selected, 1u);
    EXPECT_EQ(lines[2].m_colour, Colours::YELLOW);
    EXPECT_EQ(lines[3].m_colour, Colours::WHITE);

    // In edit mode the groups show collapsed; expanding one shows its rows indented.
    menu.GetLines(1, lines);
    std::vector<std::string> texts;
    for (const Menu::Line& line : lines)
        texts.push_back(line.m_text.GetText());
    const std::vector<std::string> collapsed = {"+ GameGroup", "+ Spline", "+ Geometry", "+ Visual Look",
                                                "+ Undulation"};
    // Rows 0 to 9 up to the edit title, then the five top-level groups. Rows inside collapsed
    // groups, nested groups included, and the closing title add no lines.
    ASSERT_EQ(texts.size(), 10u + collapsed.size());
    for (size_t i = 0; i < collapsed.size(); ++i)
    {
        EXPECT_EQ(texts[10 + i], collapsed[i]);
        EXPECT_EQ(lines[unsigned(10 + i)].m_colour, Colours::LIMEGREEN);
    }

    // Geometry collapsed, TrackBlend expanded: its rows show two levels in, the group itself not.
    Step("TrackBlend", +1);
    menu.SetSelected(Row("GullyMinOffset"));
    menu.GetLines(1, lines);
    texts.clear();
    for (const Menu::Line& line : lines)
        texts.push_back(line.m_text.GetText());
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "  - TrackBlend"), 0);
    // The indent follows the nesting depth, two spaces a level, even when the outer group is
    // collapsed.
    EXPECT_NE(std::find(texts.begin(), texts.end(), "    GullyMinOffset : (0.000) "), texts.end());
    // Expanding Geometry brings in the TrackBlend line, one level in and with the minus of an
    // expanded group.
    Step("Geometry", +1);
    menu.GetLines(1, lines);
    bool seen = false;
    for (const Menu::Line& line : lines)
    {
        if (std::string(line.m_text.GetText()) == "  - TrackBlend")
            seen = true;
        // The list is longer now, but the selection is tied to the row and not to the line number.
        if (line.m_selected)
        {
            EXPECT_STREQ(line.m_text.GetText(), "    GullyMinOffset : (0.000) ");
        }
    }
    EXPECT_TRUE(seen);
}

TEST_F(DebugStageMenuTest, SelectionWrapsOverTheShownRowsSkippingTitlesAndCollapsedRows)
{
    Menu& menu = Build();
    // Outside edit mode: Zorav, Stage, Car and the two test modes.
    const char* down[] = {"Car", "Facebook Mode   ", "Leaderboard Mode", "Zorav", "Stage"};
    for (const char* expected : down)
    {
        menu.MoveSelection(+1, 0);
        EXPECT_EQ(menu.GetSelected(), Row(expected)) << expected;
    }
    // From Stage, one move up reaches Zorav and the next wraps to the last row shown.
    menu.MoveSelection(-1, 0);
    menu.MoveSelection(-1, 0);
    EXPECT_EQ(menu.GetSelected(), Row("Leaderboard Mode"));

    // In edit mode the collapsed groups' rows are passed over.
    menu.SetSelected(Row("Leaderboard Mode"));
    // With the edit rows shown, the move down from Leaderboard Mode enters them, and after the
    // last group it wraps to the top.
    const char* editDown[] = {"GameGroup", "Spline", "Geometry", "Visual Look", "Undulation", "Zorav"};
    for (const char* expected : editDown)
    {
        menu.MoveSelection(+1, 1);
        EXPECT_EQ(menu.GetSelected(), Row(expected)) << expected;
    }
    // The selection is on Zorav, so a move up wraps to the end. The last row that can be selected
    // is now inside Undulation, before the two empty titles.
    Step("Undulation", +1);
    menu.MoveSelection(-1, 1);
    EXPECT_EQ(menu.GetSelected(), Row("BumpForceLength"));
}

TEST_F(DebugStageMenuTest, ARallyWithoutStagesIsNeverReadPastItsEnd)
{
    // Stage 5 is asked for in a rally that has none, so the number must be dropped to 0 and no
    // record looked up.
    Menu& menu = Build(0, 2, 5);
    EXPECT_EQ(Value("Stage"), 0u);
    EXPECT_TRUE(m_card.m_calls.empty());
    EXPECT_EQ(menu.GetStage(), nullptr);
    // With a limit of 0 there is no value to wrap to in either direction, and the row stays where
    // it is.
    Step("Stage", +1);
    Step("Stage", -1);
    EXPECT_EQ(Value("Stage"), 0u);
    // An edit row can still be stepped, but there is no stage to write, so the card must not be
    // told of one.
    Step("Width", +1);
    EXPECT_TRUE(m_card.m_calls.empty());
    EXPECT_EQ(Text("Stage"), "");
    EXPECT_EQ(Text("Zorav"), "Void , Total 0.00 Km");
    // Back to a rally with stages, everything is read again.
    Step("Zorav", +1);
    EXPECT_EQ(Value("Zorav"), 0u);
    // Whatever the step above left in the row, the width of the first alps stage replaces it.
    EXPECT_FLOAT_EQ(Float("Width"), 9.0f);
    EXPECT_FALSE(m_card.m_calls.empty());
}
