/*
 * Drives a modal message screen built over a small layout of its own and checks how queued boxes
 * appear, take an answer and leave. The fixture registers the layout and its texts, points
 * GlobalUI's static link at a test object and creates the screen, so a test presses OK or Back by
 * writing the link's fields and moves time by calling Update. Answers come back through a free
 * callback that appends to a shared list, which SetUp clears. Some tests also send touches by name
 * hash, queue boxes from inside a callback, or queue one from a second thread.
 */
#include "game/hud/GlobalUIModalScreen.h"

#include "engine/ui/KeUIControlBase.h"
#include "game/hud/GlobalUI.h"
#include "game/hud/GlobalUIKeys.h"
#include "tests/game/hud/GlobalUITestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace
{
// Every call of a box's callback, by context.
std::vector<std::string> g_answers;
// Joins the context, read as a C string, and the button number: OK on a box shown with "first"
// gives "first 0", and Back would give "first 1".
void Answer(void* context, int button)
{
    g_answers.push_back(std::string(static_cast<const char*>(context)) + " " + std::to_string(button));
}

// Plays the owner of three levels, 0 to 2. A delta of 0 gets the starting level 1; any other delta
// moves one level up or down and wraps at both ends.
class Levels : public GlobalUIModalScreen::ExperienceCallback
{
public:
    unsigned int OnExperienceChanged(int delta, int current) override
    {
        m_seen.push_back(current);
        if (delta == 0)
            return 1;
        // Adding 2 modulo 3 is one step down without going negative: from 0 it gives 2.
        return (unsigned int)((current + (delta > 0 ? 1 : 2)) % 3);
    }
    std::vector<int> m_seen;
};

class GlobalUIModalScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_answers.clear();
        GlobalUITestContent content;
        GlobalUITestContent::Node root = GlobalUITestContent::Canvas("modal_popups");
        GlobalUITestContent::Node modal = GlobalUITestContent::MakeNode("modal", "text");
        modal.m_children.push_back(GlobalUITestContent::MakeNode("modalicon", "text"));
        root.m_children.push_back(modal);
        root.m_children.push_back(GlobalUITestContent::MakeNode("messages", "text"));
        root.m_children.push_back(GlobalUITestContent::Button("closebutton", "modal_no", 1000, 100));
        // The tuning type gets no group here, and a later test relies on that gap.
        const char* const groups[] = {"ok", "yesno", "tip", "confirm", "experience", "download_content"};
        for (const char* group : groups)
        {
            GlobalUITestContent::Node node = GlobalUITestContent::MakeNode(group, "text", 0, 500, 1280, 100);
            node.m_children.push_back(GlobalUITestContent::Button((std::string(group) + "_yes").c_str(), "modal_yes", 300, 0));
            node.m_children.push_back(GlobalUITestContent::Button((std::string(group) + "_no").c_str(), "modal_no", 700, 0));
            root.m_children.push_back(node);
        }
        content.AddLayout("modal_popups", root);
        content.AddString("TITLE", "A title");
        content.AddString("TEXT", "A text");
        content.AddString("messages", "Messages");
        m_pack = content.Register();
        GlobalUI::ms_pLink = &m_link;
        m_pModal = std::make_unique<GlobalUIModalScreen>();
        m_pModal->m_bHideWhenTransparent = 0;
    }
    // The link is a member of the fixture, so the static pointer to it must not stay set after the
    // test.
    void TearDown() override { GlobalUI::ms_pLink = nullptr; }

    // Uses the two texts that exist, so the box is not dropped for a missing string. The context
    // reaches Answer as a bare pointer, so pass a string literal.
    void Show(GlobalUIModalScreen::eType type, float alpha, const char* context, unsigned int icon = 0)
    {
        m_pModal->Show(KeNameHash("TITLE"), KeNameHash("TEXT"), type, alpha, &Answer, (void*)context, icon);
    }
    // Runs frames of 1/100 s until the queue is empty (at most n).
    void RunUntilEmpty(unsigned int n = 1000)
    {
        // The bound turns a box that stays open into a failed check instead of a hang; 1000
        // updates are 10 s.
        for (unsigned int i = 0; i < n && m_pModal->GetCount() != 0; ++i)
            m_pModal->Update(0.01f);
    }

    KeUITestManagers m_managers;
    std::unique_ptr<KeUITestPack> m_pack;
    GlobalUITestLink m_link;
    std::unique_ptr<GlobalUIModalScreen> m_pModal;
};
}

