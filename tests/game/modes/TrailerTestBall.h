#pragma once

#include "engine/collision/KeCollisionResource.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/scene/KeSceneNodeDefEntity.h"

// The trailer challenge's ball as the trailer pack defines it, held in memory:
// one record "ke_body_body", a rigid body on a sphere of k_RADIUS (a compound
// of one sphere child, as the pack writes it). Without a body the record is an
// unnamed empty one. It has no model, so an instance has no bounds: the user
// gives the ball node its size. Free of test-framework headers (benchmarks use
// it too).
namespace TrailerTest
{
constexpr float k_RADIUS = 0.15f;

class Ball
{
public:
    explicit Ball(unsigned int withBody = 1)
    {
        m_sphere.m_radius = k_RADIUS;
        m_type = KeCollisionResource::CHILD_SPHERE;
        m_description = &m_sphere;
        m_compound.m_childCount = 1;
        m_compound.m_pTransforms = &m_transform;
        m_compound.m_pTypes = &m_type;
        m_compound.m_ppDescriptions = &m_description;
        m_resource.m_refCount = 0xFFFFFFFFu;
        m_resource.m_pDescription = &m_compound;
        m_resource.m_type = KeCollisionResource::TYPE_COMPOUND;
        KeSceneNodeDefEntity::Record record;
        KeSceneNodeDefEntity::Reference reference;
        if (withBody)
        {
            record.m_name = "ke_body_body";
            reference.m_pResource = &m_resource;
            reference.m_uKind = KeSceneNodeDefEntity::KIND_RIGID_BODY;
        }
        else
        {
            record.m_name = "ball";
            reference.m_uKind = 2;
        }
        m_definition = KeCoreRefPtr<KeSceneNodeDefEntity>(KeCoreAllocator::New<KeSceneNodeDefEntity>());
        m_definition->SetRecords(&record, 1, &reference, 1);
    }
    Ball(const Ball&) = delete;
    Ball& operator=(const Ball&) = delete;

    KeSceneNodeDefEntity* Get() const { return m_definition.Get(); }

private:
    KeCollisionResourceSphereDesc m_sphere = {};
    uint32_t m_type = 0;
    const void* m_description = nullptr;
    KeMatrix4 m_transform;
    KeCollisionResourceCompoundDesc m_compound = {};
    KeCollisionResource m_resource = {};
    KeCoreRefPtr<KeSceneNodeDefEntity> m_definition;
};
}  // namespace TrailerTest
