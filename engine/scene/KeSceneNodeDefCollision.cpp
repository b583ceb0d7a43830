/*
 * Turns a stored collision definition into live collision nodes. ReadImage checks the length, lets
 * the transform read its part and resolves the stored name hash to a resource; Instance later
 * creates a KeSceneNodeCollision and passes it to InstanceHierarchy, and InstanceData gives such a
 * node its body and shape. The resource pointer links the two halves, so it must be set, by
 * ReadImage or SetCollisionResource, before anything is instanced.
 */
#include "engine/scene/KeSceneNodeDefCollision.h"

#include "engine/collision/KeCollisionResource.h"
#include "engine/collision/KeCollisionShapeMesh.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeNameHash.h"
#include "engine/resource/KeResourceDatabase.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/physics/KePhysicsRigidBody.h"
#include "engine/scene/KeSceneNodeCollision.h"
#include "engine/scene/KeSceneNodeImage.h"

KeSceneRTTI KeSceneNodeDefCollision::ms_RTTI("KeSceneNodeDefCollision", &KeSceneNodeTransform::ms_RTTI,
                                             &new_KeSceneNodeDefCollision);

void* new_KeSceneNodeDefCollision()
{
    return static_cast<KeSceneNodeBase*>(KeCoreAllocator::New<KeSceneNodeDefCollision>(KeSceneRTTIInit()));
}

KeSceneNodeDefCollision::KeSceneNodeDefCollision() : m_pCollisionResource(nullptr), m_uCollisionResourceHash(0)
{
}

KeSceneNodeDefCollision::KeSceneNodeDefCollision(const KeSceneRTTIInit& init)
    : KeSceneNodeTransform(init), m_pCollisionResource(nullptr), m_uCollisionResourceHash(0)
{
}

KeSceneNodeDefCollision::~KeSceneNodeDefCollision()
{
}

KeCoreRefPtr<KeSceneNodeBase> KeSceneNodeDefCollision::Instance(const char* name, KeSceneNodeBase* parent)
{
    KeCoreRefPtr<KeSceneNodeBase> node(KeCoreAllocator::New<KeSceneNodeCollision>());
    if (node)
        InstanceHierarchy(name, node, KeCoreRefPtr<KeSceneNodeBase>(parent));
    return node;
}

void KeSceneNodeDefCollision::InstanceData(KeSceneNodeBase* node)
{
    if (node && node->GetDerivedFrom(KeSceneNodeCollision::ms_RTTI))
    {
        KePhysicsRigidBody* body = KeCoreAllocator::New<KePhysicsRigidBody>();
        // The type test must come before the cast below: m_pDescription is read as a
        // KeCollisionResourceMesh only for TYPE_MESH. When a condition fails, or Create returns
        // null, the body is still handed to the node, just without a shape.
        if (body && m_pCollisionResource && m_pCollisionResource->m_type == KeCollisionResource::TYPE_MESH &&
            m_pCollisionResource->m_pDescription)
        {
            KeCollisionShape* shape = KeCollisionShapeMesh::Create(
                static_cast<const KeCollisionResourceMesh*>(m_pCollisionResource->m_pDescription));
            if (shape)
                body->SetShape(shape);
        }
        // Set before the transform's data: the enabled notification that follows
        // must reach the body.
        static_cast<KeSceneNodeCollision*>(node)->SetBody(body);
    }
    KeSceneNodeTransform::InstanceData(node);
}

unsigned int KeSceneNodeDefCollision::ValidateImage(const unsigned char* image, unsigned int size)
{
    if (size < k_imageSize)
        return 0;
    return KeSceneNodeTransform::ValidateImage(image, size);
}

unsigned int KeSceneNodeDefCollision::ReadImage(const unsigned char* image, unsigned int size)
{
    if (size < k_imageSize || !KeSceneNodeTransform::ReadImage(image, size))
        return 0;
    m_uCollisionResourceHash = KeSceneNodeImage::ReadU32(image, k_offCollisionResource);
    // Cleared first, so that reading a second image cannot leave the previous image's resource in
    // place when the new hash is 0 or no resource manager exists. Neither case is an error: the
    // hash is kept and the result is still 1.
    m_pCollisionResource = nullptr;
    if (m_uCollisionResourceHash != 0 && g_pKeResourceManager)
        m_pCollisionResource = static_cast<const KeCollisionResource*>(
            g_pKeResourceManager->GetDatabase().FindResourceByHash(m_uCollisionResourceHash,
                                                                   KeNameHash("KeCollisionResource")));
    return 1;
}