TEST_F(GlobalUIModalScreenTest, ABoxWithoutItsTextsIsDroppedExceptADownload)
{
    m_pModal->Show(KeNameHash("NO_SUCH_TITLE"), KeNameHash("TEXT"), GlobalUIModalScreen::TYPE_TIP, 0.0f, &Answer,
                   (void*)"tip", 0);
    m_pModal->Show(KeNameHash("TITLE"), KeNameHash("NO_SUCH_TEXT"), GlobalUIModalScreen::TYPE_TIP, 0.0f, &Answer,
                   (void*)"tip", 0);
    EXPECT_EQ(0u, m_pModal->GetCount());
    // A download is queued even with an unknown title and a text of 0, where the two tips above
    // were dropped.
    m_pModal->Show(KeNameHash("NO_SUCH_TITLE"), 0, GlobalUIModalScreen::TYPE_DOWNLOAD, 0.0f, &Answer,
                   (void*)"download", 0);
    ASSERT_EQ(1u, m_pModal->GetCount());
    EXPECT_TRUE(m_pModal->GetMessage(0).m_onDemandTag.IsEmpty());
    // No file manager, so no record: the download reports done once fully shown.
    RunUntilEmpty();
    EXPECT_EQ(std::vector<std::string>{"download 0"}, g_answers);
}

TEST_F(GlobalUIModalScreenTest, BoxesComeInOrderAndEachAnswersOnce)
{
    Show(GlobalUIModalScreen::TYPE_CONFIRM, 0.0f, "first");
    Show(GlobalUIModalScreen::TYPE_CONFIRM, 0.0f, "second");
    // OK stays down from here on. The first update gives alpha 0.01 / 0.2 = 0.05 and no answer;
    // after that the held OK must answer each box once, not again while the box fades out.
    m_link.m_uOK = 1;
    m_pModal->Update(0.01f);
    EXPECT_NEAR(0.05f, m_pModal->GetAlpha(), 1e-5f) << "fading in over 0.2 s; OK waits for a full box";
    RunUntilEmpty();
    EXPECT_EQ((std::vector<std::string>{"first 0", "second 0"}), g_answers);
    EXPECT_EQ(0.0f, m_pModal->GetAlpha());
}

