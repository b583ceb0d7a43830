/*
 * Gathers the side objects, ground decals and object shadows of one stage cell, lays the decals on
 * the ground once and offers them to each view. Placements collect in m_entries and decal boxes in
 * m_decals while the track loads; the generate step, or ListDecalsToLay with ProjectDecal, then
 * turns every box and object shadow into ready triangles. From there OnUpdateFromWindow only
 * reads: it culls, fades and queues those triangles per texture. Entries with rigid bodies get
 * live shadows, the others baked ones, and never both. Placement has to be complete before
 * generation, because shadows are derived from the entries present at that moment.
 */
#include "game/track/TrackSideObjectsSection.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/scene/KeSceneNodeDefEntity.h"
#include "engine/scene/KeSceneNodeEntity.h"
#include "engine/render/KeRenderCullPlanes.h"
#include "engine/render/KeRenderManager.h"
#include "engine/core/KeNameHash.h"
#include "engine/physics/KePhysicsBody.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneEffectBlobShadow.h"
#include "engine/scene/KeSceneNodeCamera.h"

#include <cmath>
#include <mutex>

namespace
{
// Start value for bounds that grow by fmin and fmax: the minimum starts at plus this and the
// maximum at minus this, so the first point replaces both.
constexpr float k_BIG = 3.4e37f;

// Placement and race-mode callbacks both add objects on the track-load thread;
// one lock for every section keeps their adds whole.
std::recursive_mutex& SectionMutex()
{
    // Built on first use, which C++ makes thread-safe. Being recursive, it lets a thread that
    // already holds it call AddObject again without blocking itself.
    static std::recursive_mutex mutex;
    return mutex;
}

// Compares pair by pair in order, with a null list counting as an empty one. The same two swaps in
// the opposite order do not match, so such placements end up in separate entries.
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

// Looks at the first reference of each record and stops at the first rigid body. The answer is
// stored once per entry and decides two things: whether FreezeBodies does any work, and whether
// the shadow is live or baked.
unsigned int HasBody(const KeSceneNodeDefEntity& definition)
{
    for (unsigned int r = 0; r < definition.GetRecordCount(); ++r)
        if (definition.GetReference(r, 0).m_uKind == KeSceneNodeDefEntity::KIND_RIGID_BODY)
            return 1;
    return 0;
}
}  // namespace

// Shared by all sections and read at the moment a body is frozen, so a later change reaches only
// placements added after it.
float TrackSideObjectsSection::ms_fBodyDampingMin = 0.5f;

// The content box starts inside out, minimum above maximum, which OnUpdateFromWindow reads as
// nothing to draw. Detail quality 2 gives the full fade distances.
TrackSideObjectsSection::TrackSideObjectsSection(const KeAABB_CE& cell, EntityBoxFunc boxFunc, const void* boxUser)
    : m_detailQuality(2), m_cell(cell), m_contentMin(k_BIG, k_BIG, k_BIG, 0.0f),
      m_contentMax(-k_BIG, -k_BIG, -k_BIG, 0.0f), m_boxFunc(boxFunc), m_pBoxUser(boxUser)
{
}

// Defined here, where KeSceneNodeEntity is a complete type: destroying the entries releases their
// entity pointers, and the header only forward-declares that class.
TrackSideObjectsSection::~TrackSideObjectsSection() = default;

// Writes the placement into the nodes of one instance. Record r of the definition corresponds to
// node m_uFirstNode + r, so with a first node of 12, record 3 is node 15. It does nothing when the
// entry has no entity or the instance does not exist, so AddInstance has to come first.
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
        // The record's own offset is applied first and the placement second; swapping the factors
        // would turn and shift the offset wrongly. The saved copy is set to the same value so that
        // both agree on where the object stands.
        node.m_local = entry.m_pDefinition->GetRecord(r).m_local * matrix;
        node.m_savedLocal = node.m_local;
    }
    instance.m_uDirty = 1;
}

