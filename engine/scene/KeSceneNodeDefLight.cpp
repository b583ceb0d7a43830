#include "engine/scene/KeSceneNodeDefLight.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeNameHash.h"
#include "engine/resource/KeResourceDatabase.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneNodeImage.h"
#include "engine/scene/KeSceneNodeLight.h"

KeSceneRTTI KeSceneNodeDefLight::ms_RTTI("KeSceneNodeDefLight", &KeSceneNodeTransform::ms_RTTI,
                                         &new_KeSceneNodeDefLight);

void* new_KeSceneNodeDefLight()
{
    return static_cast<KeSceneNodeBase*>(KeCoreAllocator::New<KeSceneNodeDefLight>(KeSceneRTTIInit()));
}

KeSceneNodeDefLight::KeSceneNodeDefLight()
    : m_lightResource(KeCoreAllocator::New<KeModelResourceLight>()), m_uLightResourceHash(0)
{
}

KeSceneNodeDefLight::KeSceneNodeDefLight(const KeSceneRTTIInit& init)
    : KeSceneNodeTransform(init), m_uLightResourceHash(0)
{
}

KeSceneNodeDefLight::~KeSceneNodeDefLight()
{
}

KeCoreRefPtr<KeSceneNodeBase> KeSceneNodeDefLight::Instance(const char* name, KeSceneNodeBase* parent)
{
    KeCoreRefPtr<KeSceneNodeBase> node(KeCoreAllocator::New<KeSceneNodeLight>());
    if (node)
        InstanceHierarchy(name, node, KeCoreRefPtr<KeSceneNodeBase>(parent));
    return node;
}

unsigned int KeSceneNodeDefLight::ValidateImage(const unsigned char* image, unsigned int size)
{
    if (size < k_imageSize)
        return 0;
    return KeSceneNodeTransform::ValidateImage(image, size);
}

unsigned int KeSceneNodeDefLight::ReadImage(const unsigned char* image, unsigned int size)
{
    if (size < k_imageSize || !KeSceneNodeTransform::ReadImage(image, size))
        return 0;
    m_uLightResourceHash = KeSceneNodeImage::ReadU32(image, k_offLightResource);
    m_lightResource = nullptr;
    // Found by name and type, never by a stored address: only a registered light
    // chunk, which the model manager has validated, can come back.
    if (m_uLightResourceHash == 0 || !g_pKeResourceManager)
        return 1;
    KeModelResourceLight* light = static_cast<KeModelResourceLight*>(g_pKeResourceManager->GetDatabase().FindResourceByHash(
        m_uLightResourceHash, KeNameHash(KeModelResourceLight::k_TypeName)));
    // Loaded data is never counted; a chunk saying otherwise would be freed by
    // the last reference dropped, so it is not taken.
    if (light && light->GetRefCount() == KeModelResourceLight::k_notCounted)
        m_lightResource = light;
    return 1;
}
