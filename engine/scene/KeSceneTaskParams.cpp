/*
 * Holds the tuning values of a view and moves changes to them from the game thread to the render
 * thread. A setter packs a field address and a new value into a 16-byte record and queues it with
 * one of three writer methods, which later unpacks the record and stores the value. Without a
 * render manager the setter writes the field at once. Queued records carry raw addresses into this
 * object, so it must outlive the tasks that are still waiting.
 */
#include "engine/scene/KeSceneTaskParams.h"

#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderTexture.h"

#include <cstring>

namespace
{
// The 16-byte data block of a setter's task: the field and its new value.
struct AlterU32
{
    unsigned int* m_pField;
    unsigned int m_uValue;
};
struct AlterF32
{
    float* m_pField;
    float m_fValue;
};
struct AlterTexture
{
    KeCoreRefPtr<KeRenderTexture>* m_pField;
    KeRenderTexture* m_pTexture; // one reference taken by the setter
};
// With 8-byte pointers, the number records are 8 + 4 bytes plus 4 of padding and the texture
// record is 8 + 8. A build with 4-byte pointers would stop here.
static_assert(sizeof(AlterU32) == 16 && sizeof(AlterF32) == 16 && sizeof(AlterTexture) == 16,
              "setter records carry a 16-byte data block");
} // namespace

// Effects start switched off, while their tuning values are already usable. Four cascade distances
// are filled in although the default count is 2, so raising the count to 4 finds values in place.
// The colour rows are the familiar sepia weights: they sum to 1.351, 1.203 and 0.937, so white
// would turn warm.
KeSceneTaskParams::KeSceneTaskParams()
    : m_uAllowShadow(0), m_uAllowBloom(0), m_uAllowMotionBlur(0), m_uAllowHDR(0), m_uAllowColourToning(0),
      m_uAllowGammaCorrection(0), m_fFilmicA{0.22f, 0.25f, 0.1f, 0.25f}, m_fFilmicB{0.01f, 0.3f, 11.2f, 1.0f},
      m_fExposureMin(0.1f), m_fExposureMax(2.8f), m_fExposureKey(0.25f), m_fBloomThreshold(1.0f),
      m_fBloomOffset(7.5f), m_uBloomSize(256), m_fBloomGaussMul(1.25f), m_fBloomGaussTexelScale(1.0f),
      m_fBloomGaussStrength(0.5f), m_uShadowDimension(1024), m_fCascadeDistances{25.0f, 100.0f, 150.0f, 400.0f},
      m_fShadowBias(0.02f), m_uCascadeCount(2), m_fShadowFadeOutDistance(60.0f), m_fShadowLightDistance(300.0f),
      m_fShadowPCFScale(0.8f), m_fVelocityScale(-0.6f), m_fVelocityClamp(0.06f), m_uBlurSteps(3),
      m_uVelocityTextureSize(64), m_fRadialMin(0.2f), m_fRadialMax(1.0f), m_fRadialOffsetX(0.0f),
      m_fRadialOffsetY(0.55f), m_fRadialPower(1.25f), m_fSimpleBlurScale(7.0f), m_fRadialDistanceMin(10.0f),
      m_fRadialDistanceMax(60.0f), m_uAdaptiveBlurTiles(1), m_fOverlayBlend(1.0f), m_uUseMotionBlurTintMask(1),
      m_redRow(0.393f, 0.769f, 0.189f, 1.0f), m_greenRow(0.349f, 0.686f, 0.168f, 1.0f),
      m_blueRow(0.272f, 0.534f, 0.131f, 1.0f), m_fTintLerp(1.0f)
{
}

KeSceneTaskParams::~KeSceneTaskParams()
{
}

void KeSceneTaskParams::ExposeParameters(const char* path, unsigned int remove)
{
    if (!remove && path)
        m_exposurePath = path;
}

// The record lives on the stack and is handed over with its size, because the task runs after this
// function has returned. The field pointer lets one writer serve all unsigned fields.
void KeSceneTaskParams::QueueU32(unsigned int* field, unsigned int value)
{
    AlterU32 data = {field, value};
    if (g_pRenderManager)
        g_pRenderManager->AddTaskCopy<KeSceneTaskParams, void>(this, &KeSceneTaskParams::RenderThreadAlterU32, &data,
                                                               sizeof(data));
    else
        *field = value;
}

void KeSceneTaskParams::QueueF32(float* field, float value)
{
    AlterF32 data = {field, value};
    if (g_pRenderManager)
        g_pRenderManager->AddTaskCopy<KeSceneTaskParams, void>(this, &KeSceneTaskParams::RenderThreadAlterF32, &data,
                                                               sizeof(data));
    else
        *field = value;
}

