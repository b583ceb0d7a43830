/*
 * Checks that a replay script becomes an ordered list of events, and that these events come out of
 * the input manager as key, gamepad and touch state on the right frame. The script tests use a
 * KeInputReplay alone. The others call Open(), which parses, prepares and then opens the manager,
 * and after that Frame() once per step, so that the n-th call applies the entries for frame n.
 */
#include "engine/app/KeInputReplay.h"

#include "engine/app/KeInputManager.h"
#include "tests/engine/app/KeAppTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// The application, SDL and an open input manager; the replay's frames are run the
// way the application runs them: the script first, then the input update.
class KeInputReplayTest : public ::testing::Test
{
protected:
    KeAppTestApp app;
    KeAppTestSdl sdl;
    KeInputReplay replay;
    // Number of the last frame run. It is raised before use, so the first frame is 1; the parser
    // refuses frame 0.
    unsigned int m_uFrame = 0;

    void Open(const char* pScript)
    {
        std::string error;
        ASSERT_EQ(1u, replay.Parse(pScript, error)) << error;
        // Preparing comes before the manager opens, so that a pad named in the script is connected
        // by the first frame.
        ASSERT_EQ(1u, replay.Prepare()) << SDL_GetError();
        KeInputManager::Open(KeInputManagerCreationParams());
    }
    void TearDown() override
    {
        // A failed assertion leaves Open() early, so the manager may not have been opened.
        if (g_pInputManager)
            KeInputManager::Close();
        replay.Release();
    }
    void Frame()
    {
        app.m_platform.PumpEvents();
        // Applied before the update, so that an entry shows in the state of its own frame.
        replay.ApplyFrame(++m_uFrame);
        g_pInputManager->Update(1.0f / 60.0f);
    }
};
}

TEST(KeInputReplayScriptTest, EntriesBecomeEventsInFrameOrder)
{
    KeInputReplay replay;
    std::string error;
    // Nine entries make eleven events, because a plain key and a tap each give a down on their
    // frame and an up on the next. 5:Return stands first but must be sorted behind the entries for
    // frames 2 to 4.
    ASSERT_EQ(1u, replay.Parse("5:Return,2:pad.a+,3:pad.a-,4:stick=0.5/-1,6:tap=640/360,7:touch=0/720,"
                               "8:drag=10/20,9:lift,10:Escape+",
                               error))
        << error;
    struct Expect
    {
        unsigned int frame;
        KeInputReplay::eDevice device;
        KeInputReplay::eAction action;
        float x, y;
    };
    // Order within a frame matters: in frame 7 the lift of the tap has to come before the new
    // touch of the same finger. The tap lifts at its own point, while a plain lift has no point
    // and carries x = -1.
    const Expect expected[] = {
        {2, KeInputReplay::DEVICE_PAD_BUTTON, KeInputReplay::ACTION_DOWN, 0, 0},
        {3, KeInputReplay::DEVICE_PAD_BUTTON, KeInputReplay::ACTION_UP, 0, 0},
        {4, KeInputReplay::DEVICE_STICK, KeInputReplay::ACTION_MOVE, 0.5f, -1.0f},
        {5, KeInputReplay::DEVICE_KEY, KeInputReplay::ACTION_DOWN, 0, 0},
        {6, KeInputReplay::DEVICE_KEY, KeInputReplay::ACTION_UP, 0, 0},
        {6, KeInputReplay::DEVICE_FINGER, KeInputReplay::ACTION_DOWN, 640, 360},
        {7, KeInputReplay::DEVICE_FINGER, KeInputReplay::ACTION_UP, 640, 360},
        {7, KeInputReplay::DEVICE_FINGER, KeInputReplay::ACTION_DOWN, 0, 720},
        {8, KeInputReplay::DEVICE_FINGER, KeInputReplay::ACTION_MOVE, 10, 20},
        {9, KeInputReplay::DEVICE_FINGER, KeInputReplay::ACTION_UP, -1, 0},
        {10, KeInputReplay::DEVICE_KEY, KeInputReplay::ACTION_DOWN, 0, 0},
    };
    const std::vector<KeInputReplay::Event>& events = replay.GetEvents();
    // A wrong count stops the test here, before the loop indexes expected with it.
    ASSERT_EQ(std::size(expected), events.size());
    for (size_t i = 0; i < events.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].frame, events[i].m_uFrame);
        EXPECT_EQ(expected[i].device, events[i].m_eDevice);
        EXPECT_EQ(expected[i].action, events[i].m_eAction);
        EXPECT_EQ(expected[i].x, events[i].m_fX);
        EXPECT_EQ(expected[i].y, events[i].m_fY);
    }
    EXPECT_EQ(1u, replay.GetUsesPad());
}

