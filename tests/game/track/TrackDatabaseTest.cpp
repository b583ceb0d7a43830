/*
 * Checks how rally and stage tables become the records of the global track database. Each test
 * hands rows as comma-separated text to Open, which packs them as spreadsheets, registers them,
 * opens the lighting database and then parses rallies and tracks; the test reads the result back
 * through g_pTrackDatabase. Stage rows are read by the header of their own worksheet and may
 * borrow values from a base row in another one. Display names come from formats held in the
 * recording UI link, so changing a format shows up only after UpdateName.
 */
#include "game/track/TrackDatabase.h"

#include "engine/core/KeCoreRandom.h"
#include "game/flow/StateModeTypes.h"
#include "tests/game/track/TrackTestPack.h"

#include <gtest/gtest.h>

namespace
{
const char k_RALLY_HEADER[] =
    "track_list,rally_name,rally_shortname,next_rally,active:uint,tutorial:uint,ui_flag_hash,texture_flag_name,"
    "map_col_1,map_col_2,championship_position:uint";
// Cells belong to columns by position, so empty cells between commas matter. A row may stop early:
// "alps,6,skillgates,4" fills baseset, basenum, type and distance and leaves the rest without a
// cell. Distances are in kilometres here and in metres in the records.
const char k_STAGE_HEADER[] =
    "baseset,basenum:int,type,distance:float,startdist:float,enddist:float,looped:int,spline,wiggliness:float,"
    "wiggliness2:float,height:float,seed:uint,lighting,weather,roadset,roadset2,goal_time:float,goal_pos:uint";

// A small database: two lightings, the rallies and a workbook, opened as the
// game opens it, with a recorder for the UI and its two naming formats.
class TrackDatabaseTest : public ::testing::Test
{
protected:
    // The first key holds the format for a stage's number within its rally, the second the format
    // for a game type's name and ordinal. The distance is a static in kilometres that outlives a
    // test, so it is set afresh for each one.
    TrackDatabaseTest()
    {
        m_ui.m_tables[0xF5F84854u] = "Stage %i";
        m_ui.m_tables[0xC39BDDC2u] = "%s no. %d";
        m_ui.m_tables[StateModeTypes::GetGameTypeDisplayNameKey(StateModeTypes::SKILLGATES)] = "Gates";
        m_ui.m_tables[StateModeTypes::GetGameTypeDisplayNameKey(StateModeTypes::FREERUN)] = "Free roam";
        TrackDatabase::ms_fDistancePrePostStartFinish = 0.5f;
    }
    // Runs after each test, even one that stopped at a failed assertion. Stages refer to lightings
    // through m_pLighting, so the track database closes first. The members below are destroyed
    // after this body, so pack and resources still exist while both close.
    ~TrackDatabaseTest() override
    {
        TrackDatabase::Close();
        LightingDatabase::Close();
    }

    // The order matters: Register makes the tables findable before either ParseFile, and the
    // lightings are parsed before the stages that name them. A failed ASSERT_EQ leaves this
    // function alone and not the calling test.
    void Open(const std::vector<std::string>& rallies, const std::vector<KeResourceExcel::SourceSheet>& sheets)
    {
        TrackTest::AddTable(m_pack, "database.excel.lighting.xls",
                            {TrackTest::Sheet("lighting", "name,dir_yaw:float", {"night,10", "dusk,20"})});
        TrackTest::AddTable(m_pack, "database.excel.rallys.xls", {TrackTest::Sheet("rallys", k_RALLY_HEADER, rallies)});
        TrackTest::AddTable(m_pack, "database.excel.tracks.xls", sheets);
        ASSERT_EQ(1u, m_pack.Register());
        LightingDatabase::Open();
        g_pLightingDatabase->ParseFile("database.excel.lighting.xls");
        TrackDatabase::Open();
        g_pTrackDatabase->ParseFile("database.excel.rallys.xls", "database.excel.tracks.xls");
    }
    static KeResourceExcel::SourceSheet Stages(const char* name, const std::vector<std::string>& rows)
    {
        return TrackTest::Sheet(name, k_STAGE_HEADER, rows);
    }
    // Returns a reference into the global database, so it must not be used after the database
    // closes. Both indices count from 0, in reading order.
    const TrackDatabase::Stage& StageAt(unsigned int rally, unsigned int stage) const
    {
        return g_pTrackDatabase->GetRally(rally).m_stages[stage];
    }

