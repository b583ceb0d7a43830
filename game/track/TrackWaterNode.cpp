/*
 * Covers the low ground of a stage with a grid of flat rectangles and draws them as scrolling
 * water. Create works out the rectangles from the generated mesh and queues RenderThreadCreate,
 * which turns them into a material and primitives. After that OnUpdate queues the constants, and
 * gathering passes the index of a visible primitive on to the draw. The reflection texture must be
 * set before the creation task runs, as it is bound only there. The tunables are shared by all
 * water nodes: the split counts only during Create, while speeds, scales and Fresnel values are
 * read again on every update.
 */
#include "game/track/TrackWaterNode.h"

#include "engine/app/KeExposedVarsManager.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderShader.h"
#include "engine/render/KeRenderShaderDef.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneTaskForward.h"
#include "game/track/TrackRenderableNode.h"
#include "game/track/TrackResourceLookup.h"
#include "game/trackgen/TrackGen.h"

#include <cmath>

TrackWaterNode::Settings TrackWaterNode::ms_settings;
// The position in this table is the pass number that GetShaderPass returns, so the two must change
// together.
const char* const TrackWaterNode::k_SHADERS[k_PASS_COUNT] = {"watershaderdir.shader", "watershaderdirnospec.shader",
                                                              "watershaderdirlow.shader"};

namespace
{
// Hands the addresses of the shared settings to the variable manager during static initialisation.
// ms_settings is defined above the registrar in the same file, so it is initialised first. Without
// a manager the settings just keep their defaults.
struct WaterRegistrar
{
    WaterRegistrar()
    {
        KeExposedVarsManager* m = KeExposedVarsManager::GetInstance();
        if (!m)
            return;
        TrackWaterNode::Settings& s = TrackWaterNode::ms_settings;
        const char* g = "Game/Track/Water/";
        m->ExposeF32(g, "Water Split", &s.m_fSplit, 0.0f, 10000.0f, 10.0f, 0, nullptr, nullptr, nullptr);
        m->ExposeF32(g, "Debug Water Level", &s.m_fDebugWaterLevel, -200.0f, 200.0f, 0.1f, 0, nullptr, nullptr,
                     nullptr);
        m->ExposeBool(g, "Show Debug Quads", &s.m_showDebugQuads, 0, nullptr, nullptr, nullptr);
        m->ExposeBool(g, "Disable Gather", &s.m_disableGather, 0, nullptr, nullptr, nullptr);
        m->ExposeBool(g, "Disable Draw", &s.m_disableDraw, 0, nullptr, nullptr, nullptr);
        m->ExposeF32(g, "Speed A", &s.m_fSpeedA, -1.0f, 1.0f, 0.0f, 0, nullptr, nullptr, nullptr);
        m->ExposeF32(g, "Speed B", &s.m_fSpeedB, -1.0f, 1.0f, 0.0f, 0, nullptr, nullptr, nullptr);
        m->ExposeF32(g, "Scale A", &s.m_fScaleA, 0.1f, 100.0f, 0.01f, 0, nullptr, nullptr, nullptr);
        m->ExposeF32(g, "Scale B", &s.m_fScaleB, 0.1f, 100.0f, 0.01f, 0, nullptr, nullptr, nullptr);
        m->ExposeF32(g, "Fresnel Mul", &s.m_fFresnelMul, 0.0f, 1.0f, 0.01f, 0, nullptr, nullptr, nullptr);
        m->ExposeF32(g, "Fresnel Add", &s.m_fFresnelAdd, 0.0f, 1.0f, 0.01f, 0, nullptr, nullptr, nullptr);
        m->ExposeF32(g, "Fresnel Power", &s.m_fFresnelPower, 1.0f, 5.0f, 0.1f, 0, nullptr, nullptr, nullptr);
        m->ExposeF32(g, "Normal Mul", &s.m_fNormalMul, 0.0f, 1.0f, 0.01f, 0, nullptr, nullptr, nullptr);
        m->ExposeF32(g, "Lod Bias", &s.m_fLodBias, -10.0f, 10.0f, 0.1f, 0, nullptr, nullptr, nullptr);
    }
};
const WaterRegistrar g_waterRegistrar;

// The road's state word: no culling, depth test less-or-equal with writes, no blending.
constexpr unsigned long long k_PASS_STATE = 0x0002A001003E67C2ull;
constexpr unsigned int k_SAMPLER_REPEAT = 0x5400u;
constexpr unsigned int k_SAMPLER_CLAMP = 0x5412u;
constexpr unsigned int k_SAMPLER_WHITE = 0xFFFFFFFFu;
const char k_NORMAL_TEXTURE[] = "genericfx.texture.water_normal";
const char k_FRESNEL_TEXTURE[] = "genericfx.texture.water_fresnel";
// More grid cells than this would mean a split far below any stage's size.
constexpr float k_MAX_CELLS_PER_AXIS = 4096.0f;
}  // namespace

