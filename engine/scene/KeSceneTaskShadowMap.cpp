/*
 * Draws shadow casters into one atlas, a square per cascade from left to right, and publishes the
 * matrices and texture that later passes need to look them up. The order within a frame is
 * RenderThreadUpdateTask to take the pooled textures, RenderThreadProcess to choose the light, fit
 * the cameras and draw, RenderThreadSetShadowTargetsAndConstants to bind the result, and
 * RenderThreadClearShadowTargetsAndConstants to give the textures back. m_uFitted links fitting
 * and drawing: a cascade whose slice could not be fitted is not drawn. m_frozenView keeps the view
 * the cameras were last fitted to, so the debug display still matches them when updating is
 * switched off.
 */
#include "engine/scene/KeSceneTaskShadowMap.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeModelResourceLight.h"
#include "engine/render/KeRenderBlendState.h"
#include "engine/render/KeRenderContext.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderSamplerState.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/render/KeRenderTextureCreationParams.h"
#include "engine/scene/KeSceneNodeLight.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "engine/scene/KeSceneShadowCascades.h"
#include "engine/scene/KeSceneTaskParams.h"

#include <cmath>
#include <cstdio>

std::atomic<bool> KeSceneTaskShadowMap::ms_enableRenderObjects{true};
// While this is set the fit is skipped altogether: the cameras, m_uFitted and m_frozenView keep
// their last values, and the casters are still drawn with them.
std::atomic<bool> KeSceneTaskShadowMap::ms_disableFrustumUpdate{false};
std::atomic<bool> KeSceneTaskShadowMap::ms_showFrustum{false};
std::atomic<bool> KeSceneTaskShadowMap::ms_showFrustumSplit{false};

namespace
{
// Pooled render target of one mip level in the given format.
constexpr uint32_t k_targetWord = 0x220u;
// Opaque: back faces culled, no blending, depth test less-or-equal with writes,
// all four channels written; colour factors one and zero.
constexpr uint64_t k_opaqueState = 0x0002A001003E67C0ull;
// Pass-mask group of the cull mode: all a caster's material may change.
constexpr unsigned int k_cullGroup = 4u;
// Clamp to edge both ways, nearest filtering.
constexpr uint32_t k_atlasSampler = 146u;
constexpr uint32_t k_white = 0xFFFFFFFFu;
// The opaque mask: the casters' pass bits.
constexpr unsigned int k_casterMask = 0x14u;

KeMatrix4 Multiply(const KeMatrix4& a, const KeMatrix4& b)
{
    KeMatrix4 out;
    // Row i of the product is the rows of b weighted by row i of a. Vectors are rows here, so
    // Multiply(a, b) applies a first and then b, and swapping the arguments changes the result.
    for (unsigned int i = 0; i < 4; ++i)
        out.r[i] = b.r[0] * a.r[i].x + b.r[1] * a.r[i].y + b.r[2] * a.r[i].z + b.r[3] * a.r[i].w;
    return out;
}
} // namespace

KeSceneTaskShadowMap::KeSceneTaskShadowMap() : m_lightMatrix(KeMatrix4Identity), m_uCamerasMade(0), m_uFitted{0, 0, 0, 0}
{
}

KeSceneTaskShadowMap::~KeSceneTaskShadowMap()
{
    m_depthTexture = nullptr;
    m_atlas = nullptr;
    for (KeCoreRefPtr<KeSceneNodeCamera>& camera : m_shadowCameras)
        camera = nullptr;
}

void KeSceneTaskShadowMap::RenderThreadMarkRegisters(KeRenderContext& context)
{
    // 33 is 16 + 16 + 1: four world-to-atlas matrices, four view matrices and the far vector. The
    // pixel side uses four registers. These counts have to follow any change to what
    // RenderThreadSetShadowTargetsAndConstants writes.
    context.m_vertexConstants.SetRegisterUse(k_vertexWorldProj, 33);
    context.m_pixelConstants.SetRegisterUse(k_pixelFirst, 4);
}

