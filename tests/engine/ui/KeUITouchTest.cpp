/*
 * Drives buttons on a canvas with made-up touches and checks which events come out, in which
 * order. Frame fills the UI manager's touch list and updates the canvas, which passes the touches
 * to its buttons; the listener and the buttons then append to one global log that the tests
 * compare with an expected list. Press state, played sounds, the handled flag and direct hit tests
 * are checked on the objects themselves. Since touch state carries over between frames, the order
 * of the Frame calls is part of each test.
 */
#include "engine/app/KeAudioGroup.h"
#include "engine/core/KeNameHash.h"
#include "engine/ui/KeUIControlButton.h"
#include "engine/ui/KeUIControlCanvas.h"
#include "engine/ui/KeUIManager.h"
#include "engine/ui/KeUITouchListener.h"
#include "tests/engine/app/KeAudioTestWav.h"
#include "tests/engine/ui/KeUITestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
struct Event
{
    unsigned int type;
    std::string control;
    unsigned int hash;
    bool operator==(const Event& o) const { return type == o.type && control == o.control && hash == o.hash; }
};
// Lets gtest print readable events when two logs differ.
std::ostream& operator<<(std::ostream& out, const Event& e)
{
    return out << "{" << e.type << ", " << e.control << ", 0x" << std::hex << e.hash << std::dec << "}";
}

// Global because both the listener and the buttons write to it, which keeps their calls in true
// order. The fixture clears it before each test.
std::vector<Event> g_log;

class RecordingListener : public KeUITouchListener
{
public:
    void OnTouch(const KeUITouch& touch, KeUIControlBase* control, unsigned int hash) override
    {
        g_log.push_back({touch.m_uType, control->m_name.GetText(), hash});
    }
};

class RecordingButton : public KeUIControlButton
{
public:
    // A missed press is a virtual call on the button and not a listener event. It is logged under
    // 99, the value of k_missed, so that its place among the other events can be checked too.
    void OnTouchDownMissed() override { g_log.push_back({99, m_name.GetText(), 0}); }
};

constexpr unsigned int k_press = KeUITouch::eType_Press;
constexpr unsigned int k_held = KeUITouch::eType_Held;
constexpr unsigned int k_release = KeUITouch::eType_Release;
constexpr unsigned int k_cancel = KeUITouch::eType_Cancel;
constexpr unsigned int k_inside = KeUITouch::eType_Inside;
constexpr unsigned int k_insideDown = KeUITouch::eType_InsideDown;
constexpr unsigned int k_missed = 99;

// A 1280 x 720 canvas with buttons placed in canvas units; touches are given
// in canvas units too and normalised here, as the application normalises
// them to the window.
class KeUITouchTest : public ::testing::Test
{
protected:
    KeUITouchTest() : m_canvas(KeCoreAllocator::New<KeUIControlCanvas>())
    {
        m_canvas->m_rect = KeUIRect(0.0f, 0.0f, 1280.0f, 720.0f);
        m_canvas->SetListener(&m_listener);
        g_log.clear();
    }
    ~KeUITouchTest() override { m_canvas->RemoveFromParent(1); }

    // Adds a button on top of those already there. The canvas holds the reference after this
    // returns, so the raw pointer is good for as long as the button stays a child.
    RecordingButton* AddButton(const char* name, float x, float y, float width, float height)
    {
        KeCoreRefPtr<RecordingButton> button(KeCoreAllocator::New<RecordingButton>());
        button->m_name = name;
        button->m_rect = KeUIRect(0.0f, 0.0f, width, height);
        button->m_localTransform.m_fPositionX = x;
        button->m_localTransform.m_fPositionY = y;
        // Only release and cancel are given a hash; the other events are expected in the log with
        // hash 0.
        button->m_touchEvents[k_release] = KeNameHash("released");
        button->m_touchEvents[k_cancel] = KeNameHash("cancelled");
        m_canvas->AddChildTail(button);
        // An update of zero seconds lets the canvas process the new button before it is used. One
        // test calls GetIsTouchInside straight after this, with no Frame in between.
        m_canvas->StartTraverseUpdate(0.0f);
        return button.Get();
    }
    // Runs one frame in which exactly these touches exist; nothing is kept from the previous list.
    // The default id stays the same from call to call, so successive frames describe one finger,
    // and another id stands for a second finger. An empty list is a frame without touches.
    void Frame(std::vector<std::pair<unsigned int, std::pair<float, float>>> touches, unsigned int id = 7)
    {
        g_pKeUIManager->m_touches.RemoveAll();
        for (const auto& t : touches)
        {
            KeUITouch touch;
            // Canvas units become fractions of the window: (150, 150) turns into about (0.117,
            // 0.208).
            touch.m_uType = t.first;
            touch.m_uId = id;
            touch.m_fX = t.second.first / 1280.0f;
            touch.m_fY = t.second.second / 720.0f;
            g_pKeUIManager->m_touches.Add(touch);
        }
        m_canvas->StartTraverseUpdate(1.0f / 60.0f);
    }

    // Declared first, so the managers open before the canvas is created and close after its
    // reference is released.
    KeUITestManagers m_managers;
    RecordingListener m_listener;
    KeCoreRefPtr<KeUIControlCanvas> m_canvas;
};

