/*
 * Runs the whole global overlay over small test layouts and checks how it creates its screens,
 * passes work to them and takes everything down again. Each test opens the overlay, calls Init and
 * then steps it with Update, adding the scene manager's Update or Render where scene work or
 * drawing matters. Requests such as toasts, a changed leaderboard or a restored render context are
 * raised first and take effect in the next Update. The stage card tests also wait for a map made
 * on its own thread. The save data services and panel pointer are shared statics, so tests that
 * change them put them back.
 */
#include "game/hud/GlobalUI.h"

#include "engine/render/KeRenderContext.h"
#include "engine/scene/KeSceneManager.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "engine/scene/KeSceneNodeUI.h"
#include "engine/scene/KeSceneNodeWindow.h"
#include "engine/ui/KeUIControlBase.h"
#include "game/hud/GlobalUIFadeScreen.h"
#include "game/hud/GlobalUIInfoPanels.h"
#include "game/hud/GlobalUILoadingScreen.h"
#include "game/hud/GlobalUIKeys.h"
#include "game/hud/GlobalUIModalScreen.h"
#include "game/hud/GlobalUIMousePointer.h"
#include "game/hud/GlobalUIToastScreen.h"
#include "game/savedata/GameSaveDataServices.h"
#include "game/track/InternalTrackGenNode.h"
#include "tests/game/hud/GlobalUITestSupport.h"

#include <gtest/gtest.h>

namespace
{
// The overlay over small layouts of its screens, with the scene manager open.
class GlobalUITest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GlobalUITestContent content;
        const char* const screens[] = {"mouse", "fade", "toast"};
        for (const char* screen : screens)
            content.AddLayout(screen, GlobalUITestContent::Canvas(screen));
        GlobalUITestContent::Node modal = GlobalUITestContent::Canvas("modal_popups");
        GlobalUITestContent::Node ok = GlobalUITestContent::MakeNode("ok", "text");
        ok.m_children.push_back(GlobalUITestContent::Button("ok_yes", "modal_yes", 500, 500));
        modal.m_children.push_back(ok);
        content.AddLayout("modal_popups", modal);
        GlobalUITestContent::Node info = GlobalUITestContent::Canvas("info_screen");
        info.m_children.push_back(GlobalUITestContent::MakeNode("leaderboard_table", "text"));
        GlobalUITestContent::Node card = GlobalUITestContent::MakeNode("stage_card", "text");
        card.m_children.push_back(GlobalUITestContent::MakeNode("stagename", "text"));
        card.m_children.push_back(GlobalUITestContent::MakeNode("stagedistance", "text"));
        // Called before the card joins the info screen and the pack is registered, so nodes and
        // layouts added by a derived fixture are part of both. SetUp is not the constructor, so
        // the virtual call reaches the override.
        AddCardContent(content, card);
        info.m_children.push_back(card);
        content.AddLayout("info_screen", info);
        content.AddString("STAGE_LENGTH_FORMAT", "%.2f %s");
        content.AddString("UNIT_KM", "km");
        content.AddString("UNIT_MILES", "mi");
        content.AddString("TITLE", "A title");
        content.AddString("TEXT", "A text");
        content.AddString("TOAST_T", "Toast");
        m_pack = content.Register();
        KeSceneManager::Open();
    }
    void TearDown() override
    {
        // The overlay has its window and nodes in the scene manager, so it closes first. Tests
        // that closed it themselves are fine, because a second Close does nothing.
        GlobalUI::Close();
        KeSceneManager::Close();
    }
    // More of the cards: the loading screen's card node, and layouts of their own.
    virtual void AddCardContent(GlobalUITestContent&, GlobalUITestContent::Node&) {}

    KeUITestManagers m_managers;
    std::unique_ptr<KeUITestPack> m_pack;
};

// Both cards with a map picture: the loading screen's, and the overlay's own
// card layout drawn into its texture.
class GlobalUIMapCardsTest : public GlobalUITest
{
protected:
    void AddCardContent(GlobalUITestContent& content, GlobalUITestContent::Node& loadingCard) override
    {
        loadingCard.m_children.push_back(GlobalUITestContent::MakeNode("map", "image"));
        GlobalUITestContent::Node card = GlobalUITestContent::Canvas("stage_card");
        card.m_children.push_back(GlobalUITestContent::MakeNode("map", "image"));
        content.AddLayout("stage_card", card);
    }
};

