/*
 * Checks the driving controls on screen: how large the buttons are, where they stand, what their
 * events report and how they show their state. Sizes come from static functions of
 * HUDObjControlsButtons, and places come from its Init, which reads the saved options and is
 * called again after each change of them. Touch events raise levels such as steering and
 * acceleration, and the next Update clears them, so a held button has to send its event every
 * frame. The turbo count and the lock on the controls come from a HUDSubject.
 */
#include "game/hud/HUDObjControls.h"

#include "engine/app/KeExposedVarsManager.h"
#include "engine/app/KeExposedVarsVariable.h"
#include "engine/ui/KeUIManager.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataManager.h"
#include "game/savedata/GameSaveDataOptions.h"
#include "game/track/HUDSubject.h"
#include "tests/game/hud/HUDTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
class HUDObjControlsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        HUDTestContent content;
        HUDTestContent::Node root = HUDTestContent::Canvas("controls");
        // The pedals and steering buttons are children of these two anchors, so their x is
        // relative to the anchor: the pedals' negative x puts them to the left of the right
        // anchor's origin.
        HUDTestContent::Node left = HUDTestContent::MakeNode("anchorleft", "image", 0, 560, 300, 140);
        left.m_children.push_back(HUDTestContent::Held("steerleft", "steerleft", 0, 0));
        left.m_children.push_back(HUDTestContent::Held("steerright", "steerright", 150, 0));
        HUDTestContent::Node right = HUDTestContent::MakeNode("anchorright", "image", 0, 560, 300, 140);
        right.m_children.push_back(HUDTestContent::Held("accel", "accel", -120, 0));
        right.m_children.push_back(HUDTestContent::Held("brake", "brake", -240, 0));
        // Its width of 80 matters below, where swapping sides shifts it by a multiple of that
        // width.
        right.m_children.push_back(HUDTestContent::Held("hbrake", "hbrake", -360, 0, 80, 80));
        root.m_children.push_back(left);
        root.m_children.push_back(right);
        root.m_children.push_back(HUDTestContent::Held("button_use", "button_use", 900, 300));
        root.m_children.push_back(HUDTestContent::MakeNode("button_use_col", "image", 900, 300));
        content.AddLayout("controls", root);
        m_pack = content.Register();
    }
    // Runs after every test, including those that never opened the save data.
    void TearDown() override { GameSaveDataManager::Close(); }

    static GameSaveDataOptions& OpenOptions()
    {
        GameSaveDataManager::Open();
        // Starts from reset options, so nothing saved or set by an earlier test decides the
        // layout. The returned reference points into the manager's data and is of no use after
        // Close.
        g_pGameSaveDataManager->ResetSaveData();
        return *g_pGameSaveDataManager->GetSaveData()->GetOptions();
    }
    static float X(const KeCoreRefPtr<KeUIControlBase>& c) { return c->m_localTransform.m_fPositionX; }
    static float Y(const KeCoreRefPtr<KeUIControlBase>& c) { return c->m_localTransform.m_fPositionY; }

    KeUITestManagers m_managers;
    std::unique_ptr<KeUITestPack> m_pack;
};
}  // namespace

TEST_F(HUDObjControlsTest, ButtonScaleFollowsThePhysicalWidthAndTheSizeOption)
{
    const struct
    {
        // The size option runs in a straight line from 0 to 100, so 50 gives the middle: (0.406 +
        // 1.160) / 2 = 0.783 and (0.9 + 1.5) / 2 = 1.2. At size 0, scale times width is about 3.15
        // on both screens, so the smallest buttons keep their physical size.
        float m_fInches, m_fSize, m_fScale;
    } k_CASES[] = {
        {7.76f, 0.0f, 0.406f},  {7.76f, 100.0f, 1.160f}, {7.76f, 50.0f, 0.783f},
        {3.5f, 0.0f, 0.900f},   {3.5f, 100.0f, 1.5f},    {3.5f, 50.0f, 1.2f},
    };
    for (const auto& c : k_CASES)
        EXPECT_NEAR(c.m_fScale, HUDObjControlsButtons::GetScale(c.m_fInches, c.m_fSize), 2e-3f)
            << c.m_fInches << " in, size " << c.m_fSize;
    // Plain arithmetic behind the table: twice this ratio is the 1.160 of the wide screen at full
    // size.
    EXPECT_NEAR(0.58f, 4.5f / 7.76f, 1e-3f);
}