    TrackTest::ResourceScope m_resources;
    TrackTest::RecordingUILink m_ui;
    TrackTest::Pack m_pack;
};
}  // namespace

TEST_F(TrackDatabaseTest, RowsFillStagesWithTheirDefaults)
{
    Open({"alps,Alps Rally,alps,,1,0"},
         {Stages("alps", {",,,2,,0.2,,,1.5,,12,9,NIGHT,Rain,gravel,,100,2",  //
                          ",,race,3,0,,1,,,0.7,,,unknown,fog,,mud"})});
    ASSERT_EQ(1u, g_pTrackDatabase->GetNumRallies());
    const TrackDatabase::Stage& first = StageAt(0, 0);
    // The id is hashed from the rally name and the stage's number in the rally, which counts from
    // 1 although the index counts from 0.
    EXPECT_EQ(KeNameHash("RALLY Alps Rally STAGE 1"), first.m_stageId);
    EXPECT_EQ(KeNameHash("Alps Rally"), first.m_rallyId);
    EXPECT_EQ(KeStringT<char>("Stage 1"), first.m_name);
    EXPECT_FLOAT_EQ(500.0f, first.m_fLengthPreStart) << "no startdist: the product's 0.5 km";
    EXPECT_FLOAT_EQ(200.0f, first.m_fLengthPostFinish);
    EXPECT_FLOAT_EQ(2000.0f, first.m_fLength);
    // The first split is the run-up plus a quarter of the stage: 500 + 2000 / 4 = 1000.
    EXPECT_FLOAT_EQ(500.0f + 500.0f, first.m_fSplitDistances[0]);
    for (float w : first.m_fWiggliness)
        EXPECT_FLOAT_EQ(1.5f, w) << "wiggliness alone sets all four";
    EXPECT_FLOAT_EQ(12.0f, first.m_fTerrainHeight) << "height alone sets both heights";
    EXPECT_FLOAT_EQ(12.0f, first.m_fTrackHeight);
    EXPECT_EQ(9u, first.m_heightSeed) << "the height seed defaults to the seed";
    EXPECT_EQ(9u, first.m_falloffDropSeed);
    EXPECT_FLOAT_EQ(0.0f, first.m_fWidth) << "the first pass's own default, not the record's 8";
    EXPECT_FLOAT_EQ(55.0f, first.m_fCPMin) << "and a current one keeps the record's";
    // The row says NIGHT and Rain, so lighting and weather names are matched without regard to
    // case.
    EXPECT_EQ(KeStringT<char>("night"), first.m_pLighting->m_name);
    EXPECT_EQ(1u, first.m_weather);
    EXPECT_EQ(KeStringT<char>("gravel"), first.m_roadSet2) << "roadset2 falls back to roadset";
    EXPECT_EQ(StateModeTypes::TIMETRIAL, first.m_gameType);
    for (unsigned int d = 0; d < 4; ++d)
    {
        EXPECT_FLOAT_EQ(100.0f, first.m_fGoalTimes[d]);
        EXPECT_EQ(2u, first.m_goalPositions[d]);
    }

    const TrackDatabase::Stage& second = StageAt(0, 1);
    EXPECT_FLOAT_EQ(0.0f, second.m_fLengthPreStart) << "startdist 0: no road before the start";
    EXPECT_EQ(1u, second.m_looped);
    EXPECT_FLOAT_EQ(1.0f, second.m_fWiggliness[0]);
    EXPECT_FLOAT_EQ(0.7f, second.m_fWiggliness[1]) << "wiggliness2 alone sets only the second";
    EXPECT_FLOAT_EQ(1.0f, second.m_fWiggliness[2]);
    // The lighting sheet lists just night and dusk, so an unknown name ends at the entry called
    // default. An unknown weather likewise becomes 0.
    EXPECT_EQ(KeStringT<char>("default"), second.m_pLighting->m_name);
    EXPECT_EQ(0u, second.m_weather);
    EXPECT_EQ(3u, second.m_goalPositions[0]);
    // The total adds the stage lengths alone; the first stage's 500 m before the start and 200 m
    // after the finish are left out.
    EXPECT_FLOAT_EQ(2000.0f + 3000.0f, g_pTrackDatabase->GetRally(0).m_fTotalLength);
}

