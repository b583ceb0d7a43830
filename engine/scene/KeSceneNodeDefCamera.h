#pragma once

#include "engine/scene/KeSceneNodeTransform.h"

// A camera definition from a scene file: the transform part only. Instancing it
// makes a KeSceneNodeCamera at the definition's place with default parameters.
// Its image in a pack is the transform's 432 bytes. Game thread, or wherever
// packs are registered.
class KeSceneNodeDefCamera : public KeSceneNodeTransform
{
public:
    KeSceneNodeDefCamera() {}
    explicit KeSceneNodeDefCamera(const KeSceneRTTIInit& init) : KeSceneNodeTransform(init) {}
    ~KeSceneNodeDefCamera() override {}

    KeCoreRefPtr<KeSceneNodeBase> Instance(const char* name, KeSceneNodeBase* parent) override;
    unsigned int GetDerivedFrom(const KeSceneRTTI& type) const override { return ms_RTTI.GetDerivedFrom(type); }
    const KeSceneRTTI* GetActualClassRTTI() const override { return &ms_RTTI; }

    static KeSceneRTTI ms_RTTI;
};

void* new_KeSceneNodeDefCamera();
