/*
 * Keeps every placement of one entity definition in two copies: a main-thread set of node
 * transforms, boxes, enabled flags and collision objects, and a render-thread mirror of the
 * transforms and flags. AddInstance appends a block of nodes, one per definition record, and
 * SendPendingAdds queues the matching mirror block; matrices and flags are held back until that
 * add is queued. OnUpdateWorldTransform takes poses from the definition's hierarchy or, for awake
 * placements, from physics, then sends them across. Sleep notifications decide which placements
 * are awake, and OnUpdate keeps the world dirty while any is awake or has unsent matrices.
 */
#include "engine/scene/KeSceneNodeEntity.h"

#include "engine/collision/KeCollisionDebugRenderer.h"
#include "engine/collision/KeCollisionObject.h"
#include "engine/collision/KeCollisionPhantom.h"
#include "engine/collision/KeCollisionResource.h"
#include "engine/collision/KeCollisionShape.h"
#include "engine/collision/KeCollisionWorld.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/physics/KePhysicsManager.h"
#include "engine/physics/KePhysicsRigidBody.h"
#include "engine/physics/KePhysicsWorld.h"
#include "engine/render/KeModelResourceModel.h"
#include "engine/render/KeModelResourceModelInstance.h"
#include "engine/render/KeRenderManager.h"
#include "engine/scene/KeSceneNodeDefEntity.h"

#include <cmath>
#include <cstring>

KeSceneRTTI KeSceneNodeEntity::ms_RTTI("KeSceneNodeEntity", &KeSceneNodeRenderable::ms_RTTI, &new_KeSceneNodeEntity);

// Debug switches shared by all entities. Being atomic, they can be flipped from any thread;
// OnRenderDebugAABB reads the two box switches on each update.
std::atomic<bool> KeSceneNodeEntity::ms_showMainAABBs(false);
std::atomic<bool> KeSceneNodeEntity::ms_showInstanceAABBs(false);
std::atomic<bool> KeSceneNodeEntity::ms_ignoreCulling(false);

void* new_KeSceneNodeEntity()
{
    // The cast to the base comes before the conversion to void*, because a void* can only be
    // turned back into the type it was made from. With more than one base class the two addresses
    // may differ.
    return static_cast<KeSceneNodeBase*>(KeCoreAllocator::New<KeSceneNodeEntity>(KeSceneRTTIInit()));
}

namespace
{
// Marks m_uRigidBodyRecord and m_uPhantomRecord as unset; 0 would not do, since it is a valid
// record index.
constexpr uint32_t k_noRecord = 0xFFFFFFFFu;

// Copies of placement data sent to the render thread. Read back with memcpy: a
// task's copy is only 8-byte aligned.
struct MatrixHeader
{
    uint32_t m_uInstance;
    uint32_t m_uCount;
    // Fills the gap after the two counts so that the sphere starts at offset 16. SendMatrices
    // zeroes it, so no uninitialised bytes are sent.
    uint32_t m_pad[2];
    KeVector4 m_sphere;
};
// Followed in the message by m_uCount flags of 4 bytes each: three records make 8 + 3 * 4 = 20
// bytes.
struct EnabledHeader
{
    uint32_t m_uInstance;
    uint32_t m_uCount;
};

// The kind is checked because the node stores only the base pointer, and the downcast is valid
// just for objects that CreateCollision made as rigid bodies. Null therefore means no object, or a
// plain collision object or phantom.
KePhysicsBody* AsBody(const KeSceneNodeEntity::MainThreadNode& node)
{
    if (!node.m_pCollision || node.m_uKind != KeSceneNodeDefEntity::KIND_RIGID_BODY)
        return nullptr;
    return static_cast<KePhysicsBody*>(node.m_pCollision);
}

// Packs the sphere as centre in xyz and radius in w, the radius reaching the box's corners. A box
// from (0,0,0) to (2,4,4) has half extents (1,2,2), so the result is (1,2,2) with radius 3.
KeVector4 SphereOfBox(const KeVector4& mn, const KeVector4& mx)
{
    // An inverted x range is how an empty box is recognised throughout this code; its midpoint
    // would mean nothing, so it gives a zero sphere.
    if (mn.x > mx.x)
        return KeVector4(0.0f, 0.0f, 0.0f, 0.0f);
    KeVector4 centre = (mn + mx) * 0.5f;
    const KeVector4 half = (mx - mn) * 0.5f;
    const float radius = half.Length3();
    // The comparison is also false for NaN, so a bad length becomes 0 rather than travelling on to
    // the render thread.
    centre.w = radius > 0.0f ? radius : 0.0f;
    return centre;
}
} // namespace

KeSceneNodeEntity::KeSceneNodeEntity()
{
    Defaults();
}

KeSceneNodeEntity::KeSceneNodeEntity(const KeSceneRTTIInit& init) : KeSceneNodeRenderable(init)
{
    Defaults();
}

// Shared by both constructors, so an entity from the type factory starts in the same state as an
// ordinary one. Neither creates placements; those come from AddInstance.
void KeSceneNodeEntity::Defaults()
{
    m_uVisClassA = 2;
    m_uVisClassB = 1;
    m_bounds = KeSceneNodeDefEntity::EmptyBox();
    m_boundsCentre = KeVector4(0.0f, 0.0f, 0.0f, 0.0f);
    m_boundsHalfExtents = KeVector4(0.0f, 0.0f, 0.0f, 0.0f);
    // Starts set so that the first OnUpdate runs the enabled pass instead of waiting for a change.
    m_uEnabledStatusChanged = 1;
    m_uRigidBodyRecord = k_noRecord;
    m_uPhantomRecord = k_noRecord;
    m_uBodyDrivesRoot = 0;
    m_uCustomPass = 0;
    m_fMinimumScreenSize = 0.0f;
    m_fSizeTestDistance = 0.0f;
    m_fMaximumDistance = 0.0f;
    m_fCubeMapDistanceScale = 1.0f;
    m_uQueuedInstances = 0;
    m_pPhysicsWorld = nullptr;
    m_uCollisionWithoutScene = 0;
}

