/*
 * Checks how the repair panel trades a shared budget against each part's damage, through automatic
 * repair, knob drags and controller input. A knob holds the damage still left, so moving it down
 * spends budget and moving it up gives budget back. Tests build a panel, fill it with entries, act
 * on it, then read the knobs, the budget and the recorded listener calls.
 */
#include "game/frontend/FrontEndUIRepairCar.h"

#include "engine/ui/KeUIFocusEvent.h"
#include "tests/game/frontend/FrontEndPanelTestSupport.h"

#include <limits>

namespace
{
class RecordingRepairListener : public FrontEndUIRepairCar::Listener
{
public:
    void OnValueChanged(FrontEndUIRepairCar*, FrontEndUIRepairCar::Entry& entry, unsigned int added) override
    {
        m_calls.emplace_back(entry.m_titleId, added);
    }
    std::vector<std::pair<unsigned int, unsigned int>> m_calls;
};

class FrontEndUIRepairCarTest : public FrontEndPanelTest
{
protected:
    // Returns null when the build fails, so callers assert on it first. The listener is attached
    // after the build, so calls made during it are not recorded.
    FrontEndUIRepairCar* BuildRepair()
    {
        FrontEndUIRepairCar* repair = Build<FrontEndUIRepairCar>(Panel("repaircar", 0, 0, 1000, 500));
        if (repair)
            repair->m_pListener = &m_listener;
        return repair;
    }
    // Starts from no entries and a budget of 1.0, whatever the previous case left. Row i gets
    // title id 100 + i, the id later given to GetEntryKnobPos. Each AddEntry reports to the
    // listener, so a test that counts later calls must clear m_calls after this.
    void Fill(FrontEndUIRepairCar& repair, std::vector<float> damages, float step = 0.01f)
    {
        repair.Clear();
        repair.m_budget = 1.0f;
        for (unsigned int i = 0; i < damages.size(); ++i)
            repair.AddEntry(100 + i, damages[i], 0.0f, 1.0f, step, 0);
    }
    // Drags row's knob to a fraction of its track.
    void Drag(FrontEndUIRepairCar& repair, unsigned int row, std::vector<float> fractions)
    {
        Frame();
        const KeUIRect track = repair.m_entries[row].m_trackRect;
        KeUITouch touch;
        // Touches are fractions of a 1280 by 720 screen. The press has to land where the knob is
        // now, for example at 80% of the track for a knob at 0.8.
        touch.m_fX = (track.x + track.width * repair.m_entries[row].m_knob) / 1280.0f;
        touch.m_fY = (track.y + track.height * 0.5f) / 720.0f;
        repair.OnTouch(touch);
        touch.m_uType = KeUITouch::eType_Held;
        for (float f : fractions)
        {
            touch.m_fX = (track.x + track.width * f) / 1280.0f;
            repair.OnTouch(touch);
        }
        touch.m_uType = KeUITouch::eType_Release;
        repair.OnTouch(touch);
    }
    RecordingRepairListener m_listener;
};

TEST_F(FrontEndUIRepairCarTest, AutoRepairSpreadsTheBudgetByDamage)
{
    FrontEndUIRepairCar* repair = BuildRepair();
    ASSERT_NE(nullptr, repair);
    struct Case
    {
        std::vector<float> damages;
        std::vector<float> repaired;
        float budget;
    };
    // Damage of 1.5 against a budget of 1.0 leaves each of three equal parts at 0.5 - 0.5 / 1.5 =
    // 0.1667. Damage of 0.5 is repaired completely, and the budget is expected to end at 0, not
    // 0.5. With nothing damaged the budget stays and no listener call is made.
    const Case cases[] = {
        {{0.5f, 0.5f, 0.5f}, {0.1667f, 0.1667f, 0.1667f}, 0.0f},
        {{0.2f, 0.3f}, {0.0f, 0.0f}, 0.0f},
        {{0.0f, 0.0f}, {0.0f, 0.0f}, 1.0f},
    };
    for (const Case& c : cases)
    {
        Fill(*repair, c.damages);
        m_listener.m_calls.clear();
        repair->AutoRepairAll();
        for (unsigned int i = 0; i < c.damages.size(); ++i)
            EXPECT_NEAR(c.repaired[i], repair->GetEntryKnobPos(100 + i), 1e-4f);
        EXPECT_FLOAT_EQ(c.budget, repair->m_budget);
        EXPECT_EQ(c.budget == 0.0f ? c.damages.size() : 0u, m_listener.m_calls.size());
    }
    EXPECT_EQ(0u, repair->GetHasStuffToRepair());
    EXPECT_EQ(0.0f, repair->GetEntryKnobPos(999)) << "an id never added commits 0";
}

TEST_F(FrontEndUIRepairCarTest, DraggingSpendsAndReturnsTheBudgetWithinTheStart)
{
    FrontEndUIRepairCar* repair = BuildRepair();
    ASSERT_NE(nullptr, repair);
    Fill(*repair, {0.8f, 0.0f});
    EXPECT_EQ((std::vector<std::pair<unsigned int, unsigned int>>{{100, 1}, {101, 1}}), m_listener.m_calls);
    repair->m_budget = 0.3f;
    // Going from 0.8 to 0.2 would cost 0.6, but the budget is 0.3, so the knob stops at 0.5. The
    // drag back up then returns that 0.3.
    Drag(*repair, 0, {0.2f});
    EXPECT_NEAR(0.5f, repair->m_entries[0].m_knob, 1e-5f) << "the budget stops the repair";
    EXPECT_NEAR(0.0f, repair->m_budget, 1e-5f);
    Drag(*repair, 0, {0.95f});
    EXPECT_NEAR(0.8f, repair->m_entries[0].m_knob, 1e-5f) << "never above the damage it started with";
    EXPECT_NEAR(0.3f, repair->m_budget, 1e-5f);
    Drag(*repair, 1, {0.5f});
    EXPECT_EQ(0.0f, repair->m_entries[1].m_knob) << "an intact part cannot change";

    // At the default step of 0.01, a start of 0.376 is 37.6 steps and snaps to 38, which is 0.38.
    // Code that compares a knob with its starting damage must allow for this.
    Fill(*repair, {0.376f});
    Drag(*repair, 0, {0.9f});
    EXPECT_NEAR(0.38f, repair->m_entries[0].m_knob, 1e-5f) << "snapping goes half a step past the start";
    EXPECT_EQ(1u, repair->GetHasStuffToRepair());
}

TEST_F(FrontEndUIRepairCarTest, ValueTextRoundsUpAndBadDamageIsNone)
{
    AddText(FrontEndUIRepairCar::k_VALUE_FORMAT, "%u %%");
    FrontEndUIRepairCar* repair = BuildRepair();
    ASSERT_NE(nullptr, repair);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 0.001 is 0.1%, shown as 1 and not 0. 7.0 is held to 1.0, while NaN and -1.0 both count as 0.
    Fill(*repair, {0.001f, 0.5f, nan, 7.0f, -1.0f});
    Frame();
    const std::vector<std::string> expected = {"1 %", "50 %", "0 %", "100 %", "0 %"};
    for (unsigned int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(expected[i], KeUITestNarrow(repair->m_entries[i].m_valueText)) << i;

    AddText(FrontEndUIRepairCar::k_VALUE_FORMAT, "%s");
    g_pKeUIManager->ChangeDynamicString(FrontEndUIRepairCar::k_VALUE_FORMAT, KeNameHash("nothing"));
    Frame();
    EXPECT_EQ(0u, repair->m_entries[0].m_valueText.GetLength());
}

TEST_F(FrontEndUIRepairCarTest, ControllerMovesAStepWithinBudgetWithoutSnapping)
{
    FrontEndUIRepairCar* repair = BuildRepair();
    ASSERT_NE(nullptr, repair);
    // A step of 0.1 from 0.505 gives 0.405, where a snap would give 0.4, and leaves 0.05 of the
    // 0.15 budget for the second move.
    Fill(*repair, {0.505f}, 0.1f);
    repair->m_budget = 0.15f;
    Frame();
    KeUIFocusEvent event;
    event.m_uType = 1;
    event.m_values[2] = -1.0f;
    EXPECT_EQ(1u, repair->OnFocusEvent(event, 0));
    EXPECT_NEAR(0.405f, repair->m_entries[0].m_knob, 1e-5f);
    EXPECT_EQ(1u, repair->OnFocusEvent(event, 0));
    EXPECT_NEAR(0.355f, repair->m_entries[0].m_knob, 1e-5f) << "the rest of the budget, not a full step";
    // The way back up gives 0.455 and then 0.555, which is cut to the starting 0.505.
    event.m_values[2] = 1.0f;
    repair->OnFocusEvent(event, 0);
    repair->OnFocusEvent(event, 0);
    EXPECT_NEAR(0.505f, repair->m_entries[0].m_knob, 1e-5f);
    KeUIFocusEvent still;
    still.m_uType = 1;
    EXPECT_EQ(0u, repair->OnFocusEvent(still, 0));
}
TEST_F(FrontEndUIRepairCarTest, InfoIconsOpenTheirRowsBox)
{
    PanelOverlayScope overlay;
    AddTexture(0xD675A4B7u, 40, 40);
    AddText(0x80A3A5CDu, "Engine");
    AddText(0x7FB4B353u, "Engine info");
    FrontEndUIRepairCar* repair = BuildRepair();
    ASSERT_NE(nullptr, repair);
    // Added directly because Fill passes 0 as the last argument, and this test needs an info text
    // there.
    repair->AddEntry(0x80A3A5CDu, 0.5f, 0.0f, 1.0f, 0.01f, 0x7FB4B353u);
    Frame();
    const KeUIRect icon = repair->m_entries[0].m_iconRect;
    // An icon without width would give the tap below nothing to hit, so the test stops here in
    // that case.
    ASSERT_GT(icon.width, 0.0f);
    KeUITouch touch;
    touch.m_fX = (icon.x + icon.width * 0.5f) / 1280.0f;
    touch.m_fY = (icon.y + icon.height * 0.5f) / 720.0f;
    repair->OnTouch(touch);
    touch.m_uType = KeUITouch::eType_Release;
    repair->OnTouch(touch);
    const std::vector<unsigned int> box = {0x80A3A5CDu, 0x7FB4B353u, 8u};
    EXPECT_EQ((std::vector<std::vector<unsigned int>>{box}), overlay.Boxes());
    // A controller's confirm opens the box and still moves by its axes.
    KeUIFocusEvent confirm;
    confirm.m_uType = KeUITouch::eType_Release;
    confirm.m_values[2] = -1.0f;
    EXPECT_EQ(1u, repair->OnFocusEvent(confirm, 0));
    EXPECT_NEAR(0.49f, repair->m_entries[0].m_knob, 1e-5f);
    EXPECT_EQ((std::vector<std::vector<unsigned int>>{box, box}), overlay.Boxes());
}
}  // namespace