// Gives the alpha of the card's map picture, or -1 when the layout has no map control, a value
// that cannot pass for the 0 or 1 a test expects.
float MapAlpha(const FrontEndStageCardUI& card)
{
    const KeUIControlBase* map = card.GetControl(FrontEndStageCardUI::CONTROL_MAP);
    return map ? map->m_colour.c[3] : -1.0f;
}

// Frames of the game until the overlay card's map is made on its own thread
// (ten at most); the card must go on drawing through all of them, and stop
// at the third update after.
void RunFramesUntilTheCardsMapIsMadeAndItRests(FrontEndStageCard& card)
{
    GlobalUIGenerateTrackTexture& map = card.GetCardUI().GetMap();
    for (unsigned int i = 0; i < 10 && map.GetIsGenerating(); ++i)
    {
        g_pGlobalUI->Update(1.0f / 60.0f);
        // Waiting here takes the thread's speed out of the result: the map's data is ready before
        // the scene manager updates and renders, so the count of frames stays small. There may be
        // no node yet, or no longer.
        if (InternalTrackGenNode* node = map.GetNode())
            node->WaitForGenerateThread();
        g_pKeSceneManager->Update(1.0f / 60.0f);
        g_pKeSceneManager->Render();
        EXPECT_EQ(1u, card.GetEnabled()) << "drawing while its map is made";
    }
    // A failed ASSERT returns from this helper but not from the test that called it, so callers
    // check HasFatalFailure afterwards.
    ASSERT_EQ(0u, map.GetIsGenerating());
    // The first two updates after the map is done leave the card enabled and the third turns it
    // off.
    for (unsigned int update = 1; update <= 3; ++update)
    {
        g_pGlobalUI->Update(1.0f / 60.0f);
        EXPECT_EQ(update < 3 ? 1u : 0u, card.GetEnabled()) << update;
    }
}
}

TEST_F(GlobalUITest, InitStacksTheScreensInTheirOwnWindowAndPostCreateCoversAll)
{
    // The overlay's own windows, by their key (the cards' maps draw under theirs).
    auto overlayWindows = []() {
        unsigned int count = 0;
        const auto& windows = g_pKeSceneManager->GetWindows();
        for (unsigned int i = 0; i < windows.GetCount(); ++i)
            count += windows[i].m_key == GlobalUI::k_WINDOW_ORDER ? 1u : 0u;
        return count;
    };
    // Taken before Open, so the check after Close can show that the overlay leaves no window
    // behind, the cards' own ones included.
    const unsigned int windowsBefore = g_pKeSceneManager->GetWindowCount();
    GlobalUI::Open();
    GlobalUI* pFirst = g_pGlobalUI;
    GlobalUI::Open();
    EXPECT_EQ(pFirst, g_pGlobalUI) << "a second Open keeps the instance";
    g_pGlobalUI->Init();
    EXPECT_EQ(1u, overlayWindows());
    ASSERT_NE(nullptr, g_pGlobalUI->GetWindow());
    // Clearing colour, depth or stencil here would wipe the picture of the windows drawn before
    // this one.
    EXPECT_EQ(0u, g_pGlobalUI->GetWindow()->m_uClearColourEnabled) << "it draws over what was drawn";
    EXPECT_EQ(0u, g_pGlobalUI->GetWindow()->m_uClearDepthEnabled);
    EXPECT_EQ(0u, g_pGlobalUI->GetWindow()->m_uClearStencilEnabled);

    // Sorted by layer this is loading 875, modal 900, toast 925, fade 950, pointer 975. The fade
    // therefore covers the loading screen, boxes and toasts, while the pointer stays above it.
    const struct
    {
        unsigned int slot;
        int layer;
    } layers[] = {{GlobalUI::SLOT_POINTER, 975}, {GlobalUI::SLOT_MODAL, 900}, {GlobalUI::SLOT_TOAST, 925},
                  {GlobalUI::SLOT_FADE, 950}, {GlobalUI::SLOT_LOADING, 875}};
    for (const auto& l : layers)
    {
        HUDObjBase* pScreen = g_pGlobalUI->GetScreen(l.slot);
        ASSERT_NE(nullptr, pScreen) << l.slot;
        EXPECT_EQ(l.layer, pScreen->GetSceneNode()->GetRenderLayer());
        EXPECT_EQ(0u, pScreen->m_bHideWhenTransparent);
        EXPECT_EQ(static_cast<KeSceneNodeBase*>(g_pGlobalUI->GetScene()), pScreen->GetSceneNode()->GetParent());
    }
    // Init makes no screen for this slot, so the call below has to cope with an empty one.
    EXPECT_EQ(nullptr, g_pGlobalUI->GetScreen(GlobalUI::SLOT_BUILD_INFO));
    g_pGlobalUI->SetShowBuildInfo(1, 1);
    EXPECT_EQ(1.0f, g_pGlobalUI->GetFade()->GetAlpha()) << "Init shows the fade";

    // Asks for a clear fade first, so that PostCreate has a request to override and does not just
    // find the state Init left.
    g_pGlobalUI->GetFade()->SetTargetAlpha(0.0f, 1);
    g_pGlobalUI->PostCreate();
    EXPECT_EQ(1.0f, g_pGlobalUI->GetFade()->GetAlpha()) << "opaque with no update";

    // The message box's handler is listed ahead of the shared one, which is what lets a box take
    // the input from a menu.
    EXPECT_EQ(&g_pGlobalUI->GetModal()->GetFocusHandler(), g_pGlobalUI->GetPointer()->GetHandler(0));
    EXPECT_EQ(&g_pGlobalUI->GetFocusHandler(), g_pGlobalUI->GetPointer()->GetHandler(1));
    GlobalUI::Close();
    EXPECT_EQ(nullptr, g_pGlobalUI);
    EXPECT_EQ(windowsBefore, g_pKeSceneManager->GetWindowCount());
    GlobalUI::Close();
}