void KeSceneTaskShadowMap::RenderThreadUpdateTask(KeRenderContext& context,
                                                  const KeCoreRefPtr<KeSceneNodeCamera>& viewCamera,
                                                  const KeSceneTaskParams& params)
{
    m_renderContext.m_uPass = KeSceneNodeRenderContext::PASS_SHADOW_MAP;
    m_camera = viewCamera;
    // The flag is set only after all the cameras exist. If an allocation fails the function
    // returns with it still 0, so RenderThreadProcess does nothing and the next update makes the
    // whole set again.
    if (!m_uCamerasMade)
    {
        for (KeCoreRefPtr<KeSceneNodeCamera>& camera : m_shadowCameras)
        {
            camera = KeCoreAllocator::New<KeSceneNodeCamera>();
            if (!camera)
                return;
            camera->SetNodeName("ShadowMapCamera");
            KeSceneNodeCamera::Data& data = camera->GetData();
            // Settings for an orthographic camera. The fit writes them again each time, together
            // with the size and far distance that depend on the slice.
            data.m_uPerspective = 0;
            data.m_fAspect = 1.0f;
            data.m_fNear = 0.0f;
        }
        m_uCamerasMade = 1;
    }
    if (!g_pRenderManager)
        return;
    RenderThreadMarkRegisters(context);
    KeRenderTargetManager& pool = g_pRenderManager->GetTargetManager();
    uint32_t width = 0;
    uint32_t height = 0;
    KeSceneShadowCascades::GetAtlasSize(params, width, height);
    KeRenderTextureCreationParams request;
    request.m_width = uint16_t(width);
    request.m_height = uint16_t(height);
    // The display depth buffer's format, when the display gave it a depth one
    // (one without a format word of its own would make a colour texture here).
    const KeRenderTexture* displayDepth = pool.GetDisplayDepthTexture();
    uint32_t depthFormat = displayDepth ? displayDepth->GetFormat() & KeRenderTextureCreationParams::k_formatMask : 0u;
    // This is a range test, so it relies on the depth formats being numbered together from DEPTH24
    // to DEPTH16.
    if (depthFormat < KE_RENDER_TEXTURE_FORMAT_DEPTH24 || depthFormat > KE_RENDER_TEXTURE_FORMAT_DEPTH16)
        depthFormat = KE_RENDER_TEXTURE_FORMAT_DEPTH24;
    request.m_format = k_targetWord | depthFormat;
    // A texture of the previous frame that was not given back goes first.
    pool.RenderThreadReturnTexture(context, m_depthTexture);
    pool.RenderThreadReturnTexture(context, m_atlas);
    m_depthTexture = pool.RenderThreadUseTexture(context, request);
    m_depth = m_depthTexture;
    // Only the format changes between the two requests, so the colour and depth textures have the
    // same size, as they must when bound as one target.
    request.m_format = k_targetWord | KE_RENDER_TEXTURE_FORMAT_RGBA8;
    m_atlas = pool.RenderThreadUseTexture(context, request);
    m_clear.m_flags = KeRenderTargetClear::k_colour | KeRenderTargetClear::k_depth;
    // Depth 1 is the far end of the viewport's 0 to 1 range, so with a less-or-equal test the
    // first caster to reach a texel passes. Squares that receive no casters keep these values.
    m_clear.m_red = m_clear.m_green = m_clear.m_blue = m_clear.m_alpha = 1.0f;
    m_clear.m_depth = 1.0f;
}

