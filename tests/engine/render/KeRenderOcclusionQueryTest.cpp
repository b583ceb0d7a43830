/*
 * Checks how occlusion queries issued during a frame are folded into one occluded flag, first with
 * the platform layer closed and then against the GL driver. A helper scene uploads and binds a
 * quad once, so a query only has to be started, optionally covered by a draw, and ended. Flip
 * closes the frame's set and decides what GetOccluded returns, while the names and results of
 * single queries show how that answer came about. The second test goes on to a lost context and to
 * destruction, where deletes pass through the manager's queue.
 */
#include "engine/render/KeRenderOcclusionQuery.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderManagedResource.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderVertexDeclaration.h"
#include "engine/render/KeRenderVertexStream.h"
#include "tests/engine/render/KeRenderGeometryTestSupport.h"
#include "tests/engine/render/KeRenderTestSupport.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstring>

namespace
{
using namespace KeRenderGeometryTest;

// Draws nothing, or a quad over the right half, between Start and End.
class QueryScene
{
public:
    // Leaves the context inside a frame with the program and the stream bound, which is the state
    // Query's bare glDrawArrays relies on. That state does not outlive the context, so a new scene
    // is built after a loss.
    explicit QueryScene(KeRenderContext& context) : m_context(context)
    {
        m_declaration = NewDeclaration(context);
        m_stream = KeCoreAllocator::New<KeRenderVertexStream>();
        KeRenderVertexStreamPacket packet{4, sizeof(KeRenderGeometryTestVertex), 1, 0};
        m_stream->RenderThreadCreate(context, &packet);
        KeRenderVertexStreamLock lock;
        if (m_stream->RenderThreadLock(context, 0, 4, lock))
        {
            // Corners in strip order: bottom left, bottom right, top left, top right.
            const KeRenderGeometryTestVertex quad[4] = {Vertex(0, -1, 0, 255, 0), Vertex(1, -1, 0, 255, 0),
                                                        Vertex(0, 1, 0, 255, 0), Vertex(1, 1, 0, 255, 0)};
            std::memcpy(lock.m_pData, quad, sizeof(quad));
            m_stream->RenderThreadUnlock(m_context, 4);
        }
        RenderThreadBeginFrame(context);
        RenderThreadUseProgram(context);
        m_stream->RenderThreadSet(context, 0, m_declaration.Get(), 0);
    }

    void Query(KeRenderOcclusionQuery& query, bool draw)
    {
        // Start has to report 1 in both tests, so a query counts as issued even when no GL name
        // stands behind it.
        EXPECT_EQ(query.Start(m_context), 1u);
        if (draw)
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        query.End(m_context);
    }

private:
    KeRenderContext& m_context;
    KeCoreRefPtr<KeRenderVertexDeclaration> m_declaration;
    KeCoreRefPtr<KeRenderVertexStream> m_stream;
};
} // namespace