TEST_F(TrackDatabaseTest, BaseRowsLendTheirLayoutAndOwnRowsOverride)
{
    Open({"alps,Alps Rally,alps,,1,0"},
         {Stages("alps", {",,race,2,,,0,,,,,5,dusk,rain,gravel,tarmac,80",                   //
                          "alps,0,,9,,,1,database.spline.any,,,,,,snow",                        //
                          "alps,0,skillgates,,,,,,,,,,night",                                  //
                          "alps,6,skillgates,4",                                                //
                          "alps,-1,skillgates,4",                                               //
                          "ALPS,0,race,4"})});
    ASSERT_EQ(6u, g_pTrackDatabase->GetRally(0).m_stages.GetCount());
    // No own type makes a time trial; distance, loop and spline come from the base row.
    const TrackDatabase::Stage& weather = StageAt(0, 1);
    // The base row is a race, but its type is not lent. The own row's distance 9, loop 1 and
    // spline name are ignored because a base row was found.
    EXPECT_EQ(StateModeTypes::TIMETRIAL, weather.m_gameType);
    EXPECT_FLOAT_EQ(2000.0f, weather.m_fLength);
    EXPECT_EQ(0u, weather.m_looped);
    EXPECT_TRUE(weather.m_spline.IsEmpty());
    EXPECT_EQ(2u, weather.m_weather) << "only the weather changes";
    EXPECT_EQ(KeStringT<char>("dusk"), weather.m_pLighting->m_name);
    EXPECT_EQ(5u, weather.m_seed);
    EXPECT_EQ(KeStringT<char>("tarmac"), weather.m_roadSet2);
    EXPECT_FLOAT_EQ(80.0f, weather.m_fGoalTimes[2]);
    const TrackDatabase::Stage& lighting = StageAt(0, 2);
    EXPECT_EQ(StateModeTypes::SKILLGATES, lighting.m_gameType);
    EXPECT_EQ(KeStringT<char>("night"), lighting.m_pLighting->m_name);
    // The skill-gates row gives a lighting and no weather, so the base row's rain stays: each
    // empty cell falls back by itself.
    EXPECT_EQ(1u, lighting.m_weather);
    // basenum at the row count, or negative, gives no base row: the own row alone.
    EXPECT_FLOAT_EQ(4000.0f, StageAt(0, 3).m_fLength);
    EXPECT_FLOAT_EQ(4000.0f, StageAt(0, 4).m_fLength);
    // A seed of 0 shows that nothing leaked in from row 0, whose seed is 5. The sheet has six
    // rows, so 5 is the highest usable basenum and 6 is already past the end.
    EXPECT_EQ(0u, StageAt(0, 4).m_seed);
    // The base worksheet is matched by exact hash: "ALPS" names no worksheet.
    EXPECT_FLOAT_EQ(4000.0f, StageAt(0, 5).m_fLength);

    // Type ordinals count per game type, in reading order.
    EXPECT_EQ(1u, StageAt(0, 0).m_typeOrdinal);
    EXPECT_EQ(1u, StageAt(0, 1).m_typeOrdinal);
    EXPECT_EQ(1u, StageAt(0, 2).m_typeOrdinal);
    EXPECT_EQ(2u, StageAt(0, 3).m_typeOrdinal);
    EXPECT_EQ(3u, StageAt(0, 4).m_typeOrdinal);
    EXPECT_EQ(2u, StageAt(0, 5).m_typeOrdinal);
    // The count includes rows whose base was not found, because the ordinal depends on the row's
    // own type alone. Rows 2, 3 and 4 are the three skill-gates stages.
    EXPECT_EQ(3u, g_pTrackDatabase->GetStageCount(StateModeTypes::SKILLGATES));
}

