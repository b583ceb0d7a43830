#include "game/track/TrackRenderableNode.h"

#include "engine/app/KeExposedVarsManager.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeMemoryReserve.h"
#include "engine/render/KeRenderBlendState.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderShader.h"
#include "engine/render/KeRenderShaderConstantTable.h"
#include "engine/render/KeRenderShaderDef.h"
#include "engine/render/KeRenderShaderManager.h"
#include "engine/render/KeRenderVertexDeclaration.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneTaskForward.h"
#include "game/track/Track.h"
#include "game/track/TrackRenderablePrimitive.h"
#include "game/track/TrackResourceLookup.h"
#include "game/trackgen/TrackGenWorkers.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

TrackRenderableNode::Settings TrackRenderableNode::ms_settings;

namespace
{
struct TrackRenderableRegistrar
{
    TrackRenderableRegistrar()
    {
        KeExposedVarsManager* m = KeExposedVarsManager::GetInstance();
        if (!m)
            return;
        TrackRenderableNode::Settings& s = TrackRenderableNode::ms_settings;
        m->ExposeF32("Game/Track/", "Track Renderable Split", &s.m_fSplit, 0.0f, 10000.0f, 10.0f, 0, nullptr,
                     nullptr, nullptr);
        m->ExposeF32("Game/Track/", "Track Renderable No Shadow Dist", &s.m_fNoShadowDistance, 0.0f, 1000.0f, 5.0f,
                     0, nullptr, nullptr, nullptr);
        m->ExposeF32("Game/Track/Shader/", "Track Renderable Detail Scale", &s.m_fDetailScale, 0.001f, 10.0f, 0.001f,
                     0, nullptr, nullptr, nullptr);
        m->ExposeF32("Game/Track/Shader/", "Track Renderable Steep Scale", &s.m_fSteepScale, 0.001f, 10.0f, 0.001f,
                     0, nullptr, nullptr, nullptr);
        m->ExposeU32("Game/Track/", "Track Draw Material Type", &s.m_drawType, 0, 7, 1, 0, nullptr, nullptr, nullptr);
        m->ExposeU32("Game/Track/", "Track Draw Shadow Type", &s.m_drawShadowType, 0, 2, 1, 0, nullptr, nullptr,
                     nullptr);
        m->ExposeBool("Game/Track/", "Disable Track Renderable Gather", &s.m_disableGather, 0, nullptr, nullptr,
                      nullptr);
        m->ExposeBool("Game/Track/", "Disable Track Renderable Draw", &s.m_disableDraw, 0, nullptr, nullptr, nullptr);
        m->ExposeF32("Game/Track/Shader/", "Lod Bias", &s.m_fLodBias, -10.0f, 10.0f, 0.1f, 0, nullptr, nullptr,
                     nullptr);
        m->ExposeF32("Game/Track/Shader/", "Lod Bias Terrain", &s.m_fLodBiasTerrain, -10.0f, 10.0f, 0.1f, 0, nullptr,
                     nullptr, nullptr);
    }
};
const TrackRenderableRegistrar g_trackRenderableRegistrar;

const char* const k_FAMILIES[TrackRenderableNode::k_materialCount] = {
    "trackshaderterrain", "trackshadertrack", "trackshaderfull",
    "trackshaderrockfull", "trackshaderrock", "trackshaderrunoff", "trackshaderrunoffterrainblend"};
const char* const k_VARIANTS[TrackRenderableNode::k_passCount] = {
    "dir", "spot_dir", "dir_nospec", "spot_dir_nospec", "dir_med", "spot_dir_med", "dir_low", "spot_dir_low",
    "shadow_dir", "shadow_spot_dir", "shadow_dir_nospec", "shadow_spot_dir_nospec",
    "shadow_dir_med", "shadow_spot_dir_med", "shadow_dir_low", "shadow_spot_dir_low"};

// The shader a class draws a pass with, by the name its material takes it by.
KeCoreRefPtr<KeRenderShader> FindPassShader(KeResourceDatabase& database, unsigned int type, unsigned int pass)
{
    KeStringT<char> name(k_FAMILIES[type]);
    name += ".";
    name += k_VARIANTS[pass];
    name += ".shader";
    return database.FindResourceByName<KeRenderShader>(name.GetText());
}

// Any road specular value above 0 (both roads' multiplier and power).
unsigned int AnySpecular(float mul1, float power1, float mul2, float power2)
{
    return mul1 > 0.0f || power1 > 0.0f || mul2 > 0.0f || power2 > 0.0f;
}

// The order sections are made in, and so the order of the primitives.
const unsigned int k_CREATION_ORDER[TrackRenderableNode::k_materialCount] = {2, 0, 5, 6, 3, 4, 1};

// No culling, depth test less-or-equal with writes, no blending, alpha reference 0.
constexpr unsigned long long k_PASS_STATE = 0x0002A001003E67C2ull;
constexpr unsigned int k_SAMPLER_REPEAT = 0x5400u;
constexpr unsigned int k_SAMPLER_CLAMP_U = 0x5402u;

bool IsRock(unsigned int type)
{
    return type == TrackMaterialType::MAT_ROCK_BLEND || type == TrackMaterialType::MAT_ROCK;
}

bool IsTerrainLike(unsigned int type)
{
    return type == TrackMaterialType::MAT_TERRAIN || IsRock(type);
}

// The exact-match lookup of the vertex merge: open addressing over indices
// into the section's records, compared by all 19 words. Which equal record
// is found never depends on the hashing, so the merged sections are the same
// whatever the table's size or hash. Each held record's hash is kept in its
// slot: growing rehashes no record, and a slot of another hash is passed
// without reading its record.
class VertLookup
{
public:
    VertLookup() { Reset(); }