TEST_F(HUDObjControlsTest, AnUnknownScreenSizeReadsAsTheDefaultWidthNeverAnInfiniteScale)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        // Pixels first, then inches. In the second case the pixels are upright while the inches
        // are still given lying down, so the width is the other figure, 5.82. A size that is zero,
        // negative, infinite or not a number is replaced by the pixel width at 96 per inch, 1280 /
        // 96 = 13.33.
        unsigned int m_uW, m_uH;
        float m_fW, m_fH, m_fExpected;
    } k_CASES[] = {
        {2048, 1536, 7.76f, 5.82f, 7.76f}, {1536, 2048, 7.76f, 5.82f, 5.82f}, {1280, 720, 0.0f, 0.0f, 1280.0f / 96.0f},
        {1280, 720, nan, 2.0f, 1280.0f / 96.0f}, {1280, 720, inf, 2.0f, 1280.0f / 96.0f},
        {1280, 720, -3.0f, -1.0f, 1280.0f / 96.0f},
    };
    for (const auto& c : k_CASES)
    {
        const float w = HUDObjControlsButtons::GetPhysicalWidthInches(c.m_uW, c.m_uH, c.m_fW, c.m_fH);
        EXPECT_FLOAT_EQ(c.m_fExpected, w);
        // The scale shrinks as the width grows, so a width of 0 passed on to it is the case to
        // keep out.
        EXPECT_TRUE(std::isfinite(HUDObjControlsButtons::GetScale(w, 50.0f)));
    }
}

TEST_F(HUDObjControlsTest, SwappingSidesTwiceRestoresTheLayoutAndArrangementsMoveThePedals)
{
    GameSaveDataOptions& options = OpenOptions();
    // Set before the controls are built, because the constructor already lays the buttons out from
    // these options.
    options.m_uControlScheme = 0;
    options.m_uSwitches[GameSaveDataOptions::OPTION_LAYOUT_SWAP] = 0;
    HUDObjControls controls("controls");
    HUDObjControlsButtons& b = controls.m_buttons;
    ASSERT_NE(nullptr, b.m_accel.Get());
    // The laid-out places are kept here as the reference for every arrangement below.
    const float accel = X(b.m_accel), brake = X(b.m_brake), hbrake = X(b.m_handBrake);
    EXPECT_EQ(-120.0f, accel);
    // The anchor's place on screen is its position plus its pivot, so the two are added wherever
    // the pivot may have changed.
    EXPECT_EQ(32.0f, X(b.m_anchorLeft) + b.m_anchorLeft->m_localTransform.m_fPivotX);
    EXPECT_EQ(560.0f, Y(b.m_anchorLeft)) << "the anchors keep their laid-out y";

    options.m_uSwitches[GameSaveDataOptions::OPTION_LAYOUT_SWAP] = 1;
    b.Init(controls.GetControl());
    // 944 is 1280 less the margin of 32 and the pivot of 304 checked below.
    EXPECT_EQ(944.0f, X(b.m_anchorLeft) + b.m_anchorLeft->m_localTransform.m_fPivotX);
    EXPECT_EQ(304.0f, b.m_anchorLeft->m_localTransform.m_fPivotX);
    EXPECT_EQ(160.0f, X(b.m_anchorRight) + b.m_anchorRight->m_localTransform.m_fPivotX);
    // The hand brake moves right by 2.75 of its own widths, 220 units.
    EXPECT_EQ(hbrake + 2.75f * 80.0f, X(b.m_handBrake));
    options.m_uSwitches[GameSaveDataOptions::OPTION_LAYOUT_SWAP] = 0;
    // Init must not add its shifts to those of the call before, or the hand brake would drift with
    // each change of options.
    b.Init(controls.GetControl());
    EXPECT_EQ(hbrake, X(b.m_handBrake));
    EXPECT_EQ(32.0f, X(b.m_anchorLeft));

    const struct
    {
        // Arrangement 1 exchanges accelerator and brake. Arrangement 2 moves each pedal on by one:
        // accelerator to the brake's place, brake to the hand brake's, hand brake to the
        // accelerator's. In 3 the places 0 and 150 are those of the steering buttons, which are
        // hidden.
        unsigned int m_uArrangement;
        float m_fAccel, m_fBrake, m_fHandBrake;
        unsigned int m_uSteering;
    } k_ARRANGEMENTS[] = {
        {0, accel, brake, hbrake, 1},
        {1, brake, accel, hbrake, 1},
        {2, brake, hbrake, accel, 1},
        {3, brake, 0.0f, 150.0f, 0},   // brake and hand brake on the steering places
    };
    for (const auto& a : k_ARRANGEMENTS)
    {
        SCOPED_TRACE(a.m_uArrangement);
        options.m_uControlScheme = a.m_uArrangement;
        b.Init(controls.GetControl());
        EXPECT_EQ(a.m_fAccel, X(b.m_accel));
        EXPECT_EQ(a.m_fBrake, X(b.m_brake));
        EXPECT_EQ(a.m_fHandBrake, X(b.m_handBrake));
        EXPECT_EQ(a.m_uSteering, b.m_steerLeft->m_uVisible);
        EXPECT_EQ(a.m_uSteering, b.m_steerRight->m_uVisible);
        // The same x means another place under another anchor, so the parent is checked as well:
        // in arrangement 3 the brake hangs from the left one.
        EXPECT_EQ(a.m_uSteering ? b.m_anchorRight.Get() : b.m_anchorLeft.Get(), b.m_brake->GetParent());
    }
}

