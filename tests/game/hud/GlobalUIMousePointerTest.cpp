/*
 * Feeds one simulated gamepad to the mouse pointer and checks how it moves the focus between
 * buttons, makes click events and animates itself. The fixture opens the input manager, builds a
 * menu of four buttons, puts it in a focus handler and gives that handler to the pointer. A test
 * then calls Frame once per update and reads the pointer's last event or the handler's focus. Most
 * tests call Reveal first, because the first input is used up by showing the pointer.
 */
#include "game/hud/GlobalUIMousePointer.h"

#include "engine/app/KeInputManager.h"
#include "engine/ui/KeUIControlBase.h"
#include "tests/game/hud/GlobalUITestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
// A pointer over a row of three buttons at the top and one at the bottom edge,
// fed by one gamepad whose state the test writes frame by frame.
class GlobalUIMousePointerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GlobalUITestContent content;
        GlobalUITestContent::Node mouse = GlobalUITestContent::Canvas("mouse");
        GlobalUITestContent::Node pointer = GlobalUITestContent::MakeNode("mouse_pointer", "image", 0, 0, 40, 60);
        mouse.m_children.push_back(pointer);
        content.AddLayout("mouse", mouse);
        GlobalUITestContent::Node menu = GlobalUITestContent::Canvas("menu");
        menu.m_children.push_back(GlobalUITestContent::Button("left", "left", 100, 100));
        menu.m_children.push_back(GlobalUITestContent::Button("middle", "middle", 540, 100));
        menu.m_children.push_back(GlobalUITestContent::Button("right", "right", 980, 100));
        menu.m_children.push_back(GlobalUITestContent::Button("bottom", "bottom", 540, 680));
        content.AddLayout("menu", menu);
        m_pack = content.Register();
        KeInputManager::Open(KeInputManagerCreationParams());
        g_pInputManager->m_uNumGamepads = 1;
        m_menu = g_pKeUIManager->CreateFromLayout((std::string(GlobalUIScreenNames::k_LAYOUT_PREFIX) + "menu").c_str(), nullptr);
        ASSERT_TRUE(m_menu);
        m_menu->StartTraverseUpdate(0.0f);
        m_handler.AddControlTree(m_menu);
        m_pPointer = std::make_unique<GlobalUIMousePointer>();
        m_pPointer->m_bHideWhenTransparent = 0;
        m_pPointer->AddFocusHandler(100, &m_handler);
    }
    // The pointer goes first, while the handler it was given and the input manager still exist;
    // the menu leaves the handler before it is taken down.
    void TearDown() override
    {
        m_pPointer.reset();
        m_handler.RemoveControlTree(m_menu);
        m_menu->RemoveFromParent(1);
        g_pInputManager->m_uNumGamepads = 0;
        KeInputManager::Close();
    }

    // One frame with these buttons down and the stick here.
    void Frame(unsigned int buttons, float stickX = 0.0f, float stickY = 0.0f, float dt = 1.0f / 60.0f)
    {
        KeGamepad& pad = g_pInputManager->m_gamepads[0];
        // Last frame's state has to be saved before the new one is written, since the two together
        // tell a press from a hold or a release. The same button in two calls is a press and then
        // a hold, and Frame(0) after it is the release.
        pad.m_uButtonsPrev = pad.m_uButtons;
        pad.m_uButtons = buttons;
        for (unsigned int i = 0; i < KeGamepad::eAnalog_Count; ++i)
            pad.m_fValuesPrev[i] = pad.m_fValues[i];
        pad.m_fValues[KeGamepad::eAnalog_LeftX] = stickX;
        pad.m_fValues[KeGamepad::eAnalog_LeftY] = stickY;
        m_pPointer->Update(dt);
    }
    std::string Focus() const { return m_handler.GetFocus() ? m_handler.GetFocus()->m_name.GetText() : "none"; }
    // The step belongs to the last event, so it has to be read after the Frame call that should
    // make it and before the next one.
    float StepX() const { return m_pPointer->GetLastEvent().m_values[0]; }
    float StepY() const { return m_pPointer->GetLastEvent().m_values[1]; }
    // Reveals the pointer (the first input only does that) and focuses the left button.
    void Reveal()
    {
        Frame(KeGamepad::eButton_A);
        Frame(0);
        m_handler.SetFocus(KeCoreRefPtr<KeUIControlBase>(m_menu->FindFirstDecendantByName("left")), 0);
        // One more idle frame with the new focus, so that a test starts with no button down in
        // either the current or the previous state.
        Frame(0);
    }

    KeUITestManagers m_managers;
    std::unique_ptr<KeUITestPack> m_pack;
    KeCoreRefPtr<KeUIControlBase> m_menu;
    KeUIFocusHandler m_handler;
    std::unique_ptr<GlobalUIMousePointer> m_pPointer;
};
}

