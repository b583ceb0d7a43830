// The new championship over the front end's test world and the front end's
// pack (its globe and trophies): the rally picked, the way on to the car
// choice or the standings, the start-new and restart confirmations, the
// trophy of the best place won.
#include "game/frontend/FrontEndStateChampNew.h"

#include "game/savedata/GameSaveDataChampionship.h"
#include "game/savedata/GameSaveDataMessages.h"
#include "game/savedata/GameSaveDataRally.h"
#include "tests/game/frontend/FrontEndRenderTestSupport.h"

#include <cmath>

namespace
{
// One path names the pack for both loading and unloading, so the two calls stay paired.
const char* const k_FRONTEND_PACK = "data/database/frontend.res";
}  // namespace

// The fixture keeps the front end open between SetUp and CloseViews. A test prepares the save,
// calls Enter to put the screen over the main menu, then acts on the state it gets back. The
// modal's boxes and the top of the menu machine show the outcome. Tests with several cases close
// and reopen the front end after each one, so the next case starts on a fresh menu stack.
class FrontEndStateChampNewTest : public FrontEndRenderTest
{
protected:
    void AddContent(Content& content) override
    {
        Content::Node root = Content::Canvas("champ_new");
        Content::Node left = Content::MakeNode("left", "text", 0, 0, 640, 720);
        left.m_children.push_back(Content::MakeNode("trophy", "image", 38, 190, 64, 64));
        root.m_children.push_back(left);
        Content::Node right = Content::MakeNode("right", "text", 0, 0, 1280, 720);
        right.m_children.push_back(Content::MakeNode("globe", "image", 660, 110, 590, 505));
        right.m_children.push_back(Content::Button("prev_globe", "prev_globe", 680, 540));
        right.m_children.push_back(Content::Button("next_globe", "next_globe", 1110, 540));
        right.m_children.push_back(Content::Button("restart", "restart", 855, 540));
        root.m_children.push_back(right);
        content.AddLayout("champ_new", root);
        // Each id doubles as its own text. The tests compare title hashes, so the wording never
        // matters.
        for (const char* id : {"CHAMP_TIP_TITLE", "CHAMP_TIP_TEXT", "CHAMP_TIP_MESSAGE", "CHAMP_RESTART_TITLE",
                               "CHAMP_RESTART_TEXT", "CHAMP_START_NEW_TEXT"})
            content.AddString(id, id);
    }
    void SetUp() override
    {
        FrontEndRenderTest::SetUp();
        // The pack is loaded to the end before the front end opens, so a test never meets a globe
        // or trophy that is still streaming.
        g_pKeResourceManager->LoadResource(KeStringT<char>(k_FRONTEND_PACK));
        FinishLoading();
        // These are the two screens that next can lead to. The tests read no more of them than
        // their ids.
        RegisterRecording(FrontEnd::STATE_CHAMP_CHOOSE_CAR);
        RegisterRecording(FrontEnd::STATE_CHAMP_CURRENT_STANDINGS);
        FrontEnd::Open();
        // Rally 0 is the starting selection. A test that expects another rally on screen has to
        // see the state change it.
        Progress().m_uLastRally = 0;
    }
    void CloseViews() override
    {
        // The order matters: the views go first, then the queued drawing is flushed, and the pack
        // they draw from is unloaded last.
        FrontEnd::Close();
        g_pRenderManager->Flush();
        g_pKeResourceManager->UnloadResource(KeStringT<char>(k_FRONTEND_PACK));
    }
    FrontEndStateChampNew& Enter()
    {
        // The main menu goes underneath so that the screen has a state to return to, which the
        // restart test checks through m_pBelow.
        g_pFrontEnd->GetMenuMachine().ReqGosub(FrontEnd::STATE_MAIN_MENU);
        g_pFrontEnd->GetMenuMachine().ProcessStateChanges();
        g_pFrontEnd->GetMenuMachine().ReqGosub(FrontEnd::STATE_CHAMP_NEW);
        g_pFrontEnd->GetMenuMachine().ProcessStateChanges();
        FrontEndStateChampNew* state = dynamic_cast<FrontEndStateChampNew*>(MenuTop());
        // A function that returns a reference cannot use ASSERT_NE, which returns without a value,
        // so a wrong state is reported by EXPECT_NE.
        EXPECT_NE(nullptr, state);
        for (unsigned int i = 0; i < 60; ++i)
            FrontEndFrame();
        return *state;
    }
    void Next(FrontEndStateChampNew& state)
    {
        state.AnimateOut(FrontEndStateBase::EVENT_NEXT);
        // The loop stops as soon as another state is on top. The limit of 60 frames keeps a
        // refused exit from hanging the test.
        for (unsigned int i = 0; i < 60 && MenuTop() == &state; ++i)
            FrontEndFrame();
    }
    GameSaveDataChampionship& Championship() { return *Save().GetChampionship(); }
    // A championship on rally `rally`, started, with `stage` stages posted.
    void UnderWay(unsigned int rally, unsigned int stage)
    {
        // StartNew comes first so that the two fields written after it have the last word. A stage
        // of 0 gives a championship that is started but not yet under way, as the second case of
        // the next-button test shows.
        Championship().StartNew(rally);
        Championship().m_uStarted = 1;
        Championship().m_uCurrentStage = stage;
    }
};

