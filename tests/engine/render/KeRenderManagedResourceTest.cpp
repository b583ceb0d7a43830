#include "engine/render/KeRenderManagedResource.h"

#include "engine/render/KeRenderContext.h"
#include "tests/engine/render/KeRenderTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Has no lock: in the threaded test the callbacks fill it on the render thread, and the test
// clears or reads it only before it registers its objects or after a Flush.
std::vector<std::string> g_calls;

// GL-owning stand-ins of the two levels; they log restores and releases.
struct PlainObject
{
    std::string m_name;
    static void RenderThreadRestoreManagedResource(KeRenderContext&, void* object)
    {
        g_calls.push_back("restore " + static_cast<PlainObject*>(object)->m_name);
    }
    static void RenderThreadReleaseManagedResource(KeRenderContext&, void* object)
    {
        g_calls.push_back("release " + static_cast<PlainObject*>(object)->m_name);
    }
};

struct BuiltObject
{
    std::string m_name;
    static void RenderThreadRestoreManagedResource(KeRenderContext&, void* object)
    {
        g_calls.push_back("rebuild " + static_cast<BuiltObject*>(object)->m_name);
    }
    static void RenderThreadReleaseManagedResource(KeRenderContext&, void* object)
    {
        g_calls.push_back("drop " + static_cast<BuiltObject*>(object)->m_name);
    }
};

class KeRenderManagedResourceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_calls.clear();
        ASSERT_EQ(KeRenderManagedResource::Open(), 1u);
    }
    void TearDown() override { KeRenderManagedResource::Close(); }
    KeRenderManagedResource& Registry() { return *g_pKeRenderManagedResource; }

    KeRenderContext m_context;
};
} // namespace

TEST_F(KeRenderManagedResourceTest, LevelZeroIsRestoredFirstAndReleasedLast)
{
    // Several objects of each level, registered interleaved; within a level the
    // order is address order, so the expectation sorts by address too.
    PlainObject plain[3] = {{"p0"}, {"p1"}, {"p2"}};
    BuiltObject built[2] = {{"b0"}, {"b1"}};
    Registry().RegisterResource(&built[1], 1);
    Registry().RegisterResource(&plain[2], 0);
    Registry().RegisterResource(&built[0], 1);
    Registry().RegisterResource(&plain[0], 0);
    Registry().RegisterResource(&plain[1], 0);

    Registry().RestoreResources(m_context);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"restore p0", "restore p1", "restore p2", "rebuild b0", "rebuild b1"}));
    g_calls.clear();
    Registry().FreeResources(m_context);
    // Only the order of the levels turns round on release; addresses within a level still ascend,
    // so b0 is dropped before b1.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"drop b0", "drop b1", "release p0", "release p1", "release p2"}));
}

TEST_F(KeRenderManagedResourceTest, RegistrationEdgeCases)
{
    PlainObject plain{"p"};
    BuiltObject built{"b"};
    EXPECT_EQ(Registry().RegisterResource(&plain, 0), 1u);
    // Twice at the same level: one entry, the second type's functions.
    Registry().RegisterResource(reinterpret_cast<BuiltObject*>(&plain), 0);
    EXPECT_EQ(Registry().GetCount(0), 1u);
    // Unregistering from the wrong level, or something never registered, changes nothing.
    Registry().UnregisterResource(&plain, 1);
    Registry().UnregisterResource(&built, 0);
    EXPECT_EQ(Registry().GetCount(0), 1u);
    // Levels outside 0 and 1 are refused.
    EXPECT_EQ(Registry().RegisterResource(&built, 2), 0u);
    Registry().RestoreResources(m_context);
    // Both types hold just a name, so the second type's functions can run on a PlainObject. The
    // verb shows that the later registration replaced the functions, and the single entry that
    // level 2 took nothing.
    EXPECT_EQ(g_calls, std::vector<std::string>{"rebuild p"});
    Registry().UnregisterResource(&plain, 0);
    EXPECT_EQ(Registry().GetCount(0), 0u);
}

TEST(KeRenderManagedResourceDeviceTest, ContextLossReleasesOnceAndRecreationRestoresOnce)
{
    KeRenderTestManagerScope scope(1);
    ASSERT_TRUE(scope.ok());
    KeRenderManager& manager = scope.manager();
    g_calls.clear();
    PlainObject plain{"p"};
    BuiltObject built{"b"};
    g_pKeRenderManagedResource->RegisterResource(&plain, 0);
    g_pKeRenderManagedResource->RegisterResource(&built, 1);

    manager.OnResizeWindow(0, 0, 4);
    // The callbacks run on the render thread, so the log is complete only after the flush.
    manager.Flush();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"drop b", "release p"}));
    EXPECT_EQ(manager.GetDisplay().IsDeviceReady(), 0u);
    g_calls.clear();

    manager.OnResizeWindow(64, 48, 1);
    manager.Flush();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"restore p", "rebuild b"}));
    EXPECT_EQ(manager.GetDisplay().IsDeviceReady(), 1u);

    // The registry holds plain pointers to these locals, which are destroyed before scope; entries
    // left behind would dangle while the manager closes.
    g_pKeRenderManagedResource->UnregisterResource(&plain, 0);
    g_pKeRenderManagedResource->UnregisterResource(&built, 1);
}
