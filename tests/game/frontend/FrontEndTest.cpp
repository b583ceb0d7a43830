/*
 * Checks the front end as a whole: what opening builds and closing releases, which menu states a
 * start reason stacks, how backing out becomes a quit request, and how news from other threads
 * waits for the next update. Tests open the front end through the static Open, start it where they
 * need menus, step it with FrontEndFrame, then read the menu machine, the request or the UI
 * manager. Start reads the save's progress, so flags and the last game type are set before it.
 */
#include "game/frontend/FrontEnd.h"

#include "engine/render/KeRenderContext.h"
#include "engine/render/KeRenderManagedResource.h"
#include "engine/scene/KeSceneNodeUI.h"
#include "engine/scene/KeSceneNodeWindow.h"
#include "engine/ui/KeUIManager.h"
#include "tests/game/frontend/FrontEndTestSupport.h"

#include <set>
#include <thread>

namespace
{
// Gives 0 for an empty machine, which no screen can be mistaken for because registered ids begin
// at 1.
unsigned int TopId()
{
    const StateBase* top = g_pFrontEnd->GetMenuMachine().GetTop();
    return top ? top->m_id : 0u;
}

// The ids on the menu machine from the bottom up.
std::vector<unsigned int> Stack()
{
    std::vector<unsigned int> ids;
    // The walk runs from the top down through m_pBelow, and inserting at the front turns it round:
    // 33 above 27 gives {33}, then {27, 33}.
    for (const StateBase* state = g_pFrontEnd->GetMenuMachine().GetTop(); state; state = state->m_pBelow)
        ids.insert(ids.begin(), state->m_id);
    return ids;
}
}  // namespace

TEST_F(FrontEndTest, OpeningBuildsTheMenuWindowTheViewsAndTheirTextures)
{
    // Counted before Open because the fixture's overlay is already up; later checks compare
    // against this number and not against zero.
    const unsigned int windowsBefore = g_pKeSceneManager->GetWindowCount();
    FrontEnd::Open();
    FrontEnd* first = g_pFrontEnd;
    FrontEnd::Open();
    ASSERT_EQ(first, g_pFrontEnd) << "a second Open keeps the front end";
    // The menu window and the four views' windows, drawn before it (with the
    // stage cards' maps, which draw under the same key).
    EXPECT_LE(windowsBefore + 5, g_pKeSceneManager->GetWindowCount());
    unsigned int at = 0, end = 0;
    // FindRange yields the half-open range [at, end) of windows under a key. Several windows share
    // key 1, so the test collects them in a set and checks membership, not order.
    g_pKeSceneManager->GetWindows().FindRange(1, at, end);
    std::set<KeSceneNodeWindow*> viewWindows;
    for (unsigned int i = at; i < end; ++i)
        viewWindows.insert(g_pKeSceneManager->GetWindows()[i].m_value.Get());
    for (KeSceneNodeWindow* view : {g_pFrontEnd->GetGlobe().GetWindow(), g_pFrontEnd->GetCarosel().GetWindow(),
                                    g_pFrontEnd->GetCarRender().GetWindow(), g_pFrontEnd->GetCarSnapshot().GetWindow()})
        EXPECT_EQ(1u, viewWindows.count(view)) << "the views sit at key 1";
    // Exactly one window may hold this key, hence at + 1 == end; the assert also guards the index
    // used on the next line.
    g_pKeSceneManager->GetWindows().FindRange(FrontEnd::k_WINDOW_ORDER, at, end);
    ASSERT_EQ(at + 1, end) << "the menu window sits at key 0xFFFF";
    EXPECT_EQ(g_pFrontEnd->GetWindow(), g_pKeSceneManager->GetWindows()[at].m_value.Get());
    EXPECT_STREQ("FrontEnd", g_pFrontEnd->GetWindow()->GetNodeName().GetText());

    const struct
    {
        const char* key;
        KeRenderTexture* texture;
    } views[] = {{"GLOBE", g_pFrontEnd->GetGlobe().GetTexture().Get()},
                 {"CAROSEL", g_pFrontEnd->GetCarosel().GetTexture().Get()},
                 {"CAR_RENDER", g_pFrontEnd->GetCarRender().GetTexture().Get()},
                 {"CAR_SNAPSHOT", g_pFrontEnd->GetCarSnapshot().GetTexture().Get()}};
    for (const auto& v : views)
    {
        SCOPED_TRACE(v.key);
        const KeUIManager::TextureEntry* entry = g_pKeUIManager->GetTexture(KeNameHash(v.key));
        // Both pointers are asserted first: a null entry would be dereferenced below, and two null
        // textures would compare equal.
        ASSERT_NE(nullptr, entry);
        ASSERT_NE(nullptr, v.texture);
        EXPECT_EQ(v.texture, entry->m_texture.Get()) << "the menus show the view's own texture";
    }
    EXPECT_EQ(1024u, g_pFrontEnd->GetGlobe().GetWidth());
    EXPECT_EQ(256u, g_pFrontEnd->GetCarSnapshot().GetWidth());
    EXPECT_EQ(1u, g_pFrontEnd->GetCarSnapshot().m_bSnapshot);
    EXPECT_EQ(0u, g_pFrontEnd->GetCarRender().m_bSnapshot);
    ASSERT_NE(nullptr, g_pFrontEnd->GetHeader().GetUINode());
    EXPECT_EQ(-100, g_pFrontEnd->GetHeader().GetUINode()->GetRenderLayer());

    FrontEnd::Close();
    EXPECT_EQ(nullptr, g_pFrontEnd);
    // Returning to the starting count shows that closing removed every window that opening added,
    // the stage cards' maps included.
    EXPECT_EQ(windowsBefore, g_pKeSceneManager->GetWindowCount());
    for (const char* gone : {"GLOBE", "CAROSEL", "CAR_RENDER"})
        EXPECT_EQ(nullptr, g_pKeUIManager->GetTexture(KeNameHash(gone))) << gone;
    EXPECT_NE(nullptr, g_pKeUIManager->GetTexture(KeNameHash("CAR_SNAPSHOT")))
        << "the last snapshot stays for the screens shown during a race";
    // A Close with g_pFrontEnd already null must do nothing; TearDown relies on this, since it
    // closes again after tests that closed the front end themselves.
    FrontEnd::Close();
}