TEST_F(GlobalUIModalScreenTest, OKIsTakenOnlyOnceTheBoxIsFullyShown)
{
    struct Case
    {
        float startAlpha;
        unsigned int ok, back;
        unsigned int answerFrame;   // the update that answers, from 1: the 21st after 20 of fading in
        const char* answer;
    };
    // From alpha 0 the fade takes 0.2 / 0.01 = 20 updates and the 21st reads OK; from alpha 1 the
    // first update does. With OK and Back both down, OK wins and the button is 0.
    const Case cases[] = {
        {0.0f, 1, 0, 21, "box 0"},
        {1.0f, 1, 0, 1, "box 0"},
        {1.0f, 0, 1, 1, "box 1"},
        {1.0f, 1, 1, 1, "box 0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.answerFrame);
        g_answers.clear();
        Show(GlobalUIModalScreen::TYPE_CONFIRM, c.startAlpha, "box");
        m_link.m_uOK = c.ok;
        m_link.m_uBack = c.back;
        unsigned int frame = 0;
        while (g_answers.empty() && frame < 100)
        {
            ++frame;
            m_pModal->Update(0.01f);
        }
        EXPECT_EQ(c.answerFrame, frame);
        EXPECT_EQ(std::vector<std::string>{c.answer}, g_answers);
        // Lets go of the input and empties the queue, so the next case starts with its own box.
        m_link.m_uOK = m_link.m_uBack = 0;
        RunUntilEmpty();
        EXPECT_EQ(1u, g_answers.size()) << "answered once";
    }
}

TEST_F(GlobalUIModalScreenTest, GroupsAndTheCloseButtonFollowTheType)
{
    struct Case
    {
        unsigned int type;
        const char* group;
        unsigned int close;
    };
    const Case cases[] = {{0, "ok", 1}, {2, "yesno", 0}, {6, "tip", 0}, {7, "confirm", 0}, {14, "ok", 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        Show((GlobalUIModalScreen::eType)c.type, 1.0f, "box");
        m_pModal->Update(0.01f);
        KeUIControlBase* pGroup = m_pModal->GetControl()->FindFirstDecendantByName(c.group);
        ASSERT_NE(nullptr, pGroup);
        EXPECT_EQ(1u, pGroup->m_uVisible);
        for (unsigned int t = 0; t < GlobalUIModalScreen::TYPE_COUNT; ++t)
        {
            KeUIControlBase* pOther = m_pModal->GetTypeControl(t);
            // Types can share a control, as 0 and 14 share the ok group, and a type may have none
            // in this layout. So the loop compares controls, not type numbers.
            if (pOther && pOther != pGroup)
            {
                EXPECT_EQ(0u, pOther->m_uVisible) << t;
            }
        }
        EXPECT_EQ(c.close, m_pModal->GetControl()->FindFirstDecendantByName("closebutton")->m_uVisible);
        EXPECT_NE(nullptr, m_pModal->GetFocusHandler().GetFocus()) << "the group's first button has the focus";
        m_link.m_uOK = 1;
        RunUntilEmpty();
        m_link.m_uOK = 0;
    }
}

// A box asked without an icon shows no picture where the icon goes (the
// texture of id 0 is a blank square); the next box with one shows it again.
TEST_F(GlobalUIModalScreenTest, TheIconShowsOnlyForABoxThatHasOne)
{
    KeUIControlBase* pIcon = m_pModal->GetControl()->FindFirstDecendantByName("modalicon");
    ASSERT_NE(nullptr, pIcon);
    // The second 0 shows that an icon left visible by the box before is hidden again.
    for (const unsigned int icon : {0u, KeNameHash("ICON_TIP"), 0u})
    {
        SCOPED_TRACE(icon);
        Show(GlobalUIModalScreen::TYPE_TIP, 1.0f, "tip", icon);
        m_pModal->Update(0.01f);
        EXPECT_EQ(icon != 0 ? 1u : 0u, pIcon->m_uVisible);
        m_link.m_uOK = 1;
        RunUntilEmpty();
        m_link.m_uOK = 0;
    }
}

TEST_F(GlobalUIModalScreenTest, TheInboxShowsItsPanelAndABoxWithoutAGroupClosesSilently)
{
    m_pModal->ShowMessages();
    m_pModal->Update(0.01f);
    EXPECT_EQ(1u, m_pModal->m_pMessagesControl->m_uVisible);
    EXPECT_EQ(0u, m_pModal->m_pModalControl->m_uVisible);
    m_link.m_uOK = 1;
    RunUntilEmpty();
    m_link.m_uOK = 0;
    EXPECT_TRUE(g_answers.empty()) << "the inbox has no callback";

    // OK is up here, so the box has to leave the queue without any input.
    Show(GlobalUIModalScreen::TYPE_TUNING, 0.0f, "tuning");   // no "tuning" group in this layout
    RunUntilEmpty();
    EXPECT_EQ(0u, m_pModal->GetCount());
    EXPECT_TRUE(g_answers.empty());
}

TEST_F(GlobalUIModalScreenTest, TheExperienceBoxStartsAtLevelOneAndWrapsAround)
{
    Levels levels;
    m_pModal->m_pExperienceCallback = &levels;
    // Starts at 0 so that the 1 seen after the first update must have been set by that update.
    m_pModal->m_uExperienceLevel = 0;
    Show(GlobalUIModalScreen::TYPE_EXPERIENCE, 0.0f, "experience");
    m_pModal->Update(0.01f);
    EXPECT_EQ(1u, m_pModal->m_uExperienceLevel);
    // Three steps up from 1: (1 + 1) % 3 = 2, (2 + 1) % 3 = 0, (0 + 1) % 3 = 1.
    const unsigned int expected[] = {2, 0, 1};
    for (unsigned int level : expected)
    {
        m_pModal->OnTouch(KeUITouch(), nullptr, KeNameHash("experience_next"));
        EXPECT_EQ(level, m_pModal->m_uExperienceLevel);
    }
    m_pModal->OnTouch(KeUITouch(), nullptr, KeNameHash("experience_prev"));
    EXPECT_EQ(0u, m_pModal->m_uExperienceLevel);
    // The callback object is local and the screen outlives it, so the pointer is cleared before
    // the test ends.
    m_pModal->m_pExperienceCallback = nullptr;
}

namespace
{
GlobalUIModalScreen* g_pScreen = nullptr;
unsigned int g_uQueued = 0;
// Queues ten more boxes from inside the screen's own update or touch.
void QueueMore(void*, int)
{
    // The new boxes have no callback, so they queue nothing further and each call adds exactly
    // ten.
    for (unsigned int i = 0; i < 10; ++i, ++g_uQueued)
        g_pScreen->Show(KeNameHash("TITLE"), KeNameHash("TEXT"), GlobalUIModalScreen::TYPE_CONFIRM, 1.0f, nullptr,
                        nullptr, 0);
}
}

TEST_F(GlobalUIModalScreenTest, ACallbackMayQueueBoxesFromInsideUpdateAndTouch)
{
    g_pScreen = m_pModal.get();
    g_uQueued = 0;
    m_pModal->Show(KeNameHash("TITLE"), KeNameHash("TEXT"), GlobalUIModalScreen::TYPE_CONFIRM, 1.0f, &QueueMore,
                   nullptr, 0);
    m_pModal->Show(KeNameHash("TITLE"), KeNameHash("TEXT"), GlobalUIModalScreen::TYPE_CONFIRM, 1.0f, &QueueMore,
                   nullptr, 0);
    m_link.m_uOK = 1;
    m_pModal->Update(0.01f);   // the first answers through OK and queues ten
    m_link.m_uOK = 0;
    EXPECT_EQ(12u, m_pModal->GetCount()) << "the answered box stays while it fades";
    // With OK up, these 0.3 s let the first box fade out while the second stays waiting for its
    // answer.
    RunUntilEmpty(30);
    ASSERT_GE(m_pModal->GetCount(), 1u);
    m_pModal->OnTouch(KeUITouch(), nullptr, KeNameHash("modal_yes"));   // the second, by touch
    EXPECT_EQ(20u, g_uQueued);
    m_link.m_uOK = 1;
    RunUntilEmpty();
    m_link.m_uOK = 0;
    EXPECT_EQ(0u, m_pModal->GetCount());
    g_pScreen = nullptr;
}

TEST_F(GlobalUIModalScreenTest, ABoxFromAnotherThreadStartsWithAnEmptyTag)
{
    Show(GlobalUIModalScreen::TYPE_DOWNLOAD, 1.0f, "first");
    // Tags the slot by hand and then frees it by running the queue empty, so a tag left behind
    // would show in the next box.
    m_pModal->GetMessage(0).m_onDemandTag = "stage_pack";
    RunUntilEmpty();
    std::thread other([] {
        GlobalUIModalScreen::QueueFromAnyThread(KeNameHash("TITLE"), KeNameHash("TEXT"),
                                                GlobalUIModalScreen::TYPE_CONFIRM, 0.0f, nullptr, nullptr, 0);
    });
    // After the join the request has surely been made, yet the screen's count stays 0 until
    // TakeQueuedFromOtherThreads moves it into the queue.
    other.join();
    EXPECT_EQ(0u, m_pModal->GetCount());
    m_pModal->TakeQueuedFromOtherThreads();
    ASSERT_EQ(1u, m_pModal->GetCount());
    EXPECT_TRUE(m_pModal->GetMessage(0).m_onDemandTag.IsEmpty()) << "the reused slot does not keep the old tag";
}
