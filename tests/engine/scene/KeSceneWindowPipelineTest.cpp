// Windows, the forward pass and the scene manager's frame through a real render
// manager (headless GL, unthreaded: this thread stands in for the render thread).
#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderRuntimePrimitive.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/scene/KeSceneManager.h"
#include "engine/scene/KeSceneNodeCamera.h"
#include "engine/scene/KeSceneNodeRuntimePrims.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "engine/scene/KeSceneNodeWindow.h"
#include "engine/scene/KeSceneTaskForward.h"
#include "tests/engine/render/KeRenderGeometryTestSupport.h"
#include "tests/engine/render/KeRenderTestSupport.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator keeps its own books; its header is not shipped
// with every compiler.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace
{
// Records what the render thread sees of its window, and draws with the test
// program (the runtime primitive has no material of its own).
class Recorder : public KeSceneNodeWindow::RenderCallback
{
public:
    // Both callbacks run inside RunFrame, on the calling thread, so the test can read the vectors
    // between frames without a lock. The adaptation flag is sampled at the start, before the
    // window draws.
    void RenderThreadOnRenderStart(KeRenderContext& context, KeSceneNodeWindow& window) override
    {
        m_resetAdaptation.push_back(window.m_uResetAdaptation);
        KeRenderGeometryTest::RenderThreadUseProgram(context);
    }
    void RenderThreadOnRenderComplete(KeRenderContext& context, KeSceneNodeWindow&) override
    {
        // In a 64 by 48 frame (32, 24) is the pixel at the centre, the one the test's triangle is
        // shaped to cover.
        m_pixels.push_back(KeRenderGeometryTest::RenderThreadReadPixel(context, 32, 24));
    }
    // Each vector gains one entry for each frame the window draws. The size of m_pixels therefore
    // doubles as a draw count, which is how the test tells that a disabled window was skipped.
    std::vector<unsigned int> m_resetAdaptation;
    std::vector<std::vector<uint8_t>> m_pixels;
};

// A renderable that enters the buckets accepting all of its bits and counts the
// calls it gets.
class CountingRenderable : public KeSceneNodeRenderable
{
public:
    // The bits decide which buckets take the object: 0x14 fits a bucket whose mask is 0x14 but not
    // one of 0x80000012, which has 0x10 and lacks 0x4.
    explicit CountingRenderable(unsigned int bits) : m_uBits(bits) {}
    void RenderThreadGatherRenderables(KeRenderContext&, const KeSceneNodeRenderContext& rc) const override
    {
        rc.AddToListsWithAllBits(m_uBits, KeSceneSortKey{0, 0.0f}, 0, this);
    }
    // Reports no lights of either kind, so the renderable needs none in the scene. The call count
    // is what shows whether a pass asked for lighting at all.
    void RenderThreadSetLights(KeRenderContext&, unsigned int& lights, unsigned int& type1) const override
    {
        lights = type1 = 0;
        ++m_uLightCalls;
    }
    void RenderThreadRender(KeRenderContext&, const KeSceneNodeRenderContext&, unsigned int) const override
    {
        ++m_uDraws;
    }
    unsigned int m_uBits;
    // Mutable because the render callbacks that count are const methods.
    mutable unsigned int m_uLightCalls = 0;
    mutable unsigned int m_uDraws = 0;
};

// Runs one whole frame in the order the tests depend on: the scene is updated, drawn between
// StartRender and EndRender, presented, and then synchronised. Writes queued before the call are
// sure to have landed only once Synchronise has run, so a test that changes a queued setting may
// need more than one frame to see it. KeSceneManager::Open must come first, as the frame goes
// through g_pKeSceneManager.
void RunFrame(KeRenderManager& manager)
{
    g_pKeSceneManager->Update(1.0f / 60.0f);
    manager.StartRender();
    g_pKeSceneManager->Render();
    manager.EndRender();
    manager.Present();
    manager.Synchronise();
}
} // namespace