    // Empties the table for a new section.
    void Reset()
    {
        m_slots.assign(k_FIRST_SIZE, Slot{k_EMPTY, 0});
        m_count = 0;
    }

    // The index of a held record equal to records[candidate], or candidate
    // itself, which is then held.
    unsigned int FindOrAdd(const TrackVert* records, unsigned int candidate)
    {
        if (2 * (m_count + 1) > m_slots.size())
            Grow();
        const uint32_t hash = Hash(records[candidate]);
        const size_t mask = m_slots.size() - 1;
        for (size_t slot = hash & mask;; slot = (slot + 1) & mask)
        {
            const Slot held = m_slots[slot];
            if (held.m_index == k_EMPTY)
            {
                m_slots[slot] = Slot{candidate, hash};
                ++m_count;
                return candidate;
            }
            if (held.m_hash == hash &&
                std::memcmp(&records[held.m_index], &records[candidate], sizeof(TrackVert)) == 0)
                return held.m_index;
        }
    }

private:
    static constexpr unsigned int k_EMPTY = 0xFFFFFFFFu;
    static constexpr size_t k_FIRST_SIZE = 128;

    struct Slot
    {
        unsigned int m_index;
        uint32_t m_hash;
    };

    static uint32_t Hash(const TrackVert& record)
    {
        uint32_t words[sizeof(TrackVert) / 4];
        std::memcpy(words, &record, sizeof(words));
        uint32_t h = 2166136261u;
        for (uint32_t w : words)
            h = (h ^ w) * 16777619u;
        return h ^ (h >> 15);
    }

    void Grow()
    {
        std::vector<Slot> old(m_slots.size() * 2, Slot{k_EMPTY, 0});
        old.swap(m_slots);
        const size_t mask = m_slots.size() - 1;
        for (const Slot& held : old)
        {
            if (held.m_index == k_EMPTY)
                continue;
            size_t slot = held.m_hash & mask;
            while (m_slots[slot].m_index != k_EMPTY)
                slot = (slot + 1) & mask;
            m_slots[slot] = held;
        }
    }

    std::vector<Slot> m_slots;
    size_t m_count;
};

// The entry of a pass shader's local uniform declared with id, or 0xFFFFFFFF:
// globals may share the number (the world matrix sits at global 8).
unsigned int FindLocalConstant(const KeRenderMaterial& material, unsigned int pass, unsigned int stage, unsigned int id)
{
    const KeRenderMaterial::Pass* p = material.GetPass(pass);
    if (!p || !p->m_shader || !p->m_shader->GetDef())
        return 0xFFFFFFFFu;
    const KeRenderShaderConstantTable* table = p->m_shader->GetDef()->GetConstantTable(stage);
    for (unsigned int i = 0; table && i < table->m_entryCount; ++i)
    {
        const KeRenderShaderConstantTable::Entry& entry = table->m_pEntries[i];
        if (!entry.IsGlobal() && entry.GetDeclaredRegister() == id)
            return i;
    }
    return 0xFFFFFFFFu;
}

void SetConstant(KeRenderContext& context, KeRenderMaterial& material, unsigned int stage, unsigned int id,
                 const KeVector4& value)
{
    for (unsigned int pass = 0; pass < material.GetPassCount(); ++pass)
        material.RenderThreadSetConstant(context, stage, FindLocalConstant(material, pass, stage, id), &value, 1, 0,
                                         pass);
}

KeRenderTexture* FindTexture(unsigned int hash)
{
    return FindTrackResourceByHash<KeRenderTexture>(hash);
}

// Builds the sections of pieces of the classes' cuts: a piece is one pass
// over one cell of one class (terrain-like classes make two, near the road
// first, then far from it). Each builder is used by one thread at a time and
// keeps its scratch from piece to piece: the section under way is made in it
// and copied out at its exact size when it closes.
class SectionBuilder
{
public:
    SectionBuilder(const TrackGen::MeshLOD& lod, float snapA, float snapB)
        : m_lod(lod), m_fSnapA(snapA), m_fSnapB(snapB), m_uSection(0)
    {
    }

    void Build(unsigned int type, unsigned int pass, const KeCollisionMeshDivide::Mesh& cell,
               const KeCoreArray<KeCollisionMeshDivide::Tri>& tris,
               std::vector<std::unique_ptr<TrackRenderableNode::Section> >& out)
    {
        if (m_corners.size() != m_lod.m_vertices.GetCount())
            m_corners.assign(m_lod.m_vertices.GetCount(), CornerMemo());
        const bool bothPasses = IsTerrainLike(type);
        const float noShadow = TrackRenderableNode::ms_settings.m_fNoShadowDistance;
        bool open = false;
        for (uint32_t t : cell.m_triangles)
        {
            const KeCollisionMeshDivide::Tri& tri = tris[t];
            if (bothPasses)
            {
                // The nearest corner within the no-shadow distance; a NaN
                // distance is never the nearest, nor within it.
                const bool near = Vert(tri, 0).m_fDistanceToTrack <= noShadow ||
                                  Vert(tri, 1).m_fDistanceToTrack <= noShadow ||
                                  Vert(tri, 2).m_fDistanceToTrack <= noShadow;
                if ((pass == 0) != near)
                    continue;
            }
            // A section is closed before a triangle could take it past
            // 16-bit indices, and the rest of the cell goes on in a new one.
            if (!open || m_vertices.size() + 3 > TrackRenderableNode::k_maxSectionVertices)
            {
                if (open)
                    Close(type, pass, cell, out);
                Open();
                open = true;
            }
            AddTriangle(type, tri);
        }
        if (open && !m_vertices.empty())
            Close(type, pass, cell, out);
    }

private:
    const TrackVert& Vert(const KeCollisionMeshDivide::Tri& tri, unsigned int corner) const
    {
        return m_lod.m_vertices[tri.m_v[corner]];
    }

