#include "game/track/TrackSideObjectsSection.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/scene/KeSceneNodeDefEntity.h"
#include "engine/scene/KeSceneNodeEntity.h"

#include <cmath>
#include <mutex>

namespace
{
constexpr float k_BIG = 3.4e37f;

// Placement and race-mode callbacks both add objects on the track-load thread;
// one lock for every section keeps their adds whole.
std::recursive_mutex& SectionMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

unsigned int SameReplacements(const KeCoreArray<TSOTextureReplace>& a, const KeCoreArray<TSOTextureReplace>* b)
{
    const unsigned int bCount = b ? b->GetCount() : 0u;
    if (a.GetCount() != bCount)
        return 0;
    for (unsigned int i = 0; i < bCount; ++i)
        if (!(a[i] == (*b)[i]))
            return 0;
    return 1;
}

unsigned int HasBody(const KeSceneNodeDefEntity& definition)
{
    for (unsigned int r = 0; r < definition.GetRecordCount(); ++r)
        if (definition.GetReference(r, 0).m_uKind == KeSceneNodeDefEntity::KIND_RIGID_BODY)
            return 1;
    return 0;
}
}  // namespace

TrackSideObjectsSection::TrackSideObjectsSection(const KeAABB_CE& cell, EntityBoxFunc boxFunc, const void* boxUser)
    : m_detailQuality(2), m_cell(cell), m_contentMin(k_BIG, k_BIG, k_BIG, 0.0f),
      m_contentMax(-k_BIG, -k_BIG, -k_BIG, 0.0f), m_boxFunc(boxFunc), m_pBoxUser(boxUser)
{
}

TrackSideObjectsSection::~TrackSideObjectsSection() = default;

void TrackSideObjectsSection::PlaceInstance(Entry& entry, unsigned int index, const KeMatrix4& matrix)
{
    KeSceneNodeEntity* entity = entry.m_entity.Get();
    if (!entity || index >= entity->GetInstanceCount())
        return;
    KeSceneNodeEntity::MainThreadInstance& instance = entity->GetInstance(index);
    const unsigned int records = entry.m_pDefinition->GetRecordCount();
    for (unsigned int r = 0; r < records && instance.m_uFirstNode + r < entity->GetNodeCount(); ++r)
    {
        // Records hanging off the entity itself carry the placement; the rest
        // follow their parents.
        if (entry.m_pDefinition->GetRecord(r).m_uParent != KeSceneNodeDefEntity::k_noParent)
            continue;
        KeSceneNodeEntity::MainThreadNode& node = entity->GetNode(instance.m_uFirstNode + r);
        node.m_local = entry.m_pDefinition->GetRecord(r).m_local * matrix;
        node.m_savedLocal = node.m_local;
    }
    instance.m_uDirty = 1;
}

unsigned int TrackSideObjectsSection::AddObject(KeSceneNodeDefEntity* definition, const KeMatrix4& matrix,
                                                const KeVector4& shadowScale, KeRenderTexture* shadow,
                                                const KeCoreArray<TSOTextureReplace>* replacements,
                                                unsigned int centreShadow, unsigned int* outInstance,
                                                float shadowMaxAngleUpDeg, unsigned int cubemapRender)
{
    std::lock_guard<std::recursive_mutex> lock(SectionMutex());
    if (!definition)
        return 0xFFFFFFFFu;
    for (unsigned int i = 0; i < m_entries.GetCount(); ++i)
    {
        Entry& entry = m_entries[i];
        if (entry.m_pDefinition != definition || !SameReplacements(entry.m_replacements, replacements))
            continue;
        const unsigned int index = entry.m_matrices.GetCount();
        entry.m_matrices.Add(matrix);
        entry.m_shadowScales.Add(shadowScale);
        if (entry.m_entity)
            entry.m_entity->AddInstance();
        PlaceInstance(entry, index, matrix);
        if (outInstance)
            *outInstance = index;
        return i;
    }

    Entry entry;
    entry.m_pDefinition = definition;
    if (replacements)
        entry.m_replacements = *replacements;
    entry.m_fShadowMaxAngleUpDeg = shadowMaxAngleUpDeg;
    entry.m_centreShadow = centreShadow;
    entry.m_pShadow = shadow;
    entry.m_cubemapRender = cubemapRender;
    entry.m_hasBody = HasBody(*definition);
    entry.m_matrices.Add(matrix);
    entry.m_shadowScales.Add(shadowScale);
    KeCoreRefPtr<KeSceneNodeBase> node = definition->Instance(nullptr, nullptr);
    if (node && node->GetDerivedFrom(KeSceneNodeEntity::ms_RTTI))
        entry.m_entity = KeCoreRefPtr<KeSceneNodeEntity>(static_cast<KeSceneNodeEntity*>(node.Get()));
    const unsigned int index = m_entries.Add(entry);
    if (index == 0xFFFFFFFFu)
        return index;
    PlaceInstance(m_entries[index], 0, matrix);
    if (outInstance)
        *outInstance = 0;
    return index;
}

void TrackSideObjectsSection::AddDecalTo(KeCoreArray<Decal>& decals, KeRenderTexture* texture,
                                         const KeMatrix4& matrix, const KeVector4& halfSize,
                                         const KeCoreColourF32T<0, 1, 2, 3>& colour)
{
    unsigned int at = 0;
    while (at < decals.GetCount() && decals[at].m_pTexture < texture)
        ++at;
    if (at == decals.GetCount() || decals[at].m_pTexture != texture)
    {
        Decal decal;
        decal.m_pTexture = texture;
        // Insert in texture-pointer order: append, then shift into place.
        if (decals.Add(decal) == 0xFFFFFFFFu)
            return;
        for (unsigned int i = decals.GetCount() - 1; i > at; --i)
        {
            Decal moved = decals[i - 1];
            decals[i - 1] = decals[i];
            decals[i] = moved;
        }
    }
    Decal& decal = decals[at];
    decal.m_matrices.Add(matrix);
    decal.m_halfSizes.Add(halfSize);
    decal.m_colours.Add(colour);
}

