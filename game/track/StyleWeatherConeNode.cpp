/*
 * Surrounds the camera with a tapered, textured tube that shows falling rain or snow. Create loads
 * the presets for the weather into the shared settings and queues the building of mesh, material
 * and draw call on the render thread. OnUpdateFromWindow then turns camera motion into a tilt, a
 * fall scroll and four sideways drifts, and hands these to the render thread as a task.
 * RenderThreadRender draws from that handed-over set, centred on the eye of the current view.
 * Until a build has succeeded there is no draw call and drawing does nothing.
 */
#include "game/track/StyleWeatherConeNode.h"

#include "engine/app/KeExposedVarsManager.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeQuaternion.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderPrimitivePacket.h"
#include "engine/render/KeRenderShader.h"
#include "engine/render/KeRenderShaderConstantTable.h"
#include "engine/render/KeRenderShaderDef.h"
#include "engine/render/KeRenderVertexDeclaration.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneNodeCamera.h"
#include "engine/scene/KeSceneNodeRenderContext.h"
#include "game/track/TrackResourceLookup.h"

#include <atomic>

#include <cmath>
#include <cstdio>

// One set for every node, read by Update as well as by the render-thread build and draw. It must
// stay above the registrar in this file: statics of one source file are initialised from top to
// bottom, and the registrar hands out pointers into it.
StyleWeatherConeNode::Settings StyleWeatherConeNode::ms_settings;

