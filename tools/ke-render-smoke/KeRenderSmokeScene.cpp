#include "tools/ke-render-smoke/KeRenderSmokeScene.h"

#include "engine/render/KeRenderDebugText.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderTargetClear.h"

namespace
{
// Orthographic, z flipped so that faces towards the viewer (+z) are the near ones.
const float k_scale = 0.8f;
const float k_cubeSize = 0.7f;
const float k_cubeX = -0.45f;
// The pass of one light, directional, in model materials.
const uint32_t k_oneDirectionalPass = 2;
} // namespace

KeRenderSmokeScene::KeRenderSmokeScene(uint32_t width, uint32_t height, KeModelResourceModel* cube,
                                       KeModelResourceModel* cones)
    : m_width(width), m_height(height), m_readBack(0), m_cubeInstance(cube), m_coneInstance(cones)
{
    // A turned cube shows two side faces: light the first along its normal.
    const KeMatrix4 turn = KeMatrix4::RotationY(0.6f) * KeMatrix4::RotationX(0.35f);
    m_cubeWorld = KeMatrix4::Scale(k_cubeSize, k_cubeSize, k_cubeSize) * turn;
    m_cubeWorld.Pos() = KeVector4(k_cubeX, 0.1f, 0.0f, 1.0f);
    KeVector4 visible[2];
    uint32_t found = 0;
    for (uint32_t axis = 0; axis < 3 && found < 2; axis += 2)
        for (float sign : {1.0f, -1.0f})
        {
            const KeVector4 normal(turn[axis].x * sign, turn[axis].y * sign, turn[axis].z * sign, 0.0f);
            if (normal.z > 0.2f && found < 2)
                visible[found++] = normal;
        }
    const float half = 0.5f * k_cubeSize * k_scale;
    m_litFace[0] = k_cubeX * k_scale + visible[0].x * half;
    m_litFace[1] = 0.1f * k_scale + visible[0].y * half;
    m_darkFace[0] = k_cubeX * k_scale + visible[1].x * half;
    m_darkFace[1] = 0.1f * k_scale + visible[1].y * half;
    // The light travels against the lit face's normal; the other face is square
    // to it and gets the ambient colour only.
    m_lightMatrix = KeMatrix4Identity;
    m_lightMatrix.ZAxis() = KeVector4(-visible[0].x, -visible[0].y, -visible[0].z, 0.0f);
    m_sun.SetIntensity(1.0f);
    m_sun.SetColour(KeVector4(1.0f, 0.95f, 0.85f, 0.0f));
    // The projection divides by c.z + 0.1, with c.z = -0.4 z here: an anchor at
    // z = -1 lands at twice its clip position.
    m_labelAnchor = KeVector4(0.5f * (k_cubeX - 0.2f), 0.5f * 0.65f, -1.0f, 1.0f) * (1.0f / k_scale);
    m_labelAnchor.z = -1.0f;
    m_labelAnchor.w = 1.0f;
    for (uint32_t i = 0; i < 4; ++i)
    {
        const float x = 0.2f + 0.22f * float(i);
        m_coneWorlds[i] = KeMatrix4::Translation(KeVector4(x, -0.6f, 0.0f, 1.0f));
        m_conePoints[i][0] = x * k_scale;
        m_conePoints[i][1] = -0.45f * k_scale;
    }
}

void KeRenderSmokeScene::RenderThreadDraw(KeRenderContext& context)
{
    if (!g_pRenderManager)
        return;
    KeRenderManager& manager = *g_pRenderManager;
    manager.RenderThreadSetRenderTarget(context, manager.GetBackBufferTarget(), nullptr);
    KeRenderViewport viewport;
    viewport.m_width = int32_t(m_width);
    viewport.m_height = int32_t(m_height);
    manager.RenderThreadSetViewport(context, viewport);
    KeRenderTargetClear clear;
    clear.m_flags = KeRenderTargetClear::k_colour | KeRenderTargetClear::k_depth;
    clear.m_red = 0.1f;
    clear.m_green = 0.2f;
    clear.m_blue = 0.4f;
    clear.m_alpha = 1.0f;
    manager.RenderThreadClearRenderTarget(context, &clear);

    manager.RenderThreadSetViewMatrix(context, KeMatrix4Identity);
    manager.RenderThreadSetProjectionMatrix(context, KeMatrix4::Scale(k_scale, k_scale, -0.4f));
    KeModelResourceLight::RenderThreadSetAmbient(context, KeVector4(0.25f, 0.25f, 0.3f, 0.0f));
    m_sun.RenderThreadSet(context, 0, m_lightMatrix);
    m_cubeInstance.RenderThreadRenderSegment(context, &m_cubeWorld, 1, 0, k_oneDirectionalPass);
    m_coneInstance.RenderThreadRenderSegment(context, m_coneWorlds, 4, 0, k_oneDirectionalPass);
    if (m_pText)
        m_pText->RenderThreadRender(context);

    m_pixels.assign(size_t(m_width) * m_height * 4, 0);
    m_readBack = manager.GetDisplay().RenderThreadReadPixels(context, 0, 0, int(m_width), int(m_height),
                                                             m_pixels.data());
}
