#include "game/frontend/FrontEndUISliderTrack.h"

#include "engine/core/KeCoreMutexLock.h"
#include "engine/ui/KeUIManager.h"
#include "engine/ui/KeUIRenderer.h"

#include <cstdint>

const unsigned int FrontEndUISliderTrack::k_set0[k_TEXTURE_COUNT] = {0xDFCEC764u, 0x1F4F5123u, 0xF96BFB70u,
                                                                    0x3C231C70u, 0x8274919Cu, 0xD28E9BF5u};
const unsigned int FrontEndUISliderTrack::k_set1[k_TEXTURE_COUNT] = {0xC40A8349u, 0x19C99E1Cu, 0x951D4581u,
                                                                    0x6FEB34CFu, 0xA15E2847u, 0x15BA26E4u};

float FrontEndUISliderTrack::KnobFromValue(float value, float min, float max)
{
    if (value > max)
        return 1.0f;
    if (value > min && max > min)
        return (value - min) / (max - min);
    return 0.0f;
}

void FrontEndUISliderTrack::Draw(KeUIRenderer& renderer, const KeMatrix4& matrix, const unsigned int* textures,
                                 float capWidth, const Colour& controlColour, const Colour* colours,
                                 unsigned int segmentCount, const KeUIRect& track, float fill, const KeUIRect* clip)
{
    if (segmentCount == 0)
        return;
    const float width = track.width / float(segmentCount);
    const float fillPoint = track.x + track.width * fill;
    for (unsigned int s = 0; s < segmentCount; ++s)
    {
        const Colour* corners = colours + 4 * s;
        const KeUIRect segment(track.x + width * float(s), track.y, width, track.height);
        renderer.RenderQuad(matrix, segment, controlColour, textures[k_TRACK], nullptr, clip);
        if (capWidth != 0.0f && s == 0)
        {
            const KeUIRect cap(track.x - capWidth, track.y, capWidth, track.height);
            renderer.RenderQuad(matrix, cap, controlColour, textures[k_LEFT_CAP], nullptr, clip);
            renderer.RenderQuad(matrix, cap, corners[0], textures[k_LEFT_CAP_FILL], nullptr, clip);
        }
        if (capWidth != 0.0f && s == segmentCount - 1)
        {
            const KeUIRect cap(track.x + track.width, track.y, capWidth, track.height);
            renderer.RenderQuad(matrix, cap, controlColour, textures[k_RIGHT_CAP], nullptr, clip);
            if (fill >= 1.0f)
                renderer.RenderQuad(matrix, cap, corners[3], textures[k_RIGHT_CAP_FILL], nullptr, clip);
        }
        if (fill > 0.0f)
        {
            KeUIRect filled = segment;
            KeUIRect uv(0.0f, 0.0f, 1.0f, 1.0f);
            if (fillPoint > segment.x && fillPoint < segment.x + segment.width)
            {
                // Cut the segment and its texture where the fill stops, so the fill
                // texture keeps its scale.
                const float part = (fillPoint - segment.x) / segment.width;
                filled.width = fillPoint - segment.x;
                uv.width = part;
            }
            else if (fillPoint <= segment.x)
                continue;
            renderer.RenderQuad(matrix, filled, corners, textures[k_TRACK_FILL], &uv, clip);
        }
    }
}

void FrontEndUISliderTrack::MeasureTextures(unsigned int infoTexture, unsigned int leftCapTexture,
                                            unsigned int markerTexture, unsigned int& outInfoSize, float& outCapWidth,
                                            float& outMarkerWidth)
{
    outInfoSize = 0;
    outCapWidth = 0.0f;
    outMarkerWidth = 16.0f;
    if (!g_pKeUIManager)
        return;
    KeCoreMutexLock lock(KeUIManager::m_resourceMutex);
    if (const KeUIManager::TextureEntry* info = g_pKeUIManager->GetTexture(infoTexture))
        outInfoSize = info->m_uHeight;
    if (const KeUIManager::TextureEntry* cap = g_pKeUIManager->GetTexture(leftCapTexture))
        outCapWidth = float(cap->m_uWidth);
    if (const KeUIManager::TextureEntry* marker = g_pKeUIManager->GetTexture(markerTexture))
        outMarkerWidth = float(marker->m_uWidth);
}

unsigned int FrontEndUISliderTrack::RowOfFocusRegion(const KeUIControlBase& panel, unsigned int index,
                                                     unsigned int rowCount)
{
    if (index >= panel.m_focusRegions.GetCount())
        return 0xFFFFFFFFu;
    const uintptr_t row = reinterpret_cast<uintptr_t>(panel.m_focusRegions[index].m_pUser);
    return row < rowCount ? unsigned(row) : 0xFFFFFFFFu;
}