namespace
{
struct WeatherConeRegistrar
{
    // Runs during static initialisation, before any node exists, so the entries point at the
    // static settings and not at a node.
    WeatherConeRegistrar()
    {
        KeExposedVarsManager* m = KeExposedVarsManager::GetInstance();
        if (!m)
            return;
        StyleWeatherConeNode::Settings& s = StyleWeatherConeNode::ms_settings;
        const char* g = "Game/Weather/";
        // BuildMesh bakes this value and the next five into the vertices and indices, so a change
        // must queue a rebuild to become visible.
        m->ExposeF32(g, "Cone Height", &s.m_fConeHeight, 1.0f, 100.0f, 0.1f, 0, &StyleWeatherConeNode::RebuildCone, nullptr, nullptr);
        m->ExposeF32(g, "Cone Height UV Scale", &s.m_fHeightUVScale, 0.01f, 50.0f, 0.01f, 0, &StyleWeatherConeNode::RebuildCone, nullptr, nullptr);
        m->ExposeF32(g, "Cone Tip UV Scale", &s.m_fTipUVScale, 0.01f, 50.0f, 0.01f, 0, &StyleWeatherConeNode::RebuildCone, nullptr, nullptr);
        m->ExposeF32(g, "Cone Tip Scale", &s.m_fTipScale, 0.0f, 1.0f, 0.01f, 0, &StyleWeatherConeNode::RebuildCone, nullptr, nullptr);
        m->ExposeU32(g, "Cone Radial Segs", &s.m_radialSegs, 1, 100, 1, 0, &StyleWeatherConeNode::RebuildCone, nullptr, nullptr);
        m->ExposeU32(g, "Cone Height Segs", &s.m_heightSegs, 1, 100, 1, 0, &StyleWeatherConeNode::RebuildCone, nullptr, nullptr);
        // Update reads this on every call, so it takes effect without a callback.
        m->ExposeF32(g, "Fall speed", &s.m_fFallSpeed, 0.0f, 10.0f, 0.001f, 0, nullptr, nullptr, nullptr);
        static const char* const k_DRIFT[4] = {"Drift 1", "Drift 2", "Drift 3", "Drift 4"};
        static const char* const k_SCALE[4] = {"Cone Scale 1", "Cone Scale 2", "Cone Scale 3", "Cone Scale 4"};
        for (unsigned int k = 0; k < 4; ++k)
        {
            m->ExposeF32(g, k_DRIFT[k], &s.m_fDrift[k], -10.0f, 10.0f, 0.001f, 0, nullptr, nullptr, nullptr);
            m->ExposeF32(g, k_SCALE[k], &s.m_fConeScale[k], 1.0f, 200.0f, 0.1f, 0, &StyleWeatherConeNode::RebuildCone, nullptr, nullptr);
        }
        m->ExposeF32(g, "Cone Side Fall Mul", &s.m_fSideFallMul, 0.0f, 10.0f, 0.001f, 0, nullptr, nullptr, nullptr);
        m->ExposeF32(g, "Cone Fwd Fall Mul", &s.m_fFwdFallMul, 0.0f, 10.0f, 0.001f, 0, nullptr, nullptr, nullptr);
        m->ExposeF32(g, "Cone Up Fall Mul", &s.m_fUpFallMul, 0.0f, 10.0f, 0.001f, 0, nullptr, nullptr, nullptr);
        m->ExposeF32(g, "Cone Up Max Speed", &s.m_fUpMaxSpeed, 0.0f, 100.0f, 0.001f, 0, nullptr, nullptr, nullptr);
        m->ExposeF32(g, "Cone Roll MaxAngle", &s.m_fRollMaxAngleDeg, 0.0f, 90.0f, 1.0f, 0, nullptr, nullptr, nullptr);
        m->ExposeF32(g, "Cone Speed For Roll Max", &s.m_fSpeedForRollMax, 0.0f, 90.0f, 1.0f, 0, nullptr, nullptr,
                     nullptr);
        m->ExposeF32(g, "Cone Pitch MaxAngle", &s.m_fPitchMaxAngleDeg, 0.0f, 90.0f, 1.0f, 0, nullptr, nullptr, nullptr);
        m->ExposeF32(g, "Cone Speed For Pitch Max", &s.m_fSpeedForPitchMax, 0.0f, 90.0f, 1.0f, 0, nullptr, nullptr,
                     nullptr);
        m->ExposeF32(g, "Cone Roll Blend Strength", &s.m_fRollBlendStrength, 0.01f, 100.0f, 0.01f, 0, nullptr,
                     nullptr, nullptr);
        m->ExposeF32(g, "Cone Pitch Blend Strength", &s.m_fPitchBlendStrength, 0.01f, 100.0f, 0.01f, 0, nullptr,
                     nullptr, nullptr);
        m->ExposeBool(g, "Cone At Origin", &s.m_atOrigin, 0, nullptr, nullptr, nullptr);
        // The choice of shader is made when the material is built, hence the rebuild; "Cone At
        // Origin" is read at draw time and needs none.
        m->ExposeBool(g, "Cone Solid Debug", &s.m_solidDebug, 0, &StyleWeatherConeNode::RebuildCone, nullptr, nullptr);
    }
};
const WeatherConeRegistrar g_weatherConeRegistrar;

// The node the rebuild callback serves.
std::atomic<StyleWeatherConeNode*> g_pRebuildNode(nullptr);

// 1 beyond m, |v| / m below it, 0 at rest (or for NaN) or without a range.
float Ramp(float v, float m)
{
    if (!(v != 0.0f) || m <= 0.0f)
        return 0.0f;
    // The sign is dropped here and put back by the caller through Sign: a speed of -5 with a range
    // of 25 gives 0.2.
    return std::fabs(v) > m ? 1.0f : std::fabs(v) / m;
}

// Zero counts as positive, which does not matter to Update because Ramp returns 0 there.
float Sign(float v)
{
    return v < 0.0f ? -1.0f : 1.0f;
}

// Drops the height part, so that speeds and tilt axes lie in the ground plane whatever the
// camera's pitch. A vector that points straight up or down has no flat direction and gives zero
// instead of a division by zero.
KeVector4 FlatNormalised(const KeVector4& v)
{
    const float length = std::sqrt(v.x * v.x + v.z * v.z);
    return length > 0.0f ? KeVector4(v.x / length, 0.0f, v.z / length, 0.0f) : KeVector4(0, 0, 0, 0);
}
}  // namespace