// Before C++17 a static constexpr member needs this definition when it is odr-used, for example
// when bound to a reference.
constexpr int TrackWaterNode::k_SORT_PRIORITY;

TrackWaterNode::TrackWaterNode() : m_fWaterLevel(0.0f), m_fScrollTime(0.0f), m_detailQuality(2)
{
    SetNodeName("TrackWaterNode");
    m_meshBounds.min = KeVector4(0.0f, 0.0f, 0.0f, 0.0f);
    m_meshBounds.max = KeVector4(0.0f, 0.0f, 0.0f, 0.0f);
}

TrackWaterNode::~TrackWaterNode()
{
    // The node made these with New and nothing else deletes them, so each is freed before the list
    // is emptied.
    for (unsigned int i = 0; i < m_primitives.GetCount(); ++i)
        KeCoreAllocator::Delete(m_primitives[i]);
    m_primitives.RemoveAll();
}

void TrackWaterNode::SetReflectionTexture(KeRenderTexture* texture)
{
    m_reflection = KeCoreRefPtr<KeRenderTexture>(texture);
}

float TrackWaterNode::GetSplit()
{
    const float split = ms_settings.m_fSplit;
    // Zero, negative values and NaN fail the first test and infinity fails the second; all of them
    // give 500.
    return split > 0.0f && std::isfinite(split) ? split : 500.0f;
}

// Divides the bounds into equal cells no wider than split and keeps those that lie over a cell of
// divide. With a width of 1200 and a split of 500, ceil(2.4) gives 3 columns of 400 each, so the
// grid ends exactly at the bounds instead of running past them. The old content of out is lost
// even when the input is rejected.
void TrackWaterNode::BuildQuads(const KeAABB_MinMax& bounds, const KeCollisionMeshDivide& divide, float split,
                                float level, KeCoreArray<WaterQuad>& out)
{
    out.RemoveAll();
    const float width = bounds.max.x - bounds.min.x;
    const float depth = bounds.max.z - bounds.min.z;
    // Written as negated comparisons so that NaN is rejected too. The inside-out box of a track
    // without vertices has a negative width and also stops here.
    if (!(split > 0.0f) || !(width > 0.0f) || !(depth > 0.0f))
        return;
    const float columns = std::ceil(width / split);
    const float rows = std::ceil(depth / split);
    // Tested while the counts are still floats, because converting a float too large for unsigned
    // int is undefined. A stage of 50000 by 50000 with a split of 10 would need 5000 cells per
    // axis, so it gets no quads at all.
    if (!(columns <= k_MAX_CELLS_PER_AXIS) || !(rows <= k_MAX_CELLS_PER_AXIS))
        return;
    const unsigned int nx = (unsigned int)columns;
    const unsigned int nz = (unsigned int)rows;
    const float cellX = width / float(nx);
    const float cellZ = depth / float(nz);
    for (unsigned int i = 0; i < nx; ++i)
    {
        const float x0 = bounds.min.x + cellX * float(i);
        const float x1 = x0 + cellX;
        for (unsigned int j = 0; j < nz; ++j)
        {
            const float z0 = bounds.min.z + cellZ * float(j);
            const float z1 = z0 + cellZ;
            // Boxes that only touch do not overlap; the cell is unbounded in y.
            for (unsigned int c = 0; c < divide.GetCellCount(); ++c)
            {
                const KeCollisionMeshDivide::Mesh& cell = divide.GetCell(c);
                // With a grid cell from x 0 to 400 and a divide cell from 400 to 800, the test 400
                // < 400 fails and the cell is left out.
                if (x0 < cell.m_max.x && cell.m_min.x < x1 && z0 < cell.m_max.z && cell.m_min.z < z1)
                {
                    out.Add(WaterQuad{KeVector4(x0, level, z0, 0.0f), KeVector4(x1, level, z1, 0.0f)});
                    // One overlap is enough; going on would add the same rectangle once more for
                    // each further overlapping cell.
                    break;
                }
            }
        }
    }
}

