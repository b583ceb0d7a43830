#include "game/debug/DebugFrontEndInput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
typedef DebugFrontEndInput Input;
const float k_FRAME = 1.0f / 60.0f;

// Records what the rectangles asked for, frame by frame.
struct Recorder : Input::Actions
{
    void ChangeRect(unsigned int rect) override { m_log.push_back("rect " + std::to_string(rect) + Frame()); }
    void StepStage(int dir) override { m_log.push_back("stage " + std::to_string(dir) + Frame()); }
    std::string Frame() const { return m_bWithFrames ? " @" + std::to_string(m_frame) : ""; }
    std::vector<std::string> m_log;
    unsigned int m_frame = 0;
    bool m_bWithFrames = false;
};

KeUITouch Touch(unsigned int type, float x, float y)
{
    KeUITouch touch;
    touch.m_uType = type;
    touch.m_fX = x;
    touch.m_fY = y;
    return touch;
}

// The centre of rectangle i.
KeUITouch At(unsigned int type, unsigned int i)
{
    const Input::HitRect& r = Input::GetRect(i);
    return Touch(type, r.m_x + 0.5f * r.m_width, r.m_y + 0.5f * r.m_height);
}

class DebugFrontEndInputTest : public ::testing::Test
{
protected:
    void Frame(const std::vector<KeUITouch>& touches, unsigned int view = 0)
    {
        m_input.Update(k_FRAME, nullptr, 0, touches.data(), unsigned(touches.size()), view, m_actions);
        ++m_actions.m_frame;
    }
    void PadFrame(uint32_t previous, uint32_t current, unsigned int view = 0)
    {
        Input::Pad pad;
        pad.m_previous = previous;
        pad.m_current = current;
        m_input.Update(k_FRAME, &pad, 1, nullptr, 0, view, m_actions);
        ++m_actions.m_frame;
    }
    // A touch on rectangle i held for frames frames (press, holds, release).
    void Tap(unsigned int i, unsigned int frames, unsigned int view = 0)
    {
        Frame({At(KeUITouch::eType_Press, i)}, view);
        for (unsigned int f = 1; f + 1 < frames; ++f)
            Frame({At(KeUITouch::eType_Held, i)}, view);
        Frame({At(KeUITouch::eType_Release, i)}, view);
    }

    Input m_input;
    Recorder m_actions;
};
} // namespace

TEST_F(DebugFrontEndInputTest, SixteenRectanglesWithTheirLabelsPlacesColoursAndButtons)
{
    struct Row
    {
        const char* m_label;
        float m_x, m_y;
        unsigned char m_r, m_g, m_b;
        uint32_t m_mask;
    };
    const uint32_t none = Input::k_NO_BUTTONS;
    const Row rows[Input::k_RECT_COUNT] = {
        {"Down", 0.5f, 0.85f, 255, 255, 255, none},         {"Left", 0.39f, 0.775f, 255, 255, 255, none},
        {"Up", 0.5f, 0.7f, 255, 255, 255, none},            {"Right", 0.61f, 0.775f, 255, 255, 255, none},
        {"Start", 0.75f, 0.7f, 255, 255, 0, 0x100},         {"Free Run", 0.75f, 0.85f, 0, 255, 0, 0x20},
        {"FrontEnd", 0.86f, 0.775f, 255, 0, 0, 0x40},       {"EditTracks", 0.5f, 0.05f, 0, 128, 255, 0x80},
        {"Toggle View", 0.39f, 0.05f, 255, 0, 255, none},   {"Preload Video", 0.86f, 0.7f, 255, 255, 255, none},
        {"Show Video", 0.86f, 0.85f, 255, 255, 255, none},  {"Preload Image", 0.75f, 0.7f, 255, 127, 0, none},
        {"Show Image", 0.75f, 0.85f, 255, 127, 0, none},    {"Test Facebook", 0.5f, 0.3f, 255, 255, 0, none},
        {"Test Leaderboard", 0.5f, 0.45f, 0, 255, 255, none}, {"Upload Times", 0.39f, 0.45f, 255, 0, 0, none},
    };
    for (unsigned int i = 0; i < Input::k_RECT_COUNT; ++i)
    {
        const Input::HitRect& r = Input::GetRect(i);
        SCOPED_TRACE(rows[i].m_label);
        EXPECT_STREQ(r.m_label.GetText(), rows[i].m_label);
        EXPECT_FLOAT_EQ(r.m_x, rows[i].m_x);
        EXPECT_FLOAT_EQ(r.m_y, rows[i].m_y);
        EXPECT_FLOAT_EQ(r.m_width, 0.1f);
        EXPECT_FLOAT_EQ(r.m_height, 0.125f);
        EXPECT_EQ(r.m_colour, Input::Colour(rows[i].m_r, rows[i].m_g, rows[i].m_b, 255));
        EXPECT_EQ(r.m_buttonMask, rows[i].m_mask);
    }
    const Input::HitRect& picture = Input::GetTrackPicture();
    EXPECT_FLOAT_EQ(picture.m_x, 0.6375f);
    EXPECT_FLOAT_EQ(picture.m_y, 0.03f);
    EXPECT_FLOAT_EQ(picture.m_width, 0.34f);
    EXPECT_FLOAT_EQ(picture.m_height, 0.6f);
}