// The entity owns its collision objects, including those that got no shape and never joined a
// world. Each leaves its world before being deleted, so the world keeps no pointer to freed
// memory.
KeSceneNodeEntity::~KeSceneNodeEntity()
{
    for (uint32_t i = 0; i < m_mainNodes.GetCount(); ++i)
    {
        KeCollisionObject* object = m_mainNodes[i].m_pCollision;
        if (!object)
            continue;
        // Must come before m_pCollision is cleared, because the removal finds the node by
        // comparing that pointer.
        RemoveObjectFromWorld(object);
        if (KePhysicsBody* body = AsBody(m_mainNodes[i]))
            body->m_pSleepCallback = nullptr;
        m_mainNodes[i].m_pCollision = nullptr;
        KeCoreAllocator::Delete(object);
    }
}

// Null when there is no definition or when it is of another type; callers then treat the entity as
// having zero records.
const KeSceneNodeDefEntity* KeSceneNodeEntity::GetEntityDefinition() const
{
    const KeSceneNodeBase* definition = GetDefinition();
    if (!definition || !definition->GetDerivedFrom(KeSceneNodeDefEntity::ms_RTTI))
        return nullptr;
    return static_cast<const KeSceneNodeDefEntity*>(definition);
}

// Slots run record first, then variant: slot = record + variant * records. With 3 records, record
// 1 of variant 1 is slot 4. The result is null past the end and also for a slot whose record has
// no model in that variant.
KeModelResourceModelInstance* KeSceneNodeEntity::GetModelInstance(uint32_t slot) const
{
    return slot < m_modelInstances.GetCount() ? m_modelInstances[slot].Get() : nullptr;
}

// Looks only at the first placement, with attachIndex taken as a record index, and falls back to
// the entity's own transform when there is nothing to find. The reference points into the node
// array, which AddInstance grows, so it should not be kept across that call.
const KeMatrix4& KeSceneNodeEntity::GetAttachWorldTransform(unsigned int attachIndex) const
{
    if (m_mainInstances.GetCount() == 0)
        return m_world;
    const uint32_t node = m_mainInstances[0].m_uFirstNode + attachIndex;
    const KeSceneNodeDefEntity* definition = GetEntityDefinition();
    // The record count has to be tested as well as the array size. With 3 records and two
    // placements, index 4 is inside the array but belongs to record 1 of the second placement.
    if (!definition || attachIndex >= definition->GetRecordCount() || node >= m_mainNodes.GetCount())
        return m_world;
    return m_mainNodes[node].m_world;
}

// Returns nonzero when the message was taken. On 0 the callers leave their pending flag set and
// try again in a later update. The data may sit in m_sendBuffer, which the next message
// overwrites, because the task carries its own copy.
uint32_t KeSceneNodeEntity::Queue(void (KeSceneNodeEntity::*member)(KeRenderContext&, void*), const void* data,
                                  uint32_t size)
{
    if (!g_pRenderManager)
    {
        // Tools and tests without a renderer keep the mirror in step at once.
        if (member == &KeSceneNodeEntity::RenderThreadCopyWorldMatrices)
            ApplyWorldMatrices(data);
        else if (member == &KeSceneNodeEntity::RenderThreadCopyEnabledStatus)
            ApplyEnabledStatus(data);
        return 1;
    }
    return g_pRenderManager->AddTaskRefPtr<KeSceneNodeEntity, void>(this, member, data, size);
}