void TrackWaterNode::Create(const TrackGen* gen, const Track&, float level)
{
    ChangeRenderFlag(k_flagShadowCast, 0);
    ChangeRenderFlag(k_flagBloomRender, 0);
    m_fWaterLevel = level;
    m_quads.RemoveAll();
    if (gen && gen->m_meshLods.GetCount() > 0)
    {
        m_meshBounds = gen->m_aabb;
        const TrackGen::MeshLOD& lod = gen->m_meshLods[0];
        KeCoreArray<KeVector4> positions;
        // When the array cannot grow, the quads stay empty but the creation task below is still
        // queued, so the node exists without anything to draw.
        if (positions.GrowTo(lod.m_vertices.GetCount()))
        {
            // The copy keeps the order of the mesh's vertices, so a vertex index holds for both
            // arrays.
            for (unsigned int i = 0; i < lod.m_vertices.GetCount(); ++i)
            {
                const float* p = lod.m_vertices[i].m_afPosition;
                positions.Add(KeVector4(p[0], p[1], p[2], 0.0f));
            }
            KeCoreArray<KeCollisionMeshDivide::Tri> tris;
            TrackRenderableNode::GetTris(tris, TrackMaterialType::MAT_ALL, lod.m_vertices, lod.m_indices,
                                         gen->m_ePrimitiveType, level, 0);
            if (tris.GetCount() > 0)
            {
                const float split = GetSplit();
                KeCollisionMeshDivide divide;
                // The same split is used in x and z as for the quads. BuildQuads compares only x
                // and z, so the y size is simply made very large.
                divide.Create(tris.GetData(), tris.GetCount(), positions.GetData(), split, 100000.0f, split);
                BuildQuads(m_meshBounds, divide, split, level, m_quads);
            }
        }
    }
    // Queued last, so that the quads and the level are complete before the render thread can read
    // them.
    if (g_pRenderManager)
        g_pRenderManager->AddTaskRefPtr(this, &TrackWaterNode::RenderThreadCreate);
}

// Packs the settings into four vectors without touching any node. With the default settings and t
// = 100, a is 0.005 * 5 * 100 = 2.5 and b is 0.0025 * 2 * 100 = 0.5. Because the scale is a factor
// of the offset, offset divided by scale depends only on speed and time. In outReflectivity the
// normal factor comes third and the Fresnel power last, which is not the order of the settings.
void TrackWaterNode::GetConstants(float t, KeVector4& outOffset, KeVector4& outNormalScale,
                                  KeVector4& outReflectivity, KeVector4& outLodBias)
{
    const Settings& s = ms_settings;
    const float a = s.m_fSpeedA * s.m_fScaleA * t;
    const float b = s.m_fSpeedB * s.m_fScaleB * t;
    outOffset = KeVector4(a, a, b, b);
    outNormalScale = KeVector4(s.m_fScaleA, s.m_fScaleA, s.m_fScaleB, s.m_fScaleB);
    outReflectivity = KeVector4(s.m_fFresnelMul, s.m_fFresnelAdd, s.m_fNormalMul, s.m_fFresnelPower);
    outLodBias = KeVector4(s.m_fLodBias, 0.0f, 0.0f, 0.0f);
}

unsigned int TrackWaterNode::GetShaderPass(unsigned int quality)
{
    // Pass numbers run against quality: 2 and above give pass 0, 1 gives pass 1, and 0 gives pass
    // 2.
    return quality >= 2 ? 0u : quality == 1 ? 1u : 2u;
}

void TrackWaterNode::SetTrackDetailQuality(unsigned int quality)
{
    // The member is not written here but in the task, on the same thread that reads it when
    // drawing.
    if (g_pRenderManager)
        g_pRenderManager->AddTaskRefPtr(this, &TrackWaterNode::RenderThreadUpdateQuality, &quality, sizeof(quality));
}

void TrackWaterNode::RenderThreadUpdateQuality(KeRenderContext&, unsigned int* quality)
{
    m_detailQuality = quality ? *quality : 2u;
}

void TrackWaterNode::OnUpdate()
{
    KeSceneNodeRenderable::OnUpdate();
    if (g_pRenderManager)
        g_pRenderManager->AddTaskRefPtr(this, &TrackWaterNode::RenderThreadUpdate);
}