void KeSceneTaskShadowMap::RenderThreadProcess(KeRenderContext& context, const KeCoreRefPtr<KeSceneNodeScene>& scene,
                                               const KeSceneTaskParams& params)
{
    // RenderThreadUpdateTask can end early or come away without a texture, so everything it should
    // have prepared is tested here before any state is pushed. Returning later would leave the
    // blend mask stack unbalanced.
    if (!g_pRenderManager || !scene || !m_atlas || !m_depthTexture || !m_uCamerasMade)
        return;

    // The first light, in the collector's order, whose resource has the shadow
    // flag; without one the previous frame's light stays.
    const KeSceneNodeLightCollector::LightMap& lights = scene->GetLights();
    for (unsigned int i = 0; i < lights.GetCount(); ++i)
    {
        const KeSceneNodeBase* node = lights[i].m_value.Get();
        // The collector's map holds base nodes, so the type has to be confirmed before the
        // static_cast below.
        if (!node || !node->GetDerivedFrom(KeSceneNodeLight::ms_RTTI))
            continue;
        const KeSceneNodeLight* light = static_cast<const KeSceneNodeLight*>(node);
        const KeModelResourceLight* resource = light->GetLightResource();
        if (resource && resource->GetFlag())
        {
            m_lightMatrix = light->GetRenderWorldTransform();
            break;
        }
    }

    // Opaque depth-writing state; while the casters draw their materials may
    // change the cull mode only.
    g_pRenderManager->PushBlendMask(0xFFFFFFFFu);
    // The full mask has to be on top at this point, otherwise part of the state could be held back
    // by whatever mask was pushed before.
    g_pRenderManager->RenderThreadSetBlendState(context, KeRenderBlendState(k_opaqueState), 0);
    // Popped before the narrow mask is pushed, so one entry remains during the cascades and the
    // single pop after the loop restores the caller's mask.
    g_pRenderManager->PopBlendMask();
    g_pRenderManager->PushBlendMask(k_cullGroup);

    // Comes after the light search, because the fit builds its cameras from m_lightMatrix, and
    // before the drawing, which needs m_uFitted.
    RenderThreadUpdateCascades(context, params);

    m_colour[0].m_texture = m_atlas;
    m_colour[0].m_uFace = 0;
    m_target.m_colour[0].m_texture = m_atlas;
    m_target.m_colour[0].m_face = 0;
    m_target.m_depth = m_depthTexture;
    m_viewport.m_x = 0;
    m_viewport.m_y = 0;
    m_viewport.m_width = int32_t(m_atlas->GetWidth());
    m_viewport.m_height = int32_t(m_atlas->GetHeight());
    m_viewport.m_minDepth = 0.0f;
    m_viewport.m_maxDepth = 1.0f;
    // The call takes a pointer, so it gets a local copy and m_clear.m_flags cannot be altered
    // through it.
    unsigned int flags = m_clear.m_flags;
    g_pRenderManager->RenderThreadSetRenderTarget(context, &m_target, &flags);
    // The viewport covers the whole atlas for the single clear below; RenderThreadRender then
    // narrows it to one square at a time and clears nothing, so earlier cascades survive.
    g_pRenderManager->RenderThreadSetViewport(context, m_viewport);
    g_pRenderManager->RenderThreadClearRenderTarget(context, &m_clear);

    const unsigned int count = KeSceneShadowCascades::GetCount(params);
    for (unsigned int i = 0; i < count; ++i)
        RenderThreadRender(context, *scene, i, params);

    g_pRenderManager->PopBlendMask();
    // The target holds the textures only while the atlas is drawn.
    m_target.m_colour[0].m_texture = nullptr;
    m_target.m_depth = nullptr;
}

void KeSceneTaskShadowMap::RenderThreadUpdateCascades(KeRenderContext& context, const KeSceneTaskParams& params)
{
    const unsigned int count = KeSceneShadowCascades::GetCount(params);
    if (count == 0 || !m_camera)
        return;
    // Fitting goes first so that the debug frusta drawn afterwards show this frame's cameras.
    if (!ms_disableFrustumUpdate.load())
        RenderThreadFitCascades(context, params, count);
    RenderThreadDebugFrusta(params, count);
}

void KeSceneTaskShadowMap::GetSplitDepths(const KeMatrix4& projection, const KeSceneTaskParams& params,
                                          unsigned int count, float outNear[4], float outFar[4])
{
    // The device depth of the view point (0, 0, -d) through the projection.
    auto deviceDepth = [&projection](float d) {
        // With row vectors, (0, 0, -d, 1) times the projection has z = r[3].z - d r[2].z and w =
        // r[3].w - d r[2].w; their quotient is the device depth. Where w is 0, as it is at the eye
        // of a usual perspective projection, the result is 0 instead of a division by zero.
        const float denominator = projection.r[3].w - d * projection.r[2].w;
        return denominator != 0.0f ? (projection.r[3].z - d * projection.r[2].z) / denominator : 0.0f;
    };
    float farDepth = 0.0f;
    for (unsigned int i = 0; i < 4; ++i)
    {
        // All four entries are written, so the ones from count upwards are zero rather than
        // uninitialised.
        outNear[i] = outFar[i] = 0.0f;
        if (i >= count)
            continue;
        // The first slice starts at the near plane, which is device depth 0; the others start
        // where the previous one ended.
        outNear[i] = i == 0 ? 0.0f : deviceDepth(farDepth);
        // The distances are lengths of slices, not positions: 10 and 30 give ends at 10 and 40.
        farDepth += params.m_fCascadeDistances[i];
        outFar[i] = deviceDepth(farDepth);
    }
}