// m_reset starts at 1 so that the first sampled camera position is only stored; measured against
// the zero start position it would look like an enormous speed.
StyleWeatherConeNode::StyleWeatherConeNode()
    : m_type(StyleDatabase::WEATHER_RAIN), m_vVelocity(0, 0, 0, 0), m_vLastPosition(0, 0, 0, 0), m_reset(1),
      m_topDown(1), m_update(1), m_sample(1), m_fPitchTarget(0.0f), m_fRollTarget(0.0f)
{
    // Drawn after every other blended object, and only in the view.
    m_iRenderLayer = 0x7FFFFFFF;
    m_uGameRenderFlags &= ~(k_flagShadowCast | k_flagCubeMapRender | k_flagBloomRender);
    m_uRenderFlags = m_uGameRenderFlags;
    // The node constructed last becomes the one that tuning changes rebuild.
    g_pRebuildNode.store(this);
}

StyleWeatherConeNode::~StyleWeatherConeNode()
{
    StyleWeatherConeNode* self = this;
    // Clears the pointer only if it still names this node, so destroying an older node leaves a
    // newer one registered. The exchange writes to its first argument when it fails, which is why
    // a local copy of the this pointer is passed.
    g_pRebuildNode.compare_exchange_strong(self, nullptr);
}

// Only queues the work, because the build needs a render context. The argument is ignored; the
// node comes from the registered pointer.
void StyleWeatherConeNode::RebuildCone(void*)
{
    StyleWeatherConeNode* node = g_pRebuildNode.load();
    if (node && g_pRenderManager)
        g_pRenderManager->AddTaskRefPtr(node, &StyleWeatherConeNode::RenderThreadCreate);
}

void StyleWeatherConeNode::OnUpdateFromWindow(KeSceneNodeCamera* camera)
{
    View view;
    // The camera node's eye basis: rows x, y, z and the eye position.
    const KeMatrix4* frame = camera ? &camera->GetData().m_camera : nullptr;
    // Points into the camera's own data and is used only during the Update call below. Null
    // without a camera, which Update accepts.
    view.m_pCamera = frame;
    view.m_fTimeStep = ms_TimeStep;
    Update(view);
    if (g_pRenderManager)
        g_pRenderManager->AddTaskRefPtr<StyleWeatherConeNode, Params>(
            this, &StyleWeatherConeNode::RenderThreadUpdateParams, &m_params, sizeof(m_params));
}

void StyleWeatherConeNode::RenderThreadUpdateParams(KeRenderContext&, Params* params)
{
    // Drawing reads this copy, so Update can go on changing m_params while a frame is being
    // rendered.
    if (params)
        m_renderParams = *params;
}

