// The runtime-primitives node drawing through a real render manager (headless GL,
// unthreaded, so this thread holds the context and stands in for the render
// thread), the way the track generator's debug view uses it, and the drawing
// collision debug renderer built on it.
#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderDebugText.h"
#include "engine/render/KeRenderRuntimePrimitive.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneDebugRenderer.h"
#include "engine/scene/KeSceneManager.h"
#include "engine/scene/KeSceneNodeCamera.h"
#include "engine/scene/KeSceneNodeRenderContext.h"
#include "engine/scene/KeSceneNodeRuntimePrims.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "engine/scene/KeSceneNodeWindow.h"
#include "tests/engine/render/KeRenderGeometryTestSupport.h"
#include "tests/engine/render/KeRenderTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

// Checks debug drawing by what reaches the screen: geometry, text or shapes are written on this
// thread, a frame is run, and pixels read back from the display are compared or counted. The first
// test drives the node by hand through a gather and a list render; the others hang a scene and
// camera on a window and let the scene manager run whole frames. In all of them Synchronise is the
// turning point: it completes what was queued and hands written data to the drawing side. What was
// drawn must then be gone in a later frame, so the tests check for absence as well as presence.
TEST(KeSceneNodeRuntimePrimsDrawTest, FilledGeometryIsDrawnInTheOverlayListAfterTheHandshake)
{
    KeRenderTestManagerScope scope(0, 2097152, 64, 48);
    ASSERT_TRUE(scope.ok());
    KeRenderManager& manager = scope.manager();
    KeRenderContext& context = manager.GetContext();
    {
        KeCoreRefPtr<KeSceneNodeRuntimePrims> node(KeCoreAllocator::New<KeSceneNodeRuntimePrims>());
        ASSERT_EQ(node->OnCreate(100, 0), 1u);
        // OnCreate only queues the creation, so the capacity is read after this handshake.
        manager.Synchronise();
        ASSERT_EQ(node->GetRuntimePrimitive()->GetCapacity(), 100u);

        KeSceneNodeRenderContext renderContext;
        // The 8 bit marks an overlay list; the node adds itself to such lists alone, and just in
        // view passes.
        const unsigned int masks[] = {8u};
        // One hand-made frame: exactly one entry must be gathered and rendered, then the centre
        // pixel of the 64 by 48 view is returned.
        auto drawAndRead = [&]() {
            KeRenderGeometryTest::RenderThreadBeginFrame(context);
            EXPECT_EQ(KeRenderGeometryTest::RenderThreadUseProgram(context), 1u);
            // A shifted world matrix is set on purpose, so that finding the identity after the
            // render proves the node's drawing set it.
            manager.RenderThreadSetWorldMatrix(context, KeMatrix4::Translation({5, 0, 0, 1}));
            renderContext.SetLists(1, masks);
            renderContext.m_uPass = KeSceneNodeRenderContext::PASS_VIEW;
            node->RenderThreadGatherRenderables(context, renderContext);
            EXPECT_EQ(renderContext.RenderThreadRenderList(context, 0, 0), 1u);
            // Runtime geometry is written in world space.
            EXPECT_EQ(manager.GetWorldMatrix(), KeMatrix4Identity);
            return KeRenderGeometryTest::RenderThreadReadPixel(context, 32, 24);
        };

        // A red triangle list over the whole view (clip space: the test program
        // passes positions through).
        KeRenderRuntimePrimitive::Packet window;
        // Asks for 6 of the 100 vertices; on success the packet points at memory to fill in place.
        // The two triangles share the diagonal from (1, -1) to (-1, 1) and so cover the whole clip
        // square.
        ASSERT_EQ(node->GetRuntimePrimitive()->GetBuffer(nullptr, eKeRenderPrimitiveType_Triangles, 0, 6, window), 1u);
        const float corners[6][2] = {{-1, -1}, {1, -1}, {-1, 1}, {-1, 1}, {1, -1}, {1, 1}};
        for (unsigned int i = 0; i < 6; ++i)
            window.m_pVertices[i].Set(corners[i][0], corners[i][1], 0, 1, KeCoreColourU8(255, 0, 0), 0, 0);

        const std::vector<uint8_t> black = {0, 0, 0, 255};
        const std::vector<uint8_t> red = {255, 0, 0, 255};
        // Nothing shows before the handshake, as the vertices are still on the writing side. The
        // first Synchronise makes them drawable, and the second takes them away again because
        // nothing new was written in between.
        EXPECT_EQ(drawAndRead(), black);
        manager.Synchronise();
        EXPECT_EQ(drawAndRead(), red);
        manager.Synchronise();
        EXPECT_EQ(drawAndRead(), black);
        node = nullptr;
    }
    KeRenderGeometryTest::ForgetProgram();
    // The node was let go above, so whatever its release queued is carried out here while the
    // manager still exists.
    manager.Flush();
}

