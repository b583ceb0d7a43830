/*
 * Checks the order in which the scene manager updates and renders its windows and scenes. Logging
 * windows, scenes and callbacks write to one shared log, which is compared with the full expected
 * sequence after an update and, where needed, a render. Shown scenes are traversed before the
 * windows update, and rendering then runs the start and complete callbacks window by window. The
 * registry tests at the end leave the log aside and look at scene registration, render lists and
 * the visibility tree.
 */
#include "engine/scene/KeSceneManager.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/scene/KeSceneNodeCamera.h"
#include "engine/scene/KeSceneNodeRenderable.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "engine/scene/KeSceneNodeWindow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// One log for windows, scenes and callbacks, so the order between the different kinds can be
// compared too. SetUp empties it, and tests that run several frames clear it between them.
std::vector<std::string> g_log;

// A window that logs its updates by name.
class LoggingWindow : public KeSceneNodeWindow
{
public:
    explicit LoggingWindow(const char* name) { SetNodeName(name); }
    void OnUpdate() override
    {
        // The entry is written before the base class runs, so whatever the base update logs in
        // turn comes after it.
        g_log.push_back(std::string("update ") + GetNodeName().GetText());
        KeSceneNodeWindow::OnUpdate();
    }
};

// A scene that logs its traversals.
class LoggingScene : public KeSceneNodeScene
{
public:
    explicit LoggingScene(const char* name) { SetNodeName(name); }
    void TraverseUpdate() override
    {
        g_log.push_back(std::string("traverse ") + GetNodeName().GetText());
        // The real traversal still has to run, since the log entry only records that it was asked
        // for.
        KeSceneNodeScene::TraverseUpdate();
    }
};

// Logs the game-thread callback slots.
class CallbackLog : public KeSceneNodeWindow::RenderCallback
{
public:
    void OnRenderStart(KeSceneNodeWindow& window) override
    {
        g_log.push_back(std::string("start ") + window.GetNodeName().GetText());
    }
    void OnRenderComplete(KeSceneNodeWindow& window) override
    {
        g_log.push_back(std::string("complete ") + window.GetNodeName().GetText());
    }
};

class KeSceneWindowOrderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_log.clear();
        KeSceneManager::Open();
    }
    // A scene leaves the manager's registry when its last reference goes, so the scenes are
    // released before Close, while the manager still exists. The references held by a test body
    // are gone by now, which makes those in m_scenes the last that the tests kept.
    void TearDown() override
    {
        for (auto& scene : m_scenes)
            scene->RemoveFromParent(1);
        m_scenes.clear();
        KeSceneManager::Close();
    }
    // Creates the window, hooks up the callbacks and hands it to the manager under the given key.
    // The manager keeps its own reference, so a caller may drop the returned one, as the ordering
    // tests do.
    KeCoreRefPtr<LoggingWindow> AddWindow(const char* name, unsigned int key)
    {
        KeCoreRefPtr<LoggingWindow> window(KeCoreAllocator::New<LoggingWindow>(name));
        window->OnCreate(KeSceneNodeWindowCreationParams());
        // The window points at a member of the fixture, which lives until after TearDown has
        // closed the manager.
        window->m_pCallback = &m_callbacks;
        g_pKeSceneManager->AddWindow(key, KeCoreRefPtr<KeSceneNodeWindow>(window.Get()));
        return window;
    }
    KeCoreRefPtr<LoggingScene> MakeScene(const char* name)
    {
        KeCoreRefPtr<LoggingScene> scene(KeCoreAllocator::New<LoggingScene>(name));
        // The fixture keeps a second reference, so a scene outlives the test body and is released
        // in TearDown.
        m_scenes.push_back(KeCoreRefPtr<KeSceneNodeScene>(scene.Get()));
        return scene;
    }
    CallbackLog m_callbacks;
    std::vector<KeCoreRefPtr<KeSceneNodeScene>> m_scenes;
};
} // namespace