// Serves both the first build and each rebuild after a tuning change, replacing what the node held
// before.
void StyleWeatherConeNode::RenderThreadCreate(KeRenderContext& context)
{
    const Settings& s = ms_settings;
    KeCoreArray<Vertex> vertices;
    KeCoreArray<unsigned short> indices;
    BuildMesh(s, vertices, indices);
    // Dropped before anything can fail: each early return below then leaves a null draw call, and
    // RenderThreadRender skips the node instead of pairing an old draw call with new parts.
    m_drawCall = nullptr;

    // The offsets 0, 16 and 20 follow Vertex: four position floats, a 32-bit colour, then u and v.
    // A change to Vertex must be repeated here.
    static const KeRenderVertexDeclaration::Element k_layout[] = {
        {0, 0, 5, 4, 1, 0}, {0, 16, 2, 4, 3, 0}, {0, 20, 5, 2, 4, 0}};
    m_declaration = KeRenderVertexDeclaration::RenderThreadCreateFromTable(context, k_layout, 3);
    if (!m_declaration)
        return;

    // At the tunables' limit of 100 by 100 segments this is 101 * 102 = 10302 vertices.
    const unsigned int vertexCount = vertices.GetCount();
    const unsigned int indexCount = indices.GetCount();
    // 16-bit indices reach 65536 vertices; the tunables' largest mesh stays below.
    if (vertexCount == 0 || indexCount == 0 || vertexCount > 65536u)
        return;
    KeRenderPrimitivePacket packet;
    if (!packet.RenderThreadCreateFilledStreams(context, vertices.GetData(), sizeof(Vertex), vertexCount,
                                                indices.GetData(), indexCount))
        return;
    m_vertexStream = packet.m_vertexStreams[0];
    m_indexStream = packet.m_indexStream;

    // Starts as nulls, so a shader left unset without a resource manager gives a pass that
    // RenderThreadRender passes over when it sets constants.
    KeRenderShader* shaders[4] = {};
    KeResourceDatabase* database = g_pKeResourceManager ? &g_pKeResourceManager->GetDatabase() : nullptr;
    // The passes are alternatives, not steps drawn one after another: pass p draws p + 1 layers at
    // once, so three layers use pass 2 with weathercone3.shader.
    for (unsigned int p = 0; p < 4 && database; ++p)
    {
        char name[32];
        std::snprintf(name, sizeof(name), "weathercone%u.shader", p + 1);
        shaders[p] = database->FindResourceByName<KeRenderShader>(s.m_solidDebug ? "shaderposcol.shader" : name).Get();
    }
    m_material = KeCoreRefPtr<KeRenderMaterial>(KeCoreAllocator::New<KeRenderMaterial>(shaders, 4u));
    if (!m_material)
        return;
    for (unsigned int p = 0; p < m_material->GetPassCount(); ++p)
        m_material->SetPassState(p, KeRenderBlendState(k_STATE_WORD));
    // All four layer textures are bound whatever the layer count, since the count is chosen at
    // draw time by picking a pass.
    for (unsigned int k = 0; k < 4; ++k)
    {
        char name[64];
        GetLayerTextureName(m_type, k + 1, name);
        KeRenderSamplerState sampler;
        sampler.m_packed = k_SAMPLER_WORD;
        m_material->SetSamplerState(k, sampler);
        m_material->SetTexture(k, FindTrackResource<KeRenderTexture>(name));
    }
    packet.m_material = m_material;
    packet.m_declaration = m_declaration;
    // Comes last, so a non-null draw call implies that the streams, declaration and material were
    // made.
    packet.RenderThreadCreatePrimitive(context, eKeRenderPrimitiveType_TriangleStrip, vertexCount, indexCount,
                                       m_drawCall);
}

void StyleWeatherConeNode::RenderThreadGatherRenderables(KeRenderContext&,
                                                         const KeSceneNodeRenderContext& renderContext) const
{
    renderContext.AddToListsWithAllBits(0x12u, KeSceneSortKey{m_iRenderLayer, 0.0f}, 0, this);
}

// The mesh has radius 1, so the first layer's scale sets its real size: 4 makes it 4 units wide in
// radius. The other layers add no geometry; their scales reach the shader as constants.
KeMatrix4 StyleWeatherConeNode::GetDrawMatrix(const Params& params, const KeVector4& centre)
{
    const float scale = ms_settings.m_fConeScale[0];
    KeMatrix4 world = params.m_tilt;
    for (unsigned int r = 0; r < 3; ++r)
        world.r[r] = world.r[r] * scale;
    // Set after the scaling and in place of the tilt's own translation, so the centre is not
    // scaled.
    world.r[3] = KeVector4(centre.x, centre.y, centre.z, 1.0f);
    return world;
}