TEST_F(TrackDatabaseTest, SheetsWithOtherColumnsAreReadByTheirOwnHeaders)
{
    // The stage sheets usually share their columns; one that does not, here
    // with fewer columns in another order and a base row in a common sheet,
    // is read by its own header, between two common ones.
    const char k_SHORT_HEADER[] = "roadset,seed:uint,distance:float,basenum:int,baseset,goal_time:float";
    Open({"alps,Alps Rally,alps,,1,0", "dune,Dune Rally,dune,,1,0", "moor,Moor Rally,moor,,1,0"},
         {TrackTest::Sheet("dune", k_SHORT_HEADER, {"sand,7,3,,,60",  //
                                                    "dirt,8,,0,alps"}),
          Stages("alps", {",,race,2,,,0,,,,,5,dusk,rain,gravel,tarmac,80"}),
          Stages("moor", {",,,6,,,,,,,,4,,,peat,,,1",  //
                          "alps,0,,,,,,,,,,11"})});
    // The worksheets are passed with dune first while the rallies start with alps, so a sheet is
    // found by its name and not by its place in the workbook.
    ASSERT_EQ(3u, g_pTrackDatabase->GetNumRallies());
    EXPECT_EQ(StateModeTypes::RACE, StageAt(0, 0).m_gameType);
    EXPECT_EQ(5u, StageAt(0, 0).m_seed);
    const TrackDatabase::Stage& own = StageAt(1, 0);
    EXPECT_EQ(7u, own.m_seed);
    EXPECT_FLOAT_EQ(3000.0f, own.m_fLength);
    EXPECT_EQ(KeStringT<char>("sand"), own.m_roadSet);
    EXPECT_FLOAT_EQ(60.0f, own.m_fGoalTimes[0]);
    EXPECT_EQ(3u, own.m_goalPositions[0]) << "no goal_pos column";
    // The row "dirt,8,,0,alps" is read with the short header but its base row with the common one.
    // Each value must be fetched by the column index of its own sheet, or the seed and distance
    // would be taken from unrelated cells.
    const TrackDatabase::Stage& based = StageAt(1, 1);
    EXPECT_FLOAT_EQ(2000.0f, based.m_fLength) << "the base row's distance";
    EXPECT_EQ(8u, based.m_seed) << "the own row's seed over the base row's";
    EXPECT_EQ(KeStringT<char>("dirt"), based.m_roadSet);
    EXPECT_EQ(KeStringT<char>("tarmac"), based.m_roadSet2) << "not in the own sheet: the base row's";
    EXPECT_FLOAT_EQ(80.0f, based.m_fGoalTimes[3]);
    EXPECT_EQ(StateModeTypes::TIMETRIAL, based.m_gameType) << "no type column in the own sheet";

    const TrackDatabase::Stage& moor = StageAt(2, 0);
    EXPECT_FLOAT_EQ(6000.0f, moor.m_fLength);
    EXPECT_EQ(4u, moor.m_seed);
    EXPECT_EQ(KeStringT<char>("peat"), moor.m_roadSet);
    EXPECT_EQ(1u, moor.m_goalPositions[2]);
    // Moor comes after the sheet with the short header, so these values would be wrong if that
    // sheet's column positions were still in use.
    EXPECT_EQ(11u, StageAt(2, 1).m_seed);
    EXPECT_FLOAT_EQ(2000.0f, StageAt(2, 1).m_fLength);
}