TEST_F(DebugFrontEndInputTest, EachViewHandlesOnlyItsRectangles)
{
    for (unsigned int i = 0; i < Input::k_RECT_COUNT; ++i)
    {
        EXPECT_EQ(Input::IsRectShown(i, 0), i <= 8 ? 1u : 0u) << i;
        EXPECT_EQ(Input::IsRectShown(i, 1), (i <= 3 || i >= 8) ? 1u : 0u) << i;
    }
    // View 1: a touch where "Start" was reaches "Preload Image"; Y starts nothing.
    Tap(4, 2, 1);
    PadFrame(0x100, 0, 1);
    EXPECT_EQ(m_actions.m_log, (std::vector<std::string>{"rect 11"}));
    // View 0: Y, A, B and X released act on their rectangles; held, they do not yet.
    m_actions.m_log.clear();
    PadFrame(0, 0x100 | 0x20);
    PadFrame(0x100 | 0x20, 0x40 | 0x80);
    PadFrame(0x40 | 0x80, 0);
    EXPECT_EQ(m_actions.m_log, (std::vector<std::string>{"rect 4", "rect 5", "rect 6", "rect 7"}));
}

TEST_F(DebugFrontEndInputTest, ATapActsOnceAtReleaseAndAHoldRepeatsAfterHalfASecond)
{
    m_actions.m_bWithFrames = true;
    // 0.4 s: once, on the release frame.
    Tap(3, 24);
    EXPECT_EQ(m_actions.m_log, (std::vector<std::string>{"rect 3 @23"}));

    // 1 s: nothing for the first half second, then every 0.025 s, nothing at release.
    m_actions.m_log.clear();
    m_actions.m_frame = 0;
    Tap(1, 60);
    ASSERT_GE(m_actions.m_log.size(), 10u);
    EXPECT_EQ(m_actions.m_log.front(), "rect 1 @31") << "the frame after the hold passes 0.5 s";
    EXPECT_NE(m_actions.m_log.back(), "rect 1 @59");
    for (size_t i = 1; i < m_actions.m_log.size(); ++i)
    {
        const int previous = std::stoi(m_actions.m_log[i - 1].substr(m_actions.m_log[i - 1].find('@') + 1));
        const int frame = std::stoi(m_actions.m_log[i].substr(m_actions.m_log[i].find('@') + 1));
        EXPECT_EQ(frame - previous, 2) << "every other frame at 60 Hz";
    }
    EXPECT_EQ(m_input.GetActiveRect(), Input::k_NONE);
}