// Follows a window from creation through four drawn frames to being disabled. The pixel read at
// the end of each draw shows that the scene reached the target, and the number of pixels shows how
// often the window drew.
TEST(KeSceneWindowPipelineTest, WindowDrawsItsSceneIntoTheFrameEachProcessedFrame)
{
    KeRenderTestManagerScope scope(0, 2097152, 64, 48);
    ASSERT_TRUE(scope.ok());
    KeRenderManager& manager = scope.manager();
    KeSceneManager::Open();
    // Declared outside the block below because the window keeps a plain pointer to it: the
    // recorder must outlive the window.
    Recorder recorder;
    {
        // The inner block makes the scene, camera, primitive and window references drop before
        // KeSceneManager::Close and the final Flush, while the render manager still exists.
        KeCoreRefPtr<KeSceneNodeScene> scene(KeCoreAllocator::New<KeSceneNodeScene>());
        KeCoreRefPtr<KeSceneNodeCamera> camera(KeCoreAllocator::New<KeSceneNodeCamera>());
        scene->AddChildTail(camera);
        KeCoreRefPtr<KeSceneNodeRuntimePrims> prims(KeCoreAllocator::New<KeSceneNodeRuntimePrims>());
        ASSERT_EQ(prims->OnCreate(64, 0), 1u);
        manager.Synchronise();
        scene->AddChildTail(prims);
        KeCoreRefPtr<KeSceneNodeWindow> window(KeCoreAllocator::New<KeSceneNodeWindow>());
        window->OnCreate(KeSceneNodeWindowCreationParams());
        window->SetCamera(camera);
        window->SetScene(scene);
        // The field is read while rendering, so it is written through the render queue and not
        // assigned here. The cast hands over the base class pointer in place of a Recorder
        // pointer.
        window->QueueRenderField(&window->m_pRtCallback, static_cast<KeSceneNodeWindow::RenderCallback*>(&recorder));
        // Blue shares no channel with the red triangle, so a centre pixel that shows only the
        // clear colour cannot pass for a drawn one.
        window->QueueRenderField(&window->m_clearColour, KeSceneNodeWindow::Colour(0.0f, 0.0f, 1.0f, 1.0f));
        g_pKeSceneManager->AddWindow(1, window);

        for (unsigned int frame = 0; frame < 4; ++frame)
        {
            KeRenderRuntimePrimitive::Packet packet;
            // Fatal on failure, since the loop below writes through the vertex pointer that this
            // call fills in. The triangle is requested and written again for each frame.
            ASSERT_EQ(prims->GetRuntimePrimitive()->GetBuffer(nullptr, eKeRenderPrimitiveType_Triangles, 0, 3, packet),
                      1u);
            // A triangle over the left half of the view, centre pixel included.
            const float corners[3][2] = {{-1, -1}, {0.2f, 0}, {-1, 1}};
            // The right corner lies at x 0.2 on the line y 0, so the centre point (0, 0) is inside
            // by 0.2. With that corner at 0 the centre would sit on the edge, where coverage
            // depends on the rasteriser's rounding.
            for (unsigned int i = 0; i < 3; ++i)
                packet.m_pVertices[i].Set(corners[i][0], corners[i][1], 0, 1, KeCoreColourU8(255, 0, 0), 0, 0);
            RunFrame(manager);
        }
        // At least two entries are needed for front and back to be different frames; with one, the
        // two adaptation checks below would contradict each other.
        ASSERT_GE(recorder.m_pixels.size(), 2u);
        // The first processed frame restarts adaptation, later ones do not.
        EXPECT_EQ(recorder.m_resetAdaptation.front(), 1u);
        EXPECT_EQ(recorder.m_resetAdaptation.back(), 0u);
        const std::vector<uint8_t> red = {255, 0, 0, 255};
        EXPECT_EQ(recorder.m_pixels.back(), red);

        // A disabled window is not rendered.
        const size_t drawn = recorder.m_pixels.size();
        // The first argument names flags to set and the second flags to clear, so this sets
        // nothing and clears only the enabled flag.
        window->ModifyNodeBaseFlags(0, KeSceneNodeBase::k_flagEnabled);
        // Two frames, so that a draw arriving one frame late would be counted as well.
        RunFrame(manager);
        RunFrame(manager);
        EXPECT_EQ(recorder.m_pixels.size(), drawn);
        g_pKeSceneManager->RemoveWindow(window.Get());
        scene->RemoveFromParent(1);
    }
    KeSceneManager::Close();
    // Goes with RenderThreadUseProgram in the recorder: the tests that draw with the shared test
    // program drop it before they end, and those that never use it do not call this.
    KeRenderGeometryTest::ForgetProgram();
    manager.Flush();
}

namespace
{
// Bytes the process's heap has handed out and not had back, the GL driver's
// included.
size_t HeapInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    // Under the sanitizer malloc is replaced, so the C library's own figures would not follow the
    // allocations being measured.
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    // The first figure covers blocks in use inside the heap arenas, the second those large enough
    // to be mapped on their own. Leaving out the second would miss growth made of big buffers.
    return info.uordblks + info.hblkhd;
#endif
}

// Draws with the test program and reads nothing back until asked: a read-back
// would flush the driver itself.
class QuietRecorder : public KeSceneNodeWindow::RenderCallback
{
public:
    void RenderThreadOnRenderStart(KeRenderContext& context, KeSceneNodeWindow&) override
    {
        KeRenderGeometryTest::RenderThreadUseProgram(context);
    }
    void RenderThreadOnRenderComplete(KeRenderContext& context, KeSceneNodeWindow&) override
    {
        // With m_read unset the callback issues no GL read, so ordinary frames keep the behaviour
        // being measured. Pixel (16, 24) is a quarter of the way across at mid height, well inside
        // the triangle.
        if (m_read)
            m_pixel = KeRenderGeometryTest::RenderThreadReadPixel(context, 16, 24);
    }
    // Switched by the test between frames. While it is false m_pixel keeps the value of the last
    // frame that was read.
    bool m_read = false;
    std::vector<uint8_t> m_pixel;
};
} // namespace

