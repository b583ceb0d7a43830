/*
 * Builds a unit hemisphere with a skirt and draws it centred on the camera, in one pass for the
 * opaque lists and another for bloom. Game-thread calls only queue tasks; the render thread then
 * builds the mesh and material, takes the texture and parameters, and on each frame gathers the
 * dome with a pass number and draws it with that pass. The primitive doubles as the sign that a
 * build succeeded, and the texture must be set after the build because it is stored in the
 * material.
 */
#include "engine/scene/KeSceneNodeSkyDome.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderIndexStream.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderPrimitive.h"
#include "engine/render/KeRenderPrimitivePacket.h"
#include "engine/render/KeRenderShader.h"
#include "engine/render/KeRenderShaderConstantTable.h"
#include "engine/render/KeRenderShaderDef.h"
#include "engine/render/KeRenderVertexDeclaration.h"
#include "engine/render/KeRenderVertexStream.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneNodeWindow.h"

#include <cmath>

// The tuning values are atomic because the render thread reads them while another thread may write
// them. The first four are read only when a mesh is built; the others are read at each use, so
// they act without a rebuild.
std::atomic<float> KeSceneNodeSkyDome::ms_uvTile(1.0f);
std::atomic<float> KeSceneNodeSkyDome::ms_dropHeight(0.2f);
std::atomic<uint32_t> KeSceneNodeSkyDome::ms_radialSegs(16);
std::atomic<uint32_t> KeSceneNodeSkyDome::ms_heightSegs(16);
std::atomic<bool> KeSceneNodeSkyDome::ms_moveWithXZ(true);
std::atomic<bool> KeSceneNodeSkyDome::ms_moveWithY(false);
std::atomic<bool> KeSceneNodeSkyDome::ms_disable(false);
std::atomic<uint32_t> KeSceneNodeSkyDome::ms_forcePass(0);

namespace
{
// The dome the tuning values rebuild: the first one made, cleared by its destructor.
std::atomic<KeSceneNodeSkyDome*> g_DebugDome(nullptr);

constexpr unsigned int k_addLightRegister = 5;
constexpr unsigned int k_bloomPowScaleRegister = 6;
constexpr float k_pi = 3.14159265358979f;

void SetDeclaredConstant(KeRenderContext& context, KeRenderMaterial& material, unsigned int pass, unsigned int stage,
                         unsigned int reg, const KeVector4& value)
{
    // Does nothing when the pass, its shader, the definition or the stage's table is absent, so a
    // dome with a shader that was not found can still pass through here.
    const KeRenderMaterial::Pass* p = material.GetPass(pass);
    if (!p || !p->m_shader || !p->m_shader->GetDef())
        return;
    const KeRenderShaderConstantTable* table = p->m_shader->GetDef()->GetConstantTable(stage);
    if (table)
        material.RenderThreadSetConstant(context, stage, table->FindDeclaredRegister(reg), &value, 1, 0, pass);
}

uint32_t ClampSections(uint32_t sections)
{
    // At least 1, because BuildMesh divides by the section counts. At most 100, which gives 101 *
    // 102 = 10302 vertices, well within the 16-bit indices.
    return sections < 1 ? 1 : (sections > 100 ? 100 : sections);
}
} // namespace

// A bloom scale of 0 keeps the dome out of the bloom lists until SetParams raises it.
KeSceneNodeSkyDome::KeSceneNodeSkyDome() : m_addLight(0.0f, 0.0f, 0.0f, 0.0f), m_params{0.0f, 10.0f, 1.0f}
{
    if (!(m_uFlags & k_flagKeepName))
        SetNodeName("KeSceneNodeSkyDome");
    m_iRenderLayer = k_renderLayer;
    // Assigned rather than combined, so any flags set by the base constructor are dropped.
    m_uGameRenderFlags = k_flagCubeMapRender | k_flagBloomRender;
    m_uRenderFlags = m_uGameRenderFlags;
    // The exchange succeeds only while no dome is registered, so a second dome leaves the first in
    // place. Once the first is destroyed, only a dome constructed later can take the slot; those
    // already alive are not considered.
    KeSceneNodeSkyDome* none = nullptr;
    g_DebugDome.compare_exchange_strong(none, this);
}

