#pragma once

#include "engine/scene/KeSceneNodeTransform.h"
#include "engine/scene/KeSceneRTTI.h"

#include <cstdint>

class KeCollisionResource;

// The definition of a collision node: a transform with a collision resource.
// Instancing it makes a KeSceneNodeCollision whose static rigid body gets a mesh
// shape built from the resource when the resource is a mesh; any other kind, or
// no resource, gives a body without a shape.
//
// The resource is borrowed, not counted (collision resources live in their
// pack): it must outlive the definition and every node instanced from it, as the
// mesh shapes borrow its triangles.
//
// Image in a pack: the transform's 432 bytes, then at 432 the collision
// resource's name hash (u32; 448 bytes in all). The hash is looked up among the
// "KeCollisionResource" chunks registered in the resource manager's database
// when the image is read, so the collision pack must be registered first. A
// stored address is never used: nothing could prove that it points at a
// collision resource, while a lookup by name and type can only find one. An
// unknown hash leaves the definition without a resource (its bodies get no
// shape). Game thread, or wherever packs are registered.
class KeSceneNodeDefCollision : public KeSceneNodeTransform
{
public:
    static constexpr uint32_t k_offCollisionResource = 432;
    static constexpr uint32_t k_imageSize = 448;

    KeSceneNodeDefCollision();
    // As the ordinary constructor; used by the type factory.
    explicit KeSceneNodeDefCollision(const KeSceneRTTIInit&);
    ~KeSceneNodeDefCollision() override;

    // A new KeSceneNodeCollision built from this definition (and its children).
    KeCoreRefPtr<KeSceneNodeBase> Instance(const char* name, KeSceneNodeBase* parent) override;
    // Gives a collision node its body and shape, then the transform's data.
    void InstanceData(KeSceneNodeBase* node) override;

    // 1 when the image is long enough and its transform part is sound.
    static unsigned int ValidateImage(const unsigned char* image, unsigned int size);
    // The transform's fields, then the resource found by the stored hash. Returns 0
    // for an image shorter than 448 bytes.
    unsigned int ReadImage(const unsigned char* image, unsigned int size) override;

    // Run-time definitions name their resource directly; nameHash is what an image
    // written from this definition stores (0 for none).
    void SetCollisionResource(const KeCollisionResource* resource, uint32_t nameHash = 0)
    {
        m_pCollisionResource = resource;
        m_uCollisionResourceHash = nameHash;
    }
    const KeCollisionResource* GetCollisionResource() const { return m_pCollisionResource; }
    uint32_t GetCollisionResourceHash() const { return m_uCollisionResourceHash; }

    unsigned int GetDerivedFrom(const KeSceneRTTI& type) const override { return ms_RTTI.GetDerivedFrom(type); }
    const KeSceneRTTI* GetActualClassRTTI() const override { return &ms_RTTI; }

    static KeSceneRTTI ms_RTTI;

private:
    const KeCollisionResource* m_pCollisionResource;
    uint32_t m_uCollisionResourceHash;
};

void* new_KeSceneNodeDefCollision();
