/*
 * Moves the input focus between buttons on a canvas and checks where it lands and which callbacks
 * run on the way. The buttons and one listener write to a shared log, so the order of touch, focus
 * and change notices can be compared. Directional pushes and confirm presses both go in through
 * the handler's Update, as focus events. Controls need an update after they are added, before the
 * handler is asked to move among them, and the handler must let go of the tree before it is taken
 * apart.
 */
#include "engine/ui/KeUIFocusHandler.h"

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
// Shared by the buttons and the listener, which puts their entries into one order. The fixture
// clears it after its own setup, so entries from an earlier test's teardown do not carry over.
std::vector<std::string> g_focusLog;

class LoggingButton : public KeUIControlButton
{
public:
    void OnFocusGained(unsigned int) override { g_focusLog.push_back(std::string("gained ") + m_name.GetText()); }
    void OnFocusLost(unsigned int) override { g_focusLog.push_back(std::string("lost ") + m_name.GetText()); }
    void OnTouch(const KeUITouch& touch) override
    {
        // Touch types are logged as numbers: the log tests expect 0 for a press and 2 for a
        // release.
        g_focusLog.push_back(std::string("touch ") + std::to_string(touch.m_uType) + " " + m_name.GetText());
        // The base call has to stay, as the pressed state and the click sound are checked on this
        // class.
        KeUIControlButton::OnTouch(touch);
    }
};

// Set on both the canvas and the focus handler, so one object sees the touches of controls as well
// as focus changes.
class LoggingListener : public KeUIFocusHandler::Listener, public KeUITouchListener
{
public:
    void OnFocusChanged() override { g_focusLog.push_back("changed"); }
    void OnTouch(const KeUITouch& touch, KeUIControlBase*, unsigned int hash) override
    {
        // Other touch types add no entry, so the expected logs have a single listener line for a
        // press and release.
        if (touch.m_uType == KeUITouch::eType_Release)
            g_focusLog.push_back("release hash " + std::to_string(hash));
    }
};

class KeUIFocusHandlerTest : public ::testing::Test
{
protected:
    KeUIFocusHandlerTest() : m_canvas(KeCoreAllocator::New<KeUIControlCanvas>())
    {
        m_canvas->m_rect = KeUIRect(0.0f, 0.0f, 1280.0f, 720.0f);
        m_canvas->SetListener(&m_listener);
        m_handler.SetListener(&m_listener);
        m_handler.AddControlTree(KeCoreRefPtr<KeUIControlBase>(m_canvas.Get()));
        g_focusLog.clear();
    }
    // The focus is dropped first, then the tree is taken from the handler, then the canvas is
    // dismantled. The body runs before the members are destroyed, so the listener is still there
    // for a last focus notice.
    ~KeUIFocusHandlerTest() override
    {
        m_handler.SetFocus(nullptr, 0);
        m_handler.RemoveControlTree(KeCoreRefPtr<KeUIControlBase>(m_canvas.Get()));
        m_canvas->RemoveFromParent(1);
    }
    LoggingButton* Add(const char* name, float x, float y)
    {
        KeCoreRefPtr<LoggingButton> button(KeCoreAllocator::New<LoggingButton>());
        button->m_name = name;
        button->m_rect = KeUIRect(0.0f, 0.0f, 100.0f, 50.0f);
        button->m_localTransform.m_fPositionX = x;
        button->m_localTransform.m_fPositionY = y;
        m_canvas->AddChildTail(button);
        // Brings the new position into the tree before a push compares the controls' places.
        m_canvas->StartTraverseUpdate(0.0f);
        return button.Get();
    }
    // A positive y means up, although layout positions grow downwards: Push(0, 1) goes from y 500
    // to y 100 in the strip test.
    void Push(float x, float y)
    {
        KeUIFocusEvent event;
        event.m_values[0] = x;
        event.m_values[1] = y;
        m_handler.Update(event);
    }
    void Confirm(unsigned int type)
    {
        KeUIFocusEvent event;
        event.m_uType = type;
        m_handler.Update(event);
    }
    // Gives "none" for no focus, so that tests can compare strings without a null check.
    std::string Focused() const { return m_handler.GetFocus() ? m_handler.GetFocus()->m_name.GetText() : "none"; }

    KeUITestManagers m_managers;
    LoggingListener m_listener;
    KeUIFocusHandler m_handler;
    KeCoreRefPtr<KeUIControlCanvas> m_canvas;
};

TEST_F(KeUIFocusHandlerTest, PushesMoveAlongARowAndStopAtItsEnds)
{
    Add("left", 100.0f, 300.0f);
    LoggingButton* middle = Add("middle", 400.0f, 300.0f);
    Add("right", 700.0f, 300.0f);
    m_handler.SetFocus(KeCoreRefPtr<KeUIControlBase>(middle), 0);
    struct Step
    {
        float x, y;
        const char* focused;
    };
    // From "middle" the first push reaches "left" and the second finds nothing beyond it, so the
    // focus stays and does not wrap to "right". The last push goes up, where the row has no
    // neighbour, and again nothing changes.
    const Step steps[] = {{-1.0f, 0.0f, "left"}, {-1.0f, 0.0f, "left"}, {1.0f, 0.0f, "middle"},
                          {1.0f, 0.0f, "right"}, {0.0f, 1.0f, "right"}};
    for (const Step& step : steps)
    {
        Push(step.x, step.y);
        EXPECT_EQ(step.focused, Focused());
    }
}

