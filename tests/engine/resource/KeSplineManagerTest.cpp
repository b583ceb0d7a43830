/*
 * Checks that a spline in the database pack can be found by name while the spline manager is open,
 * and cannot when it was never opened or has been closed. The fixture opens the file and resource
 * managers; the tests open and close the spline manager themselves, before loading the pack
 * through LoadAndFind. The managers are global pointers, so TearDown has to leave none of them
 * open for the next test.
 */
#include "engine/resource/KeSplineManager.h"

#include "engine/core/KeSplineNURBS.h"
#include "engine/core/KeSplineResource.h"
#include "engine/resource/KeFileManager.h"
#include "engine/resource/KeResourceManager.h"

#include <gtest/gtest.h>

namespace
{
const char* const k_Pack = "data/database/database.res";
const char* const k_Spline = "database.spline.s_bend";

// The database pack the build compiled from data/database, loaded through
// the file thread as the game loads it.
class KeSplineManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KeFileManager::Open(KeFileManagerParams());
        KeResourceManager::Open(KeResourceManagerParams());
        g_pFileManager->GetPlatform().SetBundlePath(KE_TEST_BUILD_DIR);
    }
    void TearDown() override
    {
        // Runs even after a test that has already closed the spline manager or never opened it, so
        // Close has to accept that.
        KeSplineManager::Close();
        g_pKeResourceManager->UnloadAllResources();
        // Unloading leaves messages queued; Update is pumped until none remain before the managers
        // go.
        while (g_pKeResourceManager->GetMessageCount())
        {
            g_pKeResourceManager->Update();
        }
        KeResourceManager::Close();
        KeFileManager::Close();
    }

    // A failed load is reported but does not stop the test, so a null result with no reported
    // failure means the pack loaded without yielding this spline.
    KeCoreRefPtr<KeSplineResource> LoadAndFind()
    {
        g_pKeResourceManager->LoadResource(KeStringT<char>(k_Pack));
        g_pKeResourceManager->WaitForAllResourcesToLoad();
        EXPECT_EQ(0u, g_pKeResourceManager->IsFailed(KeStringT<char>(k_Pack)))
            << g_pKeResourceManager->GetLoadError(KeStringT<char>(k_Pack));
        return g_pKeResourceManager->GetDatabase().FindResourceByName<KeSplineResource>(k_Spline);
    }
};
}  // namespace

TEST_F(KeSplineManagerTest, PackSplineIsFoundAndEvaluatesFromItsEnds)
{
    KeSplineManager::Open();
    KeSplineManager* first = g_pKeSplineManager;
    KeSplineManager::Open();
    // A second Open keeps the instance that is already there.
    EXPECT_EQ(first, g_pKeSplineManager);

    KeCoreRefPtr<KeSplineResource> resource = LoadAndFind();
    ASSERT_TRUE(resource.Get() != nullptr);
    EXPECT_EQ(6u, resource->m_count);
    EXPECT_EQ(3u, resource->m_degree);

    // The source gives no knots, so they are clamped: the curve starts on the
    // first control point and ends on the last.
    KeSplineNURBS curve;
    curve.CreateFromResource(resource);
    EXPECT_EQ(6u, curve.GetPointCount());
    // 6 points + degree 3 + 1 = 10 knots.
    EXPECT_EQ(10u, curve.GetKnotCount());
    KeVector4 start;
    KeVector4 end;
    curve.Evaluate(0.0f, start);
    curve.Evaluate(1.0f, end);
    EXPECT_EQ(KeVector4(0, 0, 0, 0), start);
    EXPECT_EQ(KeVector4(300, 0, 30, 0), end);
}

TEST_F(KeSplineManagerTest, SplinesStayUnregisteredWithoutAnOpenManager)
{
    struct Case
    {
        const char* m_what;
        int m_opens;
        int m_closes;
    };
    // Close must take the handler away again, or a reopen would install it twice.
    const Case cases[] = {{"never opened", 0, 0}, {"opened and closed", 1, 1}, {"opened twice, closed", 2, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_what);
        for (int i = 0; i < c.m_opens; ++i)
        {
            KeSplineManager::Open();
        }
        for (int i = 0; i < c.m_closes; ++i)
        {
            KeSplineManager::Close();
        }
        // Opens are not counted: after two, a single Close already clears the pointer.
        EXPECT_EQ(nullptr, g_pKeSplineManager);
        EXPECT_TRUE(LoadAndFind().Get() == nullptr);
        g_pKeResourceManager->UnloadAllResources();
        // Drained here so that the next case starts with the pack unloaded.
        while (g_pKeResourceManager->GetMessageCount())
        {
            g_pKeResourceManager->Update();
        }
    }
}

TEST_F(KeSplineManagerTest, ClosingAfterTheResourceManagerLeavesNothingBehind)
{
    KeSplineManager::Open();
    g_pKeResourceManager->UnloadAllResources();
    // The reverse of TearDown's order: the spline manager now closes with the resource manager
    // already gone.
    KeResourceManager::Close();
    KeSplineManager::Close();
    EXPECT_EQ(nullptr, g_pKeSplineManager);
    // TearDown calls through g_pKeResourceManager, so there has to be one again.
    KeResourceManager::Open(KeResourceManagerParams());
}
