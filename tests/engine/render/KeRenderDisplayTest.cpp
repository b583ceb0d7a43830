/*
 * Exercises the display through a real render manager: what the device probe records, how the
 * device is given up and regained, and which back-buffer callbacks that causes. Apart from the
 * first test, which needs no device, each test makes its own manager through a scope object and
 * stops if that failed. Window events go in through the manager, and the outcome is read from the
 * display's ready flag, a one-pixel read-back or a listener's log. Tasks and events run in the
 * order they were queued, so the tests flush or synchronise before checking what those left
 * behind.
 */
#include "engine/render/KeRenderDisplay.h"

#include "engine/render/KeRenderManager.h"
#include "tests/engine/render/KeRenderTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(KeRenderDisplayPlatformTest, ExtensionNamedTwiceTakesOneEntry)
{
    // Three adds with two distinct names must give a count of 2, so the repeat of the depth name
    // is found and not stored again.
    KeRenderDisplay_Platform display;
    const char* names[] = {"GL_OES_depth_texture", "GL_OES_texture_float", "GL_OES_depth_texture"};
    for (const char* name : names)
        display.AddExtension(name, uint32_t(std::strlen(name)));
    EXPECT_EQ(display.GetExtensionCount(), 2u);
    EXPECT_EQ(display.HasExtension("GL_OES_depth_texture"), 1u);
    EXPECT_EQ(display.HasExtension("GL_OES_texture_float"), 1u);
    EXPECT_EQ(display.HasExtension("GL_EXT_occlusion_query_boolean"), 0u);
    // A null name with a length and a real name of length zero are both ignored, so the count
    // stays at 2.
    display.AddExtension(nullptr, 4);
    display.AddExtension("GL_X", 0);
    EXPECT_EQ(display.GetExtensionCount(), 2u);
}

TEST(KeRenderDisplayTest, DeviceProbeSetsCapabilitiesAndTheDrawableSize)
{
    // The window asked for is not necessarily what the drawable gives; the
    // application's size must follow the drawable.
    KeRenderTestManagerScope scope(0, 2097152, 96, 72);
    ASSERT_TRUE(scope.ok());
    KeRenderManager& manager = scope.manager();
    KeRenderDisplay& display = manager.GetDisplay();
    EXPECT_EQ(display.IsDeviceReady(), 1u);
    uint32_t width = 0;
    uint32_t height = 0;
    // The drawable is asked for its real size, and the checks compare with that answer and not
    // with the 96 by 72 passed to the scope.
    display.m_platform.GetDrawableSize(width, height);
    EXPECT_EQ(display.GetWindowWidth(), width);
    EXPECT_EQ(display.GetWindowHeight(), height);
    EXPECT_EQ(manager.GetBackBufferTarget()->m_width, width);
    EXPECT_GT(display.m_platform.GetExtensionCount(), 0u);
    // Extensions differ between drivers, so the manager's flags are compared with the platform's
    // list and not with a fixed 0 or 1.
    EXPECT_EQ(manager.m_depthTextureExt, display.m_platform.HasExtension("GL_OES_depth_texture"));
    EXPECT_EQ(manager.m_occlusionQueryExt, display.m_platform.HasExtension("GL_EXT_occlusion_query_boolean"));
    EXPECT_GE(manager.m_textureUnits, 8u);
    EXPECT_LE(manager.m_textureUnits, 16u);
    EXPECT_GE(manager.m_maxTextureSize, 2048u);
}