// Appends one placement and returns its index, or 0xFFFFFFFF when memory cannot be had. Nodes of a
// placement are contiguous and in record order, so record r is found at m_uFirstNode + r. Model
// instances are made for the first placement only and shared by the rest.
uint32_t KeSceneNodeEntity::AddInstance()
{
    const KeSceneNodeDefEntity* definition = GetEntityDefinition();
    const uint32_t records = definition ? definition->GetRecordCount() : 0u;
    const uint32_t variants = definition ? definition->GetVariantCount() : 0u;
    const uint32_t index = m_mainInstances.GetCount();
    const uint32_t first = index == 0;
    if (first && records * variants != 0 && !m_modelInstances.SetCount(records * variants))
        return 0xFFFFFFFFu;

    MainThreadInstance instance;
    instance.m_uDirty = 1;
    instance.m_uAwake = 0;
    instance.m_uEnabledChanged = 1;
    // Taken before the nodes are added, so it is the index the first of them will get. With 3
    // records, the third placement starts at node 6.
    instance.m_uFirstNode = m_mainNodes.GetCount();
    instance.m_uMatricesPending = 0;
    // Room for all the nodes is reserved up front, so the Add calls in the loop below have space
    // and need no check of their own.
    if (!m_mainNodes.GrowTo(m_mainNodes.GetCount() + records) || m_mainInstances.Add(instance) == 0xFFFFFFFFu)
        return 0xFFFFFFFFu;
    // Reserves a place for every placement, so that SetAwake should not have to allocate when
    // physics wakes one.
    m_awakeInstances.GrowTo(m_mainInstances.GetCount());

    KeAABB_MinMax running = KeSceneNodeDefEntity::EmptyBox();
    uint32_t models = 0;
    for (uint32_t r = 0; r < records; ++r)
    {
        const KeSceneNodeDefEntity::Record& record = definition->GetRecord(r);
        const KeSceneNodeDefEntity::Reference& reference = definition->GetReference(r, 0);
        MainThreadNode node;
        node.m_local = record.m_local;
        node.m_savedLocal = record.m_local;
        // Only a starting pose taken from the definition, without the entity's own world
        // transform. The dirty flag set above makes the next OnUpdateWorldTransform replace it.
        node.m_world = record.m_entity;
        node.m_boundsMin = KeSceneNodeDefEntity::EmptyBox().min;
        node.m_boundsMax = KeSceneNodeDefEntity::EmptyBox().max;
        node.m_uEnabled = 1;
        node.m_uEffectiveEnabled = 1;
        node.m_uRelative = 1;
        node.m_pCollision = nullptr;
        // A record without a resource gets a kind that matches nothing, so AsBody and the
        // collision tests pass it over.
        node.m_uKind = reference.m_pResource ? reference.m_uKind : 0xFFFFFFFFu;
        node.m_uHasShape = 0;
        if (const KeModelResourceModel* model = definition->GetModel(r, 0))
        {
            KeSceneNodeDefEntity::TransformBox(model->GetBoundsCentre(), model->GetBoundsHalfExtents(),
                                               record.m_entity, node.m_boundsMin, node.m_boundsMax);
            running.min = KeMin4(running.min, node.m_boundsMin);
            running.max = KeMax4(running.max, node.m_boundsMax);
            ++models;
        }
        // The node has to be in the array before CreateCollision runs: that call may put the
        // object into a world, and AddObjectToWorld finds it by searching m_mainNodes. It is also
        // given the stored element, not this local copy.
        m_mainNodes.Add(node);
        if (reference.m_pResource && reference.m_uKind >= KeSceneNodeDefEntity::KIND_COLLISION)
            CreateCollision(m_mainNodes[m_mainNodes.GetCount() - 1], r, reference.m_uKind, reference.m_pResource,
                            index);
    }

    if (first)
    {
        for (uint32_t v = 0; v < variants; ++v)
        {
            for (uint32_t r = 0; r < records; ++r)
            {
                if (KeModelResourceModel* model = definition->GetModel(r, v))
                    m_modelInstances[r + v * records] = KeCoreAllocator::New<KeModelResourceModelInstance>(model);
            }
        }
        // A rigid body whose parent is record 0 lets physics move record 0 too. The flag belongs
        // to the entity, because all placements share the same records.
        for (uint32_t r = 0; r < records; ++r)
        {
            const KeSceneNodeDefEntity::Reference& reference = definition->GetReference(r, 0);
            if (definition->GetRecord(r).m_uParent == 0 && reference.m_pResource &&
                reference.m_uKind == KeSceneNodeDefEntity::KIND_RIGID_BODY)
                m_uBodyDrivesRoot = 1;
        }
        // Without a model the running box is still empty and inverted, so the centre and half
        // extents keep their zero defaults.
        if (models)
        {
            m_boundsCentre = (running.max + running.min) * 0.5f;
            m_boundsHalfExtents = (running.max - running.min) * 0.5f;
        }
    }
    // Both flags are raised so that the next update computes real poses and sends the enabled
    // flags of the new placement.
    SetWorldDirty(1);
    m_uEnabledStatusChanged = 1;
    SendPendingAdds();
    return index;
}

// Creates the object for one node, sets it up completely and only then lets it join a world. The
// caller must already have stored the node in m_mainNodes. A kind other than the three handled
// here leaves the node without an object.
void KeSceneNodeEntity::CreateCollision(MainThreadNode& node, uint32_t record, uint32_t kind, const void* resource,
                                        uint32_t instance)
{
    KeCollisionObject* object = nullptr;
    if (kind == KeSceneNodeDefEntity::KIND_COLLISION)
        object = KeCoreAllocator::New<KeCollisionObject>();
    else if (kind == KeSceneNodeDefEntity::KIND_RIGID_BODY)
        object = KeCoreAllocator::New<KePhysicsRigidBody>();
    else if (kind == KeSceneNodeDefEntity::KIND_PHANTOM)
        object = KeCoreAllocator::New<KeCollisionPhantom>();
    // Stored even if no shape follows, so that the destructor still finds and deletes the object.
    node.m_pCollision = object;
    if (!object)
        return;
    if (kind == KeSceneNodeDefEntity::KIND_PHANTOM)
        m_uPhantomRecord = record;
    KeCollisionShape* shape = KeCollisionResource::CreateShape(static_cast<const KeCollisionResource*>(resource));
    // An object without a shape stays out of every world: the broad phase and
    // the solver would meet an object with no extent and no mass properties.
    if (!shape)
        return;
    // Set before the object can join a world, as AddObjectToWorld refuses nodes without it.
    node.m_uHasShape = 1;
    object->SetShape(shape);
    // A body the content marks as kept in the broad phase carries the mark
    // from the start: its owner may freeze it, and it stays pairable while
    // disabled.
    if (kind == KeSceneNodeDefEntity::KIND_RIGID_BODY)
    {
        const uint32_t keep = static_cast<const KeCollisionResource*>(resource)->m_uBodyFlags &
                              KeCollisionResource::k_bodyFlagsAllowed;
        object->SetFlags(object->GetFlags() | keep);
    }
    // Comes after the keep flag is merged in, because SetObjectEnabled reads that flag to decide
    // on broad-phase visibility.
    SetObjectEnabled(object, IsEnabled() ? 1u : 0u);
    object->SetFlags(object->GetFlags() | KeCollisionObjectBase::FLAG_OWNER_32);
    object->SetWorldTransform(node.m_world);
    if (kind == KeSceneNodeDefEntity::KIND_RIGID_BODY)
    {
        KePhysicsRigidBody* body = static_cast<KePhysicsRigidBody*>(object);
        body->SetFlags(body->GetFlags() & ~uint32_t(KeCollisionObjectBase::FLAG_STATIC));
        // Collision resources carry no mass of their own: a crate-sized 1 kg.
        body->SetMass(1.0f);
        // The body starts asleep, so the definition's pose holds until something wakes it. The
        // callback is attached afterwards, which keeps this first change from being reported to
        // the entity.
        body->ChangeSleepState(KE_PHYSICS_BODY_ASLEEP);
        m_uRigidBodyRecord = record;
        body->m_pSleepCallback = this;
        // The placement index travels inside the pointer value and is never dereferenced;
        // OnSleepStateChanged turns it back into an index.
        body->m_pSleepCallbackData = reinterpret_cast<void*>(uintptr_t(instance));
    }
    // Outside a scene the object waits; OnAddToScene or SetCollisionWithoutScene adds it later.
    if (GetScene() || m_uCollisionWithoutScene)
        AddObjectToWorld(object);
}

