/*
 * Fills a texture with a computed picture, draws it to the display through one of two screen
 * passes and saves the pixels read back. The session opens without the scene managers, because the
 * passes are driven directly from here, and its unthreaded render manager lets this thread make
 * the RenderThread calls. The pixels have to be read before the session closes, while the PNG is
 * written afterwards from plain memory.
 */
#include "tools/kescene/KesceneFxaa.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/scene/KeSceneCompiledResources.h"
#include "engine/scene/KeSceneTaskBlit.h"
#include "engine/scene/KeSceneTaskFXAA.h"
#include "tools/kescene/KescenePng.h"
#include "tools/kescene/KesceneSession.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
constexpr unsigned int k_width = 1280;
constexpr unsigned int k_height = 720;

// Bands of colour with sloped edges (the cases that show stair steps) over a
// flat ground that the filter must leave alone.
uint32_t DemoTexel(unsigned int x, unsigned int y)
{
    // The disc is tested first, so it covers the bands. The words are copied into the texture byte
    // for byte: on a little-endian machine 0xFF2040E0 becomes R E0, G 40, B 20, A FF.
    const float fx = float(x) - 640.0f;
    const float fy = float(y) - 360.0f;
    if (std::sqrt(fx * fx + fy * fy) < 200.0f)
        return 0xFF2040E0u;
    // The value is constant along edges that move 0.35 rows per column. For example (0, 500) gives
    // 500 and is green, (1000, 400) gives 50 and is near white, and (0, 200) gives 200 and is
    // grey.
    const float slope = float(y) - 0.35f * float(x);
    if (slope > 420.0f)
        return 0xFF30C030u;
    if (slope < 60.0f)
        return 0xFFF0F0F0u;
    return 0xFF404040u;
}

} // namespace

int KesceneFxaa(const std::string& outPath, bool noaa)
{
    // The renderer installs its chunk handlers on the resource manager's database.
    KesceneSession session;
    KesceneSession::Params params;
    params.m_width = k_width;
    params.m_height = k_height;
    params.m_scene = 0;
    if (!session.Open(params))
        return 1;
    kescene_RegisterCompiledResources();
    KeRenderManager& manager = *g_pRenderManager;
    // The compiled shaders are built at the hand-shake.
    manager.Synchronise();
    manager.Synchronise();
    KeRenderContext& context = manager.GetContext();
    std::vector<uint8_t> frame;
    {
        // The inner block drops the texture and the pass before the compiled resources are
        // unregistered and the render manager closes.
        KeCoreRefPtr<KeRenderTexture> source(KeCoreAllocator::New<KeRenderTexture>());
        KeRenderTextureCreationParams params;
        params.m_width = k_width;
        params.m_height = k_height;
        params.m_format = KeRenderTextureCreationParams::MakeFormatWord(KE_RENDER_TEXTURE_FORMAT_RGBA8, 1);
        source->RenderThreadCreate(context, &params);
        KeRenderTextureLock lock;
        source->RenderThreadLock(context, 0, 0, lock);
        // Without a mapped pointer the fill is skipped. Rows are stepped by the lock's pitch,
        // which may be larger than 1280 * 4.
        for (unsigned int y = 0; lock.m_pData && y < k_height; ++y)
        {
            for (unsigned int x = 0; x < k_width; ++x)
            {
                const uint32_t value = DemoTexel(x, y);
                std::memcpy(lock.m_pData + y * lock.m_pitch + x * 4u, &value, 4);
            }
        }
        source->RenderThreadUnlock(context, 0, 0, lock);
        if (noaa)
        {
            KeCoreRefPtr<KeSceneTaskBlit> blit(KeCoreAllocator::New<KeSceneTaskBlit>());
            blit->RenderThreadOnCreate(context);
            blit->RenderThreadProcess(context, source);
        }
        else
        {
            KeCoreRefPtr<KeSceneTaskFXAA> fxaa(KeCoreAllocator::New<KeSceneTaskFXAA>());
            fxaa->RenderThreadOnCreate(context);
            fxaa->m_source = source;
            KeRenderViewport viewport;
            viewport.m_width = k_width;
            viewport.m_height = k_height;
            fxaa->m_viewport = viewport;
            fxaa->RenderThreadProcess(context);
        }
        frame = session.RenderThreadReadFrame();
    }
    kescene_UnRegisterCompiledResources();
    session.Close();
    std::string error;
    if (!KescenePngWriteBottomUp(outPath, frame, k_width, k_height, error))
    {
        std::fprintf(stderr, "kescene: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