TEST_F(FrontEndTest, StartStacksTheScreensOfItsReason)
{
    // Recording states replace these screens, so Start can stack their ids without the real
    // screens behind them. This runs after SetUp's registrations and therefore wins over them.
    for (StateID id : {FrontEnd::STATE_STAGE_RALLY_SELECT, FrontEnd::STATE_CHAMP_NEW,
                       FrontEnd::STATE_CHAMP_CURRENT_STANDINGS, FrontEnd::STATE_NEW_CAR})
        RegisterRecording(id);
    struct Case
    {
        unsigned int start;
        unsigned int lastGameType;
        unsigned int newCar;
        std::vector<unsigned int> stack;
    };
    // The stacks are listed bottom first. In the last row a return from a race with game type 2
    // gives 27, 33 and 26, as type 0 does, and the new car puts 32 on top; type 3 takes 37 and 36
    // in place of 26.
    const Case cases[] = {
        {FrontEnd::START_SPLASH, 0, 0, {27}},
        {FrontEnd::START_SPLASH, 0, 1, {27}},  // no new-car screen at boot
        {FrontEnd::START_MAIN_MENU, 0, 0, {27, 33}},
        {FrontEnd::START_MAIN_MENU, 0, 1, {27, 33, 32}},
        {FrontEnd::START_AFTER_GRAPHICS_DETECT, 0, 1, {27, 33, 32}},
        {FrontEnd::START_FROM_RACE, 0, 0, {27, 33, 26}},
        {FrontEnd::START_FROM_RACE, 3, 0, {27, 33, 37, 36}},
        {FrontEnd::START_FROM_RACE, 2, 1, {27, 33, 26, 32}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "start " << c.start << " type " << c.lastGameType << " car " << c.newCar);
        // Without this Close, Open would keep the previous case's front end and its stack.
        FrontEnd::Close();
        FrontEnd::Open();
        Progress().m_uLastGameType = c.lastGameType;
        // Only the new-car bit is rewritten, so the other flags survive, among them the
        // tutorial-offered one that the fixture sets.
        Progress().m_uFlags = (Progress().m_uFlags & ~FrontEndBGHeader::k_NEW_CAR_FLAG) |
                              (c.newCar ? FrontEndBGHeader::k_NEW_CAR_FLAG : 0u);
        g_pFrontEnd->Start(c.start);
        EXPECT_EQ(c.stack, Stack());
        if (c.start == FrontEnd::START_FROM_RACE)
        {
            EXPECT_EQ(c.lastGameType, Progress().m_uLastGameType) << "the main menu's reset is undone";
        }
    }
}