KeSceneNodeSkyDome::~KeSceneNodeSkyDome()
{
    // Clears the slot only if it holds this dome; destroying another one leaves it alone. The
    // local copy is needed because a failed exchange writes the current value into it.
    KeSceneNodeSkyDome* self = this;
    g_DebugDome.compare_exchange_strong(self, nullptr);
}

unsigned int KeSceneNodeSkyDome::Create()
{
    return g_pRenderManager ? g_pRenderManager->AddTaskRefPtr(this, &KeSceneNodeSkyDome::RenderThreadCreate) : 0u;
}

unsigned int KeSceneNodeSkyDome::SetTexture(KeRenderTexture* texture)
{
    if (!g_pRenderManager)
        return 0;
    return g_pRenderManager->AddTaskRefPtr(this, &KeSceneNodeSkyDome::RenderThreadSetTexture,
                                           KeCoreRefPtr<KeRenderTexture>(texture));
}

unsigned int KeSceneNodeSkyDome::SetParams(float bloomScale, float bloomPower, float brightness)
{
    const SkyParams params = {bloomScale, bloomPower, brightness};
    if (!g_pRenderManager)
        return 0;
    return g_pRenderManager->AddTaskRefPtr<KeSceneNodeSkyDome, SkyParams>(
        this, &KeSceneNodeSkyDome::RenderThreadSetParams, &params, sizeof(params));
}

void KeSceneNodeSkyDome::GetParamsFromCamera(const KeSceneNodeCamera::Data& camera, KeMatrix4& outWorld,
                                             float& outScale) const
{
    // Follows the same rules as the placement in RenderThreadRender, but from the game thread's
    // transform and with the scale returned instead of applied. The two must be changed together.
    outWorld = GetWorldTransform();
    if (ms_moveWithXZ.load())
    {
        outWorld.r[3].x = camera.m_camera.r[3].x;
        outWorld.r[3].z = camera.m_camera.r[3].z;
    }
    if (ms_moveWithY.load())
        outWorld.r[3].y = camera.m_camera.r[3].y;
    outScale = camera.m_fFar * 0.95f;
}

void KeSceneNodeSkyDome::OnMeshTuningChanged()
{
    KeSceneNodeSkyDome* dome = g_DebugDome.load();
    if (dome)
        dome->Create();
}

void KeSceneNodeSkyDome::BuildMesh(uint32_t radialSegs, uint32_t heightSegs, float uvTile, float dropHeight,
                                   std::vector<Vertex>& outVertices, std::vector<uint16_t>& outIndices)
{
    const uint32_t R = ClampSections(radialSegs);
    const uint32_t H = ClampSections(heightSegs);
    outVertices.clear();
    outIndices.clear();
    // With the default 16 by 16 sections this is 17 * 18 = 306 vertices and 38 * 16 = 608 indices,
    // so the loops below never reallocate.
    outVertices.reserve(size_t(R + 1) * (H + 2));
    outIndices.reserve(size_t(2 * H + 6) * R);
    // Column r runs from the pole (row 0) down to the horizon (row H), then one
    // skirt vertex hangs dropHeight below the horizon so no gap shows under it.
    // The last column repeats the first position with u = uvTile, so the texture
    // wraps once around without a seam in u.
    for (uint32_t r = 0; r <= R; ++r)
    {
        const float theta = 2.0f * k_pi * float(r) / float(R);
        const float u = uvTile * float(r) / float(R);
        const float c = std::cos(theta);
        const float s = std::sin(theta);
        for (uint32_t h = 0; h <= H; ++h)
        {
            // t goes from 0 at the pole, position (0, 1, 0), to 1 at the horizon, where y is
            // practically 0. The pole is repeated in every column because each copy needs its own
            // u.
            const float t = float(h) / float(H);
            const float phi = t * (k_pi * 0.5f);
            // The texture repeats and is filtered linearly, so v at exactly 0 or 1 would mix in
            // texels from the opposite edge and tint the pole with the horizon. With 16 rows only
            // the first and last are moved, to 0.01 and 0.99.
            const float v = t < 0.01f ? 0.01f : (t > 0.99f ? 0.99f : t);
            outVertices.push_back({{c * std::sin(phi), std::cos(phi), s * std::sin(phi), 1.0f}, {u, v}});
        }
        // Keeps the horizon's v, so the skirt stretches the last texture row downwards. A drop of
        // 0.2 puts it at y = -0.2.
        outVertices.push_back({{c * std::sin(k_pi * 0.5f), std::cos(k_pi * 0.5f) - dropHeight,
                                s * std::sin(k_pi * 0.5f), 1.0f},
                               {u, 0.99f}});
    }
    // One strip: each column zig-zags with the next, and its repeated first and
    // last indices make the degenerate triangles that join it to its neighbours.
    const uint32_t column = H + 2;
    // Each turn joins column c to c + 1, so R turns use all R + 1 columns. With H = 1 a column has
    // 3 vertices: the first turn emits 0, 0, 3, 1, 4, 2, 5, 5 and the next starts 3, 3, 6.
    // Triangles across the join repeat an index and cover no area.
    for (uint32_t c = 0; c < R; ++c)
    {
        const uint32_t b = c * column;
        outIndices.push_back(uint16_t(b));
        for (uint32_t j = 0; j <= H + 1; ++j)
        {
            outIndices.push_back(uint16_t(b + j));
            outIndices.push_back(uint16_t(b + j + column));
        }
        outIndices.push_back(uint16_t((c + 1) * column + H + 1));
    }
}