TEST_F(HUDObjControlsTest, EventsSetLevelsEveryFrameAndTheLaterSteeringEventWins)
{
    HUDObjControls controls("controls");
    controls.SetTargetAlpha(1.0f, 1);
    KeUITouch touch;
    touch.m_uId = 7;
    controls.OnTouch(touch, nullptr, KeNameHash("steerleft"));
    // Steering right reads as -1, and it replaces the value set by the left button instead of
    // cancelling it to 0.
    controls.OnTouch(touch, nullptr, KeNameHash("steerright"));
    controls.OnTouch(touch, nullptr, KeNameHash("accel"));
    controls.OnTouch(touch, nullptr, KeNameHash("button_use"));
    EXPECT_EQ(-1.0f, controls.GetSteer());
    EXPECT_EQ(1.0f, controls.GetAccel());
    EXPECT_EQ(1.0f, controls.GetTurbo());
    EXPECT_EQ(0.5f, controls.m_buttons.m_accel->m_colour.c[3]) << "a held button shows Alpha On";
    controls.Update(1.0f / 60.0f);
    EXPECT_EQ(0.0f, controls.GetSteer()) << "levels, not edges: the next frame starts at 0";
    EXPECT_EQ(0.0f, controls.GetAccel());
    // 0.25 is the resting alpha, to which the button returns once no event holds it.
    EXPECT_EQ(0.25f, controls.m_buttons.m_accel->m_colour.c[3]);

    controls.OnTouch(touch, nullptr, KeNameHash(HUDObjControls::k_REAR_VIEW_HELD));
    EXPECT_EQ(0.0f, controls.GetRearView()) << "held without a press on the area";
    // The press ties the rear view to this touch, and only then does the held event count.
    controls.OnTouch(touch, nullptr, KeNameHash(HUDObjControls::k_REAR_VIEW_PRESS));
    controls.OnTouch(touch, nullptr, KeNameHash(HUDObjControls::k_REAR_VIEW_HELD));
    EXPECT_EQ(1.0f, controls.GetRearView());
    // Touch 7 was never put into the manager, so this Update finds it gone and sets the field back
    // to -1, meaning no finger.
    controls.Update(1.0f / 60.0f);
    EXPECT_EQ(-1, controls.m_rearViewTouch) << "the finger is no longer down";
}