TEST_F(KeUIFocusHandlerTest, TheStripBeatsANearerDiagonalAndTiesGoToPostOrder)
{
    LoggingButton* start = Add("start", 400.0f, 500.0f);
    // The start button spans x 400 to 500. This one is just 120 higher but spans 560 to 660,
    // outside that column, while "above" is 400 higher and inside it, so "above" must win.
    Add("diagonal", 560.0f, 380.0f);
    Add("above", 400.0f, 100.0f);
    m_handler.SetFocus(KeCoreRefPtr<KeUIControlBase>(start), 0);
    Push(0.0f, 1.0f);
    EXPECT_EQ("above", Focused());

    // Two areas at the same offset and distance: the first in post-order wins.
    m_handler.SetFocus(KeCoreRefPtr<KeUIControlBase>(start), 0);
    Add("twin1", 100.0f, 500.0f);
    Add("twin2", 100.0f, 500.0f);
    Push(-1.0f, 0.0f);
    EXPECT_EQ("twin1", Focused());
}

TEST_F(KeUIFocusHandlerTest, HidingTheFocusDropsItAndConfirmPlaysOnRelease)
{
    KeAudioTestWav wav;
    wav.Fmt(1, 22050, 16).Data16(64, 0);
    g_pKeUIManager->AddAudio(KeUIControlButton::k_defaultSound, static_cast<const unsigned char*>(wav.Data()),
                             wav.Size(), 3);
    LoggingButton* ok = Add("ok", 400.0f, 300.0f);
    ok->m_touchEvents[KeUITouch::eType_Release] = KeNameHash("ok");
    // Besides returning 1, this gives the focus to the button it found, which logs entries; that
    // is why the log is cleared before the confirm.
    EXPECT_EQ(1u, m_handler.FindFirstFocus(KeCoreRefPtr<KeUIControlBase>(m_canvas.Get())));
    EXPECT_EQ("ok", Focused());
    g_focusLog.clear();
    Confirm(KeUITouch::eType_Press);
    EXPECT_EQ(1u, ok->m_uPressed);
    Confirm(KeUITouch::eType_Release);
    KeAudioGroup* click = g_pKeUIManager->GetAudio(KeUIControlButton::k_defaultSound);
    // Checked after the release, and again at the end of the test to show that dropping the focus
    // does not play the sound.
    EXPECT_EQ(1u, click->GetLastIndex()) << "played once";
    const std::vector<std::string> confirm = {"touch 0 ok", "touch 2 ok", "release hash " + std::to_string(KeNameHash("ok"))};
    EXPECT_EQ(confirm, g_focusLog);

    g_focusLog.clear();
    ok->m_uVisible = 0;
    // An event with neither press nor release: Update itself must notice that the focused button
    // has become invisible.
    Confirm(KeUIFocusEvent::k_typeNone);
    EXPECT_EQ("none", Focused());
    // The button gets its last touch, of type 3, before it loses the focus, and the listener hears
    // of the change after both.
    const std::vector<std::string> dropped = {"touch 3 ok", "lost ok", "changed"};
    EXPECT_EQ(dropped, g_focusLog);
    EXPECT_EQ(1u, click->GetLastIndex());
}

// No sizes are set, so the canvas and both buttons stay empty and a sweep gets no extent from them
// to move by. There is no expectation in the body: the test passes when Update returns, and a
// sweep without an end would hang it.
TEST(KeUIFocusHandlerSweepTest, AZeroSizeBoxOnAZeroSizeCanvasEndsTheSweep)
{
    KeUITestManagers managers;
    KeCoreRefPtr<KeUIControlCanvas> canvas(KeCoreAllocator::New<KeUIControlCanvas>());
    KeCoreRefPtr<KeUIControlButton> a(KeCoreAllocator::New<KeUIControlButton>());
    KeCoreRefPtr<KeUIControlButton> b(KeCoreAllocator::New<KeUIControlButton>());
    canvas->AddChildTail(a);
    canvas->AddChildTail(b);
    canvas->StartTraverseUpdate(0.0f);
    KeUIFocusHandler handler;
    handler.AddControlTree(KeCoreRefPtr<KeUIControlBase>(canvas.Get()));
    handler.SetFocus(KeCoreRefPtr<KeUIControlBase>(a.Get()), 0);
    KeUIFocusEvent push;
    push.m_values[0] = 1.0f;
    handler.Update(push);
    // Drops the focus before the tree is taken apart, since the handler is destroyed before the
    // canvas and buttons declared ahead of it.
    handler.SetFocus(nullptr, 0);
    canvas->RemoveFromParent(1);
}
} // namespace