void KeSceneTaskShadowMap::RenderThreadDebugFrusta(const KeSceneTaskParams& params, unsigned int count)
{
    typedef KeCoreColourU8T<0, 1, 2, 3> Colour;
    if (ms_showFrustum.load())
    {
        static const Colour k_colours[4] = {Colour(255, 0, 0, 255), Colour(0, 255, 0, 255), Colour(0, 0, 255, 255),
                                            Colour(255, 255, 0, 255)};
        for (unsigned int i = 0; i < count; ++i)
        {
            // A camera that was skipped may still hold the matrices of an earlier fit, so only
            // fitted ones are shown.
            if (m_shadowCameras[i] && m_uFitted[i])
                m_shadowCameras[i]->DebugRenderFrustum(k_colours[i]);
        }
    }
    if (ms_showFrustumSplit.load())
    {
        static const Colour k_colours[4] = {Colour(255, 0, 255, 255), Colour(50, 205, 50, 255),
                                            Colour(0, 255, 255, 255), Colour(255, 165, 0, 255)};
        // The frozen view, so a frozen fit keeps showing what it was fitted to.
        const KeMatrix4 viewProjection = m_frozenView.m_view * m_frozenView.m_projection;
        float nearZ[4], farZ[4];
        GetSplitDepths(m_frozenView.m_projection, params, count, nearZ, farZ);
        for (unsigned int i = 0; i < count; ++i)
            KeSceneNodeCamera::DebugRenderFrustum(k_colours[i], viewProjection, m_frozenView.m_uPerspective, nearZ[i],
                                                  farZ[i]);
    }
}