TEST_F(DebugFrontEndInputTest, ATouchReleasedOnAnotherRectangleDoesNothing)
{
    // Both ways round: the rectangle released on comes after or before the pressed one.
    const unsigned int pairs[][2] = {{0, 3}, {3, 0}, {8, 7}, {7, 8}};
    for (const auto& pair : pairs)
    {
        m_actions.m_log.clear();
        Frame({At(KeUITouch::eType_Press, pair[0])});
        Frame({At(KeUITouch::eType_Held, pair[1])});
        Frame({At(KeUITouch::eType_Release, pair[1])});
        EXPECT_TRUE(m_actions.m_log.empty()) << pair[0] << " to " << pair[1];
        EXPECT_EQ(m_input.GetActiveRect(), Input::k_NONE);
    }
    // Released outside every rectangle: let go, nothing done; the next tap acts.
    m_actions.m_log.clear();
    Frame({At(KeUITouch::eType_Press, 2)});
    Frame({Touch(KeUITouch::eType_Release, 0.02f, 0.98f)});
    EXPECT_EQ(m_input.GetActiveRect(), Input::k_NONE);
    Tap(2, 2);
    // A tap that begins and ends within a frame is seen only as its release.
    Frame({At(KeUITouch::eType_Release, 0)});
    // Edges count as inside.
    const Input::HitRect& right = Input::GetRect(3);
    Frame({Touch(KeUITouch::eType_Release, right.m_x + right.m_width, right.m_y)});
    EXPECT_EQ(m_actions.m_log, (std::vector<std::string>{"rect 2", "rect 0", "rect 3"}));
}

TEST_F(DebugFrontEndInputTest, PadDirectionsHoldAndRepeatLikeTouchesAndTheShoulderStepsTheStage)
{
    m_actions.m_bWithFrames = true;
    // Up tapped: once, on release.
    PadFrame(0, Input::k_PAD_UP);
    PadFrame(Input::k_PAD_UP, Input::k_PAD_UP);
    PadFrame(Input::k_PAD_UP, 0);
    EXPECT_EQ(m_actions.m_log, (std::vector<std::string>{"rect 2 @2"}));

    // Up and left pressed together choose Up; down and right, Down.
    m_actions.m_log.clear();
    PadFrame(0, Input::k_PAD_LEFT | Input::k_PAD_UP);
    EXPECT_EQ(m_input.GetActiveRect(), unsigned(Input::RECT_UP));
    PadFrame(0, Input::k_PAD_RIGHT | Input::k_PAD_DOWN);
    EXPECT_EQ(m_input.GetActiveRect(), unsigned(Input::RECT_DOWN));

    // Right held a second repeats from half a second on and is silent at release.
    m_actions.m_log.clear();
    m_actions.m_frame = 0;
    PadFrame(0, Input::k_PAD_RIGHT);
    for (unsigned int f = 1; f < 60; ++f)
        PadFrame(Input::k_PAD_RIGHT, Input::k_PAD_RIGHT);
    const size_t repeats = m_actions.m_log.size();
    EXPECT_GE(repeats, 10u);
    EXPECT_EQ(m_actions.m_log.front(), "rect 3 @31");
    PadFrame(Input::k_PAD_RIGHT, 0);
    EXPECT_EQ(m_actions.m_log.size(), repeats);

    // The shoulder steps the stage back on release; 0x8000 forward.
    m_actions.m_log.clear();
    m_actions.m_bWithFrames = false;
    PadFrame(0, Input::k_PAD_STAGE_BACK);
    PadFrame(Input::k_PAD_STAGE_BACK, 0);
    PadFrame(Input::k_PAD_STAGE_FORWARD, 0);
    EXPECT_EQ(m_actions.m_log, (std::vector<std::string>{"stage -1", "stage 1"}));
}