TEST_F(FrontEndTest, TheWelcomeAfterTheFirstRaceShowsOnce)
{
    RegisterRecording(FrontEnd::STATE_STAGE_RALLY_SELECT);
    const unsigned int welcome = KeNameHash("WELCOME_TITLE");
    // Both runs share one save. Run 0 queues the box and sets the flag in the progress; run 1 has
    // a fresh front end but finds the flag, so nothing is queued.
    for (unsigned int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE(run);
        // The queue belongs to the overlay and outlives the front end, so run 0's box would
        // otherwise still be there in run 1.
        Modal().m_messages.RemoveAll();
        FrontEnd::Close();
        FrontEnd::Open();
        g_pFrontEnd->Start(FrontEnd::START_FROM_RACE);
        EXPECT_EQ(run == 0 ? std::vector<unsigned int>{welcome} : std::vector<unsigned int>{}, BoxTitles());
    }
    EXPECT_NE(0u, Progress().m_uFlags & FrontEnd::k_WELCOME_SHOWN_FLAG);
}

TEST_F(FrontEndTest, BackingOutOfTheMainMenuAndSplashRaisesQuitInThatUpdate)
{
    FrontEnd::Open();
    g_pFrontEnd->Start(FrontEnd::START_MAIN_MENU);
    ASSERT_EQ(FrontEnd::STATE_MAIN_MENU, TopId());
    MainMenu()->AnimateOut(FrontEndStateBase::EVENT_BACK);
    // The main menu waits for the black screen, then both screens return.
    unsigned int frames = 0;
    // The limit of 120 frames, two seconds at the default step, turns a quit that never comes into
    // a failure and not a hang.
    while (g_pFrontEnd->GetRequest() == FrontEnd::REQUEST_NONE && frames < 120)
    {
        // Read before the frame, because once the request shows, the machine is already empty: the
        // depth goes from 2 to 0 within one update.
        const unsigned int depth = MenuDepth();
        FrontEndFrame();
        ++frames;
        if (g_pFrontEnd->GetRequest() == FrontEnd::REQUEST_QUIT)
        {
            EXPECT_EQ(2u, depth) << "both screens went in the update that raised quit";
        }
    }
    EXPECT_EQ(FrontEnd::REQUEST_QUIT, g_pFrontEnd->GetRequest());
    EXPECT_EQ(0u, MenuDepth());
    EXPECT_EQ(1.0f, FadeValue());
}

TEST_F(FrontEndTest, ARestoreOnTheRenderThreadRetakesTheSnapshotOnTheGameThread)
{
    // The manager has to exist before the front end opens, so that opening can register with it.
    ASSERT_EQ(1u, KeRenderManagedResource::Open());
    const unsigned int registeredBefore = g_pKeRenderManagedResource->GetCount(1);
    FrontEnd::Open();
    EXPECT_LT(registeredBefore, g_pKeRenderManagedResource->GetCount(1))
        << "registered among the objects built from GL ones";
    FrontEndCarRender& snapshot = g_pFrontEnd->GetCarSnapshot();
    const unsigned int loadsBefore = snapshot.GetLoadRequests();
    std::thread renderThread([] {
        KeRenderContext context;
        g_pKeRenderManagedResource->RestoreResources(context);
    });
    // Joining first means the restore has fully run before the checks: it leaves a pending mark,
    // and the next update turns that into one load request.
    renderThread.join();
    EXPECT_EQ(1u, g_pFrontEnd->GetRestorePending());
    EXPECT_EQ(loadsBefore, snapshot.GetLoadRequests()) << "no car work on the render thread";
    FrontEndFrame();
    EXPECT_EQ(0u, g_pFrontEnd->GetRestorePending());
    EXPECT_EQ(loadsBefore + 1, snapshot.GetLoadRequests());
    // The front end closes before the manager, so that its registration can be taken back and the
    // count compared.
    FrontEnd::Close();
    EXPECT_EQ(registeredBefore, g_pKeRenderManagedResource->GetCount(1));
    KeRenderManagedResource::Close();
}