// Without effects the scene is drawn straight onto the display, and nothing
// else in the frame flushes the driver: a headless display's present must, or
// the software rasteriser keeps a little of every draw for ever.
TEST(KeSceneWindowPipelineTest, FramesDrawnStraightOntoTheDisplayKeepNoMemory)
{
    // Compares the heap after a warm-up with the heap after 400 more frames. Both readings are
    // taken right after a frame that was read back, so they differ by what the frames kept and not
    // by work still queued.
    KeRenderTestManagerScope scope(0, 2097152, 64, 48);
    ASSERT_TRUE(scope.ok());
    KeRenderManager& manager = scope.manager();
    KeSceneManager::Open();
    // With anti-aliasing on the window would draw into a borrowed texture first, and the direct
    // path this test measures would not be taken.
    g_pKeSceneManager->SetAntiAliasing(0);
    QuietRecorder recorder;
    {
        KeCoreRefPtr<KeSceneNodeScene> scene(KeCoreAllocator::New<KeSceneNodeScene>());
        KeCoreRefPtr<KeSceneNodeCamera> camera(KeCoreAllocator::New<KeSceneNodeCamera>());
        scene->AddChildTail(camera);
        // Many small draws a frame, as a race frame has.
        std::vector<KeCoreRefPtr<KeSceneNodeRuntimePrims>> prims;
        // 64 primitives make 64 draws a frame. The 401 frames between the two readings give 25664
        // draws, so even some 160 bytes kept by each would add up to about 4 MiB.
        for (unsigned int i = 0; i < 64; ++i)
        {
            prims.emplace_back(KeCoreAllocator::New<KeSceneNodeRuntimePrims>());
            ASSERT_EQ(prims.back()->OnCreate(8, 0), 1u);
        }
        manager.Synchronise();
        for (KeCoreRefPtr<KeSceneNodeRuntimePrims>& node : prims)
            scene->AddChildTail(node);
        KeCoreRefPtr<KeSceneNodeWindow> window(KeCoreAllocator::New<KeSceneNodeWindow>());
        window->OnCreate(KeSceneNodeWindowCreationParams());
        window->SetCamera(camera);
        window->SetScene(scene);
        window->QueueRenderField(&window->m_pRtCallback, static_cast<KeSceneNodeWindow::RenderCallback*>(&recorder));
        g_pKeSceneManager->AddWindow(1, window);

        // Returns nothing because ASSERT_EQ may only be used in a function returning void. A
        // failure in it leaves the lambda and marks the test as failed.
        const auto frames = [&](unsigned int count) {
            for (unsigned int frame = 0; frame < count; ++frame)
            {
                for (KeCoreRefPtr<KeSceneNodeRuntimePrims>& node : prims)
                {
                    // Each primitive needs a fresh packet in each frame; the triangle is the same
                    // for all, so the pixel is red whichever one is drawn last.
                    KeRenderRuntimePrimitive::Packet packet;
                    ASSERT_EQ(
                        node->GetRuntimePrimitive()->GetBuffer(nullptr, eKeRenderPrimitiveType_Triangles, 0, 3, packet),
                        1u);
                    const float corners[3][2] = {{-1, -1}, {0.2f, 0}, {-1, 1}};
                    for (unsigned int i = 0; i < 3; ++i)
                        packet.m_pVertices[i].Set(corners[i][0], corners[i][1], 0, 1, KeCoreColourU8(255, 0, 0), 0, 0);
                }
                RunFrame(manager);
            }
        };
        // A frame read back has everything queued before it finished, so the
        // heap is read between frames, not in the middle of one.
        const std::vector<uint8_t> red = {255, 0, 0, 255};
        // Runs one frame with the read-back switched on, then measures. The colour check also
        // proves that the frames really drew, since an idle pipeline would keep no memory either.
        // EXPECT is used because this lambda returns a value, which ASSERT does not allow.
        const auto settledHeap = [&]() {
            recorder.m_read = true;
            frames(1);
            recorder.m_read = false;
            EXPECT_EQ(recorder.m_pixel, red);
            return HeapInUse();
        };
        // The first frames fill the pools and the driver's caches.
        frames(100);
        const size_t before = settledHeap();
        frames(400);
        const size_t after = settledHeap();
        // Kept draws cost about 4 MiB in these frames.
        EXPECT_LT(after, before + 1024 * 1024) << "heap grew by " << (after - before) / 1024 << " KiB";
        g_pKeSceneManager->RemoveWindow(window.Get());
        scene->RemoveFromParent(1);
    }
    KeSceneManager::Close();
    KeRenderGeometryTest::ForgetProgram();
    manager.Flush();
}

namespace
{
// What the render thread draws into while a window completes.
class TargetRecorder : public KeSceneNodeWindow::RenderCallback
{
public:
    void RenderThreadOnRenderStart(KeRenderContext& context, KeSceneNodeWindow&) override
    {
        KeRenderGeometryTest::RenderThreadUseProgram(context);
    }
    void RenderThreadOnRenderComplete(KeRenderContext& context, KeSceneNodeWindow&) override
    {
        // These must be sampled while the window completes. Between frames the scene manager need
        // not have a frame target: the unseen-frame test below finds it null after each frame.
        m_framebuffer = context.m_platform.m_boundFramebuffer;
        m_frameTarget = g_pKeSceneManager->RenderThreadGetFrameTarget();
        m_pixel = KeRenderGeometryTest::RenderThreadReadPixel(context, 16, 24);
    }
    // Starts at a value other than 0, because 0 names GL's default framebuffer and a callback that
    // never ran could otherwise look like a match.
    uint32_t m_framebuffer = 0xFFFFFFFFu;
    KeRenderTexture* m_frameTarget = nullptr;
    std::vector<uint8_t> m_pixel;
};
} // namespace