TEST_F(GlobalUITest, TheKeysAreRegisteredAtInitAndAllGoneAfterClose)
{
    // The manager may already hold entries, so the test compares with counts taken before Open
    // instead of fixed totals.
    const unsigned int stringsBefore = g_pKeUIManager->GetDynamicStringCount();
    const unsigned int texturesBefore = g_pKeUIManager->GetDynamicTextureCount();
    const unsigned int valuesBefore = g_pKeUIManager->m_valueTable.GetCount();
    GlobalUI::Open();
    g_pGlobalUI->Init();
    // The overlay's 85 strings, 5 textures and 3 values, with the message box's own 5, 1
    // and 1, the shared stage card's own texture and the loading screen's card's 3 and 2.
    EXPECT_EQ(stringsBefore + 85 + 5 + 3, g_pKeUIManager->GetDynamicStringCount());
    // The four terms are the overlay, the message box, the shared card and the loading screen's
    // card: 5 + 1 + 1 + 2 = 9 textures. A new key in any of them means changing its term here.
    EXPECT_EQ(texturesBefore + 5 + 1 + 1 + 2, g_pKeUIManager->GetDynamicTextureCount());
    EXPECT_EQ(valuesBefore + 3 + 1, g_pKeUIManager->m_valueTable.GetCount());
    const unsigned int* pIds = nullptr;
    ASSERT_EQ(85u, GlobalUIKeys::GetStringIds(&pIds));
    // The fuel text is read after an update, with no save data behind it.
    g_pGlobalUI->Update(1.0f / 60.0f);
    EXPECT_EQ("0", GlobalUITestContent::Narrow(g_pKeUIManager->GetString(GlobalUIKeys::FUEL_COUNT)))
        << "no save data: no fuel";
    GlobalUI::Close();
    EXPECT_EQ(stringsBefore, g_pKeUIManager->GetDynamicStringCount());
    EXPECT_EQ(texturesBefore, g_pKeUIManager->GetDynamicTextureCount());
    EXPECT_EQ(valuesBefore, g_pKeUIManager->m_valueTable.GetCount());
}