void TrackWaterNode::RenderThreadCreate(KeRenderContext& context)
{
    KeResourceDatabase* database = g_pKeResourceManager ? &g_pKeResourceManager->GetDatabase() : nullptr;
    KeRenderShader* shaders[k_PASS_COUNT] = {};
    // A shader that is not found leaves a null in its slot, so the later passes keep their
    // numbers.
    for (unsigned int pass = 0; pass < k_PASS_COUNT; ++pass)
        shaders[pass] = database ? database->FindResourceByName<KeRenderShader>(k_SHADERS[pass]).Get() : nullptr;
    KeRenderMaterial::PassCtor passes = {shaders, k_PASS_COUNT};
    m_material = KeCoreRefPtr<KeRenderMaterial>(KeCoreAllocator::New<KeRenderMaterial>(passes));
    if (KeRenderMaterial* material = m_material.Get())
    {
        // Samplers and textures share the slot number: 0 normal map, 1 reflection, 2 Fresnel. The
        // Fresnel look-up is clamped so that a coordinate at one end does not wrap round to the
        // other.
        const unsigned int samplers[3] = {k_SAMPLER_REPEAT, k_SAMPLER_REPEAT, k_SAMPLER_CLAMP};
        KeRenderTexture* textures[3] = {FindTrackResource<KeRenderTexture>(k_NORMAL_TEXTURE),
                                        m_reflection.Get(),
                                        FindTrackResource<KeRenderTexture>(k_FRESNEL_TEXTURE)};
        for (unsigned int slot = 0; slot < 3; ++slot)
        {
            KeRenderSamplerState sampler;
            sampler.m_packed = samplers[slot];
            sampler.m_colour = k_SAMPLER_WHITE;
            material->SetSamplerState(slot, sampler);
            if (material->GetTexture(slot) != textures[slot])
                material->SetTexture(slot, textures[slot]);
        }
        for (unsigned int pass = 0; pass < material->GetPassCount(); ++pass)
            material->SetPassState(pass, KeRenderBlendState(k_PASS_STATE));
    }
    m_declaration = TrackWaterPrimitive::Vert::RenderThreadCreateVertexDeclaration(context);
    m_primitives.GrowTo(m_quads.GetCount());
    for (unsigned int i = 0; i < m_quads.GetCount(); ++i)
    {
        TrackWaterPrimitive* primitive = KeCoreAllocator::New<TrackWaterPrimitive>();
        // A failed allocation is skipped, so there may be fewer primitives than quads, and an
        // index into one list need not fit the other.
        if (!primitive)
            continue;
        KeAABB_MinMax box;
        box.min = m_quads[i].m_min;
        box.max = m_quads[i].m_max;
        primitive->RenderThreadCreate(context, m_material.Get(), m_declaration.Get(), box);
        m_primitives.Add(primitive);
    }
    // Sets the constants once now, so that a draw before the first queued update already has them.
    // It also moves the scroll on by one time step.
    RenderThreadUpdate(context);
}

void TrackWaterNode::RenderThreadUpdate(KeRenderContext& context)
{
    // The time advances before the material is tested, so the scroll clock runs even when there is
    // no material to write to.
    m_fScrollTime += KeSceneNodeBase::ms_rtTimeStep;
    KeRenderMaterial* material = m_material.Get();
    if (!material)
        return;
    KeVector4 offset, normalScale, reflectivity, lodBias;
    GetConstants(m_fScrollTime, offset, normalScale, reflectivity, lodBias);
    TrackRenderableNode::RenderThreadSetMaterialConstant(context, *material, KeRenderShaderDef::k_stageVertex, 48,
                                                         offset);
    TrackRenderableNode::RenderThreadSetMaterialConstant(context, *material, KeRenderShaderDef::k_stageVertex, 49,
                                                         normalScale);
    TrackRenderableNode::RenderThreadSetMaterialConstant(context, *material, KeRenderShaderDef::k_stagePixel, 46,
                                                         reflectivity);
    TrackRenderableNode::RenderThreadSetMaterialConstant(context, *material, KeRenderShaderDef::k_stagePixel, 44,
                                                         lodBias);
}

void TrackWaterNode::RenderThreadGatherRenderables(KeRenderContext&,
                                                   const KeSceneNodeRenderContext& renderContext) const
{
    if (ms_settings.m_disableGather || !g_pRenderManager)
        return;
    const KeRenderCullPlanes& planes = g_pRenderManager->GetCullPlanes();
    for (unsigned int i = 0; i < m_primitives.GetCount(); ++i)
    {
        // A primitive is null when its streams could not be made; its sphere is then still zero,
        // so that test comes first.
        if (!m_primitives[i]->GetPrimitive() || planes.IsCulled(m_primitives[i]->GetSphere()))
            continue;
        // The index i is the data value by which RenderThreadRender finds the primitive again. All
        // quads share one sort key, so none is ranked above another.
        renderContext.AddToListsWithAllBits(KeSceneTaskForward::k_maskOpaque, KeSceneSortKey{k_SORT_PRIORITY, 0.0f},
                                            i, this);
    }
}

void TrackWaterNode::RenderThreadRender(KeRenderContext& context, const KeSceneNodeRenderContext&,
                                        unsigned int data) const
{
    // The index is checked against the current count before use, and any debug level other than
    // exactly 0 stops the drawing.
    if (ms_settings.m_disableDraw || ms_settings.m_fDebugWaterLevel != 0.0f || data >= m_primitives.GetCount() ||
        !g_pRenderManager)
        return;
    g_pRenderManager->RenderThreadSetWorldMatrix(context, GetRenderWorldTransform());
    m_primitives[data]->RenderThreadRender(context, GetShaderPass(m_detailQuality));
}
