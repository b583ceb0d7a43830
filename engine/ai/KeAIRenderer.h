#pragma once

#include "engine/core/KeCoreColourU8T.h"
#include "engine/core/KeMatrix4.h"
#include "engine/core/KeVector4.h"

// AI debug drawing, implemented by the game's debug renderer; every operation does
// nothing by default. Game thread.
class KeAIRenderer
{
public:
    // The renderer AI debug output goes to; null (the default) draws nothing.
    // The game's debug renderer sets itself here while it is open.
    static KeAIRenderer* ms_pInstance;

    enum eAIMaterialFlags : unsigned int
    {
        k_AI_MATERIAL_NONE = 0
    };

    virtual void AILine3D(const KeVector4&, const KeVector4&, const KeCoreColourU8&, const KeCoreColourU8&) {}
    virtual void AIMarker3D(const KeMatrix4&, const KeCoreColourU8&, float) {}
    virtual void AIText3D(const KeVector4&, const KeCoreColourU8&, const char*) {}
    virtual void AIText(unsigned int, unsigned int, const KeCoreColourU8&, const char*) {}
    virtual void AIPushMaterial(eAIMaterialFlags) {}
    virtual void AIPopMaterial() {}

protected:
    ~KeAIRenderer() = default;
};
