#pragma once

#include "engine/core/KeCoreColourF32T.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeStringT.h"
#include "engine/scene/KeSceneNodeBase.h"

class KeRenderTexture;

// The rendering parameters of one view: which effects are on and the tuning
// values of each. Every window embeds one; its pipeline and post-processing tasks
// read the fields in place on the render thread every frame.
//
// The game changes them only through the setters, each of which queues a small
// render task that writes one field on the render thread: a read on the game
// thread right after a setter still sees the old value. No value is derived from
// another. A node so that an owner can name and publish it; it has no type record
// of its own.
//
// ExposeParameters only records the path: the exposed-variable registry belongs
// to the application layer, which this library may not reach; an application
// that wants the parameters listed publishes the fields under GetExposurePath().
class KeSceneTaskParams : public KeSceneNodeBase
{
public:
    typedef KeCoreColourF32T<0, 1, 2, 3> Colour;

    KeSceneTaskParams();
    ~KeSceneTaskParams() override;

    // remove 0 with a path: the path is kept; remove 0 and null: ignored.
    void ExposeParameters(const char* path, unsigned int remove);
    const KeStringT<char>& GetExposurePath() const { return m_exposurePath; }

    // Game-thread setters: each queues the render-thread write of one field.
    void SetAllowShadow(unsigned int value);
    void SetAllowBloom(unsigned int value);
    void SetAllowHDR(unsigned int value);
    void SetAllowGammaCorrection(unsigned int value);
    void SetAllowColourTint(unsigned int value);
    void SetAllowMotionBlur(unsigned int value);
    void SetMotionBlurRadialMin(float value);
    void SetMotionBlurRadialMax(float value);
    void SetMotionBlurRadialPower(float value);
    void SetMotionBlurAdaptTiles(unsigned int value);
    void SetShadowBias(float value);
    void SetShadowLightDist(float value);
    void SetShadowDimension(unsigned int value);
    // index 0 to 3; others are ignored.
    void SetShadowSplit(float distance, unsigned int index);
    void SetShadowPCFScale(float value);
    void SetShadowFadeOutDist(float value);
    void SetShadowCascades(unsigned int value);
    void SetColourTintBlend(float value);
    void SetOverlayBlend(float value);
    void SetOverlayTexture(const KeCoreRefPtr<KeRenderTexture>& texture);

    // Render-thread writers run by the setters' tasks: the data record holds the
    // field's address and the value (for textures: a reference taken by the setter).
    void RenderThreadAlterU32(KeRenderContext&, void* data);
    void RenderThreadAlterF32(KeRenderContext&, void* data);
    void RenderThreadAlterTexture(KeRenderContext&, void* data);

    unsigned int m_uAllowShadow;
    unsigned int m_uAllowBloom;
    unsigned int m_uAllowMotionBlur;
    unsigned int m_uAllowHDR;
    unsigned int m_uAllowColourToning;
    unsigned int m_uAllowGammaCorrection;
    float m_fFilmicA[4];
    float m_fFilmicB[4];
    float m_fExposureMin;
    float m_fExposureMax;
    float m_fExposureKey;
    float m_fBloomThreshold;
    float m_fBloomOffset;
    unsigned int m_uBloomSize;
    float m_fBloomGaussMul;
    float m_fBloomGaussTexelScale;
    float m_fBloomGaussStrength;
    unsigned int m_uShadowDimension;
    float m_fCascadeDistances[4];
    float m_fShadowBias;
    unsigned int m_uCascadeCount;
    float m_fShadowFadeOutDistance;
    float m_fShadowLightDistance;
    float m_fShadowPCFScale;
    float m_fVelocityScale;
    float m_fVelocityClamp;
    unsigned int m_uBlurSteps;
    unsigned int m_uVelocityTextureSize;
    float m_fRadialMin;
    float m_fRadialMax;
    float m_fRadialOffsetX;
    float m_fRadialOffsetY;
    float m_fRadialPower;
    float m_fSimpleBlurScale;
    float m_fRadialDistanceMin;
    float m_fRadialDistanceMax;
    unsigned int m_uAdaptiveBlurTiles;
    KeCoreRefPtr<KeRenderTexture> m_overlayTexture;
    float m_fOverlayBlend;
    unsigned int m_uUseMotionBlurTintMask;
    Colour m_redRow;
    Colour m_greenRow;
    Colour m_blueRow;
    float m_fTintLerp;

private:
    void QueueU32(unsigned int* field, unsigned int value);
    void QueueF32(float* field, float value);

    KeStringT<char> m_exposurePath;
};