TEST(KeInputReplayScriptTest, ABadEntryIsNamedAndAddsNothing)
{
    // Frames 0 and 100000001 are out of range. Stick values must lie within -1 to 1, which also
    // rules out nan, and points within the 1280 by 720 canvas, whose far edges are still allowed.
    // An empty entry between commas or after the last one spoils the whole script.
    const char* const bad[] = {
        "",          "Return",          "0:Return",        "100000001:Return", "x:Return",   "5:",
        "5:NoKey",   "5:pad.z",         "5:pad.",          "5:stick=1.5/0",   "5:stick=0",  "5:stick=a/b",
        "5:tap=1281/0", "5:touch=-1/3", "5:drag=5/721",    "5:Return,,6:Up",  "5:Return,",  "5:stick=nan/0",
    };
    for (const char* pScript : bad)
    {
        SCOPED_TRACE(pScript);
        KeInputReplay replay;
        std::string error;
        // This good script gives two events, down and up. Still finding two after the bad one
        // shows that nothing was replaced or added, even where the bad script begins with a good
        // entry.
        ASSERT_EQ(1u, replay.Parse("1:Up", error));
        EXPECT_EQ(0u, replay.Parse(pScript, error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(2u, replay.GetEvents().size()) << "the earlier script stays whole";
    }
}

TEST_F(KeInputReplayTest, KeysArriveAsPressesOnTheirFrame)
{
    Open("2:Return,4:Escape+,6:Escape-");
    KeKeyboard& keyboard = g_pInputManager->m_keyboards[0];
    const unsigned int k_RETURN = 40, k_ESCAPE = 41;
    struct Expect
    {
        unsigned int returnPressed, escapeHeld;
    };
    // One row per frame, from frame 1. Return is just pressed in frame 2 only; Escape is held in
    // frames 4 and 5, and its release already counts in frame 6.
    const Expect expected[] = {{0, 0}, {1, 0}, {0, 0}, {0, 1}, {0, 1}, {0, 0}};
    for (const Expect& e : expected)
    {
        Frame();
        SCOPED_TRACE(m_uFrame);
        EXPECT_EQ(e.returnPressed, keyboard.m_uJustPressed[k_RETURN]);
        EXPECT_EQ(e.escapeHeld, keyboard.m_uKeys[k_ESCAPE]);
    }
}

TEST_F(KeInputReplayTest, PadButtonsAndTheStickDriveAConnectedGamepad)
{
    Open("2:pad.a,3:pad.right+,5:pad.right-,3:stick=0.5/0.25");
    Frame();
    ASSERT_EQ(1u, g_pInputManager->m_uNumGamepads) << "the script's pad is there from the start";
    const KeGamepad& pad = g_pInputManager->m_gamepads[0];
    EXPECT_EQ(0u, pad.m_uButtons);
    Frame();
    EXPECT_EQ(1u, pad.GetIsJustPressed(KeGamepad::eButton_A));
    Frame();
    // The short press of A ends in this same frame, so Right is the only bit left, and the stick
    // adds none.
    EXPECT_EQ((unsigned int)KeGamepad::eButton_Right, pad.m_uButtons);
    EXPECT_NEAR(0.5f, pad.m_fValues[KeGamepad::eAnalog_LeftX], 1e-4f);
    EXPECT_NEAR(0.25f, pad.m_fValues[KeGamepad::eAnalog_LeftY], 1e-4f) << "up is positive";
    Frame();
    EXPECT_EQ((unsigned int)KeGamepad::eButton_Right, pad.m_uButtons);
    Frame();
    EXPECT_EQ(0u, pad.m_uButtons);
}

TEST_F(KeInputReplayTest, AFingerTouchesTheCanvasPointGiven)
{
    Open("2:touch=320/180,3:drag=1280/720,4:lift");
    Frame();
    Frame();
    const KeTouch::Event& slot = g_pInputManager->m_touch.m_slots[0];
    EXPECT_EQ((unsigned int)KeTouch::eState_Began, slot.m_uState);
    // 320 / 1280 and 180 / 720 are both 0.25.
    EXPECT_NEAR(0.25f, slot.m_fX, 1e-3f);
    EXPECT_NEAR(0.25f, slot.m_fY, 1e-3f);
    Frame();
    EXPECT_EQ((unsigned int)KeTouch::eState_Held, slot.m_uState);
    EXPECT_NEAR(1.0f, slot.m_fX, 1e-3f);
    Frame();
    EXPECT_EQ((unsigned int)KeTouch::eState_Ended, slot.m_uState);
    // The lift gives no point, so the finger must stay at the y = 720 of the drag.
    EXPECT_NEAR(1.0f, slot.m_fY, 1e-3f) << "lifted where it was";
}