TEST_F(FrontEndStateChampNewTest, NextOpensTheCarChoiceUnlessAChampionshipIsUnderWayHere)
{
    const struct
    {
        const char* name;
        int rally;  // -1: none
        unsigned int stage;
        StateID next;
    } k_CASES[] = {{"none", -1, 0, FrontEnd::STATE_CHAMP_CHOOSE_CAR},
                   {"started, no stage posted", 0, 0, FrontEnd::STATE_CHAMP_CHOOSE_CAR},
                   {"under way here", 0, 1, FrontEnd::STATE_CHAMP_CURRENT_STANDINGS}};
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.name);
        // Without the reset, the championship of the case before would leak into a case that wants
        // none.
        Championship().Reset();
        if (c.rally >= 0)
            UnderWay(unsigned(c.rally), c.stage);
        FrontEndStateChampNew& state = Enter();
        // The first entry into a new save leaves the tip's box in the modal. Clearing it here
        // means that the count below covers just what next itself opens.
        Modal().m_messages.RemoveAll();
        Next(state);
        EXPECT_EQ(0u, Modal().GetCount()) << "no confirmation";
        ASSERT_NE(nullptr, MenuTop());
        EXPECT_EQ(c.next, MenuTop()->m_id);
        FrontEnd::Close();
        FrontEnd::Open();
    }
}

TEST_F(FrontEndStateChampNewTest, AnotherRallyUnderWayAsksFirstNoFliesBackYesStartsAnew)
{
    // The championship runs on rally 1 while SetUp left the last rally at 0, so the check below
    // proves that entering moved the selection.
    UnderWay(1, 1);
    FrontEndStateChampNew& state = Enter();
    EXPECT_EQ(1u, Progress().m_uLastRally) << "the championship's rally is shown";
    Modal().m_messages.RemoveAll();
    // Rally 0 now differs from the championship's rally 1, and that mismatch is what makes next
    // ask first.
    state.SelectRally(0, 0, 0.75f, 0.0f, 0);
    state.AnimateOut(FrontEndStateBase::EVENT_NEXT);
    EXPECT_EQ(std::vector<unsigned int>{KeNameHash("CHAMP_RESTART_TITLE")}, BoxTitles());
    // The exit has not begun while the question is open; the answer decides whether it does.
    EXPECT_EQ(0u, state.GetIsAnimatingOut());
    // Answer 1 is no and answer 0 is yes, here and in the restart test.
    AnswerBox(1);
    EXPECT_EQ(1u, Progress().m_uLastRally) << "no: back to the championship under way";
    EXPECT_EQ(1u, FrontEndStateChampBase::GetChampionshipUnderWay());

    // The no put the selection back on rally 1, so rally 0 has to be picked again before next can
    // ask a second time.
    state.SelectRally(0, 0, 0.75f, 0.0f, 0);
    state.AnimateOut(FrontEndStateBase::EVENT_NEXT);
    AnswerBox(0);
    // The yes carries on with the exit by itself. Frames alone are run here, because Next would
    // ask for the exit again.
    for (unsigned int i = 0; i < 60 && MenuTop() == &state; ++i)
        FrontEndFrame();
    EXPECT_EQ(FrontEnd::STATE_CHAMP_CHOOSE_CAR, MenuTop()->m_id) << "yes: a new one, through the car choice";
    EXPECT_EQ(g_pTrackDatabase->GetRally(0).GetShortNameHash(), Championship().m_uRallyHash);
    // The new championship already names rally 0 but has no stage posted, so it does not count as
    // under way.
    EXPECT_EQ(0u, FrontEndStateChampBase::GetChampionshipUnderWay());
}