// Puts the marked bodies of one instance to rest, using the same record-to-node mapping as
// PlaceInstance. It is called after PlaceInstance for each new placement.
void TrackSideObjectsSection::FreezeBodies(Entry& entry, unsigned int index)
{
    KeSceneNodeEntity* entity = entry.m_entity.Get();
    if (!entry.m_hasBody || !entity || index >= entity->GetInstanceCount())
        return;
    const unsigned int first = entity->GetInstance(index).m_uFirstNode;
    const unsigned int records = entry.m_pDefinition->GetRecordCount();
    for (unsigned int r = 0; r < records && first + r < entity->GetNodeCount(); ++r)
    {
        const KeSceneNodeEntity::MainThreadNode& node = entity->GetNode(first + r);
        if (node.m_uKind != KeSceneNodeDefEntity::KIND_RIGID_BODY || !node.m_pCollision)
            continue;
        // The cast relies on the kind test above: only a rigid-body node's collision object is
        // taken as a KePhysicsBody.
        KePhysicsBody* body = static_cast<KePhysicsBody*>(node.m_pCollision);
        // Only bodies their model marks as kept in the broad phase are frozen:
        // they stand until a car touches them, and the raised damping stops
        // the knocked ones soon.
        if (!(body->GetFlags() & KeCollisionObjectBase::FLAG_KEEP_IN_SAP))
            continue;
        body->ChangeSleepState(KE_PHYSICS_BODY_FROZEN);
        // Damping is only ever raised. With the minimum at 0.5, a body at 0.1 goes to 0.5 and one
        // at 0.8 keeps its value; linear and angular are handled separately.
        if (body->m_linearDamping < ms_fBodyDampingMin)
            body->m_linearDamping = ms_fBodyDampingMin;
        if (body->m_angularDamping < ms_fBodyDampingMin)
            body->m_angularDamping = ms_fBodyDampingMin;
    }
}

void TrackSideObjectsSection::SetPhysicsWorld(KePhysicsWorld* world)
{
    // Kept even when there are no entries yet, because AddObject hands it to every entity it
    // creates later.
    m_pPhysicsWorld = world;
    for (unsigned int i = 0; i < m_entries.GetCount(); ++i)
    {
        KeSceneNodeEntity* entity = m_entries[i].m_entity.Get();
        if (!entity)
            continue;
        // Out first, so that nothing is left in a world its owner frees.
        if (!world)
            entity->SetCollisionWithoutScene(0);
        // The world is set between the two collision switches: on the way in, collision is enabled
        // only once the new world is known; on the way out, it has already been disabled.
        entity->SetPhysicsWorld(world);
        if (world)
            entity->SetCollisionWithoutScene(1);
    }
}