// Does nothing when the state already matches, so the broad phase is told about real changes only.
// Callers may pass any nonzero value for enabled.
void KeSceneNodeEntity::SetObjectEnabled(KeCollisionObject* object, uint32_t enabled)
{
    const uint32_t flags = object->GetFlags();
    const uint32_t was = flags & KeCollisionObjectBase::FLAG_ENABLED;
    if ((was != 0) == (enabled != 0))
        return;
    object->SetFlags(enabled ? (flags | KeCollisionObjectBase::FLAG_ENABLED)
                             : (flags & ~uint32_t(KeCollisionObjectBase::FLAG_ENABLED)));
    // A disabled object normally leaves the broad phase, but one with FLAG_KEEP_IN_SAP stays
    // visible there, so this passes 0 only when it is disabled and lacks that flag.
    object->UpdateSAPVisibility((flags & KeCollisionObjectBase::FLAG_KEEP_IN_SAP) || enabled ? 1u : 0u);
}

// Overrides the physics manager's world for this entity; null goes back to the manager's.
void KeSceneNodeEntity::SetPhysicsWorld(KePhysicsWorld* world)
{
    if (world == m_pPhysicsWorld)
        return;
    // Assigned before the loop because AddObjectToWorld asks GetPhysicsWorld for its target. The
    // removal is unaffected, since it uses the world each object actually joined.
    m_pPhysicsWorld = world;
    // Only what already joined a world moves: an entity out of the scene
    // keeps its objects out until it is added again.
    for (uint32_t i = 0; i < m_mainNodes.GetCount(); ++i)
    {
        KeCollisionObject* object = m_mainNodes[i].m_pCollision;
        if (!object)
            continue;
        const KePhysicsBody* body = AsBody(m_mainNodes[i]);
        // Bodies and other objects record their membership in different fields, so each is tested
        // through its own.
        if (body ? body->m_pPhysicsWorld == nullptr : object->GetWorld() == nullptr)
            continue;
        RemoveObjectFromWorld(object);
        AddObjectToWorld(object);
    }
}

// Lets collision run for an entity that is in no scene. Repeated calls do no harm, since adding
// and removing both check whether the object is already in a world.
void KeSceneNodeEntity::SetCollisionWithoutScene(uint32_t on)
{
    m_uCollisionWithoutScene = on ? 1u : 0u;
    // In a scene the objects are in the world either way.
    if (GetScene())
        return;
    for (uint32_t i = 0; i < m_mainNodes.GetCount(); ++i)
    {
        KeCollisionObject* object = m_mainNodes[i].m_pCollision;
        if (!object)
            continue;
        if (on)
            AddObjectToWorld(object);
        else
            RemoveObjectFromWorld(object);
    }
}

KePhysicsWorld* KeSceneNodeEntity::GetPhysicsWorld() const
{
    if (m_pPhysicsWorld)
        return m_pPhysicsWorld;
    return g_pPhysicsManager ? g_pPhysicsManager->GetWorld() : nullptr;
}

// Searches the nodes for the object because the node, not the object, knows its kind and whether
// it has a shape. Bodies go through the physics world and everything else straight into its
// collision world. An object already in a world is left there.
void KeSceneNodeEntity::AddObjectToWorld(KeCollisionObject* object)
{
    KePhysicsWorld* world = GetPhysicsWorld();
    if (!world)
        return;
    for (uint32_t i = 0; i < m_mainNodes.GetCount(); ++i)
    {
        if (m_mainNodes[i].m_pCollision != object)
            continue;
        if (!m_mainNodes[i].m_uHasShape)
            return;
        if (KePhysicsBody* body = AsBody(m_mainNodes[i]))
        {
            if (!body->m_pPhysicsWorld)
                world->AddDynamicBody(body);
        }
        else if (!object->GetWorld())
        {
            world->GetCollisionWorld().Add(object);
        }
        return;
    }
}