// Smaller keys go first, and a new window is put in front of those with the same key: C was added
// after B, so it precedes B. Update goes through all windows before Render starts, and each start
// is followed by its own complete.
TEST_F(KeSceneWindowOrderTest, WindowsRunByKeyWithLaterEqualKeysFirst)
{
    AddWindow("A", 2);
    AddWindow("B", 1);
    AddWindow("C", 1);
    g_pKeSceneManager->Update(0.016f);
    g_pKeSceneManager->Render();
    const std::vector<std::string> expected = {"update C",   "update B", "update A",   "start C",    "complete C",
                                               "start B",    "complete B", "start A", "complete A"};
    EXPECT_EQ(g_log, expected);
}

TEST_F(KeSceneWindowOrderTest, ViewerKeyGoesInFrontOfEqualKeys)
{
    AddWindow("game", 65535);
    AddWindow("viewer", 65535);
    AddWindow("hud", 100);
    g_pKeSceneManager->Update(0.016f);
    // Adding "viewer" last puts it before "game", but the smaller key of 100 still comes ahead of
    // both.
    const std::vector<std::string> expected = {"update hud", "update viewer", "update game"};
    EXPECT_EQ(g_log, expected);
}

TEST_F(KeSceneWindowOrderTest, SceneShownTwiceIsTraversedOnceAndDisabledWindowsBringNothing)
{
    KeCoreRefPtr<LoggingScene> shared = MakeScene("shared");
    KeCoreRefPtr<LoggingScene> hidden = MakeScene("hidden");
    KeCoreRefPtr<LoggingWindow> one = AddWindow("one", 1);
    KeCoreRefPtr<LoggingWindow> two = AddWindow("two", 2);
    KeCoreRefPtr<LoggingWindow> off = AddWindow("off", 3);
    one->SetScene(KeCoreRefPtr<KeSceneNodeScene>(shared.Get()));
    two->SetScene(KeCoreRefPtr<KeSceneNodeScene>(shared.Get()));
    off->SetScene(KeCoreRefPtr<KeSceneNodeScene>(hidden.Get()));
    // The second argument holds the flags to clear and the first those to set, so this switches
    // the window off.
    off->ModifyNodeBaseFlags(0, KeSceneNodeBase::k_flagEnabled);
    g_pKeSceneManager->Update(0.016f);
    g_pKeSceneManager->Render();
    // The scene "shared" appears once although two windows show it, and it comes before both of
    // their updates. Neither "off" nor its scene leaves an entry.
    const std::vector<std::string> expected = {"traverse shared", "update one", "update two", "start one",
                                               "complete one",    "start two",  "complete two"};
    EXPECT_EQ(g_log, expected);

    // A requested update is taken once, also for a scene that a window shows.
    g_log.clear();
    shared->m_uUpdateRequested = 1;
    hidden->m_uUpdateRequested = 1;
    g_pKeSceneManager->Update(0.016f);
    EXPECT_EQ(shared->m_uUpdateRequested, 0u);
    // The scene "hidden" is now traversed because of its own request alone, as its only window is
    // still disabled. "shared" has two reasons to be traversed and still appears once.
    const std::vector<std::string> requested = {"traverse shared", "traverse hidden", "update one", "update two"};
    EXPECT_EQ(g_log, requested);
}

TEST_F(KeSceneWindowOrderTest, CameraWithoutSceneIsUpdatedWithoutANodeWalk)
{
    KeCoreRefPtr<LoggingWindow> window = AddWindow("lonely", 1);
    KeCoreRefPtr<KeSceneNodeCamera> camera(KeCoreAllocator::New<KeSceneNodeCamera>());
    camera->SetLocalTransform(KeMatrix4::Translation({0.0f, 1.0f, 0.0f, 1.0f}));
    window->SetCamera(camera);
    g_pKeSceneManager->Update(0.016f);
    // The translation sits in row 3 of the matrix. With no scene to walk, the 1 can only get into
    // the camera's data if the update refreshes the window's camera directly.
    EXPECT_EQ(camera->GetData().m_camera.r[3].y, 1.0f);
    g_pKeSceneManager->Render();
    // No scene: nothing queued, but both callbacks still ran.
    const std::vector<std::string> expected = {"update lonely", "start lonely", "complete lonely"};
    EXPECT_EQ(g_log, expected);
}