    void Open()
    {
        ++m_uSection;
        m_vertices.clear();
        m_indices.clear();
        m_lookup.Reset();
    }

    // A section that cannot be given its storage is left out.
    void Close(unsigned int type, unsigned int pass, const KeCollisionMeshDivide::Mesh& cell,
               std::vector<std::unique_ptr<TrackRenderableNode::Section> >& out)
    {
        std::unique_ptr<TrackRenderableNode::Section> section(new TrackRenderableNode::Section());
        section->m_materialType = type;
        section->m_receivesShadow = pass == 0 ? 1u : 0u;
        const KeVector4 half = (cell.m_max - cell.m_min) * 0.5f;
        section->m_sphere = (cell.m_min + cell.m_max) * 0.5f;
        section->m_sphere.w = std::sqrt(half.x * half.x + half.y * half.y + half.z * half.z);
        if (!section->m_vertices.SetCountForOverwrite((unsigned int)m_vertices.size()) ||
            !section->m_indices.SetCountForOverwrite((unsigned int)m_indices.size()))
            return;
        std::memcpy(section->m_vertices.GetData(), m_vertices.data(), m_vertices.size() * sizeof(TrackVert));
        std::memcpy(section->m_indices.GetData(), m_indices.data(), m_indices.size() * sizeof(unsigned int));
        out.push_back(std::move(section));
    }

    void AddTriangle(unsigned int type, const KeCollisionMeshDivide::Tri& tri)
    {
        // Reversed corners; UVs shifted by whole repeats so each triangle's
        // coordinates stay near zero for the fragment stage's precision.
        const TrackVert& first = Vert(tri, 2);
        const float du = std::floor(m_fSnapA * first.m_fTrackU) / m_fSnapA;
        const float dv = std::floor(m_fSnapA * first.m_fTrackV) / m_fSnapA;
        const float ds = std::floor(m_fSnapB * first.m_fTerrainU) / m_fSnapB;
        const float dt = std::floor(m_fSnapB * first.m_fTerrainV) / m_fSnapB;
        const float shifts[4] = {du, dv, ds, dt};
        const uint32_t source[3] = {tri.m_v[2], tri.m_v[1], tri.m_v[0]};
        for (uint32_t vertex : source)
        {
            // A corner made from the same generator vertex with the same
            // shifts as one already in this section is that record again,
            // bit for bit: its index is known without the lookup.
            CornerMemo& memo = m_corners[vertex];
            if (memo.m_uSection == m_uSection && std::memcmp(memo.m_shifts, shifts, sizeof(shifts)) == 0)
            {
                m_indices.push_back(memo.m_uIndex);
                continue;
            }
            const unsigned int next = (unsigned int)m_vertices.size();
            m_vertices.push_back(m_lod.m_vertices[vertex]);
            TrackVert& v = m_vertices.back();
            v.m_fTrackU -= du;
            v.m_fTrackV -= dv;
            v.m_fTerrainU -= ds;
            v.m_fTerrainV -= dt;
            if (type == TrackMaterialType::MAT_RUNOFF_BLEND)
            {
                // The run-off fades into the terrain across the triangles between them.
                const float blend = v.m_uRunOffSection ? 1.0f : 0.0f;
                v.m_fTerrainBlend = blend;
                v.m_fAdditionBlend = blend;
            }
            const unsigned int index = m_lookup.FindOrAdd(m_vertices.data(), next);
            if (index != next)
                m_vertices.pop_back();
            m_indices.push_back(index);
            memo.m_uSection = m_uSection;
            memo.m_uIndex = index;
            std::memcpy(memo.m_shifts, shifts, sizeof(shifts));
        }
    }

    // The last record a generator vertex became: in which section (by the
    // builder's count of sections begun, 0 for none), at which index, with
    // which UV shifts.
    struct CornerMemo
    {
        unsigned int m_uSection = 0;
        unsigned int m_uIndex = 0;
        float m_shifts[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    };