// Uses the world stored in the object rather than GetPhysicsWorld, so it still works after the
// entity's world has been switched.
void KeSceneNodeEntity::RemoveObjectFromWorld(KeCollisionObject* object)
{
    for (uint32_t i = 0; i < m_mainNodes.GetCount(); ++i)
    {
        if (m_mainNodes[i].m_pCollision != object)
            continue;
        if (KePhysicsBody* body = AsBody(m_mainNodes[i]))
        {
            if (body->m_pPhysicsWorld)
                body->m_pPhysicsWorld->RemoveBody(body);
        }
        else if (object->GetWorld())
        {
            object->GetWorld()->Remove(object);
        }
        return;
    }
}

// Queues one add for each placement the render thread has not been told about. The tasks carry no
// index: the nth add creates the nth mirror entry, so they must go strictly in order. The first
// refusal therefore ends the loop, and OnUpdate resumes from the same placement.
void KeSceneNodeEntity::SendPendingAdds()
{
    while (m_uQueuedInstances < m_mainInstances.GetCount())
    {
        if (g_pRenderManager)
        {
            if (!g_pRenderManager->AddTaskRefPtr<KeSceneNodeEntity>(this, &KeSceneNodeEntity::RenderThreadAddInstance))
                return;
        }
        else
        {
            ApplyAddInstance();
        }
        ++m_uQueuedInstances;
    }
}

void KeSceneNodeEntity::OnUpdate()
{
    OnRenderDebugAABB();
    KeSceneNodeRenderable::OnUpdate();
    // Must run before the enabled pass, because SendEnabledStatus turns down placements whose add
    // is not queued yet.
    SendPendingAdds();
    const KeSceneNodeDefEntity* definition = GetEntityDefinition();
    const uint32_t records = definition ? definition->GetRecordCount() : 0u;
    if (m_uEnabledStatusChanged)
    {
        uint32_t unsent = 0;
        for (uint32_t i = 0; i < m_mainInstances.GetCount(); ++i)
        {
            MainThreadInstance& instance = m_mainInstances[i];
            if (!instance.m_uEnabledChanged)
                continue;
            for (uint32_t r = 0; r < records; ++r)
            {
                MainThreadNode& node = m_mainNodes[instance.m_uFirstNode + r];
                const uint32_t parent = definition->GetRecord(r).m_uParent;
                // Parents precede their children, so the parent's value is final.
                node.m_uEffectiveEnabled =
                    parent == KeSceneNodeDefEntity::k_noParent
                        ? node.m_uEnabled
                        : (node.m_uEnabled && m_mainNodes[instance.m_uFirstNode + parent].m_uEffectiveEnabled);
                // The entity's own enabled state is combined here for collision only; the flags
                // sent to the render thread carry just the node hierarchy.
                if (node.m_pCollision && node.m_uHasShape)
                    SetObjectEnabled(node.m_pCollision, IsEnabled() && node.m_uEffectiveEnabled);
            }
            if (SendEnabledStatus(i))
                instance.m_uEnabledChanged = 0;
            else
                ++unsent;
        }
        // Stays set while any placement could not be sent. Placements that went through have their
        // own flag cleared and are skipped next time.
        m_uEnabledStatusChanged = unsent ? 1u : 0u;
    }
    // An awake placement needs its poses read from physics on every update, and one with refused
    // matrices needs another send. Either keeps the world dirty; with neither, nothing here asks
    // for more work.
    uint32_t again = m_awakeInstances.GetCount();
    for (uint32_t i = 0; i < m_mainInstances.GetCount() && !again; ++i)
        again = m_mainInstances[i].m_uMatricesPending;
    if (again)
        SetWorldDirty(1);
}

uint32_t KeSceneNodeEntity::SendEnabledStatus(uint32_t index)
{
    // A placement the render thread has not been told about yet cannot take flags.
    if (index >= m_uQueuedInstances)
        return 0;
    const KeSceneNodeDefEntity* definition = GetEntityDefinition();
    const uint32_t records = definition ? definition->GetRecordCount() : 0u;
    const uint32_t size = uint32_t(sizeof(EnabledHeader)) + records * 4u;
    if (!m_sendBuffer.SetCount(size))
        return 0;
    EnabledHeader header = {index, records};
    std::memcpy(&m_sendBuffer[0], &header, sizeof(header));
    const MainThreadInstance& instance = m_mainInstances[index];
    for (uint32_t r = 0; r < records; ++r)
    {
        const uint32_t value = m_mainNodes[instance.m_uFirstNode + r].m_uEffectiveEnabled;
        std::memcpy(&m_sendBuffer[sizeof(header) + r * 4u], &value, 4);
    }
    // The member pointer also serves Queue as the message type when there is no renderer.
    return Queue(&KeSceneNodeEntity::RenderThreadCopyEnabledStatus, &m_sendBuffer[0], size);
}

// Sends all the node matrices of one placement together with its bounding sphere, in a single
// message, so that the mirror takes both at once.
void KeSceneNodeEntity::SendMatrices(uint32_t index, const KeVector4& sphere)
{
    MainThreadInstance& instance = m_mainInstances[index];
    // Raised first so that every early return below leaves the placement marked for another
    // attempt; only an accepted message clears it.
    instance.m_uMatricesPending = 1;
    if (index >= m_uQueuedInstances)
        return;
    const KeSceneNodeDefEntity* definition = GetEntityDefinition();
    const uint32_t records = definition ? definition->GetRecordCount() : 0u;
    const uint32_t size = uint32_t(sizeof(MatrixHeader)) + records * uint32_t(sizeof(KeMatrix4));
    if (!m_sendBuffer.SetCount(size))
        return;
    MatrixHeader header;
    header.m_uInstance = index;
    header.m_uCount = records;
    header.m_pad[0] = header.m_pad[1] = 0;
    header.m_sphere = sphere;
    std::memcpy(&m_sendBuffer[0], &header, sizeof(header));
    for (uint32_t r = 0; r < records; ++r)
        std::memcpy(&m_sendBuffer[sizeof(header) + r * sizeof(KeMatrix4)], &m_mainNodes[instance.m_uFirstNode + r].m_world,
                    sizeof(KeMatrix4));
    if (Queue(&KeSceneNodeEntity::RenderThreadCopyWorldMatrices, &m_sendBuffer[0], size))
        instance.m_uMatricesPending = 0;
}

