#pragma once

#include <cstdint>

// Window event for the display, copied into a render task. Flags: 1 back in the
// foreground (re-create the device), 2 the window changed size or became active
// (re-create), 4 going to the background (give the device up).
struct KeRenderDisplaySizeMessage
{
    static constexpr uint32_t k_restore = 1u;
    static constexpr uint32_t k_resize = 2u;
    static constexpr uint32_t k_background = 4u;

    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_unused = 0;
    uint32_t m_flags = 0;
};
static_assert(sizeof(KeRenderDisplaySizeMessage) == 16, "the size message is a 16-byte task parameter");