void TrackSideObjectsSection::AddDecalInternal(KeRenderTexture* texture, const KeMatrix4& matrix,
                                               const KeVector4& halfSize, const KeCoreColourF32T<0, 1, 2, 3>& colour,
                                               unsigned int shadowMap)
{
    if (!texture)
        return;
    // World half extents of the box: per axis, the sum over the box's axes of
    // |matrix entry| times the half size on that axis.
    const float h[3] = {halfSize.x, halfSize.y, halfSize.z};
    float e[3] = {0.0f, 0.0f, 0.0f};
    for (unsigned int axis = 0; axis < 3; ++axis)
    {
        const KeVector4& row = matrix.r[axis];
        e[0] += std::fabs(row.x) * h[axis];
        e[1] += std::fabs(row.y) * h[axis];
        e[2] += std::fabs(row.z) * h[axis];
    }
    const KeVector4& p = matrix.r[3];
    const KeVector4 lo(p.x - e[0], p.y - e[1], p.z - e[2], 0.0f);
    const KeVector4 hi(p.x + e[0], p.y + e[1], p.z + e[2], 0.0f);
    m_contentMin = KeVector4(std::fmin(m_contentMin.x, lo.x), std::fmin(m_contentMin.y, lo.y),
                             std::fmin(m_contentMin.z, lo.z), 0.0f);
    m_contentMax = KeVector4(std::fmax(m_contentMax.x, hi.x), std::fmax(m_contentMax.y, hi.y),
                             std::fmax(m_contentMax.z, hi.z), 0.0f);
    AddDecalTo(shadowMap ? m_shadowDecals : m_decals, texture, matrix, halfSize, colour);
}

void TrackSideObjectsSection::GenerateStaticDecals()
{
    const KeCoreColourF32T<0, 1, 2, 3> white(1.0f, 1.0f, 1.0f, 1.0f);
    for (unsigned int i = 0; i < m_entries.GetCount(); ++i)
    {
        const Entry& entry = m_entries[i];
        if (entry.m_hasBody || !entry.m_pShadow)
            continue;
        KeVector4 lo, hi;
        m_boxFunc(m_pBoxUser, *entry.m_pDefinition, lo, hi);
        const KeVector4 centre = (lo + hi) * 0.5f;
        const KeVector4 half = (hi - lo) * 0.5f;
        for (unsigned int k = 0; k < entry.m_matrices.GetCount(); ++k)
        {
            KeMatrix4 m = entry.m_matrices[k];
            if (entry.m_centreShadow)
            {
                m.r[3] = m.TransformPoint(KeVector4(centre.x, centre.y, centre.z, 1.0f));
                m.r[3].w = 1.0f;
            }
            const KeVector4& s = entry.m_shadowScales[k];
            const float x = half.x * s.x;
            const float z = half.z * s.z;
            AddDecalInternal(entry.m_pShadow, m, KeVector4(x, x > z ? x : z, z, half.w * s.w), white, 1);
        }
    }
}

void TrackSideObjectsSection::GenerateRealtimeShadows()
{
    for (unsigned int i = 0; i < m_entries.GetCount(); ++i)
    {
        const Entry& entry = m_entries[i];
        if (!entry.m_hasBody || !entry.m_pShadow)
            continue;
        KeVector4 lo, hi;
        m_boxFunc(m_pBoxUser, *entry.m_pDefinition, lo, hi);
        const KeVector4 centre = (lo + hi) * 0.5f;
        const KeVector4 half = (hi - lo) * 0.5f;
        for (unsigned int k = 0; k < entry.m_matrices.GetCount(); ++k)
        {
            // A live shadow always sits under the box's centre.
            LiveShadow shadow;
            shadow.m_pTexture = entry.m_pShadow;
            shadow.m_matrix = entry.m_matrices[k];
            shadow.m_matrix.r[3] = entry.m_matrices[k].TransformPoint(KeVector4(centre.x, centre.y, centre.z, 1.0f));
            shadow.m_matrix.r[3].w = 1.0f;
            const KeVector4& s = entry.m_shadowScales[k];
            shadow.m_halfExtents = KeVector4(half.x * s.x, half.y * s.y, half.z * s.z, 0.0f);
            shadow.m_fMaxAngleUpDeg = entry.m_fShadowMaxAngleUpDeg;
            m_liveShadows.Add(shadow);
        }
    }
}

unsigned int TrackSideObjectsSection::IsEmpty() const
{
    return m_entries.GetCount() == 0 && m_decals.GetCount() == 0 && m_shadowDecals.GetCount() == 0 &&
                   m_liveShadows.GetCount() == 0
               ? 1u
               : 0u;
}

void TrackSideObjectsSection::GetFadeRange(unsigned int quality, float maxDist, float fadeDist, float& outStart,
                                           float& outEnd)
{
    const float f = quality == 0 ? 0.35f : quality == 1 ? 0.7f : 1.0f;
    outEnd = (maxDist + fadeDist) * f;
    outStart = maxDist * f;
}

float TrackSideObjectsSection::GetFadeAlpha(float d, float start, float end)
{
    if (!(d < end))
        return 0.0f;
    const float t = (start < end && start < d) ? (d - start) / (end - start) : 0.0f;
    return 1.0f - t;
}
