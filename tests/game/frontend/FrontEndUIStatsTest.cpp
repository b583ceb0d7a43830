/*
 * Checks the layout, clipping, drawing and scrolling of the stats list. Rows go in through
 * AddItem, a frame turns them into rectangles and draw calls, and the tests compare these with
 * sums of panel, title and row heights. A changed scroll offset shows in the row rectangles after
 * another frame. Focus sets the scroll bar's target, while a drag moves its offset directly.
 */
#include "game/frontend/FrontEndUIStats.h"

#include "tests/game/frontend/FrontEndPanelTestSupport.h"

namespace
{
class FrontEndUIStatsTest : public FrontEndPanelTest
{
protected:
    FrontEndUIStatsTest()
    {
        AddTexture("stat_icon", 32, 32);
        AddTexture(FrontEndUIStats::k_completedBadge, 32, 32);
        AddTexture(FrontEndUIStats::k_notCompletedBadge, 32, 32);
        AddText("stat_name", "Distance");
        AddText("stat_value", "12.50 km");
    }
    FrontEndUIStats* BuildStats(float height, std::vector<std::pair<std::string, std::string>> properties = {})
    {
        Node node = Panel("kestastats", 40, 0, 800, height, std::move(properties));
        return Build<FrontEndUIStats>(node);
    }
    void AddRows(FrontEndUIStats* stats, unsigned int count, unsigned int completed = 0)
    {
        for (unsigned int i = 0; i < count; ++i)
            stats->AddItem(KeNameHash("stat_icon"), KeNameHash("stat_name"), KeNameHash("stat_value"), completed);
    }
};

TEST_F(FrontEndUIStatsTest, ShortListSitsInTheMiddleAndLongListScrolls)
{
    FrontEndUIStats* stats = BuildStats(600);
    ASSERT_NE(nullptr, stats);
    AddRows(stats, 3);
    Frame();
    // The title takes 66 and three rows of 60 take 180, so the panel is 246 high and starts at
    // (600 - 246) / 2 = 177. The list begins 66 lower, at 243, and is 20 narrower than the panel.
    ExpectRect(KeUIRect(0, 177, 800, 246), stats->m_panelRect);
    ExpectRect(KeUIRect(0, 177 + 66, 800 - 20, 180), stats->m_listRect);
    ExpectRect(KeUIRect(0, 243 + 120, 780, 60), stats->m_items[2].m_focusRect);
    EXPECT_EQ(3u, stats->m_focusRegions.GetCount());

    // Twenty rows in 600: the list below the 66-unit title scrolls to the rows' end.
    stats->Clear();
    AddRows(stats, 20);
    Frame();
    ExpectRect(KeUIRect(0, 0, 800, 600), stats->m_panelRect);
    // Far past the end on purpose: after the next frame the offset has to be 1200 - 534 = 666.
    stats->m_scrollBar.SetScrollOffset(10000.0f);
    Frame();
    EXPECT_FLOAT_EQ(20 * 60 - (600 - 66), stats->m_scrollBar.GetScrollOffset());
}

TEST_F(FrontEndUIStatsTest, RowCutByTheListIsClippedAndItsLineFollowsTheCut)
{
    FrontEndUIStats* stats = BuildStats(600);
    ASSERT_NE(nullptr, stats);
    AddRows(stats, 20);
    Frame();
    stats->m_scrollBar.SetScrollOffset(30.0f);
    Frame();
    // Row 0 now starts 30 above the list: half of it shows.
    const FrontEndUIStats::MenuItem& first = stats->m_items[0];
    ExpectRect(KeUIRect(0, 66, 780, 30), first.m_rowRect);
    EXPECT_NEAR(66.0f, first.m_iconRect.y, 1e-3f);
    EXPECT_NEAR(20.0f, first.m_iconRect.height, 1e-3f) << "60 less 10 on each side, 20 above the list cut off";
    ASSERT_GE(m_draws.m_texts.size(), 2u);
    EXPECT_EQ("Distance", m_draws.m_texts[0].text);
    EXPECT_EQ("12.50 km", m_draws.m_texts[1].text);
    EXPECT_EQ(0x91u, m_draws.m_texts[0].flags);
    EXPECT_EQ(0x94u, m_draws.m_texts[1].flags);
    // The line under row 0 runs along its visible bottom.
    bool found = false;
    // The line is an untextured quad 1 high, and the cut row ends at 66 + 30 = 96, hence y = 95.
    for (const PanelDrawRecorder::Quad& quad : m_draws.m_quads)
        found = found || (quad.texture == 0 && quad.rect.y == 95.0f && quad.rect.height == 1.0f);
    EXPECT_TRUE(found);
}

TEST_F(FrontEndUIStatsTest, AchievementsDimTheUncompletedAndShowTheirBadge)
{
    // Rows of 80 come with a title of 88, the same 1.1 ratio as 66 to 60. Two rows make 248 in
    // all, so the first starts at 176 + 88 = 264.
    FrontEndUIStats* stats = BuildStats(600, {{"is_achievement", "1"}, {"row_height", "80"}});
    ASSERT_NE(nullptr, stats);
    AddRows(stats, 1, 1);
    AddRows(stats, 1, 0);
    Frame();
    const auto done = m_draws.QuadsOf(FrontEndUIStats::k_completedBadge);
    const auto open = m_draws.QuadsOf(FrontEndUIStats::k_notCompletedBadge);
    ASSERT_EQ(1u, done.size());
    ASSERT_EQ(1u, open.size());
    // At the row's right end, as wide as its aspect at the row height, less 6 each side.
    ExpectRect(KeUIRect(780 - 80 + 6, (600 - 248) / 2 + 88 + 6, 68, 68), done[0]->rect);
    EXPECT_EQ(1.0f, done[0]->colours[0].c[3]);
    // Each row draws two texts, so 0 and 1 belong to the completed row, 2 and 3 to the open one.
    ASSERT_EQ(4u, m_draws.m_texts.size());
    EXPECT_EQ(1.0f, m_draws.m_texts[0].colour.c[3]);
    EXPECT_EQ(0.5f, m_draws.m_texts[2].colour.c[3]) << "the open achievement's texts";
    EXPECT_EQ(0x81u, m_draws.m_texts[3].flags);
}

TEST_F(FrontEndUIStatsTest, FocusScrollsTheRowTo45PercentAndDragScrolls)
{
    FrontEndUIStats* stats = BuildStats(600);
    ASSERT_NE(nullptr, stats);
    AddRows(stats, 20);
    Frame();
    stats->OnFocusGained(10);
    const float visible = 600 - 66;
    // Row 10 starts at 600 within the list and 45% of the visible 534 is 240.3, so the target is
    // 359.7. Row 0 would need -240.3 and is held at 0.
    EXPECT_FLOAT_EQ(600 - 0.45f * visible, stats->m_scrollBar.GetTargetScroll());
    stats->OnFocusGained(0);
    EXPECT_FLOAT_EQ(0.0f, stats->m_scrollBar.GetTargetScroll()) << "kept within the scroll range";

    // A press above the list (on the title) does not start a drag.
    stats->m_scrollBar.SetScrollOffset(0.0f);
    KeUITouch touch;
    touch.m_fX = 0.1f;
    touch.m_fY = 30.0f / 720.0f;
    stats->OnTouch(touch);
    touch.m_uType = KeUITouch::eType_Held;
    // This move would scroll by 30 if the press on the title had started a drag.
    touch.m_fY = 0.0f;
    stats->OnTouch(touch);
    EXPECT_EQ(0.0f, stats->m_scrollBar.GetScrollOffset());
    touch.m_uType = KeUITouch::eType_Press;
    // 400 lies below the title, so this press does start a drag, and moving up to 300 scrolls by
    // the same 100.
    touch.m_fY = 400.0f / 720.0f;
    stats->OnTouch(touch);
    touch.m_uType = KeUITouch::eType_Held;
    touch.m_fY = 300.0f / 720.0f;
    stats->OnTouch(touch);
    EXPECT_FLOAT_EQ(100.0f, stats->m_scrollBar.GetScrollOffset());
}
}  // namespace