TEST_F(GlobalUIMousePointerTest, TheFirstInputOnlyRevealsThePointer)
{
    Frame(KeGamepad::eButton_A);
    EXPECT_EQ(3u, m_pPointer->GetLastEvent().m_uType) << "a cancel";
    EXPECT_EQ(0u, m_pPointer->m_bWaitForFirstInput);
    // The release between the two is needed: without it the second A would be a hold and not a new
    // press.
    Frame(0);
    Frame(KeGamepad::eButton_A);
    EXPECT_EQ(0u, m_pPointer->GetLastEvent().m_uType) << "the second press is a press";
}

TEST_F(GlobalUIMousePointerTest, TheDPadStepsOnThePressAndTheStickOnTheRelease)
{
    Reveal();
    Frame(KeGamepad::eButton_Right);
    EXPECT_EQ(1.0f, StepX());
    EXPECT_EQ("middle", Focus());
    Frame(KeGamepad::eButton_Right);
    Frame(0);
    EXPECT_EQ(0.0f, StepX()) << "no second step on the release";
    EXPECT_EQ("middle", Focus());

    // Two pushed frames are 1/30 s, far below the 0.3 s after which a held direction repeats, so
    // the single step seen below comes from the stick's return to 0.1.
    Frame(0, 0.8f, 0.0f);
    EXPECT_EQ(0.0f, StepX()) << "the stick never steps when pushed";
    Frame(0, 0.8f, 0.0f);
    EXPECT_EQ(0.0f, StepX());
    Frame(0, 0.1f, 0.0f);
    EXPECT_EQ(1.0f, StepX()) << "it steps once when it comes back";
    EXPECT_EQ("right", Focus());
    Frame(0);
    EXPECT_EQ(0.0f, StepX());
}

TEST_F(GlobalUIMousePointerTest, AHeldDirectionRepeatsAfterADelayThenFaster)
{
    Reveal();
    // Frames of 1/100 s with the d-pad held down: the times of the steps after the press.
    std::vector<int> steps;
    Frame(KeGamepad::eButton_Down, 0.0f, 0.0f, 0.01f);
    // 160 frames are 1.6 s, long enough to pass the 1.25 s at which the steps come every frame.
    // The steps are read from the event, so they count even when there is no button further down
    // to focus.
    for (int frame = 1; frame <= 160; ++frame)
    {
        Frame(KeGamepad::eButton_Down, 0.0f, 0.0f, 0.01f);
        if (StepY() != 0.0f)
            steps.push_back(frame);
    }
    ASSERT_GE(steps.size(), 3u);
    // At 0.01 s a frame, frame 31 is the first one past 0.3 s.
    EXPECT_EQ(31, steps[0]) << "nothing until 0.3 s";
    EXPECT_NEAR(10, steps[1] - steps[0], 1) << "then about every 0.1 s";
    const int last = steps.back(), beforeLast = steps[steps.size() - 2];
    EXPECT_EQ(1, last - beforeLast) << "every frame after 1.25 s";
}

TEST_F(GlobalUIMousePointerTest, AStickAtEqualXAndYRepeatsOnYAndKeepsTheAnalogueX)
{
    Reveal();
    float lastY = 0.0f;
    // 40 frames are 0.4 s, past the 0.3 s delay, so y has begun to repeat. Most frames carry no
    // step, which is why the last one that is not 0 is kept.
    for (int frame = 0; frame < 40; ++frame)
    {
        Frame(0, 0.5f, 0.5f, 0.01f);
        if (StepY() != 0.0f)
            lastY = StepY();
        EXPECT_EQ(0.0f, StepX());
    }
    EXPECT_EQ(1.0f, lastY) << "equal magnitudes choose y: up";
    // The axis that was not chosen for steps still gives its analogue value, 0.05 for a stick at
    // 0.5, while the chosen y gives 0.
    EXPECT_FLOAT_EQ(0.05f, m_pPointer->GetLastEvent().m_values[4]);
    EXPECT_EQ(0.0f, m_pPointer->GetLastEvent().m_values[5]);
}