namespace
{
// Counts near-white pixels in the top-left corner and round the centre of the
// frame as each view completes (the overlay is drawn by then).
class TextReader : public KeSceneNodeWindow::RenderCallback
{
public:
    // Reads the whole frame back and starts both counts afresh, so they describe only the latest
    // completed view.
    void RenderThreadOnRenderComplete(KeRenderContext& context, KeSceneNodeWindow&) override
    {
        std::vector<uint8_t> rgba(size_t(k_width) * k_height * 4u);
        g_pRenderManager->GetDisplay().RenderThreadReadPixels(context, 0, 0, int(k_width), int(k_height), rgba.data());
        m_corner = m_centre = 0;
        for (unsigned int y = 0; y < k_height; ++y)
        {
            for (unsigned int x = 0; x < k_width; ++x)
            {
                // Four bytes a pixel, row after row: x = 3, y = 2 starts at byte (2 * 256 + 3) * 4
                // = 2060.
                const uint8_t* p = &rgba[(size_t(y) * k_width + x) * 4u];
                if (p[0] < 200 || p[1] < 200 || p[2] < 200)
                    continue;
                // Rows count from the bottom.
                if (x < 64 && y >= k_height - 24)
                    ++m_corner;
                // Covers x = 120 to 191 and y = 40 to 87. It shares no pixel with the corner area,
                // so text in one place cannot raise the other's count. Adding 24 to y, rather than
                // subtracting it from the height, keeps the unsigned arithmetic from going below
                // zero.
                if (x >= k_width / 2 - 8 && x < k_width / 2 + 64 && y + 24 >= k_height / 2 && y < k_height / 2 + 24)
                    ++m_centre;
            }
        }
    }
    static constexpr unsigned int k_width = 256;
    static constexpr unsigned int k_height = 128;
    unsigned int m_corner = 0;
    unsigned int m_centre = 0;
};
} // namespace

TEST(KeSceneNodeRuntimePrimsDrawTest, ScreenAndWorldTextAreDrawnInTheOverlay)
{
    // The resource manager holds the compiled text shader; it outlives the renderer.
    struct ResourceManagerScope
    {
        // Opened and closed by a local object because a failed ASSERT returns from the test at
        // once; the destructor still runs then.
        ResourceManagerScope() { KeResourceManager::Open(KeResourceManagerParams()); }
        ~ResourceManagerScope() { KeResourceManager::Close(); }
    } resources;
    KeRenderTestManagerScope scope(0, 2097152, TextReader::k_width, TextReader::k_height);
    ASSERT_TRUE(scope.ok());
    KeRenderManager& manager = scope.manager();
    KeSceneManager::Open();
    // Declared outside the block below, as the window keeps a plain pointer to it that is not
    // cleared before the window goes.
    TextReader reader;
    {
        KeCoreRefPtr<KeSceneNodeScene> scene(KeCoreAllocator::New<KeSceneNodeScene>());
        KeCoreRefPtr<KeSceneNodeCamera> camera(KeCoreAllocator::New<KeSceneNodeCamera>());
        scene->AddChildTail(camera);
        KeCoreRefPtr<KeSceneNodeRuntimePrims> prims(KeCoreAllocator::New<KeSceneNodeRuntimePrims>());
        // The second argument asks for debug text; with 0 GetDebugText would return null.
        ASSERT_EQ(prims->OnCreate(16, 1), 1u);
        manager.Synchronise();
        KeRenderDebugText* text = prims->GetDebugText();
        ASSERT_NE(text, nullptr);
        ASSERT_EQ(text->IsCreated(), 1u);
        scene->AddChildTail(prims);
        KeCoreRefPtr<KeSceneNodeWindow> window(KeCoreAllocator::New<KeSceneNodeWindow>());
        window->OnCreate(KeSceneNodeWindowCreationParams());
        window->SetCamera(camera);
        window->SetScene(scene);
        window->QueueRenderField(&window->m_pRtCallback, static_cast<KeSceneNodeWindow::RenderCallback*>(&reader));
        g_pKeSceneManager->AddWindow(1, window);

        const KeRenderDebugText::Colour white(255, 255, 255, 255);
        auto frame = [&](unsigned int screen, unsigned int world) {
            if (screen)
            {
                // A failed ASSERT leaves only this lambda, which must therefore return void; the
                // test itself goes on after the call.
                ASSERT_EQ(text->RenderText("WWW", 0.0f, 0.0f, white, 2.0f), 1u);
            }
            // The camera at the origin looks down +z: 5 m ahead is the centre.
            if (world)
                text->RenderText3D("WWW", KeVector4(0, 0, 5, 1), white, 2.0f);
            // Text has to be written before this point to belong to the frame. Synchronise comes
            // last, so each call starts with the previous frame handed over, and the reader's
            // counts are up to date on return.
            g_pKeSceneManager->Update(1.0f / 60.0f);
            manager.StartRender();
            g_pKeSceneManager->Render();
            manager.EndRender();
            manager.Present();
            manager.Synchronise();
        };
        // An empty frame lets the window's queued fields go through before anything is measured.
        frame(0, 0);
        frame(1, 1);
        // Screen text is drawn by the tasks of the frame that wrote it; world text,
        // projected with the view's camera while that frame draws, one frame later;
        // each once.
        EXPECT_GT(reader.m_corner, 20u);
        EXPECT_EQ(reader.m_centre, 0u);
        frame(0, 0);
        EXPECT_EQ(reader.m_corner, 0u);
        EXPECT_GT(reader.m_centre, 20u);
        frame(0, 0);
        EXPECT_EQ(reader.m_corner, 0u);
        EXPECT_EQ(reader.m_centre, 0u);
        // The window is unregistered and the block's references are dropped before the scene
        // manager closes.
        g_pKeSceneManager->RemoveWindow(window.Get());
        scene->RemoveFromParent(1);
    }
    KeSceneManager::Close();
    manager.Flush();
}