// Either joins the placement to a matching entry or makes a new entry with its own entity. The
// search is linear and the first match wins. In both cases the order is the same: record the
// placement, place the nodes, freeze the bodies, then update the world transforms.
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
        // The count before adding is the new placement's index. m_matrices, m_shadowScales and the
        // entity's instances are all indexed by it, so they must grow together: with three
        // placements present, the new one is index 3 in each.
        const unsigned int index = entry.m_matrices.GetCount();
        entry.m_matrices.Add(matrix);
        entry.m_shadowScales.Add(shadowScale);
        if (entry.m_entity)
            entry.m_entity->AddInstance();
        PlaceInstance(entry, index, matrix);
        FreezeBodies(entry, index);
        // The bodies stand where the placement is from now on, not at the
        // origin until the first scene update.
        if (entry.m_entity)
            entry.m_entity->OnUpdateWorldTransform();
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
    // Instance returns a base node, so its run-time type is checked before the downcast. If there
    // is no entity node, the entry is still stored with its matrices, and its shadows can still be
    // generated.
    KeCoreRefPtr<KeSceneNodeBase> node = definition->Instance(nullptr, nullptr);
    if (node && node->GetDerivedFrom(KeSceneNodeEntity::ms_RTTI))
        entry.m_entity = KeCoreRefPtr<KeSceneNodeEntity>(static_cast<KeSceneNodeEntity*>(node.Get()));
    if (KeSceneNodeEntity* entity = entry.m_entity.Get())
    {
        // Side objects go from the view well before the far plane, small
        // ones sooner; they stand in the shadow map but take no shadow.
        entity->m_fMinimumScreenSize = k_CULL_VISIBLE_RATIO;
        entity->m_fSizeTestDistance = k_CULL_START;
        entity->m_fMaximumDistance = k_CULL_END;
        entity->m_fCubeMapDistanceScale = k_CUBE_MAP_DISTANCE_SCALE;
        entity->ChangeRenderFlag(KeSceneNodeRenderable::k_flagCubeMapRender, cubemapRender);
        entity->ChangeRenderFlag(KeSceneNodeRenderable::k_flagShadowReceive, 0);
        entity->ChangeRenderFlag(KeSceneNodeRenderable::k_flagShadowCast, 1);
        // Only names the world. Collision is switched on further down, after the instance has been
        // placed.
        entity->SetPhysicsWorld(m_pPhysicsWorld);
    }
    const unsigned int index = m_entries.Add(entry);
    // When the array cannot take the entry, the failure index is passed on and outInstance is left
    // untouched.
    if (index == 0xFFFFFFFFu)
        return index;
    // Works on the stored entry from here on. The first placement uses instance 0 of the new node
    // and does not call AddInstance; only later placements do.
    PlaceInstance(m_entries[index], 0, matrix);
    FreezeBodies(m_entries[index], 0);
    if (m_entries[index].m_entity)
    {
        m_entries[index].m_entity->OnUpdateWorldTransform();
        // Placed first: a body joins the world where it stands.
        m_entries[index].m_entity->SetCollisionWithoutScene(m_pPhysicsWorld ? 1u : 0u);
    }
    if (outInstance)
        *outInstance = 0;
    return index;
}

// Finds the texture's record by linear search or appends a new one, then adds the box to it.
// Matrices, half sizes and colours are parallel arrays, so index i must mean the same box in all
// three. If a new record cannot be added, the box is dropped.
void TrackSideObjectsSection::AddDecalTo(KeCoreArray<Decal>& decals, KeRenderTexture* texture,
                                         const KeMatrix4& matrix, const KeVector4& halfSize,
                                         const KeCoreColourF32T<0, 1, 2, 3>& colour)
{
    // Textures in the order of their first decals: an order by address would
    // differ from one load of the same stage to the next (where the allocator
    // puts the textures), and with it the order decals are laid and drawn in.
    unsigned int at = 0;
    while (at < decals.GetCount() && decals[at].m_pTexture != texture)
        ++at;
    if (at == decals.GetCount())
    {
        Decal decal;
        decal.m_pTexture = texture;
        if (decals.Add(decal) == 0xFFFFFFFFu)
            return;
    }
    Decal& decal = decals[at];
    decal.m_matrices.Add(matrix);
    decal.m_halfSizes.Add(halfSize);
    decal.m_colours.Add(colour);
}

// Widens the section's content box by the decal's world bounds and files the decal under its
// texture. Baked shadows come through here too, so they count towards the bounds; live shadows do
// not and are added per view in OnUpdateFromWindow.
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
        // For a box of half size (2, 1, 4) turned a quarter about y, the x row is (0, 0, -1) and
        // the z row (1, 0, 0). The world extents come out as 4 in x, 1 in y and 2 in z.
        e[0] += std::fabs(row.x) * h[axis];
        e[1] += std::fabs(row.y) * h[axis];
        e[2] += std::fabs(row.z) * h[axis];
    }
    const KeVector4& p = matrix.r[3];
    const KeVector4 lo(p.x - e[0], p.y - e[1], p.z - e[2], 0.0f);
    const KeVector4 hi(p.x + e[0], p.y + e[1], p.z + e[2], 0.0f);
    // fmin and fmax return the other operand when one is not a number, so a box with NaN extents
    // leaves the bounds as they were.
    m_contentMin = KeVector4(std::fmin(m_contentMin.x, lo.x), std::fmin(m_contentMin.y, lo.y),
                             std::fmin(m_contentMin.z, lo.z), 0.0f);
    m_contentMax = KeVector4(std::fmax(m_contentMax.x, hi.x), std::fmax(m_contentMax.y, hi.y),
                             std::fmax(m_contentMax.z, hi.z), 0.0f);
    AddDecalTo(shadowMap ? m_shadowDecals : m_decals, texture, matrix, halfSize, colour);
}