    const TrackGen::MeshLOD& m_lod;
    float m_fSnapA;
    float m_fSnapB;
    std::vector<CornerMemo> m_corners;  // by generator vertex, made on the first piece
    unsigned int m_uSection;
    std::vector<TrackVert> m_vertices;  // the open section's records
    std::vector<unsigned int> m_indices;
    VertLookup m_lookup;
};
} // namespace

TrackRenderableNode::TrackRenderableNode()
    : m_detailQuality(2), m_fHeightRange{0.0f, 0.0f}, m_blendConst{0.0f, 1.0f, 1.0f, 0.0f},
      m_uvParams{0.25f, 2.5f, 0.5f, 1.5f}, m_fBlendScale(0.02f), m_highTexBand{0.5f, 0.75f},
      m_specular2{0.0f, 0.0f}, m_specular1{0.0f, 0.0f}, m_compilesQueued(0)
{
    SetNodeName("TrackRenderableNode");
    // The road never draws into shadow maps or the bloom pass; it stays in cube maps.
    m_uGameRenderFlags &= ~(k_flagShadowCast | k_flagBloomRender);
    m_uRenderFlags &= ~(k_flagShadowCast | k_flagBloomRender);
}

TrackRenderableNode::~TrackRenderableNode()
{
    for (unsigned int i = 0; i < m_primitives.GetCount(); ++i)
        KeCoreAllocator::Delete(m_primitives[i]);
    m_primitives.RemoveAll();
    for (KeCoreRefPtr<KeRenderMaterial>& material : m_materials)
        material = nullptr;
    m_declaration = nullptr;
}

const char* TrackRenderableNode::GetFamilyName(unsigned int type)
{
    return type < k_materialCount ? k_FAMILIES[type] : "";
}

const char* TrackRenderableNode::GetVariantName(unsigned int pass)
{
    return pass < k_passCount ? k_VARIANTS[pass] : "";
}

namespace
{
// The triangle at index position first, when its indices are in range, it is
// no strip join and it passes the water test: every triangle with keepAbove
// set unless all three corners lie below a non-zero level; with it clear,
// those with a corner at or below a non-zero level.
bool SelectTriangle(const KeCoreArray<TrackVert>& vertices, const KeCoreArray<unsigned int>& indices,
                    unsigned int first, bool strip, float level, unsigned int keepAbove,
                    KeCollisionMeshDivide::Tri& outTri)
{
    const unsigned int vertexCount = vertices.GetCount();
    const unsigned int a = indices[first], b = indices[first + 1], c = indices[first + 2];
    if (a >= vertexCount || b >= vertexCount || c >= vertexCount)
        return false;
    if (strip && (a == b || b == c || a == c))
        return false;
    const float ya = vertices[a].m_afPosition[1], yb = vertices[b].m_afPosition[1], yc = vertices[c].m_afPosition[1];
    if (keepAbove)
    {
        if (level != 0.0f && ya < level && yb < level && yc < level)
            return false;
    }
    else if (!(level != 0.0f && (ya <= level || yb <= level || yc <= level)))
        return false;
    outTri.m_v[0] = a;
    outTri.m_v[1] = b;
    outTri.m_v[2] = c;
    outTri.m_user = 0;
    return true;
}

// GetTris for every class at once: each class's list holds its triangles in
// index order, as GetTris gives them. The windows are read in runs on the
// generator's workers, twice: the first marks each window's class and counts
// each run's triangles of every class, so that every list is made at its
// size and the second writes each run's triangles at their places. Returns 0,
// with every list emptied, when a list cannot be made.
unsigned int GetTrisOfEveryClass(KeCoreArray<KeCollisionMeshDivide::Tri> (&out)[TrackRenderableNode::k_materialCount],
                                 const KeCoreArray<TrackVert>& vertices, const KeCoreArray<unsigned int>& indices,
                                 unsigned int primitiveType, float level, unsigned int keepAbove)
{
    constexpr unsigned int k_classes = TrackRenderableNode::k_materialCount;
    constexpr unsigned char k_NONE = 0xFF;
    constexpr unsigned int k_RUN = 8192;  // windows of one row
    const unsigned int indexCount = indices.GetCount();
    if (vertices.GetCount() < 3 || indexCount < 3)
        return 1;
    const bool strip = primitiveType == 3;
    const unsigned int step = strip ? 1u : 3u;
    const unsigned int windows = (indexCount - 3) / step + 1;
    const unsigned int runs = (windows + k_RUN - 1) / k_RUN;
    std::vector<unsigned char> classOf(windows);
    std::vector<std::array<unsigned int, k_classes> > counts(runs);
    TrackGenWorkers::Run(runs, [&](unsigned int run) {
        std::array<unsigned int, k_classes>& count = counts[run];
        count.fill(0);
        KeCollisionMeshDivide::Tri tri;
        const unsigned int end = std::min(windows, (run + 1) * k_RUN);
        for (unsigned int w = run * k_RUN; w < end; ++w)
        {
            unsigned int type = k_NONE;
            if (SelectTriangle(vertices, indices, w * step, strip, level, keepAbove, tri))
                type = TrackMaterialType::Get(vertices[tri.m_v[0]], vertices[tri.m_v[1]], vertices[tri.m_v[2]]);
            if (type < k_classes)
                ++count[type];
            classOf[w] = type < k_classes ? (unsigned char)type : k_NONE;
        }
    });
    // Each run's first place in every list: the counts of the runs before it.
    for (unsigned int type = 0; type < k_classes; ++type)
    {
        unsigned int total = 0;
        for (std::array<unsigned int, k_classes>& count : counts)
        {
            const unsigned int n = count[type];
            count[type] = total;
            total += n;
        }
        if (!out[type].SetCountForOverwrite(total))
        {
            for (KeCoreArray<KeCollisionMeshDivide::Tri>& list : out)
                list.RemoveAll();
            return 0;
        }
    }
    TrackGenWorkers::Run(runs, [&](unsigned int run) {
        std::array<unsigned int, k_classes> place = counts[run];
        const unsigned int end = std::min(windows, (run + 1) * k_RUN);
        for (unsigned int w = run * k_RUN; w < end; ++w)
        {
            const unsigned int type = classOf[w];
            if (type == k_NONE)
                continue;
            const unsigned int i = w * step;
            out[type][place[type]++] = KeCollisionMeshDivide::Tri{{indices[i], indices[i + 1], indices[i + 2]}, 0};
        }
    });
    return 1;
}
}  // namespace

void TrackRenderableNode::GetTris(KeCoreArray<KeCollisionMeshDivide::Tri>& out, eMat type,
                                  const KeCoreArray<TrackVert>& vertices, const KeCoreArray<unsigned int>& indices,
                                  unsigned int primitiveType, float level, unsigned int keepAbove)
{
    const unsigned int indexCount = indices.GetCount();
    const unsigned int vertexCount = vertices.GetCount();
    if (vertexCount < 3 || indexCount < 3)
        return;
    // Without a level every triangle is above it and none is under it.
    const bool heightTest = level != 0.0f;
    if (!heightTest && !keepAbove)
        return;
    // Each vertex's side of the level, read once: a strip's vertex is a corner
    // of up to three windows, each of which would load its record again.
    // keepAbove drops triangles with all corners strictly below; the opposite
    // keeps those with a corner at or below.
    std::vector<unsigned char> under(heightTest ? vertexCount : 0u);
    for (unsigned int v = 0; v < under.size(); ++v)
    {
        const float y = vertices[v].m_afPosition[1];
        under[v] = (keepAbove ? y < level : y <= level) ? 1u : 0u;
    }
    const bool strip = primitiveType == 3;
    const unsigned int step = strip ? 1u : 3u;
    const unsigned int before = out.GetCount();
    for (unsigned int i = 0; i + 2 < indexCount; i += step)
    {
        const unsigned int a = indices[i], b = indices[i + 1], c = indices[i + 2];
        if (a >= vertexCount || b >= vertexCount || c >= vertexCount)
            continue;
        if (strip && (a == b || b == c || a == c))
            continue;
        if (heightTest)
        {
            const bool allUnder = under[a] && under[b] && under[c];
            const bool anyUnder = under[a] || under[b] || under[c];
            if (keepAbove ? allUnder : !anyUnder)
                continue;
        }
        if (type != TrackMaterialType::MAT_ALL && TrackMaterialType::Get(vertices[a], vertices[b], vertices[c]) != type)
            continue;
        // Nothing is appended when the block cannot grow.
        if (out.Add(KeCollisionMeshDivide::Tri{{a, b, c}, 0}) == 0xFFFFFFFFu)
        {
            out.SetCount(before);
            return;
        }
    }
}

void TrackRenderableNode::Divide(KeCollisionMeshDivide& out, const KeCoreArray<KeCollisionMeshDivide::Tri>& tris,
                                 const KeCoreArray<KeVector4>& positions, float sectionSize)
{
    // The divide rounds its cell counts up; the sections take the whole
    // number of sizes in the extent (cells one to two sizes wide), so the
    // cell size handed over is the extent over that number, a hair wider so
    // the rounding up lands on the same count.
    KeVector4 lo(3.4028235e37f, 3.4028235e37f, 3.4028235e37f, 0.0f);
    KeVector4 hi = -lo;
    for (unsigned int i = 0; i < tris.GetCount(); ++i)
        for (unsigned int k = 0; k < 3; ++k)
        {
            lo = KeMin4(lo, positions[tris[i].m_v[k]]);
            hi = KeMax4(hi, positions[tris[i].m_v[k]]);
        }
    float cell[3] = {sectionSize, 100000.0f, sectionSize};
    for (unsigned int a = 0; a < 3; a += 2)
    {
        const float extent = hi[a] - lo[a];
        const float whole = extent > 0.0f ? std::floor(extent / sectionSize) : 0.0f;
        if (whole >= 1.0f)
            cell[a] = extent / whole * 1.000001f;
        else
            cell[a] = extent > 0.0f ? extent * 1.000001f : sectionSize;
    }
    out.Create(tris.GetData(), tris.GetCount(), positions.GetData(), cell[0], cell[1], cell[2]);
}

void TrackRenderableNode::BuildSections(const TrackGen& gen, float waterLevel)
{
    m_sections.clear();
    if (gen.m_meshLods.GetCount() == 0)
        return;
    const TrackGen::MeshLOD& lod = gen.m_meshLods[0];
    KeCoreArray<KeVector4> positions;
    if (!positions.GrowTo(lod.m_vertices.GetCount()))
        return;
    for (unsigned int i = 0; i < lod.m_vertices.GetCount(); ++i)
    {
        const float* p = lod.m_vertices[i].m_afPosition;
        positions.Add(KeVector4(p[0], p[1], p[2], 0.0f));
    }
    const float size = ms_settings.m_fSplit > 0.0f ? ms_settings.m_fSplit : k_defaultSectionSize;
    const float detail = ms_settings.m_fDetailScale;
    const float snapB = std::fmin(std::fmin(detail, m_fBlendScale * m_uvParams[2]), ms_settings.m_fSteepScale * m_uvParams[0]);
    KeCoreArray<KeCollisionMeshDivide::Tri> trisOfClass[k_materialCount];
    if (!GetTrisOfEveryClass(trisOfClass, lod.m_vertices, lod.m_indices, gen.m_ePrimitiveType, waterLevel, 1))
        return;

    // Rows allocate as the calling thread does: from the load's reserve when
    // it holds a scope (the stage load's helper does), so that no worker's
    // heap maps fresh pages for the cuts and the sections each load.
    const bool reserved = KeMemoryReserve::ForThisThread() != nullptr;

    // The classes are cut side by side: a cut reads only its class's list.
    KeCollisionMeshDivide divides[k_materialCount];
    TrackGenWorkers::Run(k_materialCount, [&](unsigned int type) {
        std::optional<KeMemoryReserve::ThreadScope> scope;
        if (reserved)
            scope.emplace();
        if (trisOfClass[type].GetCount())
            Divide(divides[type], trisOfClass[type], positions, size);
    });

    // The pieces share nothing (a corner is reused only inside its own
    // section), so any thread builds any piece; their sections are laid out
    // after, in creation order: class, then pass, then cell.
    struct Piece
    {
        unsigned int m_type;
        unsigned int m_pass;
        unsigned int m_cell;
        size_t m_triangles;
        std::vector<std::unique_ptr<Section> > m_sections;
    };
    std::vector<Piece> pieces;
    for (unsigned int type : k_CREATION_ORDER)
    {
        const unsigned int passes = IsTerrainLike(type) ? 2u : 1u;
        for (unsigned int pass = 0; pass < passes; ++pass)
            for (unsigned int c = 0; c < divides[type].GetCellCount(); ++c)
                pieces.push_back(Piece{type, pass, c, divides[type].GetCell(c).m_triangles.size(), {}});
    }
    // Taken largest first, so that no large piece starts last.
    std::vector<unsigned int> order(pieces.size());
    for (unsigned int i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&pieces](unsigned int a, unsigned int b) { return pieces[a].m_triangles > pieces[b].m_triangles; });
    std::atomic<unsigned int> next(0);
    TrackGenWorkers::Run((unsigned int)pieces.size(), [&](unsigned int) {
        // A row takes pieces until none is left, all with one builder, so
        // that the builders (each with a memo of every generator vertex) are
        // no more than the threads.
        std::optional<KeMemoryReserve::ThreadScope> scope;
        if (reserved)
            scope.emplace();
        SectionBuilder builder(lod, detail, snapB > 0.0f ? snapB : detail);
        for (unsigned int n = next.fetch_add(1); n < pieces.size(); n = next.fetch_add(1))
        {
            Piece& piece = pieces[order[n]];
            builder.Build(piece.m_type, piece.m_pass, divides[piece.m_type].GetCell(piece.m_cell),
                          trisOfClass[piece.m_type], piece.m_sections);
        }
    });
    for (Piece& piece : pieces)
        for (std::unique_ptr<Section>& section : piece.m_sections)
            m_sections.push_back(std::move(section));
}

