#include "engine/scene/KeSceneNodeDefCamera.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/scene/KeSceneNodeCamera.h"

// The definition derives from the transform, not from the camera: it carries no
// camera data, so asking it "are you a camera" must say no.
KeSceneRTTI KeSceneNodeDefCamera::ms_RTTI("KeSceneNodeDefCamera", &KeSceneNodeTransform::ms_RTTI,
                                          &new_KeSceneNodeDefCamera);

void* new_KeSceneNodeDefCamera()
{
    return static_cast<KeSceneNodeBase*>(KeCoreAllocator::New<KeSceneNodeDefCamera>(KeSceneRTTIInit()));
}

KeCoreRefPtr<KeSceneNodeBase> KeSceneNodeDefCamera::Instance(const char* name, KeSceneNodeBase* parent)
{
    KeCoreRefPtr<KeSceneNodeBase> node(KeCoreAllocator::New<KeSceneNodeCamera>());
    if (node)
        InstanceHierarchy(name, node, KeCoreRefPtr<KeSceneNodeBase>(parent));
    return node;
}