// Baked shadows are added first so that the loop lays them along with the placed decals. Each call
// appends them again, so it belongs once at the end of loading, and not together with
// ListDecalsToLay.
void TrackSideObjectsSection::GenerateStaticDecals(KeCollisionWorld* ground)
{
    AddBakedShadows();
    for (KeCoreArray<Decal>* list : {&m_decals, &m_shadowDecals})
        for (unsigned int d = 0; d < list->GetCount(); ++d)
        {
            Decal& decal = (*list)[d];
            decal.m_projected.RemoveAll();
            // Sized before laying, so m_projected[i] is the result slot for box i of the parallel
            // arrays.
            decal.m_projected.SetCount(decal.m_matrices.GetCount());
            for (unsigned int i = 0; i < decal.m_matrices.GetCount(); ++i)
                ProjectDecal(ground, decal.m_matrices[i], decal.m_halfSizes[i], decal.m_colours[i],
                             decal.m_projected[i]);
        }
}

// Works in two passes: first every array grows to its final size, then pointers into them are
// collected. Merging the passes would let a later addition move elements that toLay already points
// at.
void TrackSideObjectsSection::ListDecalsToLay(KeCoreArray<DecalToLay>& toLay)
{
    AddBakedShadows();
    for (KeCoreArray<Decal>* list : {&m_decals, &m_shadowDecals})
        for (unsigned int d = 0; d < list->GetCount(); ++d)
        {
            Decal& decal = (*list)[d];
            decal.m_projected.RemoveAll();
            decal.m_projected.SetCount(decal.m_matrices.GetCount());
        }
    // Remembers where the new live shadows begin, so that any already in the list are not handed
    // out a second time.
    const unsigned int firstLive = m_liveShadows.GetCount();
    AddLiveShadows();
    // Every array is at its final size: the entries' pointers stay good.
    for (KeCoreArray<Decal>* list : {&m_decals, &m_shadowDecals})
        for (unsigned int d = 0; d < list->GetCount(); ++d)
        {
            Decal& decal = (*list)[d];
            for (unsigned int i = 0; i < decal.m_projected.GetCount(); ++i)
                toLay.Add(DecalToLay{&decal.m_matrices[i], decal.m_halfSizes[i], decal.m_colours[i],
                                     &decal.m_projected[i]});
        }
    const KeCoreColourF32T<0, 1, 2, 3> white(1.0f, 1.0f, 1.0f, 1.0f);
    for (unsigned int i = firstLive; i < m_liveShadows.GetCount(); ++i)
    {
        LiveShadow& shadow = m_liveShadows[i];
        const KeVector4& e = shadow.m_halfExtents;
        toLay.Add(DecalToLay{&shadow.m_matrix, KeVector4(e.x, e.y, e.z, 0.0f), white, &shadow.m_projected});
    }
}

// Turns each placement of a bodiless entry with a shadow texture into one white shadow decal. The
// footprint is the definition's box scaled by the placement's shadow scale.
void TrackSideObjectsSection::AddBakedShadows()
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
            // Moves the decal's origin to the middle of the model's box, transformed by the
            // placement. Without this flag the shadow stays centred on the placement's own origin.
            if (entry.m_centreShadow)
            {
                m.r[3] = m.TransformPoint(KeVector4(centre.x, centre.y, centre.z, 1.0f));
                m.r[3].w = 1.0f;
            }
            const KeVector4& s = entry.m_shadowScales[k];
            const float x = half.x * s.x;
            const float z = half.z * s.z;
            // The height is the larger of the two footprint sides, not the model's height. With
            // half extents (1, 4, 0.5) and scale (1.5, 1, 2), x is 1.5 and z is 1, so the half
            // height is 1.5.
            AddDecalInternal(entry.m_pShadow, m, KeVector4(x, x > z ? x : z, z, half.w * s.w), white, 1);
        }
    }
}