TEST(KeRenderOcclusionQueryTest, WithoutTheExtensionEveryQueryCountsAsVisible)
{
    KeRenderTestManagerScope scope(0);
    ASSERT_TRUE(scope.ok());
    KeRenderContext& context = scope.manager().GetContext();
    // Closing the layer by hand gives the path without the extension on any driver, so this test
    // never needs to skip.
    KeRenderOcclusionQuery_Platform::Close();
    QueryScene scene(context);
    KeRenderOcclusionQuery query;

    // Both defaults are tried, since a fixed answer would pass with one of them.
    for (uint32_t defaultOccluded : {0u, 1u})
    {
        query.Flip(context, defaultOccluded);
        EXPECT_EQ(query.GetOccluded(), defaultOccluded); // nothing issued: the caller's default
    }
    // The set grows to the most queries of one frame (16 at the first growth, then
    // doubled) and keeps them; none has a GL name, so none can be occluded.
    for (uint32_t i = 0; i < 17; ++i)
        scene.Query(query, false);
    // Seventeen is one past the first growth of 16, so the last Start needs a second growth in the
    // middle of the frame.
    EXPECT_EQ(query.GetIssuedCount(), 17u);
    // The default is 1 here, so the 0 that follows must come from the issued queries.
    query.Flip(context, 1);
    EXPECT_EQ(query.GetOccluded(), 0u);
    EXPECT_EQ(query.GetIssuedCount(), 0u);
    scene.Query(query, false);
    query.Flip(context, 1);
    // The frame just flipped issued one query, yet the count stays at the 17 of the busiest frame.
    EXPECT_EQ(query.GetQueryCount(), 17u);
    for (uint32_t i = 0; i < query.GetQueryCount(); ++i)
        EXPECT_EQ(query.GetQuery(i).m_name, 0u);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(KeRenderOcclusionQueryTest, OccludedOnlyWhenNoQueryOfTheFramePassedASample)
{
    KeRenderTestManagerScope scope(0);
    ASSERT_TRUE(scope.ok());
    KeRenderManager& manager = scope.manager();
    KeRenderContext& context = manager.GetContext();
    if (!manager.m_occlusionQueryExt)
        GTEST_SKIP() << "the GL ES driver has no GL_EXT_occlusion_query_boolean";
    // Opened here so that the result does not depend on whether another test closed the layer
    // first.
    ASSERT_EQ(KeRenderOcclusionQuery_Platform::Open(context), 1u);
    QueryScene scene(context);
    KeRenderOcclusionQuery query;

    struct Case
    {
        const char* m_name;
        std::vector<bool> m_draws;
        uint32_t m_occluded;
        uint32_t m_read; // queries whose result was read
    };
    const Case cases[] = {
        {"one visible", {true}, 0, 1},
        {"one hidden", {false}, 1, 1},
        {"all hidden", {false, false, false}, 1, 3},
        // The scan stops at the first visible query: the third is never read.
        {"second of three visible", {false, true, true}, 0, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        for (bool draw : c.m_draws)
            scene.Query(query, draw);
        // With a default of 0, the hidden cases can only reach 1 through the queries' own results.
        query.Flip(context, 0);
        EXPECT_EQ(query.GetOccluded(), c.m_occluded);
        for (uint32_t i = 0; i < c.m_draws.size(); ++i)
        {
            EXPECT_NE(query.GetQuery(i).m_name, 0u);
            // For {false, true, true} with two reads this gives 0, 1, 0: the third query did draw,
            // but its result was never fetched and so stays 0.
            const uint32_t expected = i < c.m_read && c.m_draws[i] ? 1u : 0u;
            EXPECT_EQ(query.GetQuery(i).m_result != 0, expected != 0) << "query " << i;
        }
        // Results of this frame must not leak into the next one's unread queries.
        for (uint32_t i = 0; i < query.GetQueryCount(); ++i)
            const_cast<KeRenderOcclusionQuery_Platform&>(query.GetQuery(i)).m_result = 0;
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // A lost context deletes the queries and empties the set; they come back on demand.
    manager.OnResizeWindow(0, 0, 4);
    manager.Flush();
    EXPECT_EQ(query.GetQueryCount(), 0u);
    manager.OnResizeWindow(64, 48, 1);
    manager.Flush();
    ForgetProgram();
    // The layer is opened again for the returned context before a query is started on it.
    ASSERT_EQ(KeRenderOcclusionQuery_Platform::Open(context), 1u);
    QueryScene again(context);
    again.Query(query, true);
    // The default is 1, so the 0 below shows that a real query saw the quad again.
    query.Flip(context, 1);
    EXPECT_EQ(query.GetOccluded(), 0u);

    // Destruction queues the deletes of the named queries.
    const uint32_t submitted = manager.GetSubmittedCount();
    {
        KeRenderOcclusionQuery doomed;
        again.Query(doomed, true);
        again.Query(doomed, true);
        doomed.Flip(context, 0);
    }
    // Two queries were started on doomed, hence two submissions, one for each GL name.
    EXPECT_EQ(manager.GetSubmittedCount(), submitted + 2);
    manager.Flush();
    ForgetProgram();
    KeRenderOcclusionQuery_Platform::Close();
}