void KeSceneNodeEntity::OnUpdateWorldTransform()
{
    // Read before the base class update, so the answer does not depend on what that call does to
    // the flag.
    const uint32_t full = GetTransformChanged();
    KeSceneNodeTransform::OnUpdateWorldTransform();
    const KeMatrix4 entity = m_world;
    const KeSceneNodeDefEntity* definition = GetEntityDefinition();
    const uint32_t records = definition ? definition->GetRecordCount() : 0u;
    m_bounds = KeSceneNodeDefEntity::EmptyBox();
    for (uint32_t i = 0; i < m_mainInstances.GetCount(); ++i)
    {
        MainThreadInstance& instance = m_mainInstances[i];
        KeAABB_MinMax running = KeSceneNodeDefEntity::EmptyBox();
        // Nothing has moved in this placement, so the boxes from the last pass are merged again
        // rather than recomputed; m_bounds was emptied above and needs every placement's share.
        if (!full && !instance.m_uDirty && !instance.m_uAwake)
        {
            for (uint32_t r = 0; r < records; ++r)
            {
                const MainThreadNode& node = m_mainNodes[instance.m_uFirstNode + r];
                if (node.m_boundsMin.x > node.m_boundsMax.x)
                    continue;
                running.min = KeMin4(running.min, node.m_boundsMin);
                running.max = KeMax4(running.max, node.m_boundsMax);
            }
            m_bounds.min = KeMin4(m_bounds.min, running.min);
            m_bounds.max = KeMax4(m_bounds.max, running.max);
            // Matrices a full ring refused go again, unchanged.
            if (instance.m_uMatricesPending)
                SendMatrices(i, SphereOfBox(running.min, running.max));
            continue;
        }
        for (uint32_t r = 0; r < records; ++r)
        {
            MainThreadNode& node = m_mainNodes[instance.m_uFirstNode + r];
            const uint32_t parent = definition->GetRecord(r).m_uParent;
            node.m_boundsMin = KeSceneNodeDefEntity::EmptyBox().min;
            node.m_boundsMax = KeSceneNodeDefEntity::EmptyBox().max;
            // Physics wins only while the placement is awake and not dirty. A dirty one is placed
            // from its local matrices first, even if awake, and the else branch then moves its
            // collision objects to match.
            if (instance.m_uAwake && !instance.m_uDirty && node.m_pCollision && node.m_uHasShape)
            {
                // Physics drives the node; a body on a child of record 0 drives
                // record 0 too, for the records that follow.
                node.m_world = node.m_pCollision->GetWorldTransform();
                if (parent == 0 && m_uBodyDrivesRoot)
                    m_mainNodes[instance.m_uFirstNode].m_world = node.m_world;
            }
            else
            {
                // A node that is not relative holds a world matrix in m_local. Otherwise the local
                // matrix is combined with the entity's for a root record, or with the parent
                // node's, which is already computed because parents precede their children.
                if (!node.m_uRelative)
                    node.m_world = node.m_local;
                else if (parent == KeSceneNodeDefEntity::k_noParent)
                    node.m_world = node.m_local * entity;
                else
                    node.m_world = node.m_local * m_mainNodes[instance.m_uFirstNode + parent].m_world;
                if (node.m_pCollision && node.m_uHasShape)
                    node.m_pCollision->SetWorldTransform(node.m_world);
            }
            // Boxes follow variant 0 of each record, whichever variant is displayed.
            if (const KeModelResourceModel* model = definition->GetModel(r, 0))
            {
                KeSceneNodeDefEntity::TransformBox(model->GetBoundsCentre(), model->GetBoundsHalfExtents(),
                                                   node.m_world, node.m_boundsMin, node.m_boundsMax);
                running.min = KeMin4(running.min, node.m_boundsMin);
                running.max = KeMax4(running.max, node.m_boundsMax);
            }
        }
        if (running.min.x <= running.max.x)
        {
            m_bounds.min = KeMin4(m_bounds.min, running.min);
            m_bounds.max = KeMax4(m_bounds.max, running.max);
        }
        // Cleared whether or not the send succeeds, because m_uMatricesPending records a refused
        // send separately; the retry then needs no new poses.
        instance.m_uDirty = 0;
        SendMatrices(i, SphereOfBox(running.min, running.max));
    }
    // An entity with no model boxes passes a zero-sized box at the origin, so the inverted empty
    // box never reaches the sphere calculation.
    if (m_bounds.min.x <= m_bounds.max.x)
        UpdateWorldBoundingSphere(m_bounds);
    else
        UpdateWorldBoundingSphere(KeAABB_MinMax{KeVector4(0, 0, 0, 0), KeVector4(0, 0, 0, 0)});
}