TEST_F(GlobalUITest, TheSaveDatasToastsAndInboxReachTheScreens)
{
    GlobalUI::Open();
    g_pGlobalUI->Init();
    // The requests are put into the services while both queues of the screens are empty; the
    // overlay's next Update collects them. The services outlive the test, so the toast list must
    // be empty again afterwards.
    GameSaveDataServices& services = GameSaveDataServices::Get();
    services.ToastMessage(0, KeNameHash("TOAST_T"), 0xFFFFFFFFu, 3.0f, 0, 1);
    services.ShowMessages();
    g_pGlobalUI->Update(1.0f / 60.0f);
    ASSERT_EQ(1u, g_pGlobalUI->GetToasts()->GetCount());
    EXPECT_EQ("Toast", GlobalUITestContent::Narrow(g_pGlobalUI->GetToasts()->GetMessage(0).m_title));
    EXPECT_EQ(1u, g_pGlobalUI->GetToasts()->GetMessage(0).m_bFlagIcon);
    EXPECT_TRUE(services.m_toasts.empty());
    ASSERT_EQ(1u, g_pGlobalUI->GetModal()->GetCount());
    EXPECT_EQ(GlobalUIModalScreen::k_MESSAGES_TITLE, g_pGlobalUI->GetModal()->GetMessage(0).m_uTitle);
    EXPECT_EQ(1u, g_pGlobalUI->GetIsModalShowing()) << "Back and Pause read nothing now";
    // A request that was not cleared when it was collected would put a second inbox into the queue
    // here.
    g_pGlobalUI->Update(1.0f / 60.0f);
    EXPECT_EQ(1u, g_pGlobalUI->GetModal()->GetCount()) << "each request shows once";
}

TEST_F(GlobalUITest, AMessageBoxTakesTheControllerFromTheMenuBehindIt)
{
    GlobalUI::Open();
    g_pGlobalUI->Init();
    // A menu tree with a focused button in the shared handler.
    KeCoreRefPtr<KeUIControlBase> menu =
        g_pKeUIManager->CreateFromLayout((std::string(GlobalUIScreenNames::k_LAYOUT_PREFIX) + "modal_popups").c_str(),
                                         nullptr);
    ASSERT_TRUE(menu);
    menu->StartTraverseUpdate(0.0f);
    g_pGlobalUI->GetFocusHandler().AddControlTree(menu);
    g_pGlobalUI->GetFocusHandler().FindFirstFocus(menu);
    GlobalUIMousePointer* pPointer = g_pGlobalUI->GetPointer();
    EXPECT_EQ(&g_pGlobalUI->GetFocusHandler(), pPointer->GetCurrentFocusHandler());
    g_pGlobalUI->GetModal()->Show(KeNameHash("TITLE"), KeNameHash("TEXT"), GlobalUIModalScreen::TYPE_OK, 0.0f,
                                  nullptr, nullptr, 0);
    // One update is enough although the box has barely begun to fade in. Both handlers now have a
    // focused control, and the message box's wins because it comes first in the pointer's list.
    g_pGlobalUI->Update(1.0f / 60.0f);
    EXPECT_EQ(&g_pGlobalUI->GetModal()->GetFocusHandler(), pPointer->GetCurrentFocusHandler());
    // The test put this tree into the handler, so it takes it out again before removing the menu.
    g_pGlobalUI->GetFocusHandler().RemoveControlTree(menu);
    menu->RemoveFromParent(1);
}

namespace
{
// Counts the times table's refreshes.
class RecordingPanels : public GlobalUIInfoPanels
{
public:
    // Replaces the real refresh with a count, so the test needs no leaderboard data.
    void RefreshLeaderboard(KeUIControlBase*) override { ++m_uRefreshes; }
    unsigned int m_uRefreshes = 0;
};
}

TEST_F(GlobalUITest, ALeaderboardChangeReachesTheLoadingScreenOnce)
{
    RecordingPanels panels;
    // Set before Init so that the overlay works with these panels from the start. At the end Close
    // comes before the pointer is cleared, and both before the local object goes away.
    GlobalUIInfoPanels::ms_pPanels = &panels;
    GlobalUI::Open();
    g_pGlobalUI->Init();
    g_pGlobalUI->Update(0.1f);
    EXPECT_EQ(0u, panels.m_uRefreshes);
    g_pGlobalUI->SetLeaderboardsChanged();
    g_pGlobalUI->Update(0.1f);
    // The second update must not refresh again: the change is used up by the first.
    g_pGlobalUI->Update(0.1f);
    EXPECT_EQ(1u, panels.m_uRefreshes);
    GlobalUI::Close();
    GlobalUIInfoPanels::ms_pPanels = nullptr;
}