// Uses one window for three settings of the switch and the veto, and checks where its drawing
// went. The pixel must be red on either route; only the target and the framebuffer tell the routes
// apart.
TEST(KeSceneWindowPipelineTest, TheDisplayAsTargetIsTheFrameWhichIsFilteredOnlyWithAntiAliasing)
{
    KeRenderTestManagerScope scope(0, 2097152, 64, 48);
    ASSERT_TRUE(scope.ok());
    KeRenderManager& manager = scope.manager();
    KeSceneManager::Open();
    TargetRecorder recorder;
    {
        KeCoreRefPtr<KeSceneNodeScene> scene(KeCoreAllocator::New<KeSceneNodeScene>());
        KeCoreRefPtr<KeSceneNodeCamera> camera(KeCoreAllocator::New<KeSceneNodeCamera>());
        scene->AddChildTail(camera);
        KeCoreRefPtr<KeSceneNodeRuntimePrims> prims(KeCoreAllocator::New<KeSceneNodeRuntimePrims>());
        ASSERT_EQ(prims->OnCreate(64, 0), 1u);
        manager.Synchronise();
        scene->AddChildTail(prims);
        KeCoreRefPtr<KeSceneNodeWindow> window(KeCoreAllocator::New<KeSceneNodeWindow>());
        window->OnCreate(KeSceneNodeWindowCreationParams());
        window->SetCamera(camera);
        window->SetScene(scene);
        // The display's own colour texture as the target means the frame.
        window->SetTargetColour(KeCoreRefPtr<KeRenderTexture>(manager.GetTargetManager().GetDisplayColourTexture()));
        window->QueueRenderField(&window->m_pRtCallback, static_cast<KeSceneNodeWindow::RenderCallback*>(&recorder));
        g_pKeSceneManager->AddWindow(1, window);
        const std::vector<uint8_t> red = {255, 0, 0, 255};
        // A view's veto draws the frame straight onto the display as the switch
        // does, with no copy through a texture.
        const struct
        {
            // The two inputs to the filter decision. Only {1, 0} filters; {0, 0} is off by the
            // switch and {1, 1} by the veto.
            unsigned int aa, vetoed;
        } cases[] = {{1, 0}, {0, 0}, {1, 1}};
        for (const auto& c : cases)
        {
            // Packs the case into one number for the failure message: {1, 0} shows as 10, {0, 0}
            // as 0 and {1, 1} as 11.
            SCOPED_TRACE(c.aa * 10 + c.vetoed);
            const bool filtered = c.aa && !c.vetoed;
            g_pKeSceneManager->SetAntiAliasing(c.aa);
            g_pKeSceneManager->SetAntiAliasingVetoed(c.vetoed);
            // The recorder keeps only the latest completed frame, so with three frames the checks
            // see the new setting and not a result left from the case before.
            for (unsigned int frame = 0; frame < 3; ++frame)
            {
                KeRenderRuntimePrimitive::Packet packet;
                ASSERT_EQ(
                    prims->GetRuntimePrimitive()->GetBuffer(nullptr, eKeRenderPrimitiveType_Triangles, 0, 3, packet),
                    1u);
                const float corners[3][2] = {{-1, -1}, {0.2f, 0}, {-1, 1}};
                for (unsigned int i = 0; i < 3; ++i)
                    packet.m_pVertices[i].Set(corners[i][0], corners[i][1], 0, 1, KeCoreColourU8(255, 0, 0), 0, 0);
                RunFrame(manager);
            }
            EXPECT_EQ(recorder.m_pixel, red);
            // Asked for again in each case, so the comparison is with the texture the target
            // manager holds at that moment.
            KeRenderTexture* display = manager.GetTargetManager().GetDisplayColourTexture();
            if (filtered)
            {
                // Drawn into a borrowed frame-sized texture, not the back buffer.
                ASSERT_NE(recorder.m_frameTarget, nullptr);
                EXPECT_NE(recorder.m_frameTarget, display);
                EXPECT_NE(recorder.m_framebuffer, manager.GetBackBufferTarget()->m_framebuffer);
            }
            else
            {
                // Unfiltered, the frame target is the display texture itself and the window's
                // draws go to the back buffer's framebuffer.
                EXPECT_EQ(recorder.m_frameTarget, display);
                EXPECT_EQ(recorder.m_framebuffer, manager.GetBackBufferTarget()->m_framebuffer);
            }
        }
        // The last case leaves the veto on, so it is taken off before the scene is dismantled.
        g_pKeSceneManager->SetAntiAliasingVetoed(0);
        g_pKeSceneManager->RemoveWindow(window.Get());
        scene->RemoveFromParent(1);
    }
    KeSceneManager::Close();
    KeRenderGeometryTest::ForgetProgram();
    manager.Flush();
}

