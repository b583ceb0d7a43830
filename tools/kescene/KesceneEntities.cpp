/*
 * Turns command-line words into options and runs the entity demo with them, headless. The parser
 * only fills in the options; the run then opens a session, loads the packs, builds the demo, steps
 * its frames and reads the last picture back. Once the session is open, success and failure share
 * one teardown, and the PNG is written after it from the copy in memory.
 */
#include "tools/kescene/KesceneEntities.h"

#include "engine/render/KeRenderManager.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneManager.h"
#include "tools/kescene/KesceneEntitiesDemo.h"
#include "tools/kescene/KescenePng.h"
#include "tools/kescene/KesceneSession.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
// The session's display and the PNG writer both take this size, so the pixels read back match the
// picture's dimensions.
constexpr unsigned int k_width = 1280;
constexpr unsigned int k_height = 720;
} // namespace

// Takes the words in pairs, name then value. Options not given keep what the caller set, a
// repeated one takes its last value, and a failure leaves the pairs before it already applied.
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
            // A leftover character fails the parse, so "12x" is refused, and "-1" wraps to a huge
            // number that the upper limit catches.
            if (value.empty() || *end || frames == 0 || frames > 100000)
            {
                outError = "--frames takes a count from 1 to 100000";
                return 0;
            }
            outOptions.m_frames = uint32_t(frames);
        }
        else if (word == "--screenshot")
            outOptions.m_screenshot = value;
        else if (word == "--camera")
        {
            if (value != "still" && value != "moving")
            {
                outError = "--camera takes still or moving";
                return 0;
            }
            outOptions.m_moving = value == "moving" ? 1u : 0u;
        }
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
    KesceneSession session;
    KesceneSession::Params params;
    params.m_width = k_width;
    params.m_height = k_height;
    params.m_dataDir = options.m_dataDir;
    if (!session.Open(params))
        return 1;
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
            // With 30 frames a moving camera starts 29/60 of a second short of the still view and
            // ends at 0.
            for (uint32_t i = 0; i < options.m_frames; ++i)
            {
                // Moving, the last frame arrives at the still view.
                if (options.m_moving)
                    demo.SetCameraTravel(float(options.m_frames - 1u - i) / 60.0f);
                KesceneEntitiesDemo::RunFrame();
            }
            // Read while the demo's window still exists; Destroy takes it out of the scene
            // manager.
            frame = session.RenderThreadReadFrame();
        }
        // Called here, not left to the destructor, so that the window and scene are released
        // before the flush. It also copes with a Create that failed.
        demo.Destroy();
        g_pRenderManager->Flush();
    }
    // The demo's packs go while the model manager is still open.
    KeSceneManager::Close();
    // Needed even when LoadPacks failed, since that may already have opened the physics manager.
    KesceneEntitiesDemo::UnloadPacks();
    session.Close();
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
