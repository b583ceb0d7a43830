#pragma once

#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeMatrix4.h"
#include "engine/render/KeModelResourceLight.h"
#include "engine/render/KeModelResourceModelInstance.h"

#include <cstdint>
#include <vector>

class KeRenderContext;
class KeRenderDebugText;

// The smoke test's scene: the generated cube of the models pack lit by one
// directional light and an ambient colour, beside four cones placed by one
// instanced draw, all through model instances, materials, shaders and streams.
// The render thread draws it and reads the frame back. Lives on the tool's
// stack; the tool flushes the render manager before it goes away.
class KeRenderSmokeScene
{
public:
    KeRenderSmokeScene(uint32_t width, uint32_t height, KeModelResourceModel* cube, KeModelResourceModel* cones);

    // Clears, draws (the debug text last, when given) and copies the back buffer
    // into m_pixels.
    void RenderThreadDraw(KeRenderContext& context);

    // Clip-space centre of a cube face the view sees: the first is turned to the
    // light, the second away from it.
    float m_litFace[2];
    float m_darkFace[2];
    // Clip-space points inside each cone.
    float m_conePoints[4][2];
    // Where the 3-D label is anchored in the world: it lands above the cube.
    KeVector4 m_labelAnchor;
    KeRenderDebugText* m_pText = nullptr;

    uint32_t m_width;
    uint32_t m_height;
    uint32_t m_readBack;           // 1 when m_pixels holds the frame
    std::vector<uint8_t> m_pixels; // RGBA8, rows bottom-up

private:
    KeModelResourceModelInstance m_cubeInstance;
    KeModelResourceModelInstance m_coneInstance;
    KeMatrix4 m_cubeWorld;
    KeMatrix4 m_coneWorlds[4];
    KeMatrix4 m_lightMatrix;
    KeModelResourceLight m_sun;
};