void TrackRenderableNode::ResolveStyle(const Track& track)
{
    const StyleDatabase::TerrainStyle& terrain = track.m_terrainStyle;
    KeRenderTexture* road1 = FindTexture(track.m_roadStyle1.m_texture);
    KeRenderTexture* road2 = FindTexture(track.m_roadStyle2.m_texture);
    KeRenderTexture* t1 = FindTexture(terrain.m_texture1);
    KeRenderTexture* t2 = FindTexture(terrain.m_texture2);
    KeRenderTexture* t3 = FindTexture(terrain.m_texture3High);
    KeRenderTexture* runoff = FindTexture(track.m_cornerRunoffStyle.m_texture);
    KeRenderTexture* steep = FindTexture(terrain.m_steepTexture);
    KeRenderTexture* steep2 = FindTexture(terrain.m_steepTexture2);
    m_textures[0] = road1;
    m_textures[1] = road2 ? road2 : road1;
    m_textures[2] = t1;
    m_textures[3] = t2 ? t2 : t1;
    m_textures[4] = t3 ? t3 : t1;
    m_textures[5] = runoff ? runoff : t1;
    m_textures[6] = steep ? steep : t1;
    m_textures[7] = steep2 ? steep2 : (steep ? steep : t1);
    m_textures[8] = FindTexture(terrain.m_blendTexture);
    m_blendConst[0] = terrain.m_fBlendLower;
    m_blendConst[1] = terrain.m_fBlendUpper;
    m_blendConst[2] = terrain.m_fDarkMin;
    m_blendConst[3] = terrain.m_fDarkMax;
    m_uvParams[0] = terrain.m_fRockScale;
    m_uvParams[1] = terrain.m_fRockMul;
    m_uvParams[2] = terrain.m_fDarkUVScale;
    m_uvParams[3] = terrain.m_fDarkUVMul;
    m_fBlendScale = terrain.m_fBlendScale;
    m_highTexBand[0] = terrain.m_fHighTexStart;
    m_highTexBand[1] = terrain.m_fHighTexEnd;
    m_specular1[0] = track.m_roadStyle1.m_fSpecularMul;
    m_specular1[1] = track.m_roadStyle1.m_fSpecularPower;
    m_specular2[0] = track.m_roadStyle2.m_fSpecularMul;
    m_specular2[1] = track.m_roadStyle2.m_fSpecularPower;
    m_fHeightRange[0] = track.m_fLowestHeight;
    m_fHeightRange[1] = track.m_fHighestHeight;
}

