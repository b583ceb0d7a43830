#pragma once

#include <cstdint>

// Keeps one frame in flight on a display whose present neither flushes nor
// waits (SDL's headless driver: an off-screen surface whose swap does
// nothing). Each present flushes its frame behind a fence and waits for the
// frame before it, so the software rasteriser draws one frame while the
// render thread records the next, and no more than two frames' commands are
// ever queued. Without fences (EGL_KHR_fence_sync and GL_OES_EGL_sync) the
// present waits for its own frame, as before.
//
// One for the process: only the render thread presents, on the one context it
// holds at a time. Render thread only.
class KeRenderFrameFence_Platform
{
public:
    // The headless display's fence.
    static KeRenderFrameFence_Platform& GetHeadless();

    KeRenderFrameFence_Platform();

    // Ends the frame just recorded on the context `glContext`: flushes it and
    // returns once the frame before it has been drawn. A context other than
    // the last one's (made again after a loss) starts afresh.
    void RenderThreadEndFrame(void* glContext);
    // Returns once every frame ended so far has been drawn, and lets its
    // fence go; called before the context is destroyed.
    void RenderThreadWaitAll();
    // 1 while fences are in use (after the first frame on a context that has
    // them), 0 when presents wait for their own frame.
    unsigned int UsesFences() const { return m_usesFences; }
    // Frames flushed but not yet waited for: 0 or 1.
    unsigned int GetFramesInFlight() const { return m_pendingSync ? 1u : 0u; }

private:
    unsigned int RenderThreadLoad();
    void RenderThreadWaitPending();

    void* m_glContext;
    void* m_eglDisplay;
    void* m_pendingSync; // the last frame's fence, not yet waited for
    void* m_createSync;
    void* m_clientWaitSync;
    void* m_destroySync;
    unsigned int m_usesFences;
};