// Writes only to out and keeps no section state, which is what lets the boxes from ListDecalsToLay
// be laid on different threads, each with its own result.
void TrackSideObjectsSection::ProjectDecal(KeCollisionWorld* ground, const KeMatrix4& matrix,
                                           const KeVector4& halfSize, const KeCoreColourF32T<0, 1, 2, 3>& colour,
                                           IndividualEntry& out)
{
    out.m_vertices.RemoveAll();
    // Set before any early return: a box that gets no triangles still has a defined sphere, a
    // point at its origin, instead of whatever was there before.
    out.m_sphere = KeVector4(matrix.r[3].x, matrix.r[3].y, matrix.r[3].z, 0.0f);
    if (!ground)
        return;
    // A box that is not a number anywhere, or wider than a section, would
    // hand the collision query nonsense or every triangle of the stage.
    const float parts[] = {halfSize.x, halfSize.y, halfSize.z, matrix.r[0].x, matrix.r[0].y, matrix.r[0].z,
                           matrix.r[1].x, matrix.r[1].y, matrix.r[1].z, matrix.r[2].x, matrix.r[2].y,
                           matrix.r[2].z, matrix.r[3].x, matrix.r[3].y, matrix.r[3].z};
    for (float part : parts)
        if (!std::isfinite(part))
            return;
    // A half size of exactly 200 is still laid. One side above the limit is enough to refuse the
    // whole box.
    if (!(halfSize.x <= k_MAX_DECAL_HALF_SIZE && halfSize.y <= k_MAX_DECAL_HALF_SIZE &&
          halfSize.z <= k_MAX_DECAL_HALF_SIZE))
        return;
    // The engine's blob shadow does the ground query, the footprint clip and
    // the texture mapping; it draws nothing of its own here (no buffer).
    // Laid without joining the ground's world, the projector reads the
    // ground's broad phase instead of entering it (as a box at the origin,
    // then moved under the decal) and leaving it again, which was more than
    // half of each decal's work; it meets the same sections in the same
    // order, so the decals keep their bytes.
    KeSceneEffectBlobShadow projector(nullptr);
    projector.SetCollisionData(0x10000000u, 2u, 1u);
    const KeVector4 h(halfSize.x, halfSize.y, halfSize.z, 0.0f);
    projector.SetSize(h, KeVector4(-h.x, -h.y, -h.z, 0.0f), 7.5f);
    projector.m_fLift = 0.03f;
    projector.m_uClip = 1;
    projector.m_uKeepNormals = 1;
    projector.m_worldTransform = matrix;
    projector.LayOn(*ground);

    const KeCoreArray<KeSceneEffectBlobShadow::Vertex>& vertices = projector.GetVertices();
    // One packed colour goes to every vertex of the decal. AddVertsToDecalBuffer depends on this
    // when it takes the first vertex's colour for the whole batch.
    const unsigned int packed = colour.GetAll();
    KeVector4 lo(k_BIG, k_BIG, k_BIG, 0.0f);
    KeVector4 hi(-k_BIG, -k_BIG, -k_BIG, 0.0f);
    out.m_vertices.SetCount(vertices.GetCount());
    for (unsigned int i = 0; i < vertices.GetCount(); ++i)
    {
        const KeSceneEffectBlobShadow::Vertex& v = vertices[i];
        DecalVertex& o = out.m_vertices[i];
        o.m_position[0] = v.m_position.x;
        o.m_position[1] = v.m_position.y;
        o.m_position[2] = v.m_position.z;
        o.m_position[3] = 1.0f;
        o.m_normal[0] = v.m_normal.x;
        o.m_normal[1] = v.m_normal.y;
        o.m_normal[2] = v.m_normal.z;
        o.m_normal[3] = 1.0f;
        o.m_u = v.m_u;
        o.m_v = v.m_v;
        o.m_colour = packed;
        lo = KeVector4(std::fmin(lo.x, v.m_position.x), std::fmin(lo.y, v.m_position.y),
                       std::fmin(lo.z, v.m_position.z), 0.0f);
        hi = KeVector4(std::fmax(hi.x, v.m_position.x), std::fmax(hi.y, v.m_position.y),
                       std::fmax(hi.z, v.m_position.z), 0.0f);
    }
    // Without vertices the bounds are still inside out and would give a meaningless sphere, so the
    // point set at the start stays.
    if (vertices.GetCount())
    {
        const KeVector4 c = (lo + hi) * 0.5f;
        // The radius is half the diagonal of the bounds: a flat patch of 6 by 8 metres has a
        // diagonal of 10 and so a radius of 5.
        out.m_sphere = KeVector4(c.x, c.y, c.z, (hi - lo).Length3() * 0.5f);
    }
}

