#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreMutex.h"
#include "engine/core/KeCorePtrArray.h"
#include "engine/core/KeCoreRect.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeMatrix4.h"
#include "engine/core/KeVector4.h"
#include "engine/render/KeRenderOcclusionQuery.h"
#include "engine/scene/KeSceneEffectDecalBuffer.h"
#include "engine/scene/KeSceneNodeRenderable.h"

#include <cstdint>

class KeCoreXMLElement;
class KeRenderMaterial;
class KeRenderRuntimePrimitive;
class KeRenderTexture;
class KeRenderVertexDeclaration;
class KeSceneNodeCamera;

// Light flares: screen-space sprites at the projected position of a light (a
// sun, a street lamp) and, for lens flares, ghosts along the line through the
// screen centre. Whether a light is seen is asked of the GPU: each frame an
// invisible cube at the light is drawn inside an occlusion query, and the answer,
// read back a frame later so the render thread never waits, drives a fade in or
// out at the flare's fade speeds.
//
// Owned by its scene through counted references; the flares are its own.
// Threads: Create, AddFlare, the flares' game fields and OnUpdateFromWindow on
// the game thread (the window the node is bound to updates it once a frame);
// RenderThread... on the render thread. The flare array is guarded by the node's
// mutex; the per-parity slots of a flare are written by the game thread for the
// frame it prepares and by the render thread for the frame it draws, so neither
// touches the other's. The sprites travel through the runtime primitive's own
// double buffer.
class KeSceneNodeLightFlares : public KeSceneNodeRenderable
{
public:
    static constexpr int k_renderLayer = 500;

    // The occlusion cube's vertex: a position with w = 1.
    struct OcclusionVertex
    {
        float m_position[4];
        // Render thread: stream 0, offset 0, four floats, usage position.
        static KeCoreRefPtr<KeRenderVertexDeclaration> GetDeclaration(KeRenderContext& context);
    };
    static_assert(sizeof(OcclusionVertex) == 16, "the occlusion declaration's stride");

    // The 36 corners of the occlusion cube's twelve triangles, unit half size.
    static const OcclusionVertex k_cubeVertices[36];

    // One sprite of a flare.
    struct FlareDef
    {
        float m_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        KeCoreRect m_uvRect = KeCoreRect(0.0f, 0.0f, 1.0f, 1.0f);
        uint32_t m_sizeInScreenSpace = 0; // size is a screen fraction rather than world units
        uint32_t m_screenOriented = 1;    // 0: turned to point away from the screen centre
        float m_sizeMin = 0.5f;
        float m_sizeMax = 1.1f;
        float m_angleMin = 0.65f;  // cosine at which the sprite has shrunk to m_sizeMin and gone
        float m_angleMax = 0.925f; // cosine from which the sprite is full size and strength
        float m_position = 1.0f;   // along centre -> light: 1 on the light, 0 centre, -1 mirrored

        // Reads the attributes present on the element; the rest keep their values.
        void ExtractFromXML(KeCoreXMLElement& element);
    };

    // One light. The owner writes m_transform (row 3 the position, row 2 the
    // light's direction), m_colour and m_intensity every frame.
    struct Flare
    {
        Flare();
        Flare(const Flare&) = delete;
        Flare& operator=(const Flare&) = delete;

        // Reads the flare attributes and its "FlareDef" children (any case): the
        // first fills the existing first definition, each further one appends.
        // Other children are ignored; absent attributes keep their values.
        void ExtractFromXML(KeCoreXMLElement& element);

        KeMatrix4 m_transform;
        float m_colour[3];
        float m_intensity;       // 0 or less: treated as off screen
        float m_fadeInSpeed;     // visibility per second
        float m_fadeOutSpeed;    // visibility per second
        float m_occlusionSize;   // half size of the occlusion cube: metres, or a screen fraction
        uint32_t m_occlusionSplit; // stored for the data, not used here
        uint32_t m_useLightDirection; // angle test against the light's direction (else the camera's)
        KeCoreArray<FlareDef> m_definitions;
        KeCoreRefPtr<KeRenderMaterial> m_material;
        uint32_t m_premultiply; // the texture has no alpha: sprites are additive, colour times alpha

