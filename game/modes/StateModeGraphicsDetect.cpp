#include "game/modes/StateModeGraphicsDetect.h"

#include "engine/app/KeApp.h"
#include "engine/core/KeStringT.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderTexture.h"
#include "game/savedata/GameGlobalData.h"
#include "game/savedata/GameSaveDataManager.h"

#include <cstring>


namespace
{
struct Preset
{
    float m_fResolutionScale;  // above 0 replaces the computed scale; no row does
    unsigned int m_uDetail;
    unsigned int m_uCarDetail;
    unsigned int m_uBloom;
    unsigned int m_uMotionBlur;
    // Each tier's shadows and reflections, kept with the row but not applied:
    // every device starts at shadows 1 and reflections 2.
    unsigned int m_uShadows;
    unsigned int m_uReflections;
};

const Preset k_TIER[6] = {
    {-1.0f, 3, 3, 3, 3, 3, 3}, {-1.0f, 3, 3, 3, 3, 2, 3}, {-1.0f, 3, 3, 3, 3, 1, 1},
    {-1.0f, 3, 3, 0, 0, 0, 1}, {-1.0f, 3, 0, 0, 0, 0, 0}, {-1.0f, 1, 0, 0, 0, 0, 0},
};

struct Row
{
    const char* m_pModel;
    unsigned int m_uTier;  // 1 to 6
};

// In table order; the newest devices (tiers 1 to 3) come first. "AppleTV3,1"
// appears twice with the same preset.
const Row k_ROWS[] = {
    {"iPhone8,2", 1}, {"iPhone8,1", 1},
    {"iPad5,3", 2}, {"iPad5,4", 2}, {"iPad6,7", 2}, {"iPad6,8", 2},
    {"iPhone7,1", 3}, {"iPhone7,2", 3}, {"iPod7,1", 3}, {"iPad5,1", 3}, {"iPad5,2", 3}, {"AppleTV5,3", 3},
    {"iPad4,4", 4}, {"iPad4,5", 4}, {"iPad4,6", 4}, {"iPad4,7", 4}, {"iPad4,8", 4}, {"iPad4,9", 4},
    {"iPhone6,1", 4}, {"iPhone6,2", 4}, {"iPad4,1", 4}, {"iPad4,2", 4}, {"iPad4,3", 4},
    {"iPhone5,1", 5}, {"iPhone5,2", 5}, {"iPhone5,3", 5}, {"iPhone5,4", 5}, {"iPad3,4", 5}, {"iPad3,5", 5},
    {"iPad3,6", 5},
    {"iPad2,5", 6}, {"iPad2,6", 6}, {"iPad2,7", 6}, {"iPod5,1", 6}, {"iPhone4,1", 6}, {"AppleTV2,1", 6},
    {"AppleTV3,1", 6}, {"AppleTV3,1", 6}, {"iPad2,1", 6}, {"iPad2,2", 6}, {"iPad2,3", 6}, {"iPad2,4", 6},
    {"iPad3,1", 6}, {"iPad3,2", 6}, {"iPad3,3", 6},
};
const unsigned int k_NEWEST_TIER = 3;

unsigned int RowCount(unsigned int newestOnly)
{
    unsigned int count = 0;
    for (const Row& row : k_ROWS)
    {
        if (newestOnly && row.m_uTier > k_NEWEST_TIER)
            break;
        ++count;
    }
    return count;
}
}  // namespace

float StateModeGraphicsDetect::GetStartResolutionScale(unsigned int backBufferWidth)
{
    const float scale = 1280.0f / float(backBufferWidth ? backBufferWidth : 1280u);
    return scale > 0.5f ? scale : 0.5f;
}

void StateModeGraphicsDetect::SetStartSettings(GameGlobalDataGFX& ioGfx, unsigned int backBufferWidth)
{
    static const unsigned int k_START_LEVELS[GameGlobalDataGFX::k_LEVEL_COUNT] = {3, 3, 0, 0, 1, 2};
    ioGfx.m_fResolutionScale = GetStartResolutionScale(backBufferWidth);
    for (unsigned int i = 0; i < GameGlobalDataGFX::k_LEVEL_COUNT; ++i)
        ioGfx.m_uLevels[i] = k_START_LEVELS[i];
}

unsigned int StateModeGraphicsDetect::SetDefaultGraphics(GameGlobalDataGFX& ioGfx, const char* model,
                                                         unsigned int backBufferWidth, unsigned int newestOnly)
{
    SetStartSettings(ioGfx, backBufferWidth);
    const KeStringT<char> device(model ? model : "");
    const unsigned int rows = RowCount(newestOnly);
    for (unsigned int i = 0; i < rows; ++i)
    {
        if (!device.CompareCaseInsensitive(k_ROWS[i].m_pModel))
            continue;
        const Preset& preset = k_TIER[k_ROWS[i].m_uTier - 1];
        ioGfx.m_uLevels[0] = preset.m_uDetail;
        ioGfx.m_uLevels[1] = preset.m_uCarDetail;
        ioGfx.m_uLevels[2] = preset.m_uBloom;
        ioGfx.m_uLevels[3] = preset.m_uMotionBlur;
        if (preset.m_fResolutionScale > 0.0f)
            ioGfx.m_fResolutionScale = preset.m_fResolutionScale;
        return 1;
    }
    return 0;
}

unsigned int StateModeGraphicsDetect::SetDefaultGraphicsForPlatform(unsigned int newestOnly)
{
    if (!g_pGameSaveDataManager)
        return 0;
    const KeRenderTexture* back =
        g_pRenderManager ? g_pRenderManager->GetTargetManager().GetDisplayColourTexture() : nullptr;
    return SetDefaultGraphics(g_pGameSaveDataManager->GetGlobalData().m_gfx,
                              g_pApp ? g_pApp->m_deviceModel.GetText() : "", back ? back->GetWidth() : 0u,
                              newestOnly);
}

unsigned int StateModeGraphicsDetect::GetKnownDeviceCount(unsigned int newestOnly)
{
    const unsigned int rows = RowCount(newestOnly);
    unsigned int distinct = 0;
    for (unsigned int i = 0; i < rows; ++i)
    {
        unsigned int seen = 0;
        for (unsigned int j = 0; j < i && !seen; ++j)
            seen = std::strcmp(k_ROWS[i].m_pModel, k_ROWS[j].m_pModel) == 0 ? 1u : 0u;
        distinct += seen ? 0u : 1u;
    }
    return distinct;
}