// A frame its owner clears whole after the windows: the windows drawing into
// the screen are left out of that frame only, still updated and walked, while
// a window drawing into a texture of its own draws as ever.
TEST_F(KeSceneWindowOrderTest, AFrameClearedAfterItsWindowsLeavesOutTheScreensWindowsThatFrameOnly)
{
    KeCoreRefPtr<LoggingScene> overlay = MakeScene("overlay");
    KeCoreRefPtr<LoggingWindow> screen = AddWindow("screen", 2);
    KeCoreRefPtr<LoggingWindow> card = AddWindow("card", 1);
    screen->SetScene(KeCoreRefPtr<KeSceneNodeScene>(overlay.Get()));
    // Having its own colour target is what sets this window apart from "screen", which draws into
    // the back buffer.
    card->SetTargetColour(KeCoreRefPtr<KeRenderTexture>(KeCoreAllocator::New<KeRenderTexture>()));

    g_pKeSceneManager->SetScreenClearedAfterWindows(1);
    g_pKeSceneManager->Update(0.016f);
    g_pKeSceneManager->Render();
    // The "screen" entries are missing from the render part only: its update and its scene's
    // traversal still happen.
    const std::vector<std::string> cleared = {"traverse overlay", "update card", "update screen", "start card",
                                              "complete card"};
    EXPECT_EQ(g_log, cleared);

    // The next frame is not cleared unless it is said again.
    g_log.clear();
    g_pKeSceneManager->Update(0.016f);
    g_pKeSceneManager->Render();
    const std::vector<std::string> drawn = {"traverse overlay", "update card", "update screen", "start card",
                                            "complete card",    "start screen", "complete screen"};
    EXPECT_EQ(g_log, drawn);

    // Said and then withdrawn before the frame is queued: every window draws.
    g_log.clear();
    g_pKeSceneManager->SetScreenClearedAfterWindows(1);
    g_pKeSceneManager->SetScreenClearedAfterWindows(0);
    g_pKeSceneManager->Update(0.016f);
    g_pKeSceneManager->Render();
    // The last call before the frame counts, so the log equals that of an ordinary frame.
    EXPECT_EQ(g_log, drawn);
}

TEST_F(KeSceneWindowOrderTest, RemovedWindowIsNoLongerUpdated)
{
    KeCoreRefPtr<LoggingWindow> a = AddWindow("a", 1);
    AddWindow("b", 1);
    // The test still holds a reference to the window, so its silence below comes from the removal
    // and not from its destruction. Removing null is accepted and leaves the list as it was.
    g_pKeSceneManager->RemoveWindow(a.Get());
    g_pKeSceneManager->RemoveWindow(nullptr);
    g_pKeSceneManager->Update(0.016f);
    EXPECT_EQ(g_log, std::vector<std::string>{"update b"});
}