void KeSceneTaskShadowMap::RenderThreadFitCascades(KeRenderContext& context, const KeSceneTaskParams& params,
                                                   unsigned int count)
{
    // Taken once at the start, and the rest of the fit reads this copy. RenderThreadUpdateCascades
    // has already made sure that m_camera is set.
    m_frozenView = m_camera->GetRenderData();

    float halfX = 0.0f;
    float halfY = 0.0f;
    KeSceneShadowCascades::GetHalfAngles(m_frozenView, halfX, halfY);
    // The field of view is the same for every slice, so the tangents are computed once; only the
    // depths change in the loop.
    const float tanX = std::tan(halfX);
    const float tanY = std::tan(halfY);
    KeVector4 x, y, z;
    KeSceneShadowCascades::GetLightBasis(m_lightMatrix, x, y, z);

    float farDepth = 0.0f;
    for (unsigned int i = 0; i < count; ++i)
    {
        // The first slice begins at the camera's near plane, yet its length counts from the eye. A
        // near plane of 0.5 with distances 10 and 20 gives slices of 0.5 to 10 and 10 to 30.
        const float nearDepth = i == 0 ? m_frozenView.m_fNear : farDepth;
        // Advanced before the slice can be skipped, so the slices after a skipped one still start
        // at the right depth.
        farDepth += params.m_fCascadeDistances[i];
        KeSceneShadowCascades::Sphere sphere;
        KeSceneNodeCamera* camera = m_shadowCameras[i].Get();
        // A slice with no depth or no radius (a later distance of 0) is never
        // fitted through a division by zero: it is skipped and its square stays
        // cleared.
        m_uFitted[i] = camera && KeSceneShadowCascades::FitSphere(tanX, tanY, nearDepth, farDepth, sphere);
        if (!m_uFitted[i])
            continue;
        const KeMatrix4& view = m_frozenView.m_camera;
        // The view-space point (0, 0, -c) through the camera matrix.
        const KeVector4 centre = view.r[3] - view.r[2] * sphere.m_fCentreDistance;
        const KeVector4 position = KeSceneShadowCascades::SnapPosition(
            centre, sphere.m_fRadius, params.m_uShadowDimension, params.m_fShadowLightDistance, x, y, z);

        // Keeps the light's orientation and replaces only the translation row, so every cascade
        // looks along the same direction from its own position.
        KeMatrix4 world = m_lightMatrix;
        world.r[3] = position;
        KeSceneNodeCamera::Data& data = camera->GetData();
        data.m_uPerspective = 0;
        // With m_uPerspective at 0 this field carries the sphere's radius, a length and not an
        // angle.
        data.m_fFov = sphere.m_fRadius;
        data.m_fAspect = 1.0f;
        data.m_fNear = 0.0f;
        // The range runs from 0 to twice the light distance, which puts a point at exactly that
        // distance in the middle: a distance of 100 gives 0 to 200. It does not depend on the
        // slice, so all cascades fitted with the same parameters share one depth range.
        data.m_fFar = 2.0f * params.m_fShadowLightDistance;
        data.m_uLeftHanded = m_frozenView.m_uLeftHanded;
        if (g_pRenderManager && g_pRenderManager->m_renderTextureOrientation)
            data.m_uInvertY = 1;
        // The order matters: the projection is built from the fields assigned above, and the view
        // matrix from the m_camera computed on the line before it.
        data.m_projection = KeSceneNodeCamera::BuildProjection(data);
        data.m_camera = KeSceneNodeCamera::BuildCameraMatrix(world, data.m_uLeftHanded);
        data.m_view = KeSceneNodeCamera::BuildViewMatrix(data.m_camera);
        camera->SetLocalTransform(world);
        // The drawing constants are later read through GetRenderData, so the edited data is copied
        // over here, in the same frame it was computed.
        camera->RenderThreadCopyCameraData(context, &data);
    }
}

void KeSceneTaskShadowMap::RenderThreadRender(KeRenderContext& context, KeSceneNodeScene& scene, unsigned int cascade,
                                              const KeSceneTaskParams& params)
{
    const unsigned int dimension = params.m_uShadowDimension & 0xFFFFu;
    KeRenderViewport viewport;
    // Each square sits one dimension further right: with 1024, cascade 2 starts at x = 2048. The
    // mask keeps the offset within 16 bits, like the atlas width requested in
    // RenderThreadUpdateTask.
    viewport.m_x = int32_t((dimension * cascade) & 0xFFFFu);
    viewport.m_y = 0;
    viewport.m_width = int32_t(dimension);
    viewport.m_height = int32_t(dimension);
    viewport.m_minDepth = 0.0f;
    viewport.m_maxDepth = 1.0f;
    // Used without a null test, because RenderThreadProcess has already returned if there is no
    // render manager.
    g_pRenderManager->RenderThreadSetViewport(context, viewport);
    KeSceneNodeCamera* camera = m_shadowCameras[cascade].Get();
    // Skipping the draw leaves the square as the clear left it, so looking it up finds no caster.
    if (!ms_enableRenderObjects.load() || !camera || !m_uFitted[cascade])
        return;
    char label[16];
    // Cascade indices run from 0 to 3, so the longest label, such as Shadow3, takes 8 of the 16
    // bytes with its terminator.
    std::snprintf(label, sizeof(label), "Shadow%u", cascade);
    const unsigned int mask = k_casterMask;
    RenderThreadRenderFromCamera(context, scene, *camera, 1, &mask, KeSceneNodeScene::k_kindShadowCasters, label);
}