void StyleWeatherConeNode::RenderThreadRender(KeRenderContext& context, const KeSceneNodeRenderContext&,
                                              unsigned int) const
{
    const Settings& s = ms_settings;
    // -1 means no override. Any other negative value becomes a huge unsigned number, which the
    // pass check before the draw rejects.
    const unsigned int n = s.m_debugNumLayers != -1 ? unsigned(s.m_debugNumLayers) : m_renderParams.m_layerCount;
    // Zero layers must leave here, because n - 1 would wrap around below.
    if (n == 0 || !g_pRenderManager || !m_drawCall || !m_material)
        return;
    // Taken from the view being drawn, not from the camera given to Update, so the mesh stays
    // around the eye even if the two differ.
    const KeVector4 centre = s.m_atOrigin ? KeVector4(0, 0, 0, 1) : g_pRenderManager->GetViewInverseMatrix().r[3];
    if (!s.m_solidDebug)
    {
        for (unsigned int p = 0; p < m_material->GetPassCount(); ++p)
        {
            const KeRenderMaterial::Pass* pass = m_material->GetPass(p);
            const KeRenderShaderConstantTable* table =
                pass && pass->m_shader && pass->m_shader->GetDef() ? pass->m_shader->GetDef()->GetConstantTable(0)
                                                                   : nullptr;
            if (!table)
                continue;
            for (unsigned int c = 0; c < 4; ++c)
            {
                // One constant per layer: its scale twice, its drift, and the fall scroll negated.
                // The scroll is common to all layers, so they differ in scale and drift.
                const KeVector4 v(s.m_fConeScale[c], s.m_fConeScale[c], m_renderParams.m_fDrift[c],
                                  -m_renderParams.m_fScroll);
                // The register is looked up for each pass, as each has its own shader and constant
                // table.
                m_material->RenderThreadSetConstant(context, 0, table->FindDeclaredRegister(4 + c), &v, 1, 0, p);
            }
        }
    }
    g_pRenderManager->RenderThreadSetWorldMatrix(context, GetDrawMatrix(m_renderParams, centre));
    if (n - 1 < m_material->GetPassCount())
        m_drawCall->RenderThreadRender(context, n - 1);
}

// Overwrites the shared settings, so values tuned by hand for these entries are lost, while those
// not listed here, such as the cone height, keep theirs. Type and settings are written before the
// task is queued because the build reads both.
void StyleWeatherConeNode::Create(StyleDatabase::eWeatherType type)
{
    m_type = type;
    Settings& s = ms_settings;
    const bool snow = type == StyleDatabase::WEATHER_SNOW;
    const float rainDrift[4] = {0.1f, 0.2f, 0.3f, -0.05f}, snowDrift[4] = {-0.6f, 0.42f, -0.15f, 0.3f};
    const float rainScale[4] = {4.0f, 7.0f, 18.0f, 25.0f}, snowScale[4] = {11.0f, 15.0f, 20.0f, 24.0f};
    for (unsigned int k = 0; k < 4; ++k)
    {
        s.m_fDrift[k] = snow ? snowDrift[k] : rainDrift[k];
        s.m_fConeScale[k] = snow ? snowScale[k] : rainScale[k];
    }
    s.m_fRollMaxAngleDeg = snow ? 30.0f : 45.0f;
    s.m_fFallSpeed = snow ? 1.5f : 3.0f;
    s.m_fPitchMaxAngleDeg = 20.0f;
    s.m_fFwdFallMul = 0.1f;
    s.m_fSpeedForPitchMax = snow ? 15.0f : 25.0f;
    if (g_pRenderManager)
        g_pRenderManager->AddTaskRefPtr(this, &StyleWeatherConeNode::RenderThreadCreate);
}

// Layers count from 1 here: layer 2 of rain gives "genericfx.texture.rain2".
void StyleWeatherConeNode::GetLayerTextureName(StyleDatabase::eWeatherType type, unsigned int layer,
                                               char (&outName)[64])
{
    std::snprintf(outName, sizeof(outName), type == StyleDatabase::WEATHER_RAIN ? "genericfx.texture.rain%u"
                                                                                 : "genericfx.texture.snow%u",
                  layer);
}

