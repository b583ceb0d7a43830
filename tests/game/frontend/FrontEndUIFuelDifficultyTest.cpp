/*
 * Feeds values to the fuel gauge and the difficulty button and compares the recorded quads and
 * texts of the next frame with geometry worked out by hand. The gauge reads its two numbers from
 * the UI manager's value table, so tests write there and then run a frame before looking at the
 * control or its drawing. The difficulty button keeps its state in itself: selecting it changes
 * both the release event it sends and what it draws, and deselecting it brings back the event from
 * the layout.
 */
#include "game/frontend/FrontEndUIDifficulty.h"
#include "game/frontend/FrontEndUIFuel.h"

#include "tests/game/frontend/FrontEndPanelTestSupport.h"

#include <cmath>
#include <limits>

namespace
{
class FrontEndUIFuelDifficultyTest : public FrontEndPanelTest
{
protected:
    FrontEndUIFuelDifficultyTest()
    {
        AddTexture("fuel_icon", 40, 30);
        AddTexture("fuel_seg", 8, 20);
    }
    void SetFuel(float fuel, float maxFuel)
    {
        // Insert makes sure that both entries exist, and writing through Find then sets the value
        // even when an earlier call had already created them.
        g_pKeUIManager->m_valueTable.Insert(FrontEndUIFuel::k_fuelValue, fuel);
        g_pKeUIManager->m_valueTable.Insert(FrontEndUIFuel::k_maxFuelValue, maxFuel);
        g_pKeUIManager->m_valueTable.Find(FrontEndUIFuel::k_fuelValue)->m_value = fuel;
        g_pKeUIManager->m_valueTable.Find(FrontEndUIFuel::k_maxFuelValue)->m_value = maxFuel;
    }
    // Passing an empty list builds a gauge without a segment texture, since the default argument
    // supplies it.
    FrontEndUIFuel* BuildGauge(std::vector<std::pair<std::string, std::string>> properties = {{"fueltexture", "fuel_seg"}})
    {
        Node node = Panel("kestafuel", 100, 200, 300, 50, std::move(properties));
        node.m_texture = "fuel_icon";
        node.m_text = "fuel_empty";
        // 204 / 255 is the 0.8 alpha expected in the colours below.
        node.m_colour[3] = 204;   // 0.8
        return Build<FrontEndUIFuel>(node);
    }
};

TEST_F(FrontEndUIFuelDifficultyTest, FuelSegmentsColourByFillAndDimTheEmptyOnes)
{
    AddText("fuel_empty", "Tank empty");
    ASSERT_NE(nullptr, BuildGauge());
    struct Case
    {
        float fuel;
        float maxFuel;
        unsigned int segments;
        unsigned int filled;
        Colour fill;
    };
    // The colour follows the filled share. At 2 of 5 the share is 0.4: red is full and green is 2
    // x 0.4 = 0.8. At 4 of 5 green is full and red is 2 x (1 - 0.8) = 0.4. Fuel above the maximum
    // fills all 5 segments without adding more, and a maximum of 0 draws none.
    const Case cases[] = {
        {5, 5, 5, 5, Colour(0, 1, 0, 0.8f)},
        {2, 5, 5, 2, Colour(1, 0.8f, 0, 0.8f)},
        {4, 5, 5, 4, Colour(0.4f, 1, 0, 0.8f)},
        {7, 5, 5, 5, Colour(0, 1, 0, 0.8f)},
        {3, 0, 0, 0, Colour()},
    };
    const Colour dim(0.5f, 0.5f, 0.5f, 0.8f);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.fuel) + " of " + std::to_string(c.maxFuel));
        SetFuel(c.fuel, c.maxFuel);
        Frame();
        const auto icon = m_draws.QuadsOf(KeNameHash("fuel_icon"));
        ASSERT_EQ(1u, icon.size());
        // The 40 by 30 icon is drawn at 0.8 of its size, 32 by 24, and centred in the height of
        // 50: (50 - 24) / 2 = 13.
        ExpectRect(KeUIRect(4, 13, 32, 24), icon[0]->rect);
        const auto segments = m_draws.QuadsOf(KeNameHash("fuel_seg"));
        ASSERT_EQ(c.segments, segments.size());
        for (unsigned int i = 0; i < segments.size(); ++i)
        {
            // Segments are 8 wide but step by 6, so neighbours overlap by 2. The first starts at
            // 36 and the third at 36 + 2 x 6 = 48.
            ExpectRect(KeUIRect(40 - 4 + 6.0f * i, 15, 8, 20), segments[i]->rect);
            ExpectColour(i < c.filled ? c.fill : dim, segments[i]->colours[0]);
        }
        EXPECT_TRUE(m_draws.m_texts.empty());
    }
    // An empty tank drops even the dimmed segments and puts the text where they would begin.
    SetFuel(0, 5);
    Frame();
    EXPECT_TRUE(m_draws.QuadsOf(KeNameHash("fuel_seg")).empty());
    ASSERT_EQ(1u, m_draws.m_texts.size());
    EXPECT_EQ("Tank empty", m_draws.m_texts[0].text);
    ExpectRect(KeUIRect(36, 15, 300 - 36, 20), m_draws.m_texts[0].rect);
}