void KeSceneTaskShadowMap::RenderThreadSetShadowTargetsAndConstants(KeRenderContext& context, unsigned int,
                                                                    unsigned int, const KeSceneTaskParams& params)
{
    RenderThreadMarkRegisters(context);
    // A missing atlas skips only the binding; the constants below are written regardless.
    if (m_atlas)
        m_atlas->RenderThreadSet(context, KeRenderSamplerState{k_atlasSampler, k_white}, k_atlasUnit);

    // T_i = V_i P_i B: clip x and y to atlas coordinates, v reversed.
    KeMatrix4 bias;
    // Device x and y from -1..1 become 0..1, with y turned over: (-1, 1) goes to (0, 0) and (1,
    // -1) to (1, 1). Depth passes through unchanged. The offset within the atlas is not part of
    // this matrix, so each cascade maps to its own 0..1 square.
    bias.r[0] = KeVector4(0.5f, 0.0f, 0.0f, 0.0f);
    bias.r[1] = KeVector4(0.0f, -0.5f, 0.0f, 0.0f);
    bias.r[2] = KeVector4(0.0f, 0.0f, 1.0f, 0.0f);
    bias.r[3] = KeVector4(0.5f, 0.5f, 0.0f, 1.0f);
    KeVector4 worldProj[16];
    KeVector4 worldView[16];
    // All four cascades are written whatever the current count is, so no register keeps a value
    // from an earlier frame's setup. A camera that does not exist counts as identity, which leaves
    // just the bias matrix.
    for (unsigned int i = 0; i < 4; ++i)
    {
        const KeSceneNodeCamera* camera = m_shadowCameras[i].Get();
        const KeMatrix4 view = camera ? camera->GetRenderData().m_view : KeMatrix4Identity;
        const KeMatrix4 projection = camera ? camera->GetRenderData().m_projection : KeMatrix4Identity;
        const KeMatrix4 t = Multiply(Multiply(view, projection), bias);
        for (unsigned int row = 0; row < 4; ++row)
        {
            // Four rows per cascade, one after another: cascade 2 fills entries 8 to 11 of both
            // arrays.
            worldProj[4 * i + row] = t.r[row];
            worldView[4 * i + row] = view.r[row];
        }
    }
    context.m_vertexConstants.SetConstant(k_vertexWorldProj, worldProj, 16, 0);
    context.m_vertexConstants.SetConstant(k_vertexWorldView, worldView, 16, 0);
    const KeSceneNodeCamera* first = m_shadowCameras[0].Get();
    // The first camera stands for all of them, since the fit gives each cascade the same near and
    // far distances and so the same depth scale. The bias is sent negated, so the shader can add
    // it.
    const KeVector4 farZ(first ? first->GetRenderData().m_fFar : 0.0f,
                         first ? first->GetRenderData().m_projection.r[2].z : 0.0f, -params.m_fShadowBias, 0.0f);
    context.m_vertexConstants.SetConstant(k_vertexFarZ, &farZ, 1, 0);
    KeVector4 fragment[4];
    KeSceneShadowCascades::GetFragmentConstants(params, fragment);
    context.m_pixelConstants.SetConstant(k_pixelFirst, fragment, 4, 0);
}

float KeSceneTaskShadowMap::RenderThreadGetMaxShadowDistance(KeRenderContext&, const KeSceneTaskParams& params) const
{
    return KeSceneShadowCascades::GetMaxShadowDistance(params);
}

void KeSceneTaskShadowMap::RenderThreadClearShadowTargetsAndConstants(KeRenderContext& context,
                                                                      const KeSceneTaskParams&)
{
    if (!g_pRenderManager)
        return;
    KeRenderTargetManager& pool = g_pRenderManager->GetTargetManager();
    // The task drops its own references to the two textures before they go back, so that it does
    // not hold on to something the pool may hand to another pass.
    m_depth = nullptr;
    m_colour[0].m_texture = nullptr;
    pool.RenderThreadReturnTexture(context, m_depthTexture);
    pool.RenderThreadReturnTexture(context, m_atlas);
}

void KeSceneTaskShadowMap::RenderThreadSetNoShadowContants(KeRenderContext& context)
{
    RenderThreadMarkRegisters(context);
    const KeVector4 none(0.0f, 0.0f, 0.0f, 0.0f);
    // Writes only the third of the four pixel registers; the other three and the vertex constants
    // keep whatever was set last.
    context.m_pixelConstants.SetConstant(k_pixelFirst + 2, &none, 1, 0);
}