void TrackRenderableNode::Create(const TrackGen* gen, const Track* track, float waterLevel)
{
    ChangeRenderFlag(k_flagShadowCast, 0);
    ChangeRenderFlag(k_flagBloomRender, 0);
    if (track)
        ResolveStyle(*track);
    if (gen)
        BuildSections(*gen, waterLevel);
    if (g_pRenderManager)
        g_pRenderManager->AddTask(this, &TrackRenderableNode::RenderThreadCreate);
}

void TrackRenderableNode::RenderThreadSetMaterialConstant(KeRenderContext& context, KeRenderMaterial& material,
                                                          unsigned int stage, unsigned int id, const KeVector4& value)
{
    SetConstant(context, material, stage, id, value);
}

unsigned int TrackRenderableNode::GetAnySpecular() const
{
    return AnySpecular(m_specular1[0], m_specular1[1], m_specular2[0], m_specular2[1]);
}

KeVector4 TrackRenderableNode::GetSpecularConst(unsigned int road) const
{
    const float* s = road ? m_specular2 : m_specular1;
    float mul = s[0], power = s[1];
    if (GetAnySpecular())
    {
        // A specular of exactly zero would raise 0 to the power 0 in the shader.
        mul = std::fmax(mul, 0.0001f);
        power = std::fmax(power, 0.0001f);
    }
    return KeVector4(mul, mul, mul, power);
}

KeVector4 TrackRenderableNode::GetUVScales(unsigned int type) const
{
    const float detail = ms_settings.m_fDetailScale;
    if (IsRock(type))
        return KeVector4(detail, detail, ms_settings.m_fSteepScale, ms_settings.m_fSteepScale);
    KeRenderTexture* road = m_textures[0].Get();
    const float aspect = road && road->GetHeight() ? float(road->GetWidth()) / float(road->GetHeight()) : 1.0f;
    return KeVector4(detail, detail, 1.0f, aspect);
}