void KeSceneNodeSkyDome::RenderThreadCreate(KeRenderContext& context)
{
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;
    // Tuning values are read when the task runs, not when Create was called.
    BuildMesh(ms_radialSegs.load(), ms_heightSegs.load(), ms_uvTile.load(), ms_dropHeight.load(), vertices, indices);

    // Everything is replaced, even on a failed build, so a half-made dome never draws.
    m_primitive = nullptr;
    m_material = nullptr;
    m_indexStream = nullptr;
    m_vertexStream = nullptr;
    m_declaration = nullptr;

    // The 16 is the byte offset of m_uv behind the four position floats; a change to Vertex must
    // be matched here.
    static const KeRenderVertexDeclaration::Element k_layout[] = {{0, 0, 5, 4, 0, 0}, {0, 16, 5, 2, 5, 0}};
    KeCoreRefPtr<KeRenderVertexDeclaration> declaration =
        KeRenderVertexDeclaration::RenderThreadCreateFromTable(context, k_layout, 2);
    if (!declaration)
        return;

    KeRenderPrimitivePacket packet;
    packet.m_declaration = declaration;
    if (!packet.RenderThreadCreateFilledStreams(context, vertices.data(), sizeof(Vertex), uint32_t(vertices.size()),
                                                indices.data(), uint32_t(indices.size())))
        return;

    // The order fixes the pass numbers used by the gather and the draw: 0 is the opaque shader, 1
    // the bloom shader. The two counted pointers keep the shaders alive while the raw array is
    // handed to the material.
    KeRenderShader* shaders[2] = {nullptr, nullptr};
    KeCoreRefPtr<KeRenderShader> opaque;
    KeCoreRefPtr<KeRenderShader> bloom;
    if (g_pKeResourceManager)
    {
        opaque = g_pKeResourceManager->GetDatabase().FindResourceByName<KeRenderShader>("shaderskydome.shader");
        bloom = g_pKeResourceManager->GetDatabase().FindResourceByName<KeRenderShader>("shaderskydomebloom.shader");
    }
    shaders[0] = opaque.Get();
    shaders[1] = bloom.Get();
    KeCoreRefPtr<KeRenderMaterial> material(KeCoreAllocator::New<KeRenderMaterial>(shaders, 2u));
    if (!material)
        return;
    for (unsigned int pass = 0; pass < 2; ++pass)
        material->SetPassState(pass, KeRenderBlendState(k_passState));
    KeRenderSamplerState sampler;
    sampler.m_packed = 0x1400u; // repeat both ways, linear
    sampler.m_colour = KeRenderSamplerState::k_white;
    material->SetSamplerState(0, sampler);
    packet.m_material = material;

    KeCoreRefPtr<KeRenderPrimitive> primitive;
    if (!packet.RenderThreadCreatePrimitive(context, eKeRenderPrimitiveType_TriangleStrip, uint32_t(vertices.size()),
                                            uint32_t(indices.size()), primitive))
        return;
    // The members are filled only after the last step that can fail, so every early return leaves
    // them null and the gather skips the dome.
    m_declaration = declaration;
    m_vertexStream = packet.m_vertexStreams[0];
    m_indexStream = packet.m_indexStream;
    m_material = material;
    m_primitive = primitive;
}