// Appends the live shadows and lays only the ones just added, each in white. They are laid at the
// matrices recorded at placement, not at the bodies' current positions.
void TrackSideObjectsSection::GenerateRealtimeShadows(KeCollisionWorld* ground)
{
    const unsigned int first = m_liveShadows.GetCount();
    AddLiveShadows();
    for (unsigned int i = first; i < m_liveShadows.GetCount(); ++i)
    {
        LiveShadow& shadow = m_liveShadows[i];
        ProjectDecal(ground, shadow.m_matrix, KeVector4(shadow.m_halfExtents.x, shadow.m_halfExtents.y,
                                                        shadow.m_halfExtents.z, 0.0f),
                     KeCoreColourF32T<0, 1, 2, 3>(1.0f, 1.0f, 1.0f, 1.0f), shadow.m_projected);
    }
}

// Counterpart of AddBakedShadows for entries with bodies. It ignores m_centreShadow and keeps the
// scaled model height as the box's half height. The triangles stay empty until a caller lays them.
void TrackSideObjectsSection::AddLiveShadows()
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
            // The objects stand still until a car hits them: their shadows are
            // laid once, like the baked ones, and drawn with a shadow's pass.
            m_liveShadows.Add(shadow);
        }
    }
}

// Looks up each replacement texture by name hash and type, and swaps it on the entity's materials.
// Without a resource manager every lookup yields null and the materials stay as they are.
void TrackSideObjectsSection::RenderThreadFinalise(KeRenderContext& context)
{
    for (unsigned int i = 0; i < m_entries.GetCount(); ++i)
    {
        Entry& entry = m_entries[i];
        if (!entry.m_entity)
            continue;
        for (unsigned int r = 0; r < entry.m_replacements.GetCount(); ++r)
        {
            const TSOTextureReplace& swap = entry.m_replacements[r];
            KeRenderTexture* texture =
                g_pKeResourceManager ? static_cast<KeRenderTexture*>(
                                           g_pKeResourceManager->GetDatabase().FindResourceByHash(
                                           swap.m_withHash, KeNameHash(KeRenderTexture::k_TypeName)))
                                     : nullptr;
            if (texture)
                entry.m_entity->RenderThreadSwapTextureOnMaterial(context, 0xFFFFFFFFu, swap.m_replaceHash, texture);
        }
    }
}

void TrackSideObjectsSection::RenderThreadSetAllowShadowMapCast(KeRenderContext& context, unsigned int allow)
{
    unsigned int value = allow ? 1u : 0u;
    for (unsigned int i = 0; i < m_entries.GetCount(); ++i)
    {
        if (KeSceneNodeEntity* entity = m_entries[i].m_entity.Get())
            entity->RenderThreadSetShadowCastRender(context, &value);
    }
}

void TrackSideObjectsSection::RenderThreadSetAllowInCubemap(KeRenderContext& context, unsigned int allow)
{
    for (unsigned int i = 0; i < m_entries.GetCount(); ++i)
    {
        // Combines the global switch with the entry's own setting, so turning cube maps on does
        // not bring in objects whose placement declined them. Shadow casting above has no such
        // per-entry setting.
        unsigned int value = allow && m_entries[i].m_cubemapRender ? 1u : 0u;
        if (KeSceneNodeEntity* entity = m_entries[i].m_entity.Get())
            entity->RenderThreadSetCubeMapRender(context, &value);
    }
}