TEST_F(HUDObjControlsTest, TheTurboButtonPulsesWhenTheCountRisesOnly)
{
    HUDSubject subject;
    HUDObjControls controls("controls");
    controls.m_pSubject = &subject;
    controls.SetTargetAlpha(1.0f, 1);
    controls.OnRestart();
    KeUIControlBase* use = controls.m_buttons.m_use.Get();
    subject.m_uTurboCount = 1;
    controls.Update(0.01f);
    // A whole second outlasts any pulse the first count may have started, so the scale must be
    // back at 1.
    controls.Update(1.0f);
    EXPECT_EQ(1.0f, use->m_localTransform.m_fScaleX) << "after a restart the pulse ends and stays still";
    EXPECT_EQ(1u, use->m_uVisible);

    subject.m_uTurboCount = 2;
    float largest = 0.0f;
    unsigned int swells = 0;
    float previous = 1.0f;
    bool rising = false;
    // 45 frames are 0.75 s, a little more than the 2/3 s the pulse lasts, so the last frame sees
    // it finished.
    for (int frame = 0; frame < 45; ++frame)
    {
        controls.Update(1.0f / 60.0f);
        const float s = use->m_localTransform.m_fScaleX;
        largest = std::max(largest, s);
        // Counts a swell once, where the scale begins to rise; a fall ends it and lets the next
        // rise count.
        if (s > previous && !rising)
        {
            rising = true;
            ++swells;
        }
        else if (s < previous)
            rising = false;
        previous = s;
    }
    EXPECT_NEAR(1.5f, largest, 0.01f);
    EXPECT_EQ(2u, swells) << "two swells in 2/3 s";
    EXPECT_EQ(1.0f, use->m_localTransform.m_fScaleX);

    subject.m_uTurboCount = 1;
    controls.Update(1.0f / 60.0f);
    // A second frame, because a pulse begun in the first might not have moved the scale yet.
    controls.Update(1.0f / 60.0f);
    EXPECT_EQ(1.0f, use->m_localTransform.m_fScaleX) << "a falling count does not pulse";
    subject.m_uTurboCount = 0;
    controls.Update(1.0f / 60.0f);
    EXPECT_EQ(0u, use->m_uVisible);
}

TEST_F(HUDObjControlsTest, ShowButtonsOffHidesBothAnchorsAndLockedControlsFadeThem)
{
    // The variable is written through its untyped pointer as a bool, and it is set back to true
    // below before the test goes on.
    KeExposedVarsVariable* show = KeExposedVarsManager::GetInstance()->FindVariable("Game/HUD/Controls/Show Buttons");
    ASSERT_NE(nullptr, show);
    HUDSubject subject;
    HUDObjControls controls("controls");
    controls.m_pSubject = &subject;
    controls.SetTargetAlpha(1.0f, 1);
    *static_cast<bool*>(show->m_pValue) = false;
    controls.Update(0.1f);
    EXPECT_EQ(0u, controls.m_buttons.m_anchorLeft->m_uVisible);
    EXPECT_EQ(0u, controls.m_buttons.m_anchorRight->m_uVisible);
    *static_cast<bool*>(show->m_pValue) = true;
    controls.Update(0.1f);
    EXPECT_EQ(1u, controls.m_buttons.m_anchorLeft->m_uVisible);

    subject.m_bControlsEnabled = 0;
    controls.Update(0.1f);
    EXPECT_NEAR(0.6f, controls.m_buttons.m_anchorRight->m_colour.c[3], 1e-5f) << "4 per second";
    // Another 0.2 s would take off 0.8, more than the 0.6 left, so the alpha stops at 0.
    controls.Update(0.2f);
    EXPECT_EQ(0.0f, controls.m_buttons.m_anchorRight->m_colour.c[3]);
}