TEST_F(GlobalUITest, TheStageCardDrawsUntilTheThirdUpdateAfterItsMapAndTheLoadingCardShowsTheStage)
{
    GlobalUI::Open();
    g_pGlobalUI->Init();
    // Saves the shared unit setting, whatever it is, because the services live on after this test.
    const unsigned int metric = GameSaveDataServices::Get().m_uAppUnits;
    GameSaveDataServices::Get().m_uAppUnits = 0;
    TrackDatabase::Stage stage;
    stage.m_fLength = 10000.0f;
    g_pGlobalUI->UpdateStageCard(stage, 0);
    // Put back straight after the call and before any check. The distance below still reads in
    // miles, so its text was made inside UpdateStageCard.
    GameSaveDataServices::Get().m_uAppUnits = metric;
    // 10 000 m in miles: 6.213712 with the miles unit.
    const FrontEndStageCardUI& loadingCard = g_pGlobalUI->GetInfoScreen()->m_stageCard;
    EXPECT_EQ(GlobalUILoadingScreen::k_CARD_NUMBER, loadingCard.GetCardNumber());
    EXPECT_EQ(FrontEndStageCardUI::MakeId("STAGE_DISTANCE_%u", 123321), loadingCard.GetDistanceStringId());
    // 10000 / 1609.344 = 6.2137, which the test's own format "%.2f %s" turns into "6.21 mi".
    EXPECT_EQ("6.21 mi", GlobalUITestContent::Narrow(g_pKeUIManager->GetString(loadingCard.GetDistanceStringId())));

    FrontEndStageCard& card = g_pGlobalUI->m_stageCard;
    EXPECT_EQ(1u, card.GetEnabled());
    // The map is made on its own thread and drawn by the scene's next frame.
    RunFramesUntilTheCardsMapIsMadeAndItRests(card);
    if (HasFatalFailure())
        return;
    // The card has come to rest by now, so this shows that a new stage enables it again and starts
    // the idle count from 0.
    g_pGlobalUI->UpdateStageCard(stage, 0);
    EXPECT_EQ(1u, card.GetEnabled()) << "another stage draws again";
    EXPECT_EQ(0u, g_pGlobalUI->m_uStageCardIdleFrames);
    GlobalUI::Close();
}

TEST_F(GlobalUIMapCardsTest, ARaceStartShowsTheOverlaysCardMapAtOnceWhileTheLoadingCardFadesItsIn)
{
    // The overlay's card is no screen's picture while the race loads: it stops
    // drawing by the third update after its map is made, where a fade would
    // keep it drawing for a quarter of a second more. The loading screen's
    // card is on the screen and keeps its fade.
    GlobalUI::Open();
    g_pGlobalUI->Init();
    TrackDatabase::Zorav rally;
    TrackDatabase::Stage stage;
    stage.m_fLength = 10000.0f;
    rally.m_stages.Add(stage);
    // One call fills both cards from stage 0 of the rally. The checks right after it run before
    // any update, so the overlay card's full alpha cannot come from a fade.
    g_pGlobalUI->SetRallyUIInfo(rally, 0, FrontEndStageCardUI::k_RACE_TYPE);

    FrontEndStageCard& card = g_pGlobalUI->m_stageCard;
    const FrontEndStageCardUI& loadingCard = g_pGlobalUI->GetInfoScreen()->m_stageCard;
    EXPECT_EQ(1.0f, MapAlpha(card.GetCardUI()));
    EXPECT_EQ(0.0f, MapAlpha(loadingCard));
    EXPECT_EQ(1u, card.GetEnabled());
    RunFramesUntilTheCardsMapIsMadeAndItRests(card);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(1.0f, MapAlpha(card.GetCardUI()));
    // The helper runs at most 10 frames and then 3 updates, 13 / 60 = 0.22 s in all, which is less
    // than the quarter second of the fade. A longer helper loop or a shorter fade would break this
    // check.
    EXPECT_EQ(1u, loadingCard.GetIsGeneratingTrackTexture()) << "the loading card's map still fades in";
    EXPECT_LT(MapAlpha(loadingCard), 1.0f);
    GlobalUI::Close();
}