TEST_F(TrackDatabaseTest, StageNamesAreFormattedOnlyWithMatchingFormats)
{
    Open({"alps,Alps Rally,alps,,1,0"},
         {Stages("alps", {",,,1", ",,skillgates,1", ",,skillgates,1", ",,freerun,1"})});
    EXPECT_EQ("Alps Rally", m_ui.Narrow(KeNameHash("Alps Rally")));
    // The display name is kept in 16-bit characters, so it is narrowed to compare it with plain
    // literals.
    auto shown = [](const TrackDatabase::Stage& stage) {
        KeStringT<char> text;
        KeString16toKeString(stage.m_displayName, text);
        return std::string(text.GetText());
    };
    EXPECT_EQ("Stage 1", shown(StageAt(0, 0)));
    // This is the third stage of the rally but the second of its type, and the challenge format
    // takes the type's ordinal. The free-roam stage shows the type name without a number.
    EXPECT_EQ("Gates no. 2", shown(StageAt(0, 2))) << "the second skill-gates stage";
    EXPECT_EQ("Free roam", shown(StageAt(0, 3)));
    // The records keep their names; the temporaries they were read into took
    // the registrations with them, and the stage card registers them again.
    EXPECT_EQ("<none>", m_ui.Narrow(StageAt(0, 0).m_stageId));
    StageAt(0, 2).UpdateName();
    EXPECT_EQ("Gates no. 2", m_ui.Narrow(StageAt(0, 2).m_stageId));

    // Formats whose conversions do not match what is passed are shown as written.
    const struct
    {
        // The number format must take exactly one integer, the challenge format a string and then
        // an integer; flags such as a width of 3 and doubled percent signs are fine. The rest
        // would misread printf arguments: %s takes the integer for a pointer, %*i consumes an
        // extra one, %ld expects another size and %n writes through a pointer.
        const char* stageNumber;
        const char* challenge;
        const char* expectedStage;
        const char* expectedChallenge;
    } cases[] = {
        {"Etape %d", "%s %i", "Etape 1", "Gates 2"},
        {"%%%3i%%", "%s|%3d", "%  1%", "Gates|  2"},
        {"Stage %s", "%d %s", "Stage %s", "%d %s"},
        {"Stage %i of %i", "%s", "Stage %i of %i", "%s"},
        {"Stage %*i", "%s %ld", "Stage %*i", "%s %ld"},
        {"Stage %f", "%s %i %n", "Stage %f", "%s %i %n"},
        {"Stage", "%s", "Stage", "%s"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.stageNumber);
        // Changing a table alone does nothing to a stage, because the formatted text is stored.
        // UpdateName has to run on both stages before they are compared.
        m_ui.m_tables[0xF5F84854u] = c.stageNumber;
        m_ui.m_tables[0xC39BDDC2u] = c.challenge;
        StageAt(0, 0).UpdateName();
        StageAt(0, 2).UpdateName();
        EXPECT_EQ(c.expectedStage, shown(StageAt(0, 0)));
        EXPECT_EQ(c.expectedChallenge, shown(StageAt(0, 2)));
    }
    m_ui.m_tables.clear();
    StageAt(0, 0).UpdateName();
    EXPECT_EQ("", shown(StageAt(0, 0))) << "a missing format gives an empty name";
}