// Switches the collision objects at once instead of leaving it to the next OnUpdate. Nodes without
// a shape are skipped, since their objects are in no world.
void KeSceneNodeEntity::OnEnabledChanged(unsigned int enabled)
{
    KeSceneNodeRenderable::OnEnabledChanged(enabled);
    SetWorldDirty(1);
    for (uint32_t i = 0; i < m_mainNodes.GetCount(); ++i)
    {
        if (m_mainNodes[i].m_pCollision && m_mainNodes[i].m_uHasShape)
            SetObjectEnabled(m_mainNodes[i].m_pCollision, IsEnabled() && enabled);
    }
}

// Updates the placement's flag and its entry in m_awakeInstances, which stays sorted and free of
// duplicates. The index is not checked here, so it must be below the placement count.
void KeSceneNodeEntity::SetAwake(uint32_t instance, uint32_t awake)
{
    m_mainInstances[instance].m_uAwake = awake;
    // Bisection over the sorted set.
    uint32_t lo = 0;
    // Finds the first entry not below the instance. In {1, 4, 7}, looking for 5 tests 4, then 7,
    // and stops at position 2, where 5 would be inserted.
    uint32_t hi = m_awakeInstances.GetCount();
    while (lo < hi)
    {
        const uint32_t mid = (lo + hi) / 2;
        if (m_awakeInstances[mid] < instance)
            lo = mid + 1;
        else
            hi = mid;
    }
    const uint32_t present = lo < m_awakeInstances.GetCount() && m_awakeInstances[lo] == instance;
    const uint32_t count = m_awakeInstances.GetCount();
    if (!awake && present)
    {
        for (uint32_t i = lo; i + 1 < count; ++i)
            m_awakeInstances[i] = m_awakeInstances[i + 1];
        m_awakeInstances.SetCount(count - 1);
    }
    else if (awake && !present)
    {
        if (!m_awakeInstances.SetCount(count + 1))
            return;
        // Runs from the end so that each entry is moved before its place is overwritten: inserting
        // 5 into {1, 4, 7} shifts 7 first and gives {1, 4, 5, 7}.
        for (uint32_t i = count; i > lo; --i)
            m_awakeInstances[i] = m_awakeInstances[i - 1];
        m_awakeInstances[lo] = instance;
    }
}

// Called for a single body, while the awake flag belongs to a whole placement, so the state has to
// be combined over the placement's bodies.
void KeSceneNodeEntity::OnSleepStateChanged(eKePhysicsBodySleepState state, void* userData)
{
    const uint32_t index = uint32_t(uintptr_t(userData));
    if (index >= m_mainInstances.GetCount())
        return;
    // Frozen counts as asleep here: in both states there is no new pose to read.
    const auto asleep = [](eKePhysicsBodySleepState s) {
        return s == KE_PHYSICS_BODY_ASLEEP || s == KE_PHYSICS_BODY_FROZEN;
    };
    uint32_t awake = asleep(state) ? 0u : 1u;
    // A body that wakes settles the matter alone. When one goes to sleep, the others are searched,
    // and a single awake one keeps the placement awake.
    if (!awake)
    {
        const KeSceneNodeDefEntity* definition = GetEntityDefinition();
        const uint32_t records = definition ? definition->GetRecordCount() : 0u;
        const MainThreadInstance& instance = m_mainInstances[index];
        for (uint32_t r = 0; r < records && !awake; ++r)
        {
            const KePhysicsBody* body = AsBody(m_mainNodes[instance.m_uFirstNode + r]);
            // The notifying body may not have stored its new state yet.
            if (body && body->m_sleepState != state && !asleep(body->m_sleepState))
                awake = 1;
        }
    }
    SetAwake(index, awake);
}

void KeSceneNodeEntity::OnAddToScene(KeSceneNodeScene* scene)
{
    KeSceneNodeRenderable::OnAddToScene(scene);
    for (uint32_t i = 0; i < m_mainNodes.GetCount(); ++i)
    {
        if (m_mainNodes[i].m_pCollision)
            AddObjectToWorld(m_mainNodes[i].m_pCollision);
    }
}

// Objects leave the world before the base class detaches the node. When collision is allowed
// without a scene, the loop does not run and they stay where they are.
void KeSceneNodeEntity::OnRemoveFromScene()
{
    for (uint32_t i = 0; i < m_mainNodes.GetCount() && !m_uCollisionWithoutScene; ++i)
    {
        if (m_mainNodes[i].m_pCollision)
            RemoveObjectFromWorld(m_mainNodes[i].m_pCollision);
    }
    KeSceneNodeRenderable::OnRemoveFromScene();
}

void KeSceneNodeEntity::OnSaveState()
{
    KeSceneNodeRenderable::OnSaveState();
    for (uint32_t i = 0; i < m_mainNodes.GetCount(); ++i)
        m_mainNodes[i].m_savedLocal = m_mainNodes[i].m_local;
}

// Brings back the local matrices kept by OnSaveState, or the definition's if nothing was saved
// since the placement was added. Bodies are reset as well, so that old motion does not carry on
// from the restored pose.
void KeSceneNodeEntity::OnRestoreState()
{
    KeSceneNodeRenderable::OnRestoreState();
    for (uint32_t i = 0; i < m_mainNodes.GetCount(); ++i)
    {
        m_mainNodes[i].m_local = m_mainNodes[i].m_savedLocal;
        KePhysicsBody* body = AsBody(m_mainNodes[i]);
        if (!body || !m_mainNodes[i].m_uHasShape)
            continue;
        body->Reset();
        // Awake and frozen bodies alike return to plain sleep, the state they were created in; one
        // that is always awake is left so.
        if (body->m_sleepState != KE_PHYSICS_BODY_ASLEEP && body->m_sleepState != KE_PHYSICS_BODY_ALWAYS_AWAKE)
            body->ChangeSleepState(KE_PHYSICS_BODY_ASLEEP);
    }
}