TEST_F(FrontEndUIFuelDifficultyTest, FuelValuesFromOutsideNeverLoopPastTheCanvas)
{
    struct Case
    {
        float fuel;
        float maxFuel;
        unsigned int fuelSegments;
        unsigned int maxSegments;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Negative, NaN and infinite inputs all count as 0, so infinity is not treated as a full tank.
    // Fractions are cut off, 3.9 to 3 and 5.99 to 5, and 1e30 is held at 16777216, which is 2 to
    // the power of 24.
    const Case cases[] = {
        {-3, 5, 0, 5}, {nan, 5, 0, 5}, {2, nan, 2, 0}, {inf, 5, 0, 5}, {3, 1e30f, 3, 16777216}, {3.9f, 5.99f, 3, 5},
    };
    ASSERT_NE(nullptr, BuildGauge());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.fuel) + " of " + std::to_string(c.maxFuel));
        SetFuel(c.fuel, c.maxFuel);
        Frame();
        auto* fuel = static_cast<FrontEndUIFuel*>(m_tree->GetFirstChild());
        EXPECT_EQ(c.fuelSegments, fuel->m_fuel);
        EXPECT_EQ(c.maxSegments, fuel->m_maxFuel);
        // A maximum of 16777216 must not mean that many quads. With a step of 6, a canvas 1280
        // wide has room for 213 steps, and one more is allowed for a segment at the edge.
        EXPECT_LE(m_draws.QuadsOf(KeNameHash("fuel_seg")).size(), size_t(1280 / 6 + 1));
    }
    // The last case left the fuel at 3, so reading 0 now shows that the old value is not kept.
    g_pKeUIManager->m_valueTable.Remove(FrontEndUIFuel::k_fuelValue);
    Frame();
    EXPECT_EQ(0u, static_cast<FrontEndUIFuel*>(m_tree->GetFirstChild())->m_fuel) << "a missing value reads 0";
}

TEST_F(FrontEndUIFuelDifficultyTest, FuelWithoutSegmentTextureDrawsOnlyItsIcon)
{
    SetFuel(2, 5);
    ASSERT_NE(nullptr, BuildGauge({}));
    Frame();
    // Counts all quads, so a segment drawn without a texture would be noticed too.
    ASSERT_EQ(1u, m_draws.m_quads.size());
    EXPECT_EQ(KeNameHash("fuel_icon"), m_draws.m_quads[0].texture);
}