TEST_F(TrackDatabaseTest, RalliesTheirLinksAndLookups)
{
    Open({"alps,Alps Rally,alps,coast,1,0,ui_alps,Flag_Alps,\"1,2,3\",teal,4",  //
          "coast,Coast Rally,coast,moon,1,0,,flag_coast",                          //
          "nothing,Lost Rally,lost,,1,0",                                          //
          "Twin,Twin Rally,twin,,1,1",                                             //
          "bare,Bare Rally,,,0,0"},
         {Stages("alps", {",,skillgates,1"}), Stages("coast", {",,,1"}), Stages("twin", {",,,1"}),
          Stages("TWIN", {",,,2"}), Stages("bare", {})});
    // "nothing" names no worksheet; "Twin" matches two, giving two rallies.
    ASSERT_EQ(5u, g_pTrackDatabase->GetNumRallies());
    const TrackDatabase::Zorav& alps = g_pTrackDatabase->GetRally(0);
    // The cell reads Flag_Alps: the name is put in lower case and given the texture prefix before
    // it is hashed.
    EXPECT_EQ(KeNameHash("database.texture.flag_alps"), alps.m_flagTextureId);
    EXPECT_EQ(KeNameHash("ui_alps"), alps.m_uiFlagId);
    EXPECT_EQ(0xFFFFFFFFu, g_pTrackDatabase->GetRally(1).m_uiFlagId) << "no cell";
    EXPECT_EQ(4u, alps.m_championshipPosition);
    EXPECT_EQ(0xFFFFFFFFu, g_pTrackDatabase->GetRally(1).m_championshipPosition);
    // The quoted cell "1,2,3" stays one cell despite its commas and is split into colour
    // components afterwards.
    EXPECT_EQ(1, alps.m_mapColours[0].c[0]);
    EXPECT_EQ(3, alps.m_mapColours[0].c[2]);
    EXPECT_EQ(255, alps.m_mapColours[1].c[0]) << "a colour that is not three integers keeps white";
    EXPECT_EQ(255, alps.m_mapColours[1].c[1]);
    EXPECT_EQ(255, alps.m_mapColours[2].c[2]) << "a missing cell keeps white";
    EXPECT_EQ("Alps Rally", m_ui.Narrow(alps.GetId()));

    // Both twin rallies carry the same name, and the lookup returns the first of them, rally 2.
    // The tutorial lookup stops at the same one.
    EXPECT_EQ(&g_pTrackDatabase->GetRally(2), g_pTrackDatabase->GetRallyFromHash(KeNameHash("Twin Rally")));
    EXPECT_EQ(2u, g_pTrackDatabase->GetTutorialRallyId());
    // Starts at a value no lookup here can return, to show that it is written on a hit and on a
    // miss. A miss writes 0, which is also the index of alps, so only the null pointer tells the
    // two apart.
    unsigned int index = 9;
    EXPECT_EQ(&g_pTrackDatabase->GetRally(1), g_pTrackDatabase->GetRallyFromShortNameHash(KeNameHash("coast"), &index));
    EXPECT_EQ(1u, index);
    EXPECT_EQ(nullptr, g_pTrackDatabase->GetRallyFromShortNameHash(KeNameHash("moon"), &index));
    EXPECT_EQ(0u, index);

    EXPECT_EQ(1u, g_pTrackDatabase->GetNextRally(0));
    EXPECT_EQ(0u, g_pTrackDatabase->GetNextRally(1)) << "a link to an unknown short name gives 0";
    // Coast links to moon, which does not exist. GetHasNextRally looks at whether a link is given
    // and not at whether it leads anywhere, so it says 1 while GetNextRally falls back to 0.
    EXPECT_EQ(1u, g_pTrackDatabase->GetHasNextRally(1));
    EXPECT_EQ(2u, g_pTrackDatabase->GetNextRally(2)) << "no link: itself";
    EXPECT_EQ(0u, g_pTrackDatabase->GetHasNextRally(2));
    EXPECT_EQ(0u, g_pTrackDatabase->GetPrevRally(1));
    EXPECT_EQ(0u, g_pTrackDatabase->GetHasPrevRally(0));
    // An empty short name is linked from the first rally without a next rally.
    EXPECT_EQ(2u, g_pTrackDatabase->GetPrevRally(4));

    KeCoreArray<KeStringT<char> > names;
    // Called twice on purpose: names are appended and the array is not cleared, so five rallies
    // give ten entries and the second run begins at index 5.
    g_pTrackDatabase->GetRallyShortNames(names);
    g_pTrackDatabase->GetRallyShortNames(names);
    ASSERT_EQ(10u, names.GetCount());
    EXPECT_EQ(KeStringT<char>("alps"), names[5]);

    // Only active, non-tutorial rallies with stages; skipSkill leaves out alps.
    KeCoreRandom random;
    // A fixed seed makes the 20 draws the same on each run. Twin is a tutorial and bare is
    // inactive, which leaves rallies 0 and 1; the only stage of alps is skill gates, so the second
    // call can give just 1.
    random.init_genrand(3);
    for (unsigned int i = 0; i < 20; ++i)
    {
        const unsigned int any = g_pTrackDatabase->GetRandomActiveRallyId(random, 0);
        EXPECT_TRUE(any == 0 || any == 1) << any;
        EXPECT_EQ(1u, g_pTrackDatabase->GetRandomActiveRallyId(random, 1));
    }
}

TEST_F(TrackDatabaseTest, MissingTablesLeaveTheDatabaseEmpty)
{
    // No table has been registered, so parsing finds nothing. The random pick then returns 0
    // although there is no rally 0, so a caller has to look at GetNumRallies first; the tutorial
    // lookup has a value of its own for "none".
    LightingDatabase::Open();
    TrackDatabase::Open();
    g_pTrackDatabase->ParseFile("database.excel.rallys.xls", "database.excel.tracks.xls");
    EXPECT_EQ(0u, g_pTrackDatabase->GetNumRallies());
    KeCoreRandom random;
    EXPECT_EQ(0u, g_pTrackDatabase->GetRandomActiveRallyId(random, 0));
    EXPECT_EQ(0xFFFFFFFFu, g_pTrackDatabase->GetTutorialRallyId());
}