// Checks that a disabled pass gives no bucket at all and that the others close up in order. With
// the second switch off, 0x14 disappears and 0x80000012 moves from index 1 to index 0, so a
// bucket's index depends on the switches and must not be taken as a pass number.
TEST(KeSceneWindowPipelineTest, ForwardBucketsFollowThePassSwitches)
{
    struct Case
    {
        const char* name;
        // Indexed like ms_uEnablePass, so entry i switches pass i.
        unsigned int enabled[KeSceneTaskForward::k_passCount];
        std::vector<unsigned int> masks;
    };
    const Case cases[] = {
        {"all on", {1, 1, 1, 1, 1, 1, 1}, {0x1, 0x14, 0x80000012, 0x80000050, 0x20, 0x8, 0x86}},
        {"opaque off", {1, 0, 1, 1, 1, 1, 1}, {0x1, 0x80000012, 0x80000050, 0x20, 0x8, 0x86}},
        {"all off", {0, 0, 0, 0, 0, 0, 0}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (unsigned int i = 0; i < KeSceneTaskForward::k_passCount; ++i)
            KeSceneTaskForward::ms_uEnablePass[i] = c.enabled[i];
        // Sized for the case of every pass being on. Only the first count entries are compared;
        // with the opaque pass off that is six of seven, and with all off the range is empty.
        unsigned int masks[KeSceneTaskForward::k_passCount];
        const unsigned int count = KeSceneTaskForward::BuildBucketMasks(masks);
        EXPECT_EQ(std::vector<unsigned int>(masks, masks + count), c.masks);
    }
    // The switches are static and shared by the whole process, so they go back to on for the tests
    // that follow.
    for (unsigned int& on : KeSceneTaskForward::ms_uEnablePass)
        on = 1;
}

// Drives a forward task by hand, without a window or scene manager: gather fills the buckets, then
// masks choose which of them are tested, drawn or emptied. Call counts on two renderables show
// which passes reached them.
TEST(KeSceneWindowPipelineTest, PassesDrawTheirBucketsAndLightOnlyColourPasses)
{
    KeRenderTestManagerScope scope(0, 2097152, 64, 48);
    ASSERT_TRUE(scope.ok());
    KeRenderManager& manager = scope.manager();
    KeRenderContext& context = manager.GetContext();
    {
        KeCoreRefPtr<KeSceneNodeScene> scene(KeCoreAllocator::New<KeSceneNodeScene>());
        KeCoreRefPtr<KeSceneNodeCamera> camera(KeCoreAllocator::New<KeSceneNodeCamera>());
        // 0x14 fits only the second bucket and 0x8 only the one whose mask is 0x8, so each
        // renderable is in exactly one bucket and each count below has one cause.
        KeCoreRefPtr<CountingRenderable> opaque(KeCoreAllocator::New<CountingRenderable>(0x14u));
        KeCoreRefPtr<CountingRenderable> overlay(KeCoreAllocator::New<CountingRenderable>(0x8u));
        scene->AddChildTail(opaque);
        scene->AddChildTail(overlay);
        scene->AddChildTail(camera);
        // Build both parities, so the render thread finds the lists whichever it reads.
        for (unsigned int i = 0; i < 2; ++i)
        {
            scene->TraverseUpdate();
            scene->UpdateWorldTransforms();
            // Each build is followed by its own synchronise, so the second build goes to the other
            // parity's lists. Without it both builds would land in the same set.
            manager.Synchronise();
        }
        KeCoreRefPtr<KeSceneTaskForward> task(KeCoreAllocator::New<KeSceneTaskForward>());
        // There is no window here to hand the task its camera, so it is set directly before the
        // gather.
        task->m_camera = camera;
        task->RenderThreadGatherAll(context, *scene, KeSceneNodeScene::k_kindAll);
        // One list for each enabled pass. This relies on all seven switches being on when the
        // gather runs.
        EXPECT_EQ(task->m_renderContext.GetListCount(), 7u);
        EXPECT_EQ(task->RenderThreadHasStuffToRender(context, 0x20), 0u);
        // The mask need only share a bit with a bucket: 0x10 finds the bucket of mask 0x14, which
        // holds the opaque renderable. The bucket for 0x20 exists too but is empty, hence the 0
        // above.
        EXPECT_EQ(task->RenderThreadHasStuffToRender(context, 0x10), 1u);
        EXPECT_EQ(task->RenderThreadRenderPasses(context, 0x10, "3D"), 1u);
        EXPECT_EQ(task->RenderThreadRenderPasses(context, 0x8, "Overlay"), 1u);
        // One lighting call comes from the 0x10 pass. The overlay pass does not touch this
        // renderable, as it is not in that bucket.
        EXPECT_EQ(opaque->m_uLightCalls, 1u);
        // Shadow and depth passes set no lights.
        for (unsigned int mode : {1u, 2u})
        {
            task->m_renderContext.m_uPass = mode;
            EXPECT_EQ(task->RenderThreadRenderPasses(context, 0x10, "3D"), 1u);
        }
        EXPECT_EQ(opaque->m_uLightCalls, 1u);
        // One colour draw plus one for each of the two unlit modes makes three, while the lighting
        // count stays at one: the unlit passes skip the light call, not the draw.
        EXPECT_EQ(opaque->m_uDraws, 3u);
        task->m_renderContext.m_uPass = 0;
        // Emptying the first three buckets leaves the overlay (bucket 6).
        task->RenderThreadClearRenderables(context, 3);
        EXPECT_EQ(task->RenderThreadHasStuffToRender(context, 0x10), 0u);
        EXPECT_EQ(task->RenderThreadHasStuffToRender(context, 0x8), 1u);
        // A count of zero empties every bucket rather than none: the overlay that outlived the
        // call with 3 is gone, and a mask of all bits finds nothing.
        task->RenderThreadClearRenderables(context, 0);
        EXPECT_EQ(task->RenderThreadHasStuffToRender(context, 0xFFFFFFFF), 0u);
        // With every pass off there are no buckets and nothing is drawn.
        for (unsigned int& on : KeSceneTaskForward::ms_uEnablePass)
            on = 0;
        // The switches take effect when the lists are gathered, so a new gather is needed before
        // the bucket count drops to zero.
        task->RenderThreadGatherAll(context, *scene, KeSceneNodeScene::k_kindAll);
        EXPECT_EQ(task->m_renderContext.GetListCount(), 0u);
        EXPECT_EQ(task->RenderThreadRenderPasses(context, 0xFFFFFFFF, "all"), 0u);
        for (unsigned int& on : KeSceneTaskForward::ms_uEnablePass)
            on = 1;
        scene->RemoveFromParent(1);
    }
    manager.Flush();
}

// Checks a new window's defaults, then that a setter only queues its write: the field keeps its
// old value until the manager synchronises.
TEST(KeSceneWindowPipelineTest, ParameterSettersAreSmallTasksWrittenOnTheRenderThread)
{
    KeRenderTestManagerScope scope(0, 2097152, 64, 48);
    ASSERT_TRUE(scope.ok());
    KeRenderManager& manager = scope.manager();
    {
        KeCoreRefPtr<KeSceneNodeWindow> window(KeCoreAllocator::New<KeSceneNodeWindow>());
        // A reference into the window's own parameters, usable only while the window is alive.
        KeSceneTaskParams& params = window->GetParams();
        // A new window's parameters.
        EXPECT_EQ(params.m_uAllowShadow | params.m_uAllowBloom | params.m_uAllowHDR | params.m_uAllowMotionBlur |
                      params.m_uAllowColourToning | params.m_uAllowGammaCorrection,
                  0u);
        EXPECT_EQ(params.m_uCascadeCount, 2u);
        EXPECT_FLOAT_EQ(params.m_fCascadeDistances[0], 25.0f);
        EXPECT_FLOAT_EQ(params.m_fCascadeDistances[1], 100.0f);
        EXPECT_EQ(params.m_uShadowDimension, 1024u);
        EXPECT_FLOAT_EQ(params.m_fShadowBias, 0.02f);
        EXPECT_EQ(params.m_uBloomSize, 256u);
        EXPECT_FLOAT_EQ(params.m_redRow.c[1], 0.769f);
        EXPECT_FLOAT_EQ(params.m_blueRow.c[2], 0.131f);
        EXPECT_FLOAT_EQ(params.m_fTintLerp, 1.0f);
        EXPECT_EQ(params.m_uUseMotionBlurTintMask, 1u);
        EXPECT_EQ(params.m_uAdaptiveBlurTiles, 1u);

        // The write offset moves by the size of what is queued. One setter takes 80 bytes, so a
        // larger task fails the check below, and a rejected call shows as an offset that has not
        // moved.
        const uint32_t before = manager.GetWriteOffset();
        params.SetShadowBias(0.5f);
        EXPECT_EQ(manager.GetWriteOffset() - before, 80u);
        params.SetShadowSplit(7.0f, 9); // out of range: nothing queued
        EXPECT_EQ(manager.GetWriteOffset() - before, 80u);
        params.SetAllowBloom(1);
        // Both setters have returned, yet the fields still read 0.02 and 0. Code that needs the
        // new value must wait for the Synchronise below.
        EXPECT_FLOAT_EQ(params.m_fShadowBias, 0.02f);
        EXPECT_EQ(params.m_uAllowBloom, 0u);
        manager.Synchronise();
        EXPECT_FLOAT_EQ(params.m_fShadowBias, 0.5f);
        EXPECT_EQ(params.m_uAllowBloom, 1u);
    }
    manager.Flush();
}

TEST(KeSceneWindowPipelineTest, CameraSetsCullSwapFromInvertYAndHandedness)
{
    KeRenderTestManagerScope scope(0, 2097152, 64, 48);
    ASSERT_TRUE(scope.ok());
    KeRenderManager& manager = scope.manager();
    {
        KeCoreRefPtr<KeSceneNodeCamera> camera(KeCoreAllocator::New<KeSceneNodeCamera>());
        struct Case
        {
            unsigned int invertY, leftHanded, cullSwap;
        };
        // The swap is the exclusive or of the two inputs. Each one mirrors the image and so
        // reverses the winding of its triangles; with both set the two reversals cancel and
        // culling stays as it was.
        const Case cases[] = {{0, 0, 0}, {0, 1, 1}, {1, 0, 1}, {1, 1, 0}};
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.invertY << " " << c.leftHanded);
            camera->GetData().m_uInvertY = c.invertY;
            camera->GetData().m_uLeftHanded = c.leftHanded;
            // The camera is in no scene, so the update that a traversal would make is called by
            // hand. It must follow the changes to the data, and the synchronise must come before
            // RenderThreadSet reads the result.
            camera->OnUpdateWorldTransform();
            manager.Synchronise();
            camera->RenderThreadSet(manager.GetContext());
            EXPECT_EQ(manager.m_cullSwap, c.cullSwap);
        }
        manager.m_cullSwap = 0;
    }
    manager.Flush();
}

