#pragma once

#include "engine/core/KeCoreColourU8T.h"

struct KeMatrix4;
struct KeVector4;

// What the application's debug renderer draws for particle debugging. The
// particle code itself makes no calls through it; both operations do nothing
// unless the application overrides them.
class KeParticleDebugRenderer
{
public:
    virtual ~KeParticleDebugRenderer() {}
    virtual void ParticleMarker3D(const KeMatrix4&, const KeCoreColourU8T<0, 1, 2, 3>&, float) {}
    virtual void ParticleSphere3D(const KeVector4&, float, const KeCoreColourU8T<0, 1, 2, 3>&) {}

    static KeParticleDebugRenderer* ms_pInstance;
};
