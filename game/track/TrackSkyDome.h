#pragma once

#include "engine/core/KeCoreColourF32T.h"
#include "engine/core/KeCoreRefCounted.h"
#include "engine/core/KeMatrix4.h"

class KeRenderTexture;

// Stand-in for the scene's sky dome until the engine has one: it keeps what
// the track gives a sky (texture, bloom and sky multipliers, transform, the
// lightning flash colour) so that the track's sky handling can be checked and
// the real dome can take the same calls. Reference counted like a scene node;
// written by the track on the load thread (stage 8) and then the game and
// render threads, never at the same time.
class TrackSkyDome : public KeCoreRefCounted<TrackSkyDome>
{
public:
    TrackSkyDome() = default;

    // Queues the dome mesh in the real node; here it only marks the dome made.
    void Create() { m_created = 1; }
    void SetTexture(KeRenderTexture* texture) { m_pTexture = texture; }
    void SetParams(float bloomMul, float bloomPower, float skyMul)
    {
        m_fBloomMul = bloomMul;
        m_fBloomPower = bloomPower;
        m_fSkyMul = skyMul;
    }

    unsigned int m_created = 0;
    KeRenderTexture* m_pTexture = nullptr;
    float m_fBloomMul = 0.0f;
    float m_fBloomPower = 0.0f;
    float m_fSkyMul = 1.0f;
    KeMatrix4 m_localTransform;
    unsigned int m_transformChanged = 0;
    KeCoreColourF32T<0, 1, 2, 3> m_flashColour = KeCoreColourF32T<0, 1, 2, 3>(0.0f, 0.0f, 0.0f, 0.0f);
};
