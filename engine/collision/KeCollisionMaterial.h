#pragma once

#include <cstdint>

// Surface description carried by every shape, every mesh triangle and every
// contact point. 32 bytes with a fixed layout because collision resources
// store it in place. The collision code only copies the user pointer, flags,
// surface id and colour; friction and restitution are combined by product
// when a contact point is made.
struct KeCollisionMaterial
{
    void* m_pUser = nullptr;
    uint32_t m_flags = 0;
    uint32_t m_surfaceId = 0;
    uint32_t m_debugColour = 0;   // RGBA bytes; the default material leaves it 0
    float m_friction = 0.85f;
    float m_restitution = 0.25f;
    uint32_t m_pad = 0;

    bool operator==(const KeCollisionMaterial&) const = default;
};

static_assert(sizeof(void*) == 8, "collision resources assume 64-bit pointers");
static_assert(sizeof(KeCollisionMaterial) == 32, "collision resources store materials in place");