unsigned int TrackRenderableNode::GetShaderPass(unsigned int type, unsigned int quality, float shadow,
                                                unsigned int cube, unsigned int lights, unsigned int anySpecular)
{
    const unsigned int full =
        anySpecular && (type == TrackMaterialType::MAT_ROAD || type == TrackMaterialType::MAT_ROAD_BLEND) ? 0u : 2u;
    const unsigned int effective = cube && quality > 1 ? 1u : quality;
    unsigned int pass = effective == 0 ? 6u : effective == 1 ? 4u : full;
    if (lights == 2 && !cube)
        pass += 1;
    if (shadow > 0.0f && !cube)
        pass += 8;
    return pass;
}

void TrackRenderableNode::SetTrackDetailQuality(unsigned int quality)
{
    if (g_pRenderManager)
        g_pRenderManager->AddTaskRefPtr(this, &TrackRenderableNode::RenderThreadUpdateQuality, &quality,
                                        sizeof(quality));
}

void TrackRenderableNode::OnUpdate()
{
    KeSceneNodeRenderable::OnUpdate();
    if (g_pRenderManager)
        g_pRenderManager->AddTaskRefPtr(this, &TrackRenderableNode::RenderThreadUpdateMaterial);
}

void TrackRenderableNode::RenderThreadUpdateQuality(KeRenderContext& context, unsigned int* quality)
{
    const unsigned int q = quality ? *quality : 2u;
    if (q == m_detailQuality)
        return;
    m_detailQuality = q;
    RenderThreadPreCompileUsedShaders(context);
}

void TrackRenderableNode::RenderThreadCreate(KeRenderContext& context)
{
    // Three float4 elements: position and terrain blend, normal and road
    // blend, the two UV pairs (the 48-byte GpuVert).
    static const KeRenderVertexDeclaration::Element k_layout[] = {
        {0, 0, 5, 4, 1, 0}, {0, 16, 5, 4, 2, 0}, {0, 32, 5, 4, 4, 0}};
    m_declaration = KeRenderVertexDeclaration::RenderThreadCreateFromTable(context, k_layout, 3);
    RenderThreadCreateMaterials(context);
    if (m_primitives.GetCapacity() < m_sections.size())
        m_primitives.GrowTo((unsigned int)m_sections.size());
    for (const std::unique_ptr<Section>& section : m_sections)
    {
        TrackRenderablePrimitive* primitive = KeCoreAllocator::New<TrackRenderablePrimitive>();
        if (!primitive)
            continue;
        const unsigned int type = section->m_materialType;
        primitive->RenderThreadCreate(context, m_materials[type].Get(), m_declaration.Get(), section->m_vertices,
                                      section->m_indices, section->m_sphere, IsRock(type) ? 1u : 0u, type,
                                      section->m_receivesShadow);
        m_primitives.Add(primitive);
    }
    m_sections.clear();
    m_sections.shrink_to_fit();
    RenderThreadPreCompileUsedShaders(context);
}

void TrackRenderableNode::RenderThreadCreateMaterials(KeRenderContext& context)
{
    KeResourceDatabase* database = g_pKeResourceManager ? &g_pKeResourceManager->GetDatabase() : nullptr;
    for (unsigned int type = 0; type < k_materialCount; ++type)
    {
        KeRenderShader* shaders[k_passCount] = {};
        for (unsigned int pass = 0; pass < k_passCount; ++pass)
            shaders[pass] = database ? FindPassShader(*database, type, pass).Get() : nullptr;
        KeRenderMaterial::PassCtor passes = {shaders, k_passCount};
        m_materials[type] = KeCoreRefPtr<KeRenderMaterial>(KeCoreAllocator::New<KeRenderMaterial>(passes));
    }
    const float low = m_fHeightRange[0], high = m_fHeightRange[1];
    const KeVector4 heightBlend(low + (high - low) * m_highTexBand[0], low + (high - low) * m_highTexBand[1], 0.0f,
                                0.0f);
    const KeVector4 blendScale(m_fBlendScale, m_fBlendScale, 1.0f, 1.0f);
    for (unsigned int type = 0; type < k_materialCount; ++type)
    {
        KeRenderMaterial* material = m_materials[type].Get();
        if (!material)
            continue;
        const bool rock = IsRock(type);
        // Texture slot -> stage texture; the rock classes read the steep
        // textures through the road slots.
        const unsigned int slots[7] = {rock ? 6u : 0u, 2, 3, 8, rock ? 7u : 1u, 5, 4};
        for (unsigned int slot = 0; slot < 7; ++slot)
        {
            KeRenderSamplerState sampler;
            sampler.m_packed = (slot == 0 || slot == 4) && !rock ? k_SAMPLER_CLAMP_U : k_SAMPLER_REPEAT;
            material->SetSamplerState(slot, sampler);
            KeRenderTexture* texture = m_textures[slots[slot]].Get();
            if (material->GetTexture(slot) != texture)
                material->SetTexture(slot, texture);
        }
        for (unsigned int pass = 0; pass < material->GetPassCount(); ++pass)
            material->SetPassState(pass, KeRenderBlendState(k_PASS_STATE));
        SetConstant(context, *material, KeRenderShaderDef::k_stageVertex, 8, blendScale);
        SetConstant(context, *material, KeRenderShaderDef::k_stageVertex, 9, GetUVScales(type));
        SetConstant(context, *material, KeRenderShaderDef::k_stageVertex, 19, heightBlend);
    }
    RenderThreadUpdateMaterial(context);
}

