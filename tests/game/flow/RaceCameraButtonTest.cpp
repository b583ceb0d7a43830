#include "game/flow/RaceCameraButton.h"

#include "engine/app/KeGamepad.h"
#include "engine/app/KeKeyboard.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// One keyboard and one controller, moved on one input update per frame as
// the input manager does: this frame's state becomes the previous one.
class RaceCameraButtonTest : public ::testing::Test
{
protected:
    unsigned int Frame(unsigned int keyDown, unsigned int padDown)
    {
        m_keyboard.m_uKeysPrev[RaceCameraButton::k_KEY_CAMERA] = m_keyboard.m_uKeys[RaceCameraButton::k_KEY_CAMERA];
        m_keyboard.m_uKeys[RaceCameraButton::k_KEY_CAMERA] = keyDown;
        m_pad.m_uButtonsPrev = m_pad.m_uButtons;
        m_pad.m_uButtons = padDown ? KeGamepad::eButton_Y : 0u;
        const KeKeyboard* keyboards[1] = {&m_keyboard};
        const KeGamepad* pads[1] = {&m_pad};
        return m_button.Update(keyboards, 1, pads, 1);
    }

    KeKeyboard m_keyboard;
    KeGamepad m_pad;
    RaceCameraButton m_button;
};
}  // namespace

// Each frame is (key, pad) down; the expected string marks the frames that
// change the camera.
TEST_F(RaceCameraButtonTest, EachPressCountsOnceAndATapDoesNot)
{
    struct Case
    {
        const char* name;
        const char* keys;
        const char* pads;
        const char* changes;
    };
    const Case cases[] = {
        {"key held: once, from its second update", "11111", "00000", "01000"},
        {"key tapped for one update: a bounce", "10100", "00000", "00000"},
        {"key pressed twice", "11011", "00000", "01001"},
        {"pad button: the frame it goes down", "00000", "11011", "10010"},
        {"both at once count as one change", "11000", "01000", "01000"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_button.Reset();
        Frame(0, 0);
        Frame(0, 0);
        std::string changes;
        for (unsigned int f = 0; c.keys[f] != '\0'; ++f)
            changes += Frame(c.keys[f] == '1', c.pads[f] == '1') ? '1' : '0';
        EXPECT_EQ(c.changes, changes);
    }
    // No devices, no change.
    EXPECT_EQ(0u, m_button.Update(nullptr, 0, nullptr, 0));
}
