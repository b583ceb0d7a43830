/*
 * Checks the texts the overlay publishes for a rally and for a stage's target. Each test edits the
 * track tables, the units option or the progress, calls one update on g_pGlobalUI, and reads the
 * result back from g_pKeUIManager by string id. The formats come from AddContent, so an expected
 * text is one of those formats with its value filled in.
 */
#include "game/hud/GlobalUI.h"

#include "game/hud/GlobalUIKeys.h"
#include "game/savedata/GameSaveDataServices.h"
#include "tests/game/frontend/FrontEndTestSupport.h"

namespace
{
// The overlay's texts of the shown rally and the coming stage, over the front
// end's test tables: "pines" (two stages) leads to "dunes"; "ring" (a race)
// is locked behind "pines" on a new save.
class FrontEndRallyTextsTest : public FrontEndTest
{
protected:
    void AddContent(Content& content) override
    {
        content.AddString("RALLY_LENGTH", "%.3f %s");
        content.AddString("LENGTH_UNIT_KM", "km");
        content.AddString("LENGTH_UNIT_MILES", "miles");
        content.AddString("OUT_OF_FORMAT", "%d of %d");
        content.AddString("UNLOCK_BY_RALLY_FORMAT", "Win %s first");
        content.AddString("TARGET_TEXT", "Finish %s");
    }
    void TearDown() override
    {
        // The length test overwrites the units option; this puts back the value read when the
        // fixture was constructed, so the next test starts with the same units.
        GameSaveDataServices::Get().m_uAppUnits = m_metric;
        FrontEndTest::TearDown();
    }
    std::string Text(unsigned int id) { return Content::Narrow(g_pKeUIManager->GetString(id)); }

    unsigned int m_metric = GameSaveDataServices::Get().m_uAppUnits;
};
}  // namespace

TEST_F(FrontEndRallyTextsTest, ARallysLengthReadsInTheUnitsOfTheOptions)
{
    // The length is in metres: 23450 / 1000 gives 23.450 km, and 23.450 x 0.621371 gives 14.571
    // miles, both to three decimals.
    g_pTrackDatabase->GetRallyForEdit(0).m_fTotalLength = 23450.0f;
    const struct
    {
        unsigned int metric;
        const char* length;
    } k_CASES[] = {{1, "23.450 km"}, {0, "14.571 miles"}};
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.metric);
        GameSaveDataServices::Get().m_uAppUnits = c.metric;
        g_pGlobalUI->UpdateCurrentRallyInfo(0);
        EXPECT_EQ(c.length, Text(GlobalUIKeys::RALLY_LENGTH));
        EXPECT_EQ("Pine Rally", Text(GlobalUIKeys::RALLY_NAME));
    }
}

TEST_F(FrontEndRallyTextsTest, ALockedRallyNamesTheRallyThatUnlocksItAndAnOpenOneItsCoins)
{
    g_pGlobalUI->UpdateCurrentRallyInfo(2);
    EXPECT_EQ("Win Pine Rally first", Text(GlobalUIKeys::RALLY_STATUS));
    g_pGlobalUI->UpdateCurrentRallyInfo(0);
    EXPECT_EQ("0 of 8", Text(GlobalUIKeys::RALLY_STATUS));
}

TEST_F(FrontEndRallyTextsTest, ARaceStagesTargetIsItsPositionForTheDifficulty)
{
    Progress().SetLastRally(2);
    Progress().m_uLastStage = 0;
    g_pGlobalUI->UpdateTargetsAndDifficulty();
    EXPECT_EQ("3rd", Text(GlobalUIKeys::TARGET_VALUE));
    EXPECT_EQ("Finish 3rd", Text(GlobalUIKeys::TARGET_TEXT));
}