// Counts records, not triangles: a decal box that found no ground still makes the section
// non-empty.
unsigned int TrackSideObjectsSection::IsEmpty() const
{
    return m_entries.GetCount() == 0 && m_decals.GetCount() == 0 && m_shadowDecals.GetCount() == 0 &&
                   m_liveShadows.GetCount() == 0
               ? 1u
               : 0u;
}

// Scales both ends by 0.35, 0.7 or 1, so the fade length shrinks as well. With a distance of 100
// and a fade of 20, quality 0 fades from 35 to 42 and quality 2 from 100 to 120. Any value other
// than 0 or 1 gets the full range.
void TrackSideObjectsSection::GetFadeRange(unsigned int quality, float maxDist, float fadeDist, float& outStart,
                                           float& outEnd)
{
    const float f = quality == 0 ? 0.35f : quality == 1 ? 0.7f : 1.0f;
    outEnd = (maxDist + fadeDist) * f;
    outStart = maxDist * f;
}

float TrackSideObjectsSection::GetFadeAlpha(float d, float start, float end)
{
    // Written as a negated test so that a distance that is not a number also gives 0.
    if (!(d < end))
        return 0.0f;
    // With a range of 35 to 42, a distance of 38.5 gives t = 0.5 and an opacity of 0.5. An empty
    // or reversed range skips the division, leaving full opacity right up to the end.
    const float t = (start < end && start < d) ? (d - start) / (end - start) : 0.0f;
    return 1.0f - t;
}

// Queues one batch by one of two routes. Full opacity sends a pointer to the stored vertices;
// anything less writes faded copies into the buffer's own update. The return value tells the
// caller which route was taken, and so whether the source must stay alive.
unsigned int TrackSideObjectsSection::AddVertsToDecalBuffer(TrackSideObjectsSectionDecals& decals,
                                                            KeRenderTexture* texture, unsigned int capacity,
                                                            const KeCoreArray<DecalVertex>& vertices, float alpha,
                                                            unsigned int passFlag, const DecalVertex** outMessage)
{
    if (outMessage)
        *outMessage = nullptr;
    const unsigned int count = vertices.GetCount();
    TrackSideObjectsSectionDecals::BufferEntry* entry = decals.GetBuffer(texture, capacity, passFlag);
    if (!entry || count == 0 || !g_pRenderManager)
        return SENT_NOTHING;
    typedef TrackSideObjectsSectionDecals::Buffer Buffer;
    unsigned int sent = SENT_NOTHING;
    if (alpha >= 1.0f)
    {
        // Only the head goes into the queue: the render thread reads the
        // stored vertices, which the owner keeps until the message has run.
        Buffer::DecalUpdateMessage* message = g_pRenderManager->OpenTask(
            &entry->m_buffer, &Buffer::RenderThreadCreateTris, unsigned(sizeof(Buffer::DecalUpdateMessage)));
        if (!message)
            return SENT_NOTHING;
        // The message is filled between OpenTask and CloseTask; once closed it belongs to the
        // queue and must not be written to.
        message->m_count = count;
        message->m_pad = 0;
        message->m_pVertices = const_cast<DecalVertex*>(&vertices[0]);
        g_pRenderManager->CloseTask();
        if (outMessage)
            *outMessage = &vertices[0];
        sent = SENT_IN_PLACE;
    }
    else
    {
        DecalVertex* out = entry->m_buffer.OpenUpdate(count);
        if (!out)
            return SENT_NOTHING;
        // Every copy takes the first vertex's colour with its alpha scaled.
        const unsigned int first = vertices[0].m_colour;
        const float a = float(first >> 24) / 255.0f * alpha;
        // Replaces the top byte and keeps the other three. For 0xFF204060 at alpha 0.5, 127.5 is
        // cut to 127, giving 0x7F204060.
        const unsigned int colour = (first & 0x00FFFFFFu) | (unsigned(a * 255.0f) & 0xFFu) << 24;
        for (unsigned int i = 0; i < count; ++i)
        {
            out[i] = vertices[i];
            out[i].m_colour = colour;
        }
        if (outMessage)
            *outMessage = out;
        entry->m_buffer.CloseUpdate(out, count);
        sent = SENT_COPIED;
    }
    // Reached only when a batch was queued, so failed or empty ones do not count. The peak records
    // the highest running total this buffer entry has reached.
    entry->m_frameVertices += count;
    if (entry->m_frameVertices > entry->m_peakVertices)
        entry->m_peakVertices = entry->m_frameVertices;
    return sent;
}