// Builds R + 1 columns of S + 2 vertices from top to bottom. The S inner rings have radius 1 and
// the two end rings have radius T, so 0 closes the ends to points. With S = 1 the rings lie at H,
// 0 and -H, a double cone; with S = 3 at H, H/2, 0, -H/2 and -H.
void StyleWeatherConeNode::BuildMesh(const Settings& s, KeCoreArray<Vertex>& outVertices,
                                     KeCoreArray<unsigned short>& outIndices)
{
    // At least one segment each way, as R is a divisor below.
    const unsigned int R = s.m_radialSegs > 0 ? s.m_radialSegs : 1u;
    const unsigned int S = s.m_heightSegs > 0 ? s.m_heightSegs : 1u;
    const float H = s.m_fConeHeight;
    const float T = s.m_fTipScale;
    // Height over circumference at radius 1, so at a UV scale of 1 the texture is as dense
    // downwards as around. H = 10 gives 20 / 6.283, about 3.18 repeats.
    const float vMax = s.m_fHeightUVScale * 2.0f * H / 6.2831855f;
    // Stretches or squeezes the texture in the top band only. With vMax = 4, S = 3 and a tip scale
    // of 0.5 the top starts at 0.5 and the next ring is at 1, so the band covers half its usual
    // span; a tip scale of 1 starts at 0.
    const float vTop = vMax / float(S + 1) * (1.0f - s.m_fTipUVScale);
    outVertices.SetCount(0);
    outIndices.SetCount(0);
    // Exact totals for the loops below: R = 8 and S = 1 need 27 vertices and 64 indices.
    outVertices.GrowTo((R + 1) * (S + 2));
    outIndices.GrowTo((2 * S + 6) * R);
    // The last column repeats the first one's positions with u = 1 instead of 0; sharing the first
    // would run the whole texture backwards across the final segment.
    for (unsigned int i = 0; i <= R; ++i)
    {
        const float u = float(i) / float(R);
        const float a = 6.2831855f * float(i) / float(R);
        const float c = std::cos(a), sn = std::sin(a);
        auto add = [&](float x, float y, float z, float v) {
            outVertices.Add(Vertex{{x, y, z, 1.0f}, 0xFFFFFFFFu, u, v});
        };
        add(c * T, H, sn * T, vTop);
        for (unsigned int j = 1; j <= S; ++j)
            add(c, H - 2.0f * H * float(j) / float(S + 1), sn, vMax * float(j) / float(S + 1));
        add(c * T, -H, sn * T, vMax);
    }
    // Each column adds 2S + 6 indices, an even number, so the triangles of every column keep the
    // same facing. For S = 1 the first column is 0 0 3 1 4 2 5 5 and the next starts 3 3 6.
    for (unsigned int i = 0; i < R; ++i)
    {
        const unsigned short a = (unsigned short)((S + 2) * i);
        const unsigned short b = (unsigned short)(a + S + 2);
        // Repeated indices stitch the columns into one strip.
        outIndices.Add(a);
        outIndices.Add(a);
        outIndices.Add(b);
        for (unsigned int j = 1; j <= S; ++j)
        {
            outIndices.Add((unsigned short)(a + j));
            outIndices.Add((unsigned short)(b + j));
        }
        outIndices.Add((unsigned short)(a + S + 1));
        outIndices.Add((unsigned short)(b + S + 1));
        outIndices.Add((unsigned short)(b + S + 1));
    }
}