template <class Use>
void TrackRenderableNode::ForEachUsedPass(unsigned int quality, unsigned int anySpecular, Use use)
{
    for (unsigned int type = 0; type < k_materialCount; ++type)
    {
        for (unsigned int lights = 1; lights <= 2; ++lights)
        {
            const unsigned int passes[3] = {GetShaderPass(type, quality, 1.0f, 1, lights, anySpecular),
                                            GetShaderPass(type, quality, 1.0f, 0, lights, anySpecular),
                                            GetShaderPass(type, quality, 0.0f, 0, lights, anySpecular)};
            for (unsigned int pass : passes)
                use(type, pass);
        }
    }
}

void TrackRenderableNode::RenderThreadPreCompileUsedShaders(KeRenderContext&)
{
    if (!g_pRenderManager)
        return;
    ForEachUsedPass(m_detailQuality, GetAnySpecular(), [this](unsigned int type, unsigned int pass) {
        const KeRenderMaterial* material = m_materials[type].Get();
        const KeRenderMaterial::Pass* p = material ? material->GetPass(pass) : nullptr;
        if (!p || !p->m_shader)
            return;
        g_pRenderManager->GetShaderManager().AddCompile(p->m_shader);
        ++m_compilesQueued;
    });
}

unsigned int TrackRenderableNode::QueueShaderCompiles(const Track& track, unsigned int quality)
{
    KeResourceDatabase* database = g_pKeResourceManager ? &g_pKeResourceManager->GetDatabase() : nullptr;
    if (!g_pRenderManager || !database)
        return 0;
    // The values the node takes from the styles (ResolveStyle) before it is built.
    const unsigned int anySpecular = AnySpecular(track.m_roadStyle1.m_fSpecularMul, track.m_roadStyle1.m_fSpecularPower,
                                                 track.m_roadStyle2.m_fSpecularMul, track.m_roadStyle2.m_fSpecularPower);
    unsigned int queued = 0;
    ForEachUsedPass(quality, anySpecular, [database, &queued](unsigned int type, unsigned int pass) {
        const KeCoreRefPtr<KeRenderShader> shader = FindPassShader(*database, type, pass);
        if (!shader)
            return;
        g_pRenderManager->GetShaderManager().AddCompile(shader);
        ++queued;
    });
    return queued;
}

void TrackRenderableNode::RenderThreadUpdateMaterial(KeRenderContext& context)
{
    const KeVector4 lodBias(ms_settings.m_fLodBias, ms_settings.m_fLodBiasTerrain, 0.0f, 0.0f);
    const KeVector4 blendConst(m_blendConst[0], m_blendConst[1], m_blendConst[2], m_blendConst[3]);
    const KeVector4 uvParams(m_uvParams[0], m_uvParams[1], m_uvParams[3], m_uvParams[2]);
    for (const KeCoreRefPtr<KeRenderMaterial>& material : m_materials)
    {
        if (!material)
            continue;
        SetConstant(context, *material, KeRenderShaderDef::k_stagePixel, 44, lodBias);
        SetConstant(context, *material, KeRenderShaderDef::k_stagePixel, 45, blendConst);
        SetConstant(context, *material, KeRenderShaderDef::k_stagePixel, 46, GetSpecularConst(0));
        SetConstant(context, *material, KeRenderShaderDef::k_stagePixel, 47, GetSpecularConst(1));
        SetConstant(context, *material, KeRenderShaderDef::k_stagePixel, 48, uvParams);
    }
}

void TrackRenderableNode::RenderThreadGatherRenderables(KeRenderContext&,
                                                        const KeSceneNodeRenderContext& renderContext) const
{
    if (ms_settings.m_disableGather || !g_pRenderManager)
        return;
    const KeRenderCullPlanes& planes = g_pRenderManager->GetCullPlanes();
    const KeVector4 eye = renderContext.m_camera.r[3];
    const unsigned int drawType = ms_settings.m_drawType;
    for (unsigned int i = 0; i < m_primitives.GetCount(); ++i)
    {
        const TrackRenderablePrimitive& primitive = *m_primitives[i];
        if (!primitive.GetPrimitive())
            continue;
        if (drawType != TrackMaterialType::MAT_ALL && primitive.GetMaterialType() != drawType)
            continue;
        const KeVector4& sphere = primitive.GetSphere();
        if (planes.IsCulled(sphere))
            continue;
        const KeVector4 d = sphere - eye;
        const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // The entry word is the section index itself: sections are not capped
        // at 16 bits, and the light count is read from the lists at draw time.
        renderContext.AddToListsWithAllBits(KeSceneTaskForward::k_maskOpaque,
                                            KeSceneSortKey{GetRenderLayer(), distance}, i, this);
    }
}

void TrackRenderableNode::RenderThreadRender(KeRenderContext& context, const KeSceneNodeRenderContext& renderContext,
                                             unsigned int data) const
{
    if (ms_settings.m_disableDraw || data >= m_primitives.GetCount())
        return;
    const TrackRenderablePrimitive& primitive = *m_primitives[data];
    const unsigned int cube = renderContext.m_uPass == KeSceneNodeRenderContext::PASS_CUBE_MAP_FACE;
    const float shadow = primitive.GetReceivesShadow() ? renderContext.m_fShadowDistance : -1.0f;
    unsigned int pass = GetShaderPass(primitive.GetMaterialType(), m_detailQuality, shadow, cube,
                                      renderContext.m_uLightCount, GetAnySpecular());
    if (pass >= 8)
    {
        const KeVector4 d = primitive.GetSphere() - renderContext.m_camera.r[3];
        const float surface = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) - primitive.GetSphere().w;
        if (surface > renderContext.m_fShadowDistance)
            pass -= 8;
    }
    const unsigned int shadowType = ms_settings.m_drawShadowType;
    if ((shadowType == 1 && pass < 8) || (shadowType == 2 && pass >= 8))
        return;
    primitive.RenderThreadRender(context, pass);
}