TEST_F(GlobalUITest, ARestoredContextDrawsTheSharedCardAgainFromTheGameThread)
{
    GlobalUI::Open();
    g_pGlobalUI->Init();
    FrontEndStageCard& card = g_pGlobalUI->m_stageCard;
    // Puts the card by hand into the state it has at rest: disabled, with the idle count at its
    // limit.
    card.SetEnabled(0);
    g_pGlobalUI->m_uStageCardIdleFrames = GlobalUI::k_STAGE_CARD_IDLE_FRAMES;
    KeRenderContext context;
    // Called directly on the test's thread, so no real render thread is needed and the state right
    // after the call can be checked.
    GlobalUI::RenderThreadRestoreManagedResource(context, g_pGlobalUI);
    EXPECT_EQ(0u, card.GetEnabled()) << "the render thread only raises a flag";
    g_pGlobalUI->Update(1.0f / 60.0f);
    EXPECT_EQ(1u, card.GetEnabled());
    // The restore sets the count back to 0 and the same update then counts 1, so the card draws
    // for a few more frames before it rests again.
    EXPECT_EQ(1u, g_pGlobalUI->m_uStageCardIdleFrames) << "counting again from the restore";
    GlobalUI::Close();
}

TEST_F(GlobalUITest, AnIdleScreenIsWalkedOnceAtAlphaZeroThenNotUntilItShowsAgain)
{
    GlobalUI::Open();
    g_pGlobalUI->Init();
    g_pGlobalUI->PostCreate();
    GlobalUIModalScreen* pModal = g_pGlobalUI->GetModal();
    KeUIControlBase* pYes = pModal->Find("ok_yes");
    ASSERT_TRUE(pYes);
    const KeSceneNodeUI* pNode = pModal->GetSceneNode();
    const float dt = 1.0f / 60.0f;
    // The overlay goes first so that the scene manager's update, which walks the controls or skips
    // them, sees this frame's alpha.
    auto frame = [dt] {
        g_pGlobalUI->Update(dt);
        g_pKeSceneManager->Update(dt);
    };
    // Idle: the first frame walks (every final alpha 0), the next ones do not.
    frame();
    // The first walk cannot be skipped: it is what writes alpha 0 into the controls. Once that is
    // done, the next five frames each add one to the skip count.
    EXPECT_EQ(0u, pNode->GetSkippedWalks());
    EXPECT_EQ(0.0f, pYes->m_finalColour.c[3]);
    for (int i = 0; i < 5; ++i)
        frame();
    EXPECT_EQ(5u, pNode->GetSkippedWalks());

    // A box: walked every frame from the one it starts in, its button tinted
    // as the box fades in and placed under its parents.
    pModal->Show(KeNameHash("TITLE"), KeNameHash("TEXT"), GlobalUIModalScreen::TYPE_OK, 0.0f, nullptr, nullptr, 0);
    for (int i = 0; i < 3; ++i)
    {
        frame();
        SCOPED_TRACE(i);
        // Still 5 from the idle frames, so none of the frames with the box showing was skipped,
        // not even the first.
        EXPECT_EQ(5u, pNode->GetSkippedWalks());
        EXPECT_GT(pModal->GetAlpha(), 0.0f);
        // The button's final alpha must equal the screen's in the same frame; a walk that came
        // late would leave it one step behind.
        EXPECT_EQ(pModal->GetAlpha(), pYes->m_finalColour.c[3]);
        EXPECT_EQ(500.0f, pYes->GetWorldMatrix().r[3].x);
    }
    // Answered and gone: one walk at alpha 0 again, then none.
    pModal->OnTouch(KeUITouch(), nullptr, KeNameHash("modal_yes"));
    unsigned int frames = 0;
    // Allows 600 frames, 10 s, for the answered box to fade out and leave the queue.
    while (pModal->GetCount() != 0 && frames++ < 600)
        frame();
    ASSERT_EQ(0u, pModal->GetCount());
    const unsigned int skipped = pNode->GetSkippedWalks();
    frame();
    frame();
    EXPECT_EQ(0.0f, pYes->m_finalColour.c[3]);
    // Of the two frames one is walked, to bring the controls down to alpha 0, and the other is
    // skipped, so the count rises by exactly 1.
    EXPECT_EQ(skipped + 1u, pNode->GetSkippedWalks());
}