// Which effect tasks a frame makes: none with every feature off or with shadows
// alone (the forward pass draws straight into the output); bloom only when
// something glows or HDR is on; luminance only with HDR; the final combine
// whenever a post feature is on.
TEST(KeSceneWindowPipelineTest, EffectTasksAreMadeOnlyForTheFeaturesAFrameNeeds)
{
    // Each case builds its own scene and window, so no effect task can be left over from the case
    // before.
    KeRenderTestManagerScope scope(0, 2097152, 64, 48);
    ASSERT_TRUE(scope.ok());
    KeRenderManager& manager = scope.manager();
    KeSceneManager::Open();
    struct Case
    {
        const char* name;
        unsigned int shadow, bloom, hdr, glowing;
        bool luminance, bloomTask, toneMap;
    };
    // In the table luminance follows HDR, the bloom task needs bloom together with either a glow
    // or HDR, and the tone map is there whenever one of those two is. The first two rows include a
    // glowing renderable to show that a glow alone asks for nothing.
    const Case cases[] = {
        {"every feature off", 0, 0, 0, 1, false, false, false},
        {"shadows alone", 1, 0, 0, 1, false, false, false},
        {"bloom with nothing glowing", 0, 1, 0, 0, false, false, false},
        {"bloom with a glowing renderable", 0, 1, 0, 1, false, true, true},
        {"HDR", 0, 0, 1, 0, true, false, true},
        {"HDR and bloom with nothing glowing", 0, 1, 1, 0, true, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        KeCoreRefPtr<KeSceneNodeScene> scene(KeCoreAllocator::New<KeSceneNodeScene>());
        KeCoreRefPtr<KeSceneNodeCamera> camera(KeCoreAllocator::New<KeSceneNodeCamera>());
        scene->AddChildTail(camera);
        // 0x20 matches the mask of one forward bucket and puts the object there. It is created in
        // each case but joins the scene only when the row asks for a glow.
        KeCoreRefPtr<CountingRenderable> glow(KeCoreAllocator::New<CountingRenderable>(0x20u));
        if (c.glowing)
            scene->AddChildTail(glow);
        KeCoreRefPtr<KeSceneNodeWindow> window(KeCoreAllocator::New<KeSceneNodeWindow>());
        window->OnCreate(KeSceneNodeWindowCreationParams());
        window->SetCamera(camera);
        window->SetScene(scene);
        // The setters queue their writes, so the first frame may still run with the defaults,
        // where every feature is off. The tasks are looked at only after three frames.
        window->GetParams().SetAllowShadow(c.shadow);
        window->GetParams().SetAllowBloom(c.bloom);
        window->GetParams().SetAllowHDR(c.hdr);
        g_pKeSceneManager->AddWindow(1, window);
        for (unsigned int frame = 0; frame < 3; ++frame)
            RunFrame(manager);
        EXPECT_EQ(window->GetLuminanceTask() != nullptr, c.luminance);
        EXPECT_EQ(window->GetBloomTask() != nullptr, c.bloomTask);
        EXPECT_EQ(window->GetToneMapTask() != nullptr, c.toneMap);
        // The shadow task follows its own switch. In the row with shadows alone it exists while
        // the three checks above find nothing.
        EXPECT_EQ(window->GetShadowTask() != nullptr, c.shadow != 0);
        if (c.bloom && c.glowing)
        {
            // Checked as above zero and not as an exact number, because the total depends on how
            // many of the three frames had bloom in effect.
            EXPECT_GT(glow->m_uDraws, 0u) << "the glow is drawn into the bloom source";
        }
        g_pKeSceneManager->RemoveWindow(window.Get());
        scene->RemoveFromParent(1);
        manager.Flush();
    }
    KeSceneManager::Close();
    manager.Flush();
}

namespace
{
// Counts the frames a window draws, on either thread.
class FrameCounter : public KeSceneNodeWindow::RenderCallback
{
public:
    // The two counts come from two separate hooks: this one is reached through the window's
    // m_pCallback, the other through m_pRtCallback. A window given the same counter for both
    // should raise them together.
    void OnRenderComplete(KeSceneNodeWindow&) override { ++m_uCompleted; }
    void RenderThreadOnRenderComplete(KeRenderContext&, KeSceneNodeWindow&) override { ++m_uDrawn; }
    unsigned int m_uCompleted = 0;
    unsigned int m_uDrawn = 0;
};

// The back buffer's pixel, read without binding it through the render manager
// (whose first bind of a frame clears it).
std::vector<uint8_t> BackBufferPixel(KeRenderManager& manager, int x, int y)
{
    KeRenderContext& context = manager.GetContext();
    // The raw GL calls below bypass the platform's record of the bound framebuffer. Binding the
    // recorded one again afterwards keeps that record true, so later code that trusts it does not
    // draw into the wrong target.
    const uint32_t bound = context.m_platform.m_boundFramebuffer;
    glBindFramebuffer(GL_FRAMEBUFFER, manager.GetBackBufferTarget()->m_framebuffer);
    std::vector<uint8_t> pixel = KeRenderGeometryTest::RenderThreadReadPixel(context, x, y);
    glBindFramebuffer(GL_FRAMEBUFFER, bound);
    return pixel;
}
} // namespace

// A frame whose screen no one looks at (a headless run that reads no picture
// back) leaves the back buffer as it was: the screen's windows do not draw,
// and the step after the windows does not bind it, which would clear it. Of
// the windows drawing into textures only one whose owner listens for its
// frames draws. The next frame draws as ever.
TEST(KeSceneWindowPipelineTest, AnUnseenFrameLeavesTheScreenAloneAndDrawsOnlyTexturesAnOwnerWaitsFor)
{
    // The scene holds only a camera, so a window's whole picture is its blue clear colour: blue on
    // the back buffer means the screen window drew, and an unchanged pixel means nothing touched
    // it.
    KeRenderTestManagerScope scope(0, 2097152, 64, 48);
    ASSERT_TRUE(scope.ok());
    KeRenderManager& manager = scope.manager();
    KeSceneManager::Open();
    g_pKeSceneManager->SetAntiAliasing(0);
    // These outlive the windows, which hold plain pointers to them.
    FrameCounter screenFrames, mapFrames, cardFrames;
    {
        KeCoreRefPtr<KeSceneNodeScene> scene(KeCoreAllocator::New<KeSceneNodeScene>());
        KeCoreRefPtr<KeSceneNodeCamera> camera(KeCoreAllocator::New<KeSceneNodeCamera>());
        scene->AddChildTail(camera);
        // Builds a window that clears to blue and reports to the given counter. It draws into its
        // own 16 by 16 texture if textured is set, and otherwise onto the screen.
        const auto addWindow = [&](unsigned int key, FrameCounter& counter, unsigned int textured,
                                   KeSceneNodeWindow::RenderCallback* owner) {
            KeCoreRefPtr<KeSceneNodeWindow> window(KeCoreAllocator::New<KeSceneNodeWindow>());
            window->QueueRenderField(&window->m_uClearColourEnabled, 1u);
            window->OnCreate(KeSceneNodeWindowCreationParams());
            window->SetCamera(camera);
            window->SetScene(scene);
            window->QueueRenderField(&window->m_clearColour, KeSceneNodeWindow::Colour(0.0f, 0.0f, 1.0f, 1.0f));
            window->QueueRenderField(&window->m_pRtCallback, static_cast<KeSceneNodeWindow::RenderCallback*>(&counter));
            // The owner is what an unseen frame goes by. A textured window with null here is
            // skipped, as map is, while card listens and still draws.
            window->m_pCallback = owner;
            if (textured)
            {
                KeCoreRefPtr<KeRenderTexture> target(KeCoreAllocator::New<KeRenderTexture>());
                KeRenderTextureCreationParams params;
                params.m_width = 16;
                params.m_height = 16;
                params.m_format = 0x220u | KE_RENDER_TEXTURE_FORMAT_RGBA8;
                // Called directly, without the queue, because this thread also acts as the render
                // thread.
                target->RenderThreadCreate(manager.GetContext(), &params);
                window->SetTargetColour(target);
            }
            g_pKeSceneManager->AddWindow(key, window);
            return window;
        };
        KeCoreRefPtr<KeSceneNodeWindow> screen = addWindow(3, screenFrames, 0, nullptr);
        KeCoreRefPtr<KeSceneNodeWindow> map = addWindow(1, mapFrames, 1, nullptr);
        KeCoreRefPtr<KeSceneNodeWindow> card = addWindow(2, cardFrames, 1, &cardFrames);
        const std::vector<uint8_t> blue = {0, 0, 255, 255};

        RunFrame(manager);
        // The rows start from a known picture. If the screen were not blue here, the unseen rows
        // could not show that it had been left alone.
        ASSERT_EQ(BackBufferPixel(manager, 32, 24), blue);
        const struct
        {
            const char* what;
            // The row called cleared stops only the screen window, so map still draws once. An
            // unseen row stops map too, and withdrawing it brings both back. Card has no column
            // because it draws in each row.
            unsigned int cleared, unseen, withdrawn;
            unsigned int screenDraws, mapDraws;
        } frames[] = {
            {"unseen", 1, 1, 0, 0, 0},
            {"unseen without being cleared", 0, 1, 0, 0, 0},
            {"cleared", 1, 0, 0, 0, 1},
            {"unseen, withdrawn", 0, 1, 1, 1, 1},
        };
        for (const auto& f : frames)
        {
            SCOPED_TRACE(f.what);
            // The screen's picture before the frame: blue from its window, or
            // cleared to nothing by a first bind.
            const std::vector<uint8_t> before = BackBufferPixel(manager, 32, 24);
            // The counters run on through all the rows, so each check uses the difference from the
            // value taken here.
            const unsigned int screen0 = screenFrames.m_uDrawn, map0 = mapFrames.m_uDrawn, card0 = cardFrames.m_uDrawn;
            const unsigned int completed0 = cardFrames.m_uCompleted;
            // Both switches are set in each row, so no row depends on what the one before left
            // behind.
            g_pKeSceneManager->SetScreenClearedAfterWindows(f.cleared);
            g_pKeSceneManager->SetScreenUnseen(f.unseen);
            // Withdrawn before the frame runs, the request must leave no trace: this row expects
            // one draw from each window, the same as an ordinary frame.
            if (f.withdrawn)
                g_pKeSceneManager->SetScreenUnseen(0);
            RunFrame(manager);
            EXPECT_EQ(screenFrames.m_uDrawn - screen0, f.screenDraws);
            EXPECT_EQ(mapFrames.m_uDrawn - map0, f.mapDraws);
            EXPECT_EQ(cardFrames.m_uDrawn - card0, 1u);
            EXPECT_EQ(cardFrames.m_uCompleted - completed0, 1u);
            EXPECT_EQ(g_pKeSceneManager->RenderThreadGetFrameTarget(), nullptr);
            const std::vector<uint8_t> after = BackBufferPixel(manager, 32, 24);
            // Unseen must leave the pixel exactly as it was, and a drawn screen must be blue. The
            // last branch only asks for a colour other than blue, as the screen was cleared
            // without its window drawing. That also gives the withdrawn row a screen that is not
            // blue to start from, so its blue can only come from a new draw.
            if (f.unseen && !f.withdrawn)
                EXPECT_EQ(after, before);
            else if (f.screenDraws)
                EXPECT_EQ(after, blue);
            else
                EXPECT_NE(after, blue) << "a cleared frame's screen is bound, and cleared, once";
        }
        // The list holds plain pointers, which stay valid because screen, map and card keep their
        // references until the block ends.
        for (KeSceneNodeWindow* window : {screen.Get(), map.Get(), card.Get()})
            g_pKeSceneManager->RemoveWindow(window);
        scene->RemoveFromParent(1);
    }
    KeSceneManager::Close();
    manager.Flush();
}