TEST_F(FrontEndUIFuelDifficultyTest, DifficultySelectionSwapsReleaseEventAndDrawing)
{
    AddTexture("diff_bg", 100, 40);
    AddTexture("diff_icon", 20, 20);
    AddTexture(FrontEndUIDifficulty::k_selectedTexture, 64, 64);
    AddTexture(FrontEndUIDifficulty::k_selectedPressedTexture, 64, 64);
    AddText("diff_label", "Hard");
    AddText(FrontEndUIDifficulty::k_selectedLabel, "Chosen");
    Node node = Panel("kestadifficulty", 0, 0, 200, 40, {{"difftexture", "diff_icon"}, {"touch_release", "pick_hard"}});
    node.m_texture = "diff_bg";
    node.m_text = "diff_label";
    FrontEndUIDifficulty* button = Build<FrontEndUIDifficulty>(node);
    ASSERT_NE(nullptr, button);
    EXPECT_EQ(KeNameHash("pick_hard"), button->m_touchEvents[KeUITouch::eType_Release]);

    // Not selected: the label box is the rectangle scaled (0.9, 0.65), moved by
    // (-1, -1); the icon fits it at 26 square, grows 1.75 times and drops 2.
    Frame();
    const KeUIRect label(10 - 1, 7 - 1, 180, 26);
    auto icons = m_draws.QuadsOf(KeNameHash("diff_icon"));
    ASSERT_EQ(1u, icons.size());
    const float side = 26 * 1.75f;
    // The icon grows about its centre. Its side goes from 26 to 45.5, so the corner moves back by
    // (45.5 - 26) / 2 = 9.75 from 9, 6 to -0.75, -3.75 before the drop of 2.
    const KeUIRect icon(9 - (side - 26) * 0.5f, 6 - (side - 26) * 0.5f, side, side);
    ExpectRect(KeUIRect(icon.x + 2, icon.y + 2, side, side), icons[0]->rect);
    ASSERT_EQ(1u, m_draws.m_texts.size());
    EXPECT_EQ("Hard", m_draws.m_texts[0].text);
    // The text gives up 0.7 of the icon's width on the left: 0.7 x 45.5 = 31.85, which leaves 180
    // - 31.85 = 148.15.
    ExpectRect(KeUIRect(label.x + 0.7f * side, label.y, label.width - 0.7f * side, 26), m_draws.m_texts[0].rect);
    EXPECT_TRUE(m_draws.QuadsOf(FrontEndUIDifficulty::k_selectedTexture).empty());

    // Selection replaces the event in the release slot at once, before any frame is run.
    button->SetIsSelected(1);
    EXPECT_EQ(FrontEndUIDifficulty::k_selectedReleaseEvent, button->m_touchEvents[KeUITouch::eType_Release]);
    Frame();
    EXPECT_TRUE(m_draws.QuadsOf(KeNameHash("diff_icon")).empty());
    const auto highlight = m_draws.QuadsOf(FrontEndUIDifficulty::k_selectedTexture);
    ASSERT_EQ(1u, highlight.size());
    // The highlight takes the icon's place at 1.575 times its side: 45.5 x 1.575 = 71.66.
    EXPECT_NEAR(side * 1.575f, highlight[0]->rect.width, 1e-3f);
    ASSERT_EQ(2u, m_draws.m_texts.size());
    EXPECT_EQ("Chosen", m_draws.m_texts[0].text);
    EXPECT_NEAR(side * 1.575f * 0.6f, m_draws.m_texts[0].rect.width, 1e-3f);
    EXPECT_EQ("Hard", m_draws.m_texts[1].text);
    // The label keeps its place but becomes narrower by a further 2 x 7 x 1.575 = 22.05, which
    // leaves about 126.1.
    EXPECT_NEAR(label.width - 0.7f * side - 2 * 7 * 1.575f, m_draws.m_texts[1].rect.width, 1e-3f);

    button->SetIsSelected(0);
    // The layout's own event has to survive the selection, or the button could not go back to it.
    EXPECT_EQ(KeNameHash("pick_hard"), button->m_touchEvents[KeUITouch::eType_Release]);
}

TEST_F(FrontEndUIFuelDifficultyTest, DifficultyWithoutIconKeepsItsFullLabel)
{
    AddText("diff_label", "Easy");
    Node node = Panel("kestadifficulty", 0, 0, 200, 40);
    node.m_text = "diff_label";
    ASSERT_NE(nullptr, Build<FrontEndUIDifficulty>(node));
    Frame();
    ASSERT_EQ(1u, m_draws.m_texts.size());
    // With no icon there is nothing to make room for, so the text fills the whole scaled box.
    ExpectRect(KeUIRect(9, 6, 180, 26), m_draws.m_texts[0].rect);
}
}  // namespace