// Runs at the start of OnUpdate, so it draws the boxes left by the last transform pass.
void KeSceneNodeEntity::OnRenderDebugAABB()
{
    KeCollisionDebugRenderer* renderer = KeCollisionDebugRenderer::ms_renderer;
    if (!renderer || (!ms_showMainAABBs.load() && !ms_showInstanceAABBs.load()))
        return;
    // Translucent lines (material 6): green for the entity, cyan for each node.
    const auto box = [renderer](const KeVector4& mn, const KeVector4& mx, const KeCollisionDebugRenderer::Colour& colour) {
        // Leaves before the material is pushed, so each push keeps its matching pop; nodes without
        // a model have empty boxes and end here.
        if (mn.x > mx.x)
            return;
        const KeVector4 centre = (mn + mx) * 0.5f;
        renderer->KeCollisionDebugPushMaterial(6);
        renderer->KeCollisionDebugBox(KeMatrix4::Translation(KeVector4(centre.x, centre.y, centre.z, 1.0f)),
                                      (mx - mn) * 0.5f, colour);
        renderer->KeCollisionDebugPopMaterial();
    };
    if (ms_showMainAABBs.load())
        box(m_bounds.min, m_bounds.max, KeCollisionDebugRenderer::Colour(0, 255, 0, 80));
    if (ms_showInstanceAABBs.load())
    {
        for (uint32_t i = 0; i < m_mainNodes.GetCount(); ++i)
            box(m_mainNodes[i].m_boundsMin, m_mainNodes[i].m_boundsMax, KeCollisionDebugRenderer::Colour(0, 255, 255, 80));
    }
}

// The three render-thread entry points only forward to the Apply methods, so that running without
// a renderer goes through the same code.
void KeSceneNodeEntity::RenderThreadAddInstance(KeRenderContext&)
{
    ApplyAddInstance();
}

void KeSceneNodeEntity::RenderThreadCopyWorldMatrices(KeRenderContext&, void* data)
{
    ApplyWorldMatrices(data);
}

void KeSceneNodeEntity::RenderThreadCopyEnabledStatus(KeRenderContext&, void* data)
{
    ApplyEnabledStatus(data);
}

// Builds the mirror block with the same layout as the main one, a first node index and one node
// per record. It reads the record count from the definition again, so that count must not change
// after AddInstance.
void KeSceneNodeEntity::ApplyAddInstance()
{
    const KeSceneNodeDefEntity* definition = GetEntityDefinition();
    const uint32_t records = definition ? definition->GetRecordCount() : 0u;
    RenderThreadInstance instance;
    // No extent is known yet; the first matrix message brings the real sphere.
    instance.m_sphere = KeVector4(0.0f, 0.0f, 0.0f, 0.0f);
    instance.m_uFirstNode = m_renderNodes.GetCount();
    // Space is reserved before the placement is added, so an entry is not created when its nodes
    // would not fit.
    if (!m_renderNodes.GrowTo(m_renderNodes.GetCount() + records))
        return;
    if (m_renderInstances.Add(instance) == 0xFFFFFFFFu)
        return;
    for (uint32_t r = 0; r < records; ++r)
    {
        RenderThreadNode node;
        node.m_world = definition->GetRecord(r).m_entity;
        node.m_uEnabled = 1;
        m_renderNodes.Add(node);
    }
}

// Unpacks what SendMatrices wrote: the header, then m_uCount matrices back to back. A message for
// a placement the mirror does not have is dropped.
void KeSceneNodeEntity::ApplyWorldMatrices(const void* data)
{
    if (!data)
        return;
    MatrixHeader header;
    std::memcpy(&header, data, sizeof(header));
    if (header.m_uInstance >= m_renderInstances.GetCount())
        return;
    RenderThreadInstance& instance = m_renderInstances[header.m_uInstance];
    // The sum is made in 64 bits so that it cannot wrap. In 32 bits, first node 6 with count
    // 0xFFFFFFFC would give 2 and pass the test.
    if (uint64_t(instance.m_uFirstNode) + header.m_uCount > m_renderNodes.GetCount())
        return;
    instance.m_sphere = header.m_sphere;
    const unsigned char* matrices = static_cast<const unsigned char*>(data) + sizeof(header);
    for (uint32_t r = 0; r < header.m_uCount; ++r)
        std::memcpy(&m_renderNodes[instance.m_uFirstNode + r].m_world, matrices + r * sizeof(KeMatrix4),
                    sizeof(KeMatrix4));
}

// Unpacks the flags from SendEnabledStatus with the same range checks as the matrices. Each value
// already includes the node's parents, so the mirror needs no hierarchy.
void KeSceneNodeEntity::ApplyEnabledStatus(const void* data)
{
    if (!data)
        return;
    EnabledHeader header;
    std::memcpy(&header, data, sizeof(header));
    if (header.m_uInstance >= m_renderInstances.GetCount())
        return;
    const RenderThreadInstance& instance = m_renderInstances[header.m_uInstance];
    if (uint64_t(instance.m_uFirstNode) + header.m_uCount > m_renderNodes.GetCount())
        return;
    const unsigned char* values = static_cast<const unsigned char*>(data) + sizeof(header);
    for (uint32_t r = 0; r < header.m_uCount; ++r)
        std::memcpy(&m_renderNodes[instance.m_uFirstNode + r].m_uEnabled, values + r * 4u, 4);
}
