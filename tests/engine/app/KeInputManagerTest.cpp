/*
 * Feeds synthetic input to the input manager and checks the state that each frame leaves behind.
 * Events are queued in SDL or set on virtual joysticks; a call to Frame() pumps them and runs one
 * update, after which the tests read touch slots, key arrays and gamepads through g_pInputManager.
 * Anything set after a frame is therefore seen only after the next Frame(). The two accelerometer
 * tests stand apart and need neither SDL nor an open manager.
 */
#include "engine/app/KeInputManager.h"

#include "tests/engine/app/KeAppTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The application, SDL and an open input manager; events go through the platform
// shell's pump exactly as they would at run time.
class KeInputManagerTest : public ::testing::Test
{
protected:
    // SetUp runs after both members are built and TearDown before they are destroyed, so the
    // manager opens and closes while the application and SDL still exist.
    KeAppTestApp app;
    KeAppTestSdl sdl;

    void SetUp() override { KeInputManager::Open(KeInputManagerCreationParams()); }
    void TearDown() override
    {
        // The manager closes first, while the virtual pads are still attached.
        KeInputManager::Close();
        for (int index : m_virtual)
            SDL_JoystickDetachVirtual(index);
    }

    void Frame()
    {
        // The pump must come before the update, otherwise the checks after a frame would see the
        // state from before the queued events.
        app.m_platform.PumpEvents();
        g_pInputManager->Update(1.0f / 60.0f);
    }

    // Returns the SDL device index, or a negative value on failure, which the callers assert on.
    // The manager learns of the pad only in the next Frame().
    int AttachPad()
    {
        SDL_VirtualJoystickDesc desc;
        // SDL reads the whole structure, so the fields not set below, the callbacks among them,
        // must be zero.
        SDL_zero(desc);
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        // The tests pass controller axis and button values straight to the joystick calls, so the
        // counts have to cover both enums in full.
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = "virtual pad";
        int index = SDL_JoystickAttachVirtualEx(&desc);
        if (index >= 0)
            m_virtual.push_back(index);
        return index;
    }
    // Goes from player index to controller to joystick, because virtual buttons and axes are set
    // on the joystick. The result is null until a controller holds that player index, so call it
    // after the frame that follows AttachPad().
    SDL_Joystick* PadJoystick(int playerIndex)
    {
        SDL_GameController* pController = SDL_GameControllerFromPlayerIndex(playerIndex);
        return pController ? SDL_GameControllerGetJoystick(pController) : nullptr;
    }

    // Device indices that TearDown still has to detach.
    std::vector<int> m_virtual;
};
}

TEST_F(KeInputManagerTest, OpenAddsTouchKeyboardAccelAndLightOnly)
{
    ASSERT_NE(nullptr, g_pInputManager);
    EXPECT_EQ(1u, g_pInputManager->m_uTouchAdded);
    EXPECT_EQ(1u, g_pInputManager->m_uNumKeyboards);
    EXPECT_EQ(1u, g_pInputManager->m_uAccelAdded);
    EXPECT_EQ(1u, g_pInputManager->m_uLightAdded);
    EXPECT_EQ(0u, g_pInputManager->m_uNumMice);
    EXPECT_EQ(0u, g_pInputManager->m_uNumWheels);
    EXPECT_EQ(0u, g_pInputManager->m_uNumGamepads);
    // Being the platform's listener is what lets pumped events reach the manager.
    EXPECT_EQ(static_cast<KeAppPlatform_InputListener*>(g_pInputManager), app.m_platform.GetInputListener());
    // With no controller every gamepad reads zero and tilt is off.
    Frame();
    for (const KeGamepad& pad : g_pInputManager->m_gamepads)
    {
        EXPECT_EQ(0u, pad.m_uButtons);
        EXPECT_EQ(0.0f, pad.m_fValues[KeGamepad::eAnalog_LeftX]);
    }
    EXPECT_EQ(0.0f, g_pInputManager->m_accel.m_fPitch);
}

