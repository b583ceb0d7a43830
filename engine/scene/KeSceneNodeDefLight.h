#pragma once

#include "engine/core/KeCoreRefPtr.h"
#include "engine/render/KeModelResourceLight.h"
#include "engine/scene/KeSceneNodeTransform.h"
#include "engine/scene/KeSceneRTTI.h"

#include <cstdint>

// The definition of a light: a transform with the light resource that holds the
// light's type, colour, intensity, bounds and shader parameters. Instancing it
// makes a KeSceneNodeLight at the definition's place; the light reaches its
// resource through its definition link, so every instance shares it.
//
// The ordinary constructor holds a fresh resource with the resource's defaults
// (a dim directional light); the type factory's object holds none.
//
// Image in a pack: the transform's 432 bytes, then at 432 the light resource's
// name hash (u32; 448 bytes in all). The hash is looked up among the
// "KeModelResourceLight" chunks already registered in the resource manager's
// database when the image is read, so the light entry must come before the node
// in its pack (or in a pack registered earlier). A loaded resource is not counted
// and must outlive the definition and its instances; an unknown hash leaves the
// definition without a resource, and its lights then light nothing. Game thread,
// or wherever packs are registered.
class KeSceneNodeDefLight : public KeSceneNodeTransform
{
public:
    static constexpr uint32_t k_offLightResource = 432;
    static constexpr uint32_t k_imageSize = 448;

    KeSceneNodeDefLight();
    // No resource; used by the type factory.
    explicit KeSceneNodeDefLight(const KeSceneRTTIInit&);
    ~KeSceneNodeDefLight() override;

    // A new KeSceneNodeLight built from this definition (and its children).
    KeCoreRefPtr<KeSceneNodeBase> Instance(const char* name, KeSceneNodeBase* parent) override;

    // 1 when the image is long enough and its transform part is sound.
    static unsigned int ValidateImage(const unsigned char* image, unsigned int size);
    // The transform's fields, then the resource found by the stored hash. Returns 0
    // for an image shorter than 448 bytes.
    unsigned int ReadImage(const unsigned char* image, unsigned int size) override;

    // nameHash is what an image written from this definition stores (0 for none).
    void SetLightResource(KeModelResourceLight* resource, uint32_t nameHash = 0)
    {
        m_lightResource = resource;
        m_uLightResourceHash = nameHash;
    }
    KeModelResourceLight* GetLightResource() const { return m_lightResource.Get(); }
    uint32_t GetLightResourceHash() const { return m_uLightResourceHash; }

    unsigned int GetDerivedFrom(const KeSceneRTTI& type) const override { return ms_RTTI.GetDerivedFrom(type); }
    const KeSceneRTTI* GetActualClassRTTI() const override { return &ms_RTTI; }

    static KeSceneRTTI ms_RTTI;

private:
    KeCoreRefPtr<KeModelResourceLight> m_lightResource;
    uint32_t m_uLightResourceHash;
};

void* new_KeSceneNodeDefLight();
