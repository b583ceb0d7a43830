/*
 * Computes the shader constants of a radial motion blur and writes them into one pass of a
 * material. RenderThreadSetConstants reads the camera's current and previous frame data, builds
 * the reprojection matrices and the travel along the view axis, and lets the static
 * GetRadialConstants pack the scalars into three registers. Camera, target and viewport must be in
 * place before that call, since the constants derive from them.
 */
#include "engine/scene/KeSceneTaskVelocity.h"

#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderPrimitive.h"
#include "engine/render/KeRenderShaderDef.h"
#include "engine/scene/KeSceneNodeCamera.h"
#include "engine/scene/KeSceneTaskParams.h"

KeSceneTaskVelocity::KeSceneTaskVelocity()
{
}

KeSceneTaskVelocity::~KeSceneTaskVelocity()
{
}

void KeSceneTaskVelocity::RenderThreadOnCreate(KeRenderContext& context)
{
    RenderThreadCreateScreenQuad(context, m_quad, "shadervelocity.shader");
}

void KeSceneTaskVelocity::GetRadialConstants(const KeSceneTaskParams& params, float nearPlane, float farPlane,
                                             float timeStep, float travel, float viewportWidth, float targetWidth,
                                             uint32_t orientation, KeVector4 out[3])
{
    out[0] = GetRadiusMinMaxFalloff(params.m_fRadialMin, params.m_fRadialMax, params.m_fRadialPower);
    // The clamp shrinks with the share of the target that the viewport covers: a viewport 960 wide
    // in a target 1920 wide halves it. A target width of 0 gives a clamp of 0 instead of a
    // division by zero.
    const float clampScale = targetWidth > 0.0f ? viewportWidth / targetWidth : 0.0f;
    out[1] = KeVector4(params.m_fRadialOffsetX, orientation ? -params.m_fRadialOffsetY : params.m_fRadialOffsetY,
                       params.m_fVelocityClamp * clampScale, timeStep * travel * params.m_fSimpleBlurScale);
    const float depth = farPlane - nearPlane;
    // Distances become fractions of the depth range, without subtracting the near plane: near 1,
    // far 101 and a minimum of 50 give 0.5.
    out[2] = KeVector4(nearPlane, farPlane, depth != 0.0f ? params.m_fRadialDistanceMin / depth : 0.0f,
                       depth != 0.0f ? params.m_fRadialDistanceMax / depth : 0.0f);
}

void KeSceneTaskVelocity::RenderThreadSetConstants(KeRenderContext& context, KeRenderMaterial* material,
                                                   const KeSceneTaskParams& params, uint32_t pass)
{
    if (!material || !m_camera)
        return;
    unsigned int width = 0, height = 0;
    GetTargetSize(width, height);
    const KeVector4 scaleBias =
        GetViewportScaleBias(width, height, float(m_viewport.m_x), float(m_viewport.m_y), float(m_viewport.m_width),
                             float(m_viewport.m_height));
    RenderThreadSetRegister(context, *material, pass, KeRenderShaderDef::k_stageVertex, 63, &scaleBias, 1);

    const KeSceneNodeCamera::Data& data = m_camera->GetRenderData();
    const KeSceneNodeCamera::LastData& last = m_camera->GetRenderLastData();
    // Reprojection: this frame's clip space back to the world, and the world into
    // last frame's clip space.
    const KeMatrix4 lastViewProjection =
        KeSceneNodeCamera::BuildViewMatrix(last.m_lastCamera) * last.m_lastProjection;
    KeMatrix4 inverse;
    // When the matrix has no inverse, a default one takes its place, so registers 68 to 71 are
    // still written.
    if (!(data.m_view * data.m_projection).Inverse(inverse))
        inverse = KeMatrix4();
    RenderThreadSetRegister(context, *material, pass, KeRenderShaderDef::k_stagePixel, 64, lastViewProjection.r, 4);
    RenderThreadSetRegister(context, *material, pass, KeRenderShaderDef::k_stagePixel, 68, inverse.r, 4);

    // The camera's travel along its own axis over the last frame.
    const KeVector4 moved = data.m_camera.r[3] - last.m_lastCamera.r[3];
    KeVector4 radial[3];
    // The travel is signed: movement against the last camera's third axis is negative and turns
    // the sign of the blur scale in register 73.
    GetRadialConstants(params, data.m_fNear, data.m_fFar, last.m_fTimeStep, moved.Dot3(last.m_lastCamera.r[2]),
                       float(m_viewport.m_width), float(width),
                       g_pRenderManager ? g_pRenderManager->m_renderTextureOrientation : 0u, radial);
    for (uint32_t i = 0; i < 3; ++i)
        RenderThreadSetRegister(context, *material, pass, KeRenderShaderDef::k_stagePixel, 72 + i, &radial[i], 1);
}