TEST_F(KeInputManagerTest, InjectedMouseAndFingerEventsAreScaledToTheCanvas)
{
    struct Case
    {
        const char* name;
        int x, y;            // window pixels of the 1024 by 576 window
        float expectX, expectY;  // fractions of the 1280 by 720 canvas
    };
    // Window to canvas is a factor of 1.25 on both axes (1280 / 1024 and 720 / 576), so y = 100
    // becomes 125 of 720, about 0.174. In the last case 2000 and -40 lie outside the window and
    // must end at 1 and 0.
    const Case cases[] = {
        {"right edge", 1024, 100, 1.0f, 100.0f * 720.0f / 576.0f / 720.0f},
        {"centre", 512, 288, 0.5f, 0.5f},
        {"outside is clamped", 2000, -40, 1.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        KeAppTestSdl::PushMouse(SDL_MOUSEBUTTONDOWN, sdl.WindowId(), c.x, c.y);
        Frame();
        const KeTouch::Event& slot = g_pInputManager->m_touch.m_slots[0];
        EXPECT_EQ((unsigned int)KeTouch::eState_Began, slot.m_uState);
        // The tolerance is one canvas pixel on each axis, so rounding to whole pixels passes.
        EXPECT_NEAR(c.expectX, slot.m_fX, 1.0f / 1280.0f);
        EXPECT_NEAR(c.expectY, slot.m_fY, 1.0f / 720.0f);
        KeAppTestSdl::PushMouse(SDL_MOUSEBUTTONUP, sdl.WindowId(), c.x, c.y);
        // The first frame shows the lift as ended and the second frees the slot, so the next case
        // lands in slot 0 again.
        Frame();
        Frame();
    }
    // The right edge is exactly x = 1280 in canvas pixels.
    KeAppTestSdl::PushMouse(SDL_MOUSEBUTTONDOWN, sdl.WindowId(), 1024, 288);
    Frame();
    EXPECT_EQ(1280.0f, g_pInputManager->m_touch.m_slots[0].m_fX * 1280.0f);
    EXPECT_EQ(360.0f, g_pInputManager->m_touch.m_slots[0].m_fY * 720.0f);
    KeAppTestSdl::PushMouse(SDL_MOUSEBUTTONUP, sdl.WindowId(), 1024, 288);
    Frame();

    // Finger positions are fractions, unlike the mouse pixels above: 1.0 and 0.5 have to come out
    // as canvas x 1280 and y 360.
    KeAppTestSdl::PushFinger(SDL_FINGERDOWN, 77, 0.5f, 0.5f);
    KeAppTestSdl::PushFinger(SDL_FINGERUP, 77, 1.0f, 0.5f);
    Frame();
    // The slot is looked up by id, because slot 0 has only just ended and need not be the one the
    // finger gets.
    const KeTouch::Event* pFinger = nullptr;
    for (const KeTouch::Event& e : g_pInputManager->m_touch.m_slots)
    {
        if (e.m_uId == 77)
            pFinger = &e;
    }
    ASSERT_NE(nullptr, pFinger);
    // Began and ended within one frame: seen only as ended, at the lift position.
    EXPECT_EQ((unsigned int)KeTouch::eState_Ended, pFinger->m_uState);
    EXPECT_EQ(1280.0f, pFinger->m_fX * 1280.0f);
    EXPECT_EQ(360.0f, pFinger->m_fY * 720.0f);
}

TEST_F(KeInputManagerTest, KeysAreUsageIdsWithJustPressedAndReleased)
{
    KeKeyboard& keyboard = g_pInputManager->m_keyboards[0];
    KeAppTestSdl::PushKey(SDL_KEYDOWN, SDL_SCANCODE_RETURN);
    Frame();
    // 40 is the USB HID usage id of Return and 41 that of Escape; SDL scancodes use the same
    // numbers.
    EXPECT_EQ(1u, keyboard.m_uJustPressed[40]);
    EXPECT_EQ(1u, keyboard.m_uKeys[40]);
    Frame();
    EXPECT_EQ(0u, keyboard.m_uJustPressed[40]);
    EXPECT_EQ(1u, keyboard.m_uKeys[40]);
    KeAppTestSdl::PushKey(SDL_KEYUP, SDL_SCANCODE_RETURN);
    Frame();
    EXPECT_EQ(1u, keyboard.m_uJustReleased[40]);
    // A tap shorter than a frame still shows as one frame down.
    KeAppTestSdl::PushKey(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE);
    KeAppTestSdl::PushKey(SDL_KEYUP, SDL_SCANCODE_ESCAPE);
    Frame();
    EXPECT_EQ(1u, keyboard.m_uJustPressed[41]);
    // No new event is queued here. The release came in the same pump as the press and is held back
    // a frame, so that the press can be seen first.
    Frame();
    EXPECT_EQ(1u, keyboard.m_uJustReleased[41]);
    EXPECT_EQ(0u, keyboard.m_uKeys[41]);
}

TEST_F(KeInputManagerTest, ControllerButtonsMapToGamepadBits)
{
    ASSERT_GE(AttachPad(), 0) << SDL_GetError();
    // The pad is picked up in this frame; before it there is no gamepad to count and no player
    // index to look up.
    Frame();
    ASSERT_EQ(1u, g_pInputManager->m_uNumGamepads);
    KeGamepad& pad = g_pInputManager->m_gamepads[0];
    EXPECT_EQ(1u, pad.m_platform.m_uConnected);
    EXPECT_EQ(0, pad.m_platform.m_iPlayerIndex);
    SDL_Joystick* pJoystick = PadJoystick(0);
    ASSERT_NE(nullptr, pJoystick);

    struct Case
    {
        SDL_GameControllerButton button;
        unsigned int bit;
    };
    const Case cases[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, 0x2},     {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0x4},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0x8},   {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0x10},
        {SDL_CONTROLLER_BUTTON_A, 0x20},          {SDL_CONTROLLER_BUTTON_B, 0x40},
        {SDL_CONTROLLER_BUTTON_X, 0x80},          {SDL_CONTROLLER_BUTTON_Y, 0x100},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0x2000}, {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0x4000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.bit);
        SDL_JoystickSetVirtualButton(pJoystick, c.button, 1);
        Frame();
        // Comparing the whole word, not just the one bit, also proves that no other button is set.
        EXPECT_EQ(c.bit, pad.m_uButtons);
        EXPECT_EQ(1u, pad.GetIsJustPressed(c.bit));
        // With the button still down, a second frame must end the just-pressed state.
        Frame();
        EXPECT_EQ(0u, pad.GetIsJustPressed(c.bit));
        SDL_JoystickSetVirtualButton(pJoystick, c.button, 0);
        Frame();
        EXPECT_EQ(0u, pad.m_uButtons);
    }

    // Sticks (up is positive) and triggers; a pressed trigger sets its bit.
    SDL_JoystickSetVirtualAxis(pJoystick, SDL_CONTROLLER_AXIS_LEFTX, 32767);
    // SDL reports a stick pushed up as negative, so -32767 has to read as +1.
    SDL_JoystickSetVirtualAxis(pJoystick, SDL_CONTROLLER_AXIS_LEFTY, -32767);
    SDL_JoystickSetVirtualAxis(pJoystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    SDL_JoystickSetVirtualAxis(pJoystick, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    Frame();
    EXPECT_FLOAT_EQ(1.0f, pad.m_fValues[KeGamepad::eAnalog_LeftX]);
    EXPECT_FLOAT_EQ(1.0f, pad.m_fValues[KeGamepad::eAnalog_LeftY]);
    EXPECT_FLOAT_EQ(1.0f, pad.m_fValues[KeGamepad::eAnalog_RightTrigger]);
    EXPECT_FLOAT_EQ(1.0f, pad.m_fValues[KeGamepad::eAnalog_LeftTrigger]);
    // Both triggers are down, so two bits are expected, together 0x14000. 0x4000 is also the bit
    // that the left shoulder button gave in the table above.
    EXPECT_EQ(0x10000u | 0x4000u, pad.m_uButtons);
}

// Start differs from the buttons in the table test: its bit drops in the second frame although the
// button is still down.
TEST_F(KeInputManagerTest, PauseButtonSetsPauseBitForExactlyOneFrame)
{
    ASSERT_GE(AttachPad(), 0) << SDL_GetError();
    Frame();
    ASSERT_EQ(1u, g_pInputManager->m_uNumGamepads);
    KeGamepad& pad = g_pInputManager->m_gamepads[0];
    SDL_Joystick* pJoystick = PadJoystick(0);
    ASSERT_NE(nullptr, pJoystick);
    SDL_JoystickSetVirtualButton(pJoystick, SDL_CONTROLLER_BUTTON_START, 1);
    Frame();
    EXPECT_EQ(0x800u, pad.m_uButtons & 0x800u);
    EXPECT_EQ(1u, pad.GetIsJustPressed(0x800));
    Frame();   // still held, but the pause handler fired once
    EXPECT_EQ(0u, pad.m_uButtons & 0x800u);
}

TEST_F(KeInputManagerTest, ReconnectedControllerTakesTheFreedGamepad)
{
    int first = AttachPad();
    ASSERT_GE(first, 0);
    Frame();
    ASSERT_EQ(1u, g_pInputManager->m_uNumGamepads);
    SDL_JoystickDetachVirtual(first);
    // The pad is already detached, so TearDown must not detach that index again.
    m_virtual.clear();
    Frame();
    KeGamepad& pad = g_pInputManager->m_gamepads[0];
    EXPECT_EQ(0u, pad.m_platform.m_uConnected);
    EXPECT_EQ(-1, pad.m_platform.m_iPlayerIndex);
    // An update with the controller gone must leave the buttons at zero.
    Frame();
    EXPECT_EQ(0u, pad.m_uButtons);

    ASSERT_GE(AttachPad(), 0);
    Frame();
    // The count stays at 1 because the new controller fills the same gamepad; taking a new one
    // would make it 2.
    EXPECT_EQ(1u, g_pInputManager->m_uNumGamepads);
    EXPECT_EQ(1u, pad.m_platform.m_uConnected);
    EXPECT_EQ(0, pad.m_platform.m_iPlayerIndex);
    EXPECT_NE(nullptr, SDL_GameControllerFromPlayerIndex(0));
}

TEST(KeAccelerometerTest, OrientationMapsTheRawReport)
{
    struct Case
    {
        unsigned int code;
        float x, y, z;  // expected before normalising, raw (a.x, a.y, a.z) = (0.1, 0.2, 0.3)
    };
    // In terms of the raw axes, code 1 expects (y, z, x) and code 5 the same with all signs
    // turned. Code 2 expects (-z, x, y) and code 6 (-z, -x, -y).
    const Case cases[] = {
        {1, 0.2f, 0.3f, 0.1f},
        {5, -0.2f, -0.3f, -0.1f},
        {2, -0.3f, 0.1f, 0.2f},
        {6, -0.3f, -0.1f, -0.2f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.code);
        KeAccelerometer accel;
        accel.m_platform.m_uOrientation = c.code;
        accel.m_platform.m_fRawX = 0.1f;
        accel.m_platform.m_fRawY = 0.2f;
        accel.m_platform.m_fRawZ = 0.3f;
        accel.Update();
        // Each row has length sqrt(0.14), about 0.374, so code 1 normalises to about (0.535,
        // 0.802, 0.267).
        float len = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
        EXPECT_NEAR(c.x / len, accel.m_fX, 1e-6f);
        EXPECT_NEAR(c.y / len, accel.m_fY, 1e-6f);
        EXPECT_NEAR(c.z / len, accel.m_fZ, 1e-6f);
        // acos gives only 0 to pi, so the direction of the pitch comes from the sign of Y. Code 1
        // has positive Y and a pitch of -acos(0.267), about -1.30; code 5 has negative Y and a
        // pitch of acos(-0.267), about +1.84.
        float sign = accel.m_fY >= 0.0f ? 1.0f : -1.0f;
        EXPECT_NEAR(-sign * std::acos(accel.m_fZ), accel.m_fPitch, 1e-6f);
        EXPECT_NEAR(-std::asin(accel.m_fX), accel.m_fRoll, 1e-6f);
    }
}

TEST(KeAccelerometerTest, ControllerMotionRotationTable)
{
    struct Case
    {
        unsigned int code;
        float x, y, z;
    };
    // The input is (1, 2, 3), so each expected number names its source axis and sign: code 1 gives
    // (y, x, z) and code 2 (-z, y, x). Compared with the raw report test, the second and third
    // results are swapped for the same code.
    const Case cases[] = {{1, 2, 1, 3}, {5, -2, -1, -3}, {2, -3, 2, 1}, {6, -3, -2, -1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.code);
        float x, y, z;
        KeAccelerometer_Platform::AdjustAccelForOrientation(c.code, 1.0f, 2.0f, 3.0f, x, y, z);
        EXPECT_EQ(c.x, x);
        EXPECT_EQ(c.y, y);
        EXPECT_EQ(c.z, z);
    }
}