void StyleWeatherConeNode::Update(const View& view)
{
    const Settings& s = ms_settings;
    // With m_update off, no time passes for the springs, scroll and drifts.
    const float dt = m_update ? view.m_fTimeStep : 0.0f;
    float fall = s.m_fFallSpeed;
    if (!view.m_pCamera)
        m_params.m_tilt = KeMatrix4();
    else
    {
        const KeMatrix4& camera = *view.m_pCamera;
        const KeVector4 position(camera.r[3].x, camera.r[3].y, camera.r[3].z, 0.0f);
        // m_sample is cleared at the end of Update, so the speed is measured once each time it is
        // set. Calls in between keep the last velocity but still advance the springs and the
        // scroll.
        if (m_update && m_sample)
        {
            // A zero time step has to be caught here, since the speed below divides by it.
            if (view.m_fTimeStep == 0.0f || m_reset)
            {
                // A restart or a new camera: the mesh snaps upright.
                m_vLastPosition = position;
                m_pitchSpring.m_fVelocity = m_pitchSpring.m_fPosition = 0.0f;
                m_rollSpring.m_fVelocity = m_rollSpring.m_fPosition = 0.0f;
                m_vVelocity = KeVector4(0, 0, 0, 0);
                m_reset = 0;
            }
            else if (!view.m_worldPresent ||
                     (!view.m_worldPaused && (!view.m_physicsPaused || view.m_physicsSteps > 0)))
            {
                // Moving 0.5 units in 0.02 seconds gives 25. While the world is paused, or physics
                // is paused with no steps to run, this is skipped and the old velocity stays, so
                // the tilt does not fall back to upright.
                m_vVelocity = (position - m_vLastPosition) * (1.0f / view.m_fTimeStep);
                m_vLastPosition = position;
            }
        }
        const KeVector4 X = FlatNormalised(camera.r[0]);
        const KeVector4 Z = FlatNormalised(camera.r[2]);
        const float side = m_vVelocity.Dot3(X);
        const float fwd = m_vVelocity.Dot3(Z);
        const float up = m_vVelocity.y;
        // Reversing never tilts the mesh backwards; chase views tilt three
        // times as far as the top-down ones.
        const float pitchMax = s.m_fPitchMaxAngleDeg * (m_topDown ? 1.0f : 3.0f);
        // In radians. For rain, a forward speed of 12.5 against a range of 25 in a top-down view
        // gives half of 20 degrees, about 0.175.
        m_fPitchTarget = std::fmax(0.0f, Sign(fwd) * Ramp(fwd, s.m_fSpeedForPitchMax) * pitchMax * 0.017453292f);
        // Negated, so movement along the camera's positive x axis rolls the mesh by a negative
        // angle about Z.
        m_fRollTarget = Sign(side) * Ramp(side, s.m_fSpeedForRollMax) * s.m_fRollMaxAngleDeg * -0.017453292f;
        // Critically damped: damping 2 sqrt(k).
        m_rollSpring.m_fStiffness = s.m_fRollBlendStrength;
        m_rollSpring.m_fDamping = 2.0f * std::sqrt(m_rollSpring.m_fStiffness);
        m_rollSpring.UpdateSpring(dt, m_fRollTarget);
        m_pitchSpring.m_fStiffness = s.m_fPitchBlendStrength;
        m_pitchSpring.m_fDamping = 2.0f * std::sqrt(m_pitchSpring.m_fStiffness);
        m_pitchSpring.UpdateSpring(dt, m_fPitchTarget);
        const float roll = m_rollSpring.m_fPosition;
        const float pitch = m_pitchSpring.m_fPosition;
        // Uses the spring's position and not the target, so a sudden change of speed leans the
        // mesh over gradually.
        const KeQuaternion qRoll = KeQuaternion::FromAxisAngle(Z, roll);
        const KeQuaternion qPitch = KeQuaternion::FromAxisAngle(X, pitch);
        m_params.m_tilt = KeMatrix4::FromQuaternion(qPitch * qRoll, KeVector4(0, 0, 0, 1));
        // Driving into the weather makes it fall faster, but only as far as the mesh is tilted: an
        // upright one adds nothing for side or forward speed. For rain, 25 forward at 20 degrees
        // adds 25 * 0.1 * 0.342, about 0.86, to the base 3. Climbing adds speed and descending
        // takes it away, weighted by how upright the mesh still is.
        fall += std::fabs(side) * s.m_fSideFallMul * std::sin(std::fabs(roll)) +
                std::fabs(fwd) * s.m_fFwdFallMul * std::sin(pitch) +
                Sign(up) * Ramp(up, s.m_fUpMaxSpeed) * m_params.m_tilt.r[1].y * s.m_fUpFallMul;
    }
    m_params.m_fScroll += dt * fall;
    // A loop, because a long time step can add several units: 2.3 becomes 0.3.
    while (m_params.m_fScroll > 1.0f)
        m_params.m_fScroll -= 1.0f;
    for (unsigned int k = 0; k < 4; ++k)
    {
        // Depends on time alone, not on the camera, and each layer has its own rate, so the layers
        // slide against one another.
        m_params.m_fDrift[k] += dt * s.m_fDrift[k];
        if (m_params.m_fDrift[k] > 1.0f)
            m_params.m_fDrift[k] -= 1.0f;
    }
    m_sample = 0;
}