TEST_F(GlobalUIMousePointerTest, AnAHeldAcrossAFocusMoveClicksNothing)
{
    Reveal();
    Frame(KeGamepad::eButton_A);
    EXPECT_EQ(0u, m_pPointer->GetLastEvent().m_uType);
    // The press began on the left button and the focus is now on the middle one, so neither the
    // hold nor the release may reach the middle button.
    Frame(KeGamepad::eButton_A | KeGamepad::eButton_Right);
    EXPECT_EQ("middle", Focus());
    Frame(KeGamepad::eButton_A);
    EXPECT_EQ(KeUIFocusEvent::k_typeNone, m_pPointer->GetLastEvent().m_uType) << "disarmed: no held";
    Frame(0);
    EXPECT_EQ(KeUIFocusEvent::k_typeNone, m_pPointer->GetLastEvent().m_uType) << "disarmed: no release";
}

TEST_F(GlobalUIMousePointerTest, HandlersAreListedOnceByPriorityAndAFocusedOneWins)
{
    KeUIFocusHandler modal, other;
    m_pPointer->AddFocusHandler(0, &modal);
    m_pPointer->AddFocusHandler(50, &other);
    // Adding a handler again moves it instead of listing it twice: the order becomes 0, 100, 200
    // with modal, the fixture's handler and other.
    m_pPointer->AddFocusHandler(200, &other);
    ASSERT_EQ(3u, m_pPointer->GetHandlerCount());
    EXPECT_EQ(&modal, m_pPointer->GetHandler(0));
    EXPECT_EQ(&m_handler, m_pPointer->GetHandler(1));
    EXPECT_EQ(&other, m_pPointer->GetHandler(2)) << "re-added at its last priority";
    EXPECT_EQ(&other, m_pPointer->GetCurrentFocusHandler()) << "none focused: the last";
    m_handler.FindFirstFocus(m_menu);
    EXPECT_EQ(&m_handler, m_pPointer->GetCurrentFocusHandler());
    m_pPointer->RemoveFocusHandler(&modal);
    m_pPointer->RemoveFocusHandler(&other);
    // Removing a handler that is no longer listed changes nothing, so the fixture's own is the one
    // left.
    m_pPointer->RemoveFocusHandler(&other);
    EXPECT_EQ(1u, m_pPointer->GetHandlerCount());
}

TEST_F(GlobalUIMousePointerTest, ThePointerGlidesTurnsOverAtTheBottomAndFadesWhenDisabled)
{
    Reveal();
    Frame(0);
    EXPECT_GT(m_pPointer->GetAlpha(), 0.0f) << "fading in once a control has the focus";
    KeUIControlBase* pPointer = m_pPointer->m_pPointerControl;
    ASSERT_NE(nullptr, pPointer);
    EXPECT_EQ(0.0f, pPointer->m_fRotationTarget);
    m_handler.SetFocus(KeCoreRefPtr<KeUIControlBase>(m_menu->FindFirstDecendantByName("bottom")), 0);
    Frame(0, 0.0f, 0.0f, 0.01f);
    EXPECT_NEAR(3.14159265f, pPointer->m_fRotationTarget, 1e-5f) << "it would reach past the bottom edge";
    unsigned int frames = 0;
    while (m_pPointer->m_fGlide < 1.0f && frames < 100)
    {
        Frame(0, 0.0f, 0.0f, 0.01f);
        ++frames;
    }
    // 1/6 s is 16.7 frames of 1/100 s, and the frame that first saw the new focus came before the
    // count, hence the tolerance of one.
    EXPECT_NEAR(16, (int)frames, 1) << "a glide takes 1/6 s";
    EXPECT_NEAR(640.0f / 1280.0f, m_pPointer->m_current.x, 1e-3f);

    // Waits for full alpha first, since the 25 frames counted below are a whole fade from 1 to 0.
    // The frame count carries on from the glide, so 200 bounds both loops together.
    while (m_pPointer->GetAlpha() < 1.0f && frames < 200)
    {
        Frame(0, 0.0f, 0.0f, 0.01f);
        ++frames;
    }
    m_pPointer->m_bEnabled = 0;
    frames = 0;
    while (m_pPointer->GetAlpha() > 0.0f && frames < 100)
    {
        Frame(0, 0.0f, 0.0f, 0.01f);
        ++frames;
    }
    EXPECT_NEAR(25, (int)frames, 1) << "faded out over 0.25 s";
}