TEST_F(FrontEndStateChampNewTest, ARestartConfirmedAbandonsTheChampionshipUnderWay)
{
    const struct
    {
        const char* name;
        int answer;
        unsigned int underWayAfter;
    } k_CASES[] = {{"no", 1, 1}, {"yes", 0, 0}};
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.name);
        // Set up again for each case, since a confirmed restart ends the championship.
        UnderWay(0, 1);
        FrontEndStateChampNew& state = Enter();
        // Read before the button is touched, because a yes takes the screen off the stack.
        StateBase* below = state.m_pBelow;
        Modal().m_messages.RemoveAll();
        Touch(&state, "restart");
        ASSERT_EQ(std::vector<unsigned int>{KeNameHash("CHAMP_RESTART_TITLE")}, BoxTitles());
        AnswerBox(c.answer);
        for (unsigned int i = 0; i < 60 && MenuTop() == &state; ++i)
            FrontEndFrame();
        EXPECT_EQ(c.underWayAfter, FrontEndStateChampBase::GetChampionshipUnderWay());
        EXPECT_EQ(c.answer == 0 ? below : &state, MenuTop());
        FrontEnd::Close();
        FrontEnd::Open();
    }
}

TEST_F(FrontEndStateChampNewTest, TheTrophyOfTheBestPlaceIsTurnedAtItsScale)
{
    g_pTrackDatabase->GetRallyForEdit(0).m_championshipPosition = 3;
    GameSaveDataRally& record = *Progress().GetRallyData(g_pTrackDatabase->GetRally(0).GetId());
    record.m_uChampionshipUnlockPosition = 3;
    record.m_fBestChampionshipTime = 300.0f;
    // Scales are measured against the radius found for place 0, so the test does not depend on the
    // model's own size. That case must therefore stay first in the table.
    float firstRadius = 0.0f;
    const struct
    {
        unsigned int place;
        unsigned int shown;
        // Places 0 to 2 show a trophy, and from 3 on there is none. For place 2 the radius divided
        // by the first radius must be 0.8. The scale of a hidden row is not read.
        float scale;
    } k_CASES[] = {{0, 1, 1.0f}, {1, 1, 1.025f}, {2, 1, 0.8f}, {3, 0, 0.0f}, {5, 0, 0.0f}};
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.place);
        record.m_uBestChampionshipPosition = c.place;
        FrontEndStateChampNew& state = Enter();
        ASSERT_NE(nullptr, state.GetTrophy());
        EXPECT_EQ(c.shown, state.GetTrophy()->m_uVisible);
        EXPECT_EQ(c.shown, state.GetTrophyModel().GetIsEnabled());
        if (c.shown)
        {
            ASSERT_NE(nullptr, state.GetTrophyModel().GetModel());
            if (c.place == 0)
                firstRadius = state.GetTrophyModel().GetRadius();
            EXPECT_NEAR(c.scale, state.GetTrophyModel().GetRadius() / firstRadius, 1e-4f);
        }
        FrontEnd::Close();
        FrontEnd::Open();
    }
}

TEST_F(FrontEndStateChampNewTest, TheTipShowsOncePerSave)
{
    // The save may already hold messages, so the tip's message is counted as a difference.
    const unsigned int messagesBefore = unsigned(Progress().GetMessages().GetMessages().size());
    Enter();
    EXPECT_EQ(std::vector<unsigned int>{KeNameHash("CHAMP_TIP_TITLE")}, BoxTitles());
    EXPECT_NE(0u, Progress().m_uFlags & FrontEndStateChampNew::k_TIP_SHOWN_FLAG);
    FrontEnd::Close();
    FrontEnd::Open();
    Modal().m_messages.RemoveAll();
    Enter();
    EXPECT_EQ(0u, Modal().GetCount());
    // Still one more than at the start after two entries: the flag set by the first kept the
    // second from posting again.
    EXPECT_EQ(messagesBefore + 1, Progress().GetMessages().GetMessages().size());
}