        // Computed each view.
        float m_distance;
        float m_directionCosine;
        float m_visibility;
        KeVector4 m_clipPosition;
        // Per render parity: the cube's scale (0 = no test that frame), the
        // transform it is drawn with and the query's answer.
        float m_occlusionScale[2];
        KeMatrix4 m_transformCopy[2];
        KeRenderOcclusionQuery m_query;
        uint32_t m_occluded[2];
    };

    // What one definition draws for one view: centre in the sprite shader's
    // 2-D space, full width and height, the axes it is turned to, its colour.
    struct Sprite
    {
        float m_centre[2];
        float m_width;
        float m_height;
        KeVector4 m_axisX;
        KeVector4 m_axisY;
        float m_colour[3];
        float m_alpha;
    };

    struct MaterialCreateMsg
    {
        KeCoreRefPtr<KeRenderMaterial> m_material;
        KeCoreRefPtr<KeRenderTexture> m_texture;
    };

    KeSceneNodeLightFlares();
    explicit KeSceneNodeLightFlares(const KeSceneRTTIInit& init);
    ~KeSceneNodeLightFlares() override;

    // Makes the runtime primitive the sprites are written into (room for
    // capacity vertices) and queues the occlusion cube's build. Returns 1, or 0
    // when the primitive could not be made or queued (no flare is drawn).
    unsigned int Create(unsigned int capacity);
    // A new flare drawn with the texture, with one default definition. Null when
    // memory ran out. The caller reads its XML or fills its definitions.
    Flare* AddFlare(KeCoreRefPtr<KeRenderTexture> texture);

    void OnUpdateFromWindow(KeSceneNodeCamera* camera) override;
    // Writes the sprite of one definition for the camera (t = tan of half the
    // narrower field of view).
    void UpdateFlare(Flare& flare, const FlareDef& definition, float tanHalfAngle, KeSceneNodeCamera* camera);

    void RenderThreadCreate(KeRenderContext& context);
    static void RenderThreadCreateMaterial(KeRenderContext& context, MaterialCreateMsg& message);
    void RenderThreadGatherRenderables(KeRenderContext& context,
                                       const KeSceneNodeRenderContext& renderContext) const override;
    void RenderThreadRender(KeRenderContext& context, const KeSceneNodeRenderContext& renderContext,
                            unsigned int data) const override;

    // The sprite of one definition from the flare's view values; 0 (out
    // untouched) when it draws nothing (no strength).
    static unsigned int BuildSprite(const Flare& flare, const FlareDef& definition, float tanHalfAngle, float aspect,
                                    Sprite& out);
    // ramp(x; a, b): 1 above b, (x - a) / (b - a) inside (a, b], else 0.
    static float Ramp(float x, float a, float b);
    // 1 when the texture's format carries alpha (the sprites then blend by it).
    static unsigned int TextureHasAlpha(const KeRenderTexture* texture);

    unsigned int GetFlareCount() const { return m_flares.GetCount(); }
    Flare* GetFlare(unsigned int index) const { return index < m_flares.GetCount() ? m_flares[index] : nullptr; }
    KeRenderRuntimePrimitive* GetRuntimePrimitive() const { return m_pPrimitive; }
    KeSceneEffectDecalBuffer<OcclusionVertex>* GetOcclusionCube() const { return m_pOcclusionCube; }

private:
    void Init();
    // The flare's distance, angle, clip position, occlusion slot and fade for
    // this view.
    void UpdateVisibility(Flare& flare, float tanHalfAngle, KeSceneNodeCamera& camera);

    KeRenderRuntimePrimitive* m_pPrimitive;
    KeCorePtrArray<Flare> m_flares;
    KeCoreRefPtr<KeRenderMaterial> m_occlusionMaterial;
    // Freed through DestroyAfterQueuedTasks, after the tasks that fill it.
    KeSceneEffectDecalBuffer<OcclusionVertex>* m_pOcclusionCube;
    mutable KeCoreMutex m_mutex;
};
