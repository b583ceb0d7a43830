/*
 * Feeds LightingDatabase small tables written as text rows and checks the definitions it makes of
 * them. A table goes into a pack, the pack is registered, and only then is the database opened and
 * told to parse it by name. The tests share the global g_pLightingDatabase, which is closed after
 * each one.
 */
#include "game/track/LightingDatabase.h"

#include "tests/game/track/TrackTestPack.h"

#include <gtest/gtest.h>

namespace
{
// Rows are matched to these columns by position, and the suffix after the colon gives the cell's
// type.
const char k_HEADER[] =
    "name,headlight_intensity:float,amb_intensity:float,dir_intensity:float,dir_tilt_up:float,dir_yaw:float,"
    "isnight:int,lightning:int,dir_red:int,dir_green:int,amb_red:int,amb_green:int,amb_blue:int";

class LightingDatabaseTest : public ::testing::Test
{
protected:
    void Parse(const std::vector<std::string>& rows)
    {
        TrackTest::AddTable(m_pack, "database.excel.lighting.xls", {TrackTest::Sheet("lighting", k_HEADER, rows)});
        ASSERT_EQ(1u, m_pack.Register());
        LightingDatabase::Open();
        g_pLightingDatabase->ParseFile("database.excel.lighting.xls");
    }
    void TearDown() override { LightingDatabase::Close(); }

    static void ExpectColour(const KeCoreColourF32T<0, 1, 2, 3>& colour, float r, float g, float b)
    {
        EXPECT_FLOAT_EQ(r, colour.c[0]);
        EXPECT_FLOAT_EQ(g, colour.c[1]);
        EXPECT_FLOAT_EQ(b, colour.c[2]);
        EXPECT_FLOAT_EQ(1.0f, colour.c[3]);
    }

    // Declared before the pack, so it is constructed first and destroyed last.
    TrackTest::ResourceScope m_resources;
    TrackTest::Pack m_pack;
};
}  // namespace

TEST_F(LightingDatabaseTest, AnEmptyTableGivesOnlyTheBuiltInDefault)
{
    Parse({});
    ASSERT_EQ(1u, g_pLightingDatabase->GetCount());
    // A name that matches nothing falls back to the built-in definition, not to null.
    const LightingDatabase::LightingDef* def = g_pLightingDatabase->GetLighting(KeStringT<char>("anything"));
    ASSERT_NE(nullptr, def);
    EXPECT_EQ(KeStringT<char>("default"), def->m_name);
    EXPECT_FLOAT_EQ(90.0f, def->m_fDirectionalHeadingDeg);
    EXPECT_FLOAT_EQ(45.0f, def->m_fDirectionalPitchDeg);
    EXPECT_FLOAT_EQ(0.4f, def->m_fAmbientIntensity);
    EXPECT_FLOAT_EQ(0.6f, def->m_fDirectionalIntensity);
    EXPECT_FLOAT_EQ(0.0f, def->m_fHeadlightIntensity);
    ExpectColour(def->m_ambientColour, 1.0f, 1.0f, 1.0f);
    ExpectColour(def->m_directionalColour, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(0, def->m_night);
    EXPECT_EQ(0, def->m_lightning);
}

TEST_F(LightingDatabaseTest, RowsReadMissingCellsAsZeroAndNeverShadowTheBuiltIn)
{
    // The second row leaves dir_intensity and dir_yaw blank and stops at amb_red, so amb_green and
    // amb_blue have no cell. Colours are divided by 255: 128 gives about 0.502 and 510 gives 2.
    Parse({"DEFAULT,1,1,1,1,1,1,1,0,0,0,0,0", "evening,0.5,0.3,,10,,1,0,255,128,510"});
    ASSERT_EQ(3u, g_pLightingDatabase->GetCount());
    // The built-in "default" comes first, so a row of that name is never chosen.
    EXPECT_EQ(&g_pLightingDatabase->GetDefinition(0), g_pLightingDatabase->GetLighting(KeStringT<char>("default")));
    // Names are matched without regard to case.
    const LightingDatabase::LightingDef* evening = g_pLightingDatabase->GetLighting(KeStringT<char>("Evening"));
    ASSERT_EQ(&g_pLightingDatabase->GetDefinition(2), evening);
    // dir_blue has no column and dir_yaw no cell: 0, not the built-in's values.
    ExpectColour(evening->m_directionalColour, 1.0f, 128.0f / 255.0f, 0.0f);
    EXPECT_FLOAT_EQ(0.0f, evening->m_fDirectionalHeadingDeg);
    EXPECT_FLOAT_EQ(0.0f, evening->m_fDirectionalIntensity);
    EXPECT_FLOAT_EQ(10.0f, evening->m_fDirectionalPitchDeg);
    // Colours are not clamped.
    ExpectColour(evening->m_ambientColour, 2.0f, 0.0f, 0.0f);
    EXPECT_EQ(1, evening->m_night);
}

TEST_F(LightingDatabaseTest, LookupsBeforeParsingAndWithoutATable)
{
    LightingDatabase::Open();
    // The built-in is added by ParseFile, not by Open, so until then a lookup has nothing to fall
    // back on.
    EXPECT_EQ(nullptr, g_pLightingDatabase->GetLighting(KeStringT<char>("default")));
    // A table that cannot be found still leaves the built-in in place.
    g_pLightingDatabase->ParseFile("database.excel.missing.xls");
    ASSERT_EQ(1u, g_pLightingDatabase->GetCount());
    EXPECT_EQ(KeStringT<char>("default"), g_pLightingDatabase->GetLighting(KeStringT<char>("day"))->m_name);
}
