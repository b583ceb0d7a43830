/*
 * Tests how the scene manager's lifetime governs what a loaded pack turns into. With the manager
 * open, loading builds definition nodes that can be found by name and instanced into a scene;
 * without it, the pack loads but yields no nodes. The fixture opens the file and resource managers
 * on request, and TearDown drains and closes them. A test must open the scene manager before Load
 * if it wants nodes.
 */
#include "engine/scene/KeSceneManager.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/resource/KeFileManager.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneFile.h"
#include "engine/scene/KeSceneNodeImage.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "engine/scene/KeSceneNodeTransform.h"

#include <gtest/gtest.h>

namespace
{
const char* const k_Pack = "data/scene/scene.res";

// The scene pack the build compiles from data/scene, loaded through the file
// thread and the resource manager as the game loads packs.
class KeSceneManagerTest : public ::testing::Test
{
protected:
    // The bundle path has to be set before Load, since k_Pack is relative to the build directory.
    // m_open tells TearDown that there are resource managers to close.
    void OpenResources()
    {
        KeFileManager::Open(KeFileManagerParams());
        KeResourceManager::Open(KeResourceManagerParams());
        g_pFileManager->GetPlatform().SetBundlePath(KE_TEST_BUILD_DIR);
        m_open = true;
    }
    // Closing the scene manager here is harmless when a test has already done so. The other two
    // close in the reverse of their opening order.
    void TearDown() override
    {
        KeSceneManager::Close();
        if (!m_open)
            return;
        g_pKeResourceManager->UnloadAllResources();
        // Unloading goes through messages, so Update is pumped until none remain before the
        // manager closes.
        while (g_pKeResourceManager->GetMessageCount())
            g_pKeResourceManager->Update();
        KeResourceManager::Close();
        KeFileManager::Close();
    }
    // Blocks until loading has finished. A failed assertion leaves only this helper, and the test
    // itself runs on.
    void Load()
    {
        g_pKeResourceManager->LoadResource(KeStringT<char>(k_Pack));
        g_pKeResourceManager->WaitForAllResourcesToLoad();
        ASSERT_EQ(0u, g_pKeResourceManager->IsFailed(KeStringT<char>(k_Pack)))
            << g_pKeResourceManager->GetLoadError(KeStringT<char>(k_Pack));
    }
    bool m_open = false;
};
} // namespace

TEST_F(KeSceneManagerTest, PackDefinitionsBecomeNodesThatInstancesOutlive)
{
    OpenResources();
    KeSceneManager::Open();
    Load();
    KeResourceDatabase& database = g_pKeResourceManager->GetDatabase();

    KeCoreRefPtr<KeSceneNodeBase> post = KeSceneNodeImage::FindDefinition(database, "scene.node.post");
    ASSERT_NE(post, nullptr);
    // Comparing RTTI addresses checks the exact class, so a derived class would fail.
    EXPECT_EQ(post->GetActualClassRTTI(), &KeSceneNodeTransform::ms_RTTI);
    KeSceneNodeBase* lamp = post->GetFirstChild();
    ASSERT_NE(lamp, nullptr);
    EXPECT_STREQ(lamp->GetNodeName().GetText(), "lamp");
    EXPECT_STREQ(lamp->GetDefinitionString().GetText(), "light");
    ASSERT_NE(lamp->GetNextSibling(), nullptr);
    EXPECT_EQ(lamp->GetNextSibling()->GetActualClassRTTI(), &KeSceneNodeBase::ms_RTTI);
    KeCoreRefPtr<KeSceneFile> file = database.FindResourceByName<KeSceneFile>("scene.scenefile.post");
    ASSERT_NE(file, nullptr);
    // The scene file and the lookup by name must lead to the same node object, not to two copies.
    EXPECT_EQ(file->GetNode(0), post.Get());

    KeCoreRefPtr<KeSceneNodeScene> scene(KeCoreAllocator::New<KeSceneNodeScene>());
    KeCoreRefPtr<KeSceneNodeBase> instance = file->GetNode(0)->Instance("post1", scene);
    scene->TraverseUpdate();
    scene->UpdateWorldTransforms();
    const KeSceneNodeTransform* lampInstance = static_cast<const KeSceneNodeTransform*>(instance->GetFirstChild());
    // World transforms are valid only after the two update calls above. The lamp stands 2.5 up
    // from the post.
    EXPECT_EQ(lampInstance->GetWorldTransform(), KeMatrix4::Translation({0, 2.5f, 0, 1}));
    // The test lets go of its own references, so that after the unload only the instances can keep
    // the definitions alive.
    post = nullptr;
    file = nullptr;

    g_pKeResourceManager->UnloadAllResources();
    while (g_pKeResourceManager->GetMessageCount())
        g_pKeResourceManager->Update();
    // No image is left, yet the lamp instance still reaches its definition and can read its name.
    EXPECT_EQ(KeSceneNodeImage::GetCount(), 0u);
    EXPECT_STREQ(lampInstance->GetDefinition()->GetNodeName().GetText(), "lamp");
    scene->RemoveFromParent(1);
}

TEST_F(KeSceneManagerTest, HandlersLiveAsLongAsTheManager)
{
    OpenResources();
    KeSceneManager::Open();
    KeSceneManager* first = g_pKeSceneManager;
    KeSceneManager::Open(); // a second open keeps the one manager
    EXPECT_EQ(first, g_pKeSceneManager);
    KeSceneManager::Close();
    EXPECT_EQ(g_pKeSceneManager, nullptr);

    // Without the manager the pack still loads, but no node is built from it.
    Load();
    // Load has already asserted that the pack did not fail, so the zero count comes from the
    // absent manager.
    EXPECT_EQ(KeSceneNodeImage::GetCount(), 0u);
    EXPECT_EQ(KeSceneNodeImage::FindDefinition(g_pKeResourceManager->GetDatabase(), "scene.node.post"), nullptr);
}

TEST_F(KeSceneManagerTest, OpensAndClosesWithoutAResourceManager)
{
    KeSceneManager::Open();
    ASSERT_NE(g_pKeSceneManager, nullptr);
    KeSceneManager::Close();
    EXPECT_EQ(g_pKeSceneManager, nullptr);
    // A second Close with no manager must do nothing, which TearDown also relies on.
    KeSceneManager::Close();
}