// Uses no fixture, so it opens and closes the manager itself. The scene has to be made after Open
// in order to be registered, and is dropped before Close.
TEST(KeSceneRegistryTest, ScenesRegisterAndEveryRegisteredSceneIsClearedEachFrame)
{
    KeSceneManager::Open();
    KeCoreRefPtr<KeSceneNodeScene> scene(KeCoreAllocator::New<KeSceneNodeScene>());
    EXPECT_EQ(g_pKeSceneManager->IsSceneRegistered(scene.Get()), 1u);
    KeCoreRefPtr<KeSceneNodeRenderable> item(KeCoreAllocator::New<KeSceneNodeRenderable>());
    scene->AddChildTail(item);
    // Without a render manager the parity being built is 1.
    scene->TraverseUpdate();
    // The traversal put the scene's one child into the list being built. Without the manager's
    // clearing in the next step, entries would pile up from frame to frame in a scene that no
    // window walks.
    EXPECT_EQ(scene->GetRenderList(1, KeSceneNodeScene::k_kindAll).GetCount(), 1u);
    // No window shows the scene: the manager still empties its building lists.
    g_pKeSceneManager->Update(0.016f);
    EXPECT_EQ(scene->GetRenderList(1, KeSceneNodeScene::k_kindAll).GetCount(), 0u);

    // Made by the type factory: neither registered nor reserved.
    KeCoreRefPtr<KeSceneNodeBase> made(static_cast<KeSceneNodeBase*>(new_KeSceneNodeScene()));
    KeSceneNodeScene* factoryScene = static_cast<KeSceneNodeScene*>(made.Get());
    EXPECT_EQ(g_pKeSceneManager->IsSceneRegistered(factoryScene), 0u);
    EXPECT_EQ(factoryScene->GetRenderListCapacity(0, 0), 0u);
    EXPECT_EQ(scene->GetRenderListCapacity(0, 0), KeSceneNodeScene::k_reservedEntries);

    // Kept only as an address to look up after the scene is gone; it must not be dereferenced once
    // the reference is dropped.
    KeSceneNodeScene* raw = scene.Get();
    scene->RemoveFromParent(1);
    scene = nullptr;
    EXPECT_EQ(g_pKeSceneManager->IsSceneRegistered(raw), 0u);
    KeSceneManager::Close();
}

TEST(KeSceneRegistryTest, VisibilityTreeHoldsItsTwoRootsOnly)
{
    KeCoreRefPtr<KeSceneNodeScene> scene(KeCoreAllocator::New<KeSceneNodeScene>());
    KeSceneVisTree& tree = scene->GetVisTree();
    ASSERT_NE(tree.GetRoot(0), nullptr);
    EXPECT_EQ(tree.GetRoot(0)->m_sphere, (KeVector4{0, 0, 0, 65536.0f}));
    EXPECT_EQ(tree.GetRoot(0)->m_uFlags, 11u);
    EXPECT_EQ(tree.GetRoot(1)->m_sphere, (KeVector4{0, 0, 0, 32768.0f}));
    EXPECT_EQ(tree.GetRoot(1)->m_uFlags, 13u);
    EXPECT_EQ(tree.GetRoot(0)->m_pOwner, &tree);
    EXPECT_EQ(tree.GetNodeCount(), 2u);
    // 0xFFFFFFFF means no index: the scene's own add takes no sphere into the tree. The remove
    // call gets its index by reference and resets it to the same value, even for a 7 that was
    // never handed out.
    EXPECT_EQ(scene->VisTreeAdd({1, 2, 3, 4}), 0xFFFFFFFFu);
    unsigned int index = 7;
    scene->VisTreeRemove(index);
    EXPECT_EQ(index, 0xFFFFFFFFu);
    // The pool moves when it grows past its room; links into it move along.
    KeSceneVisTree small;
    // Starts with little room, so the ten additions below force the pool to grow.
    ASSERT_EQ(small.Create(1, 0, 0, 0), 1u);
    for (unsigned int i = 0; i < 10; ++i)
        EXPECT_NE(small.InternalAddSphere(), 0xFFFFFFFFu);
    EXPECT_EQ(small.GetRoot(1)->m_uFlags, 13u);
    // A root pointer still aimed at the old memory would differ from the address of node 1 in the
    // moved pool, and the flags of 13 show that the contents moved as well.
    EXPECT_EQ(small.GetRoot(1), small.GetNode(1));
    scene->RemoveFromParent(1);
}