TEST(KeSceneDebugRendererDrawTest, InstalledItDrawsTheOverlaysShapesAfterItsWindowsView)
{
    struct ResourceManagerScope
    {
        ResourceManagerScope() { KeResourceManager::Open(KeResourceManagerParams()); }
        ~ResourceManagerScope() { KeResourceManager::Close(); }
    } resources;
    constexpr unsigned int k_width = 160, k_height = 120;
    KeRenderTestManagerScope scope(0, 2097152, k_width, k_height);
    ASSERT_TRUE(scope.ok());
    KeRenderManager& manager = scope.manager();
    KeSceneManager::Open();
    {
        KeCoreRefPtr<KeSceneNodeScene> scene(KeCoreAllocator::New<KeSceneNodeScene>());
        KeCoreRefPtr<KeSceneNodeCamera> camera(KeCoreAllocator::New<KeSceneNodeCamera>());
        scene->AddChildTail(camera);
        // Kept to check at the end that letting go of the new renderer puts this one back.
        KeCollisionDebugRenderer* const before = KeCollisionDebugRenderer::ms_renderer;
        // A plain pointer, not a counted one: it is given up through DestroyAfterQueuedTasks below
        // and must not be deleted here.
        KeSceneDebugRenderer* renderer = KeCoreAllocator::New<KeSceneDebugRenderer>();
        ASSERT_EQ(renderer->Create(), 1u);
        renderer->Install();
        EXPECT_EQ(KeCollisionDebugRenderer::ms_renderer, renderer);

        KeCoreRefPtr<KeSceneNodeWindow> window(KeCoreAllocator::New<KeSceneNodeWindow>());
        window->OnCreate(KeSceneNodeWindowCreationParams());
        window->SetCamera(camera);
        window->SetScene(scene);
        // The same object plays two parts: shapes are handed to it through the installed
        // ms_renderer, and the window calls it back to draw them.
        window->QueueRenderField(&window->m_pRtCallback, static_cast<KeSceneNodeWindow::RenderCallback*>(renderer));
        g_pKeSceneManager->AddWindow(1, window);
        // One frame, then the strongly red pixels of the display.
        auto frame = [&]() {
            g_pKeSceneManager->Update(1.0f / 60.0f);
            manager.StartRender();
            g_pKeSceneManager->Render();
            manager.EndRender();
            manager.Present();
            manager.Synchronise();
            std::vector<uint8_t> rgba(size_t(k_width) * k_height * 4u);
            manager.GetDisplay().RenderThreadReadPixels(manager.GetContext(), 0, 0, int(k_width), int(k_height),
                                                        rgba.data());
            unsigned int red = 0;
            // The limits are wide because the frame filter is left on in this test, so edge pixels
            // need not be pure red.
            for (size_t i = 0; i < rgba.size(); i += 4)
                red += rgba[i] > 150 && rgba[i + 1] < 80 && rgba[i + 2] < 80 ? 1u : 0u;
            return red;
        };

        // Nothing handed over, nothing drawn.
        frame();
        EXPECT_EQ(frame(), 0u);
        // A sphere 6 m ahead (three circles, one facing the camera): drawn by the
        // tasks of the frame that handed it over, after the hand-shake that flips
        // it in, for one frame.
        KeCollisionDebugRenderer::ms_renderer->KeCollisionDebugSphere(KeMatrix4::Translation({0, 0, 6, 1}), 2.0f,
                                                                      KeCollisionDebugRenderer::Colour(255, 0, 0, 255));
        EXPECT_GT(frame(), 200u) << "the sphere's circles";
        EXPECT_EQ(frame(), 0u) << "drawn once";
        // A box, filling the middle of the view.
        KeCollisionDebugRenderer::ms_renderer->KeCollisionDebugPushMaterial(0);
        KeCollisionDebugRenderer::ms_renderer->KeCollisionDebugBox(KeMatrix4::Translation({0, 0, 6, 1}),
                                                                   KeVector4(1, 1, 1, 0),
                                                                   KeCollisionDebugRenderer::Colour(255, 0, 0, 255));
        KeCollisionDebugRenderer::ms_renderer->KeCollisionDebugPopMaterial();
        // More than 5000 of the 160 * 120 = 19200 pixels, over a quarter of the view, which thin
        // outlines would not reach.
        EXPECT_GT(frame(), 5000u) << "a filled box";
        EXPECT_EQ(frame(), 0u) << "shapes last one frame";

        // Let go of: the window first, then the renderer after the tasks queued
        // on it; the previous renderer is installed again at once.
        window->QueueRenderField(&window->m_pRtCallback, static_cast<KeSceneNodeWindow::RenderCallback*>(nullptr));
        KeSceneDebugRenderer::DestroyAfterQueuedTasks(renderer);
        EXPECT_EQ(KeCollisionDebugRenderer::ms_renderer, before);
        // Runs a frame with the window still registered, so that the cleared callback and the
        // queued destruction go through before it is removed.
        frame();
        g_pKeSceneManager->RemoveWindow(window.Get());
        scene->RemoveFromParent(1);
    }
    KeSceneManager::Close();
    manager.Flush();
}