// These setters store values as given, with no range check, so limits are up to the caller. Some
// names differ from their field: SetAllowColourTint writes m_uAllowColourToning, and
// SetColourTintBlend writes m_fTintLerp.
void KeSceneTaskParams::SetAllowShadow(unsigned int value) { QueueU32(&m_uAllowShadow, value); }
void KeSceneTaskParams::SetAllowBloom(unsigned int value) { QueueU32(&m_uAllowBloom, value); }
void KeSceneTaskParams::SetAllowHDR(unsigned int value) { QueueU32(&m_uAllowHDR, value); }
void KeSceneTaskParams::SetAllowGammaCorrection(unsigned int value) { QueueU32(&m_uAllowGammaCorrection, value); }
void KeSceneTaskParams::SetAllowColourTint(unsigned int value) { QueueU32(&m_uAllowColourToning, value); }
void KeSceneTaskParams::SetAllowMotionBlur(unsigned int value) { QueueU32(&m_uAllowMotionBlur, value); }
void KeSceneTaskParams::SetMotionBlurRadialMin(float value) { QueueF32(&m_fRadialMin, value); }
void KeSceneTaskParams::SetMotionBlurRadialMax(float value) { QueueF32(&m_fRadialMax, value); }
void KeSceneTaskParams::SetMotionBlurRadialPower(float value) { QueueF32(&m_fRadialPower, value); }
void KeSceneTaskParams::SetMotionBlurAdaptTiles(unsigned int value) { QueueU32(&m_uAdaptiveBlurTiles, value); }
void KeSceneTaskParams::SetShadowBias(float value) { QueueF32(&m_fShadowBias, value); }
void KeSceneTaskParams::SetShadowLightDist(float value) { QueueF32(&m_fShadowLightDistance, value); }
void KeSceneTaskParams::SetShadowDimension(unsigned int value) { QueueU32(&m_uShadowDimension, value); }
void KeSceneTaskParams::SetShadowPCFScale(float value) { QueueF32(&m_fShadowPCFScale, value); }
void KeSceneTaskParams::SetShadowFadeOutDist(float value) { QueueF32(&m_fShadowFadeOutDistance, value); }
void KeSceneTaskParams::SetShadowCascades(unsigned int value) { QueueU32(&m_uCascadeCount, value); }
void KeSceneTaskParams::SetColourTintBlend(float value) { QueueF32(&m_fTintLerp, value); }
void KeSceneTaskParams::SetOverlayBlend(float value) { QueueF32(&m_fOverlayBlend, value); }

// The index is unsigned, so a negative argument such as -1 becomes 4294967295 and is ignored like
// any other index above 3.
void KeSceneTaskParams::SetShadowSplit(float distance, unsigned int index)
{
    // Only four distances exist: an index past them would write beyond the array.
    if (index < 4)
        QueueF32(&m_fCascadeDistances[index], distance);
}

void KeSceneTaskParams::SetOverlayTexture(const KeCoreRefPtr<KeRenderTexture>& texture)
{
    AlterTexture data = {&m_overlayTexture, texture.Get()};
    // With no task to wait for, the reference pointer is assigned directly and no extra reference
    // is needed.
    if (!g_pRenderManager)
    {
        m_overlayTexture = texture;
        return;
    }
    // The record carries a bare pointer, which does not keep the texture alive. This reference
    // covers the time until the task runs, even if the caller drops its own straight away. A null
    // texture is queued too and empties the field.
    if (data.m_pTexture)
        data.m_pTexture->IncRef();
    // If the task was not queued, no writer will ever give the reference back, so it is released
    // here.
    if (!g_pRenderManager->AddTaskCopy<KeSceneTaskParams, void>(this, &KeSceneTaskParams::RenderThreadAlterTexture,
                                                                &data, sizeof(data)) &&
        data.m_pTexture)
        data.m_pTexture->DecRef();
}

void KeSceneTaskParams::RenderThreadAlterU32(KeRenderContext&, void* data)
{
    if (!data)
        return;
    AlterU32 record;
    // Copying into a typed local avoids relying on the alignment or type of the raw task data.
    std::memcpy(&record, data, sizeof(record));
    if (record.m_pField)
        *record.m_pField = record.m_uValue;
}

void KeSceneTaskParams::RenderThreadAlterF32(KeRenderContext&, void* data)
{
    if (!data)
        return;
    AlterF32 record;
    std::memcpy(&record, data, sizeof(record));
    if (record.m_pField)
        *record.m_pField = record.m_fValue;
}

void KeSceneTaskParams::RenderThreadAlterTexture(KeRenderContext&, void* data)
{
    if (!data)
        return;
    AlterTexture record;
    std::memcpy(&record, data, sizeof(record));
    // The field must take its own reference before the setter's is dropped; the other way round,
    // the count could reach zero and destroy the texture first. With one outside owner the count
    // goes from 2 to 3 here and back to 2 below.
    if (record.m_pField)
        *record.m_pField = record.m_pTexture;
    // The setter's reference has been handed to the field (or was for nothing).
    if (record.m_pTexture)
        record.m_pTexture->DecRef();
}
