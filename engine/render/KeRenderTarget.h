#pragma once

#include "engine/core/KeCoreRefPtr.h"
#include "engine/render/KeRenderTexture.h"

#include <cstdint>

// What draws go into: up to four colour textures (each with the cube-map face to
// attach) and one depth texture. The render target manager turns each distinct
// description into a framebuffer object on its first bind; the display target
// (the display's colour texture in slot 0) is the frame itself. Bound with
// KeRenderManager::RenderThreadSetRenderTarget; render thread only.
//
// The frame's description also carries the display's framebuffer name and size,
// which the display records after each device build (the scene's views read the
// frame size from it).
class KeRenderTarget
{
public:
    static constexpr uint32_t k_colourSlots = 4;

    struct ColourSlot
    {
        KeCoreRefPtr<KeRenderTexture> m_texture;
        uint32_t m_face = 0;
    };

    // Same textures in every slot with the same faces, and the same depth.
    bool operator==(const KeRenderTarget& other) const
    {
        for (uint32_t i = 0; i < k_colourSlots; ++i)
            if (m_colour[i].m_texture.Get() != other.m_colour[i].m_texture.Get() ||
                m_colour[i].m_face != other.m_colour[i].m_face)
                return false;
        return m_depth.Get() == other.m_depth.Get();
    }
    bool operator!=(const KeRenderTarget& other) const { return !(*this == other); }

    ColourSlot m_colour[k_colourSlots];
    KeCoreRefPtr<KeRenderTexture> m_depth;

    // ---- The display target only ----------------------------------------------------
    uint32_t m_framebuffer = 0; // the display's framebuffer name
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    // 1 for the display target: its framebuffer name may be replaced by sync
    // listeners and it is cleared when first bound after a present.
    uint32_t m_isBackBuffer = 0;
};