TEST_F(KeUITouchTest, TapGivesPressHeldReleaseThenTheSyntheticCancel)
{
    AddButton("ok", 100.0f, 100.0f, 200.0f, 100.0f);
    Frame({{k_press, {150.0f, 150.0f}}});
    Frame({{k_held, {160.0f, 150.0f}}});
    Frame({{k_release, {160.0f, 150.0f}}});
    // The pass runs in a frame that holds a touch: another finger, away from the button.
    Frame({{k_held, {1000.0f, 600.0f}}}, 8);
    const unsigned int released = KeNameHash("released");
    const unsigned int cancelled = KeNameHash("cancelled");
    // The first three events belong to the press frame, the next two to the held frame and two
    // more to the release frame. The cancel arrives only in the fourth frame, after a normal
    // release, so a handler for cancel also runs after a successful tap.
    const std::vector<Event> expected = {{k_press, "ok", 0},      {k_insideDown, "ok", 0}, {k_inside, "ok", 0},
                                         {k_held, "ok", 0},       {k_inside, "ok", 0},     {k_release, "ok", released},
                                         {k_inside, "ok", 0},     {k_cancel, "ok", cancelled}};
    EXPECT_EQ(expected, g_log);
}

TEST_F(KeUITouchTest, SlidingOffAndLiftingOutsideCancelsWithoutSound)
{
    KeAudioTestWav wav;
    wav.Fmt(1, 22050, 16).Data16(64, 0);
    g_pKeUIManager->AddAudio(KeUIControlButton::k_defaultSound, static_cast<const unsigned char*>(wav.Data()),
                             wav.Size(), 3);
    RecordingButton* button = AddButton("ok", 100.0f, 100.0f, 200.0f, 100.0f);
    // The button covers x from 100 to 300, so the move to 500 leaves it while it is still pressed.
    Frame({{k_press, {150.0f, 150.0f}}});
    EXPECT_EQ(1u, button->m_uPressed);
    Frame({{k_held, {500.0f, 150.0f}}});
    Frame({{k_release, {500.0f, 150.0f}}});
    EXPECT_EQ(0u, button->m_uPressed);
    EXPECT_EQ((Event{k_cancel, "ok", KeNameHash("cancelled")}), g_log.back());
    // The last index stays at 0 until a sound is played and is 1 after the first play, so it
    // serves as the play counter here.
    EXPECT_EQ(0u, g_pKeUIManager->GetAudio(KeUIControlButton::k_defaultSound)->GetLastIndex()) << "no sound played";

    // A press released inside plays the click once.
    Frame({});
    Frame({{k_press, {150.0f, 150.0f}}});
    Frame({{k_release, {150.0f, 150.0f}}});
    EXPECT_EQ(1u, g_pKeUIManager->GetAudio(KeUIControlButton::k_defaultSound)->GetLastIndex());
}

TEST_F(KeUITouchTest, LaterDrawnControlCapturesInAnOverlap)
{
    AddButton("back", 100.0f, 100.0f, 200.0f, 100.0f);
    AddButton("front", 200.0f, 120.0f, 200.0f, 100.0f);
    Frame({{k_press, {250.0f, 150.0f}}});
    // The point (250, 150) lies in both buttons. The one added last is asked first and takes the
    // press; the one behind still gets both inside events, but the missed call in place of a
    // press.
    const std::vector<Event> expected = {{k_press, "front", 0},      {k_insideDown, "front", 0},
                                         {k_inside, "front", 0},     {k_insideDown, "back", 0},
                                         {k_inside, "back", 0},      {k_missed, "back", 0}};
    EXPECT_EQ(expected, g_log);
}

TEST_F(KeUITouchTest, HitTestEdgesTouchScaleAndIgnoredRoot)
{
    RecordingButton* button = AddButton("ok", 100.0f, 100.0f, 200.0f, 100.0f);
    struct Case
    {
        float x, y;
        unsigned int inside;
    };
    // The left and top edges belong to the button, the right and bottom ones do not: x = 100 hits,
    // x = 300 misses and 299.9 hits. Neighbours that share an edge therefore never both claim a
    // touch.
    const Case cases[] = {{100.0f, 100.0f, 1}, {300.0f, 150.0f, 0}, {150.0f, 200.0f, 0}, {299.9f, 199.9f, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(c.inside, button->GetIsTouchInside(c.x / 1280.0f, c.y / 720.0f, nullptr));
    }
    // A scale of 2 widens the touch area about the centre (200, 150) to x 0 to 400 and y 50 to
    // 250. The local position is still measured on the unscaled button, so it may fall outside 0
    // to 1: x = 50 lies left of the button's edge and gives a negative value.
    button->m_fTouchScaleX = 2.0f;
    button->m_fTouchScaleY = 2.0f;
    KeVector4 local;
    ASSERT_EQ(1u, button->GetIsTouchInside(50.0f / 1280.0f, 150.0f / 720.0f, &local));
    EXPECT_LT(local.x, 0.0f);
    ASSERT_EQ(1u, button->GetIsTouchInside(350.0f / 1280.0f, 220.0f / 720.0f, &local));
    EXPECT_GT(local.x, 1.0f);
    EXPECT_GT(local.y, 1.0f);

    // An ignoring root shields all that is below it: no event is logged and the touch stays
    // unhandled. The same press is handled once the flag is cleared, which shows that the flag
    // alone made the difference.
    m_canvas->m_uTouchIgnore = 1;
    Frame({{k_press, {150.0f, 150.0f}}});
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(0u, g_pKeUIManager->m_touches[0].m_uHandled);
    m_canvas->m_uTouchIgnore = 0;
    Frame({{k_press, {150.0f, 150.0f}}});
    EXPECT_EQ(1u, g_pKeUIManager->m_touches[0].m_uHandled);
}
} // namespace
