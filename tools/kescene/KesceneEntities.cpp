#include "tools/kescene/KesceneEntities.h"

#include "engine/render/KeModelManager.h"
#include "engine/render/KeRenderManager.h"
#include "engine/resource/KeFileManager.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/resource/linux/KeFileManager_Platform.h"
#include "engine/scene/KeSceneManager.h"
#include "tools/kescene/KesceneEntitiesDemo.h"
#include "tools/kescene/KescenePng.h"

#include <GLES2/gl2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
constexpr unsigned int k_width = 1280;
constexpr unsigned int k_height = 720;
// The picture after the last frame (the manager runs unthreaded, so this thread
// holds the context), bottom row first.
std::vector<uint8_t> RenderThreadReadFrame()
{
    std::vector<uint8_t> rgba(size_t(k_width) * k_height * 4u);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, k_width, k_height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return rgba;
}
} // namespace

uint32_t KesceneParseEntitiesOptions(int argc, char** argv, int first, KesceneEntitiesOptions& outOptions,
                                     std::string& outError)
{
    for (int i = first; i < argc; ++i)
    {
        const std::string word = argv[i];
        if (i + 1 >= argc)
        {
            outError = "\"" + word + "\" needs a value";
            return 0;
        }
        const std::string value = argv[++i];
        if (word == "--frames")
        {
            char* end = nullptr;
            const unsigned long frames = std::strtoul(value.c_str(), &end, 10);
            if (value.empty() || *end || frames == 0 || frames > 100000)
            {
                outError = "--frames takes a count from 1 to 100000";
                return 0;
            }
            outOptions.m_frames = uint32_t(frames);
        }
        else if (word == "--screenshot")
            outOptions.m_screenshot = value;
        else if (word == "--data")
            outOptions.m_dataDir = value;
        else if (word == "--effects")
        {
            if (value == "off")
                outOptions.m_effects = 0;
            else if (value == "shadows")
                outOptions.m_effects = KesceneEntitiesDemo::k_effectShadows;
            else if (value == "hdrbloom")
                outOptions.m_effects = KesceneEntitiesDemo::k_effectHDRBloom;
            else if (value == "all")
                outOptions.m_effects = KesceneEntitiesDemo::k_effectAll;
            else
            {
                outError = "--effects takes off, shadows, hdrbloom or all";
                return 0;
            }
        }
        else
        {
            outError = "unknown option \"" + word + "\"";
            return 0;
        }
    }
    return 1;
}

int KesceneEntities(const KesceneEntitiesOptions& options)
{
    KeFileManager::Open(KeFileManagerParams());
    g_pFileManager->GetPlatform().SetBundlePath(options.m_dataDir.c_str());
    KeResourceManager::Open(KeResourceManagerParams());
    KeRenderManagerInitParams init;
    init.m_threaded = 0;
    KeRenderDisplayParams display;
    display.m_width = k_width;
    display.m_height = k_height;
    if (!KeRenderManager::Open(init, display))
    {
        std::fprintf(stderr, "kescene: no GL ES device (headless runs need SDL_VIDEODRIVER=offscreen)\n");
        KeResourceManager::Close();
        KeFileManager::Close();
        return 1;
    }
    KeModelManager::Open();
    KeSceneManager::Open();
    std::vector<uint8_t> frame;
    std::string error;
    unsigned int ok = KesceneEntitiesDemo::LoadPacks(error);
    if (!ok)
        std::fprintf(stderr, "kescene: %s\n", error.c_str());
    else
    {
        KesceneEntitiesDemo demo;
        ok = demo.Create(g_pKeResourceManager->GetDatabase(), error);
        if (!ok)
            std::fprintf(stderr, "kescene: %s\n", error.c_str());
        else
        {
            demo.SetEffects(options.m_effects);
            for (uint32_t i = 0; i < options.m_frames; ++i)
                KesceneEntitiesDemo::RunFrame();
            frame = RenderThreadReadFrame();
        }
        demo.Destroy();
        g_pRenderManager->Flush();
    }
    KeSceneManager::Close();
    KesceneEntitiesDemo::UnloadPacks();
    KeModelManager::Close();
    KeRenderManager::Close();
    KeResourceManager::Close();
    KeFileManager::Close();
    if (!ok)
        return 1;
    if (options.m_screenshot.empty())
        return 0;
    if (!KescenePngWriteBottomUp(options.m_screenshot, frame, k_width, k_height, error))
    {
        std::fprintf(stderr, "kescene: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