TEST_F(FrontEndTest, AnEmptyCarTableShowsTheMenusWithoutACar)
{
    g_pVehicleDatabase->m_cars.RemoveAll();
    FrontEnd::Open();
    g_pFrontEnd->Start(FrontEnd::START_MAIN_MENU);
    for (unsigned int i = 0; i < 10; ++i)
        FrontEndFrame();
    // These two calls are made with no current car to be had; they must leave the menu on top and
    // both views empty.
    g_pFrontEnd->OnSetInactive(0);
    g_pFrontEnd->SnapshotToCurrentCar();
    EXPECT_EQ(FrontEnd::STATE_MAIN_MENU, TopId());
    EXPECT_EQ(nullptr, g_pFrontEnd->GetCarSnapshot().GetCar());
    EXPECT_EQ(nullptr, g_pFrontEnd->GetCarRender().GetCar());
}

TEST_F(FrontEndTest, LeaderboardNewsFromAnotherThreadReachesTheScreenInTheNextUpdate)
{
    FrontEnd::Open();
    g_pFrontEnd->Start(FrontEnd::START_MAIN_MENU);
    // The header writes the coin count again when it hears of new scores.
    const unsigned int coins = KeNameHash("NUM_COINS");
    // The coin count itself would not change, so a marker is written over it: when the x is gone,
    // the header has rewritten the string.
    auto mark = [coins]() { g_pKeUIManager->SetDynamicString(coins, "x"); };
    auto marked = [coins]() {
        const KeStringT<unsigned short>& text = g_pKeUIManager->GetString(coins);
        return text.GetLength() == 1 && text.GetText()[0] == 'x';
    };
    mark();
    std::thread manager([] {
        // The lock covers both the null test and the call, so the pointer is not used outside it
        // on this thread.
        KeCoreMutexLock lock(FrontEnd::ms_safeMutex);
        if (g_pFrontEnd)
            g_pFrontEnd->QueueLeaderboardsChanged();
    });
    manager.join();
    EXPECT_TRUE(marked()) << "served on the game thread only";
    FrontEndFrame();
    EXPECT_FALSE(marked()) << "the coins are counted again";
    // Marking again shows the news was used up by the first update; a request left standing would
    // wipe this x too.
    mark();
    FrontEndFrame();
    EXPECT_TRUE(marked()) << "once";
}

TEST_F(FrontEndTest, WithoutItsLayoutsAMenuStillLeavesByBack)
{
    // The bare screens: no layouts of the menus at all.
    m_uiPack.reset();
    // Only the fade keeps a layout, as the main menu leaves through the black screen.
    Content bare;
    bare.AddLayout("fade", Content::Canvas("fade"));
    m_uiPack = bare.Register();
    FrontEnd::Open();
    g_pFrontEnd->Start(FrontEnd::START_MAIN_MENU);
    EXPECT_EQ(nullptr, g_pFrontEnd->GetHeader().GetRoot());
    ASSERT_NE(nullptr, MainMenu());
    EXPECT_EQ(nullptr, MainMenu()->GetRoot());
    // Back is held for one frame only, so the following frames run the leaving without a new
    // press.
    m_link.m_uBack = 1;
    FrontEndFrame();
    m_link.m_uBack = 0;
    for (unsigned int i = 0; i < 60 && g_pFrontEnd->GetRequest() == FrontEnd::REQUEST_NONE; ++i)
        FrontEndFrame();
    EXPECT_EQ(FrontEnd::REQUEST_QUIT, g_pFrontEnd->GetRequest());
}