TEST(KeRenderDisplayTest, BackgroundGivesTheDeviceUpUntilRestored)
{
    for (uint32_t restoreFlags : {1u, 2u})
    {
        SCOPED_TRACE(restoreFlags);
        // A fresh threaded manager for each flag keeps the second restore from depending on what
        // the first one left.
        KeRenderTestManagerScope scope(1);
        ASSERT_TRUE(scope.ok());
        KeRenderManager& manager = scope.manager();
        KeRenderDisplay& display = manager.GetDisplay();
        // Presents and reads while in the background find no context and do nothing.
        struct Reader
        {
            // Starts at 7, which is neither expected result, so a read task that never ran fails
            // the check for 0.
            uint32_t m_result = 7;
            uint8_t m_pixel[4] = {};
            void Read(KeRenderContext& context)
            {
                m_result = g_pRenderManager->GetDisplay().RenderThreadReadPixels(context, 0, 0, 1, 1, m_pixel);
            }
        } reader;
        manager.OnResizeWindow(0, 0, 4);
        manager.Present();
        manager.AddTask(&reader, &Reader::Read);
        // The read is only queued above; its result may be checked only after the flush.
        manager.Flush();
        EXPECT_EQ(display.IsDeviceReady(), 0u);
        EXPECT_EQ(reader.m_result, 0u);
        EXPECT_EQ(manager.GetContext().m_platform.m_glContext, nullptr);

        manager.OnResizeWindow(64, 48, restoreFlags);
        manager.Present();
        // The same reader is used again: it holds 0 from the background read, so a 1 can come only
        // from this second read.
        manager.AddTask(&reader, &Reader::Read);
        manager.Flush();
        EXPECT_EQ(display.IsDeviceReady(), 1u);
        EXPECT_EQ(reader.m_result, 1u);
    }
}

TEST(KeRenderDisplayTest, BackBufferListenersFollowTheDevice)
{
    KeRenderTestManagerScope scope(0);
    ASSERT_TRUE(scope.ok());
    KeRenderManager& manager = scope.manager();
    struct Listener : KeRenderManager::SyncListener
    {
        std::string m_log;
        void RenderThreadCreateOpenGLESBackBuffer(KeRenderContext&, unsigned int framebuffer) override
        {
            m_log += "create" + std::to_string(framebuffer) + " ";
        }
        void RenderThreadDestroyOpenGLESBackBuffer(KeRenderContext&) override { m_log += "destroy "; }
        void RenderThreadGetOpenGLESReplaceBackBufferID(KeRenderContext&, unsigned int& ioFramebuffer) override
        {
            m_log += "replace" + std::to_string(ioFramebuffer) + " ";
        }
    } listener;
    // The device already exists when the listener joins, so the log opens with a destroy and not a
    // create.
    manager.AddSyncListener(&listener);
    manager.OnResizeWindow(0, 0, 4);
    manager.OnResizeWindow(0, 0, 4); // a second loss releases nothing more
    manager.OnResizeWindow(64, 48, 2);
    manager.OnResizeWindow(64, 48, 2); // a size change rebuilds: destroy, then create
    manager.Synchronise();
    struct Binder
    {
        // Binding the back buffer is what asks listeners for a replacement framebuffer. This
        // listener leaves the value alone, so the log shows the 0 it was handed.
        void Bind(KeRenderContext& context)
        {
            g_pRenderManager->RenderThreadSetRenderTarget(context, g_pRenderManager->GetBackBufferTarget(), nullptr);
        }
    } binder;
    manager.AddTask(&binder, &Binder::Bind);
    manager.Synchronise();
    // In order: the first loss logs "destroy", the second nothing, the restore "create0", the
    // repeated size event "destroy create0", and the bind "replace0".
    EXPECT_EQ(listener.m_log, "destroy create0 destroy create0 replace0 ");
    // The listener is destroyed before the scope that owns the manager, so it must be taken off
    // the list while it still exists.
    manager.RemoveSyncListener(&listener);
}

TEST(KeRenderDisplayTest, SetActiveQueuesARebuildOnlyWhenActive)
{
    KeRenderTestManagerScope scope(0);
    ASSERT_TRUE(scope.ok());
    KeRenderManager& manager = scope.manager();
    // Making the manager may submit work of its own, so the test compares against this starting
    // count.
    const uint32_t submitted = manager.GetSubmittedCount();
    manager.OnSetActive(0);
    EXPECT_EQ(manager.GetSubmittedCount(), submitted);
    const uint32_t offset = manager.GetWriteOffset();
    manager.OnSetActive(1);
    EXPECT_EQ(manager.GetSubmittedCount(), submitted + 1);
    EXPECT_EQ(manager.GetWriteOffset() - offset, 80u); // 64 + the 16-byte size message
    manager.Synchronise();
    EXPECT_EQ(manager.GetDisplay().IsDeviceReady(), 1u);
}