// Tests the section as a whole first and looks at single decals only when its sphere is in view
// and within fade range. The results of the individual sends are merged into one flag for the
// caller.
unsigned int TrackSideObjectsSection::OnUpdateFromWindow(KeSceneNodeCamera* camera,
                                                         TrackSideObjectsSectionDecals& decals)
{
    if (!camera)
        return 0;
    KeVector4 lo = m_contentMin;
    KeVector4 hi = m_contentMax;
    for (unsigned int i = 0; i < m_liveShadows.GetCount(); ++i)
    {
        const KeVector4& s = m_liveShadows[i].m_projected.m_sphere;
        lo = KeVector4(std::fmin(lo.x, s.x - s.w), std::fmin(lo.y, s.y - s.w), std::fmin(lo.z, s.z - s.w), 0.0f);
        hi = KeVector4(std::fmax(hi.x, s.x + s.w), std::fmax(hi.y, s.y + s.w), std::fmax(hi.z, s.z + s.w), 0.0f);
    }
    // Still inside out means no decal or live shadow has contributed. Testing x is enough, because
    // all three axes are widened together.
    if (!(lo.x <= hi.x))
        return 0;
    const KeVector4 centre = (lo + hi) * 0.5f;
    const KeVector4 sphere(centre.x, centre.y, centre.z, (hi - lo).Length3() * 0.5f);

    float start = 0.0f, end = 0.0f;
    GetFadeRange(m_detailQuality, TrackSideObjectsSectionDecals::ms_settings.m_fMaxDist,
                 TrackSideObjectsSectionDecals::ms_settings.m_fFadeDist, start, end);
    const KeSceneNodeCamera::Data& data = camera->GetData();
    KeRenderCullPlanes planes;
    planes.CalculateCullingPlanes(data.m_view * data.m_projection);
    const KeVector4 eye = data.m_camera.r[3];
    // Distance to the sphere's near surface, not its centre. It goes negative when the eye is
    // inside, which GetFadeAlpha treats as full opacity.
    auto distance = [&eye](const KeVector4& s) {
        return KeVector4(s.x - eye.x, s.y - eye.y, s.z - eye.z, 0.0f).Length3() - s.w;
    };
    if (planes.IsCulled(sphere) || distance(sphere) > end)
        return 0;

    unsigned int inPlace = 0;
    auto send = [&](KeRenderTexture* texture, const IndividualEntry& entry, unsigned int passFlag) {
        if (entry.m_vertices.GetCount() == 0)
            return;
        const float alpha = GetFadeAlpha(distance(entry.m_sphere), start, end);
        // The fade test comes first, so decals out of range cost no plane test. One batch sent in
        // place is enough to set the flag for the whole section.
        if (alpha > 0.0f && !planes.IsCulled(entry.m_sphere))
            inPlace |= AddVertsToDecalBuffer(decals, texture, 3000, entry.m_vertices, alpha, passFlag) ==
                       SENT_IN_PLACE;
    };
    // Placed decals go with pass flag 1, both kinds of shadow with 0. Walking the lists by index
    // keeps the send order the same from view to view.
    for (unsigned int d = 0; d < m_decals.GetCount(); ++d)
        for (unsigned int i = 0; i < m_decals[d].m_projected.GetCount(); ++i)
            send(m_decals[d].m_pTexture, m_decals[d].m_projected[i], 1);
    for (unsigned int d = 0; d < m_shadowDecals.GetCount(); ++d)
        for (unsigned int i = 0; i < m_shadowDecals[d].m_projected.GetCount(); ++i)
            send(m_shadowDecals[d].m_pTexture, m_shadowDecals[d].m_projected[i], 0);
    for (unsigned int i = 0; i < m_liveShadows.GetCount(); ++i)
        send(m_liveShadows[i].m_pTexture, m_liveShadows[i].m_projected, 0);
    return inPlace;
}