TEST(KeSceneDebugRendererDrawTest, TranslucentShapesBlendEachPixelOnceAndKeepTheViewsAlpha)
{
    // Shapes 6 m ahead over a grey view, the frame filter off so pixels are exact:
    // a box (whose back faces lie behind its front ones) and a sphere (two of
    // whose circles are seen edge-on, their near and far halves on one line).
    struct ResourceManagerScope
    {
        ResourceManagerScope() { KeResourceManager::Open(KeResourceManagerParams()); }
        ~ResourceManagerScope() { KeResourceManager::Close(); }
    } resources;
    constexpr unsigned int k_width = 160, k_height = 120;
    constexpr int k_grey = 100;
    KeRenderTestManagerScope scope(0, 2097152, k_width, k_height);
    ASSERT_TRUE(scope.ok());
    KeRenderManager& manager = scope.manager();
    KeSceneManager::Open();
    g_pKeSceneManager->SetAntiAliasing(0);
    {
        KeCoreRefPtr<KeSceneNodeScene> scene(KeCoreAllocator::New<KeSceneNodeScene>());
        KeCoreRefPtr<KeSceneNodeCamera> camera(KeCoreAllocator::New<KeSceneNodeCamera>());
        scene->AddChildTail(camera);
        KeSceneDebugRenderer* renderer = KeCoreAllocator::New<KeSceneDebugRenderer>();
        ASSERT_EQ(renderer->Create(), 1u);
        renderer->Install();
        KeCoreRefPtr<KeSceneNodeWindow> window(KeCoreAllocator::New<KeSceneNodeWindow>());
        window->OnCreate(KeSceneNodeWindowCreationParams());
        window->SetCamera(camera);
        window->SetScene(scene);
        // 100 / 255 comes back as byte 100, which lets the loop below recognise untouched
        // background by exact comparison.
        window->QueueRenderField(&window->m_clearColour,
                                 KeSceneNodeWindow::Colour(k_grey / 255.0f, k_grey / 255.0f, k_grey / 255.0f, 1.0f));
        window->QueueRenderField(&window->m_pRtCallback, static_cast<KeSceneNodeWindow::RenderCallback*>(renderer));
        g_pKeSceneManager->AddWindow(1, window);
        std::vector<uint8_t> rgba(size_t(k_width) * k_height * 4u);
        auto frame = [&]() {
            g_pKeSceneManager->Update(1.0f / 60.0f);
            manager.StartRender();
            g_pKeSceneManager->Render();
            manager.EndRender();
            manager.Present();
            manager.Synchronise();
            manager.GetDisplay().RenderThreadReadPixels(manager.GetContext(), 0, 0, int(k_width), int(k_height),
                                                        rgba.data());
        };
        frame();

        struct Case
        {
            const char* m_shape;
            int m_alpha;
            unsigned int m_minPixels;
        };
        // The filled box needs far more pixels than the sphere, which is only lines. Alpha 255
        // looks the same however often it is blended, so it is the 180 and 60 cases that reveal
        // double blending.
        const Case cases[] = {{"box", 255, 5000}, {"box", 180, 5000}, {"box", 60, 5000},
                              {"sphere", 255, 200}, {"sphere", 180, 200}, {"sphere", 60, 200}};
        // Shapes last one frame, so no case sees the one before it.
        for (const Case& c : cases)
        {
            SCOPED_TRACE(::testing::Message() << c.m_shape << " alpha " << c.m_alpha);
            const KeCollisionDebugRenderer::Colour red(255, 0, 0, uint8_t(c.m_alpha));
            // Only the first letter decides: any name not starting with b is drawn as a sphere.
            if (c.m_shape[0] == 'b')
                KeCollisionDebugRenderer::ms_renderer->KeCollisionDebugBox(KeMatrix4::Translation({0, 0, 6, 1}),
                                                                           KeVector4(1, 1, 1, 0), red);
            else
                KeCollisionDebugRenderer::ms_renderer->KeCollisionDebugSphere(KeMatrix4::Translation({0, 0, 6, 1}),
                                                                              2.0f, red);
            frame();
            // Red over grey at the shape's alpha, once: r = 255 a + g (1 - a), g = b = g (1 - a).
            const float a = float(c.m_alpha) / 255.0f;
            // For alpha 180, a is about 0.706, giving red 180 + 29.4, so 209, and green and blue
            // 29. A pixel blended twice would come out near 242 and 9, well outside the tolerance.
            const int red0 = int(255.0f * a + k_grey * (1.0f - a) + 0.5f);
            const int grey0 = int(k_grey * (1.0f - a) + 0.5f);
            unsigned int shape = 0, exact = 0, alphaKept = 0;
            for (size_t i = 0; i < rgba.size(); i += 4)
            {
                // Expected green is 0, 29 or 76 for the three alphas, never 100, so a correctly
                // blended shape pixel is not skipped as background.
                if (rgba[i] == k_grey && rgba[i + 1] == k_grey)
                    continue;
                ++shape;
                // One step either way is allowed for rounding. The bytes are promoted to int
                // before subtracting, so negative differences are handled.
                exact += std::abs(rgba[i] - red0) <= 1 && std::abs(rgba[i + 1] - grey0) <= 1 &&
                                 std::abs(rgba[i + 2] - grey0) <= 1
                             ? 1u
                             : 0u;
                // Blending alpha like the colours would leave about 202 at alpha 180 instead of
                // the view's 255.
                alphaKept += rgba[i + 3] == 255 ? 1u : 0u;
            }
            // Needed for the two checks after it: with nothing drawn, all three counts would be 0
            // and the equalities would hold.
            EXPECT_GT(shape, c.m_minPixels);
            EXPECT_EQ(exact, shape);
            EXPECT_EQ(alphaKept, shape);
        }
        // Same order as in the previous test: clear the callback, give up the renderer, run a
        // frame, then remove the window.
        window->QueueRenderField(&window->m_pRtCallback, static_cast<KeSceneNodeWindow::RenderCallback*>(nullptr));
        KeSceneDebugRenderer::DestroyAfterQueuedTasks(renderer);
        frame();
        g_pKeSceneManager->RemoveWindow(window.Get());
        scene->RemoveFromParent(1);
    }
    KeSceneManager::Close();
    manager.Flush();
}