void KeSceneNodeSkyDome::RenderThreadSetTexture(KeRenderContext&, KeCoreRefPtr<KeRenderTexture> texture)
{
    // Without a material the texture is dropped, not remembered, so SetTexture has to be queued
    // after Create.
    if (m_material && m_material->GetTexture(0) != texture.Get())
        m_material->SetTexture(0, texture.Get());
}

void KeSceneNodeSkyDome::RenderThreadSetParams(KeRenderContext&, SkyParams* params)
{
    if (params)
        m_params = *params;
}

void KeSceneNodeSkyDome::RenderThreadGatherRenderables(KeRenderContext&,
                                                       const KeSceneNodeRenderContext& renderContext) const
{
    if (!m_primitive)
        return;
    const KeSceneSortKey key = {m_iRenderLayer, 0.0f};
    for (unsigned int i = 0; i < renderContext.GetListCount(); ++i)
    {
        const unsigned int mask = renderContext.GetList(i).m_uPassMask;
        // A mask of 0x14 is gathered with pass 0, while 0x04 alone is refused. A mask of 0x20 is
        // gathered with pass 1, but only while bloom scale and power are both above zero.
        const bool opaque = (mask & 0x14u) == 0x14u;
        const bool bloom = (mask & 0x20u) && m_params.m_bloomScale > 0.0f && m_params.m_bloomPower > 0.0f;
        if (!opaque && !bloom)
            continue;
        renderContext.AddToList(i, key, (mask & 0x20u) ? 1u : 0u, this);
    }
}

void KeSceneNodeSkyDome::RenderThreadRender(KeRenderContext& context, const KeSceneNodeRenderContext& renderContext,
                                            unsigned int pass) const
{
    const KeSceneNodeWindow* window = renderContext.m_pWindow;
    const KeSceneNodeCamera* camera = window ? window->GetRenderCamera() : nullptr;
    // After a rebuild the dome is gathered again at once, but the texture test here holds back the
    // draw until the new material has one.
    if (!camera || !m_material || !m_material->GetTexture(0) || !m_primitive || !g_pRenderManager)
        return;
    // Applied before the constants are set, so they are looked up in the shader that will really
    // draw.
    const uint32_t force = ms_forcePass.load();
    if (force != 0)
        pass = force - 1;

    // Power comes first here, although SkyParams starts with the scale.
    const KeVector4 bloomPowScale(m_params.m_bloomPower, m_params.m_bloomScale, m_params.m_brightness, 0.0f);
    SetDeclaredConstant(context, *m_material, pass, 1, k_addLightRegister, m_addLight);
    SetDeclaredConstant(context, *m_material, pass, 1, k_bloomPowScaleRegister, bloomPowScale);
    SetDeclaredConstant(context, *m_material, pass, 0, k_bloomPowScaleRegister, bloomPowScale);

    const KeSceneNodeCamera::Data& data = camera->GetRenderData();
    KeMatrix4 world = GetRenderWorldTransform();
    // Row 3 is the translation. With the default switches, a camera at (100, 8, -40) and a node at
    // height 0 put the dome at (100, 0, -40), so the horizon does not rise with the camera.
    if (ms_moveWithXZ.load())
    {
        world.r[3].x = data.m_camera.r[3].x;
        world.r[3].z = data.m_camera.r[3].z;
    }
    if (ms_moveWithY.load())
        world.r[3].y = data.m_camera.r[3].y;
    // Stays short of the far plane so the dome is not clipped: a far distance of 1000 gives a
    // radius of 950 if the node's axes have unit length.
    const float scale = data.m_fFar * 0.95f;
    // Only the three axis rows are scaled; scaling row 3 as well would move the dome away from the
    // camera.
    for (unsigned int axis = 0; axis < 3; ++axis)
        world.r[axis] = world.r[axis] * scale;
    g_pRenderManager->RenderThreadSetWorldMatrix(context, world);
    if (!ms_disable.load())
        m_primitive->RenderThreadRender(context, pass);
}
