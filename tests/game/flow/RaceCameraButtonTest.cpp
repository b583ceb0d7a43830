#include "game/flow/RaceCameraButton.h"

#include "engine/app/KeKeyboard.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Two keyboards, moved on one input update per frame as the input manager
// does: this frame's state becomes the previous one.
class RaceCameraButtonTest : public ::testing::Test
{
protected:
    unsigned int Frame(unsigned int keyDown, unsigned int secondDown)
    {
        KeKeyboard* keyboards[2] = {&m_keyboard, &m_second};
        const unsigned int down[2] = {keyDown, secondDown};
        for (unsigned int i = 0; i < 2; ++i)
        {
            keyboards[i]->m_uKeysPrev[RaceCameraButton::k_KEY_CAMERA] = keyboards[i]->m_uKeys[RaceCameraButton::k_KEY_CAMERA];
            keyboards[i]->m_uKeys[RaceCameraButton::k_KEY_CAMERA] = down[i];
        }
        const KeKeyboard* read[2] = {&m_keyboard, &m_second};
        return m_button.Update(read, 2);
    }

    KeKeyboard m_keyboard;
    KeKeyboard m_second;
    RaceCameraButton m_button;
};
}  // namespace

// Each frame is (key, second keyboard's key) down; the expected string marks
// the frames that change the camera.
TEST_F(RaceCameraButtonTest, EachPressCountsOnceAndATapDoesNot)
{
    struct Case
    {
        const char* name;
        const char* keys;
        const char* second;
        const char* changes;
    };
    const Case cases[] = {
        {"key held: once, from its second update", "11111", "00000", "01000"},
        {"key tapped for one update: a bounce", "10100", "00000", "00000"},
        {"key pressed twice", "11011", "00000", "01001"},
        {"either keyboard's key", "00000", "11011", "01001"},
        {"both held at once count as one change", "11100", "01110", "01000"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_button.Reset();
        Frame(0, 0);
        Frame(0, 0);
        std::string changes;
        for (unsigned int f = 0; c.keys[f] != '\0'; ++f)
            changes += Frame(c.keys[f] == '1', c.second[f] == '1') ? '1' : '0';
        EXPECT_EQ(c.changes, changes);
    }
    // No devices, no change.
    EXPECT_EQ(0u, m_button.Update(nullptr, 0));
}
