#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeMatrix4.h"
#include "game/track/HUDSubject.h"

class KeRenderContext;
class KeRenderMaterial;
class KeRenderTexture;
class KeSceneNodeCamera;
class KeSceneNodeScene;
class KeSceneNodeWindow;
class MinimapNode;
class Track;

// The HUD's live map of the stage: a flat ribbon of the road seen from
// above, icons for the split checkpoints, the finish, the other cars, the
// ghost and the player, and a camera that follows the player. It is its own
// little world: a private scene with the camera and a MinimapNode, and a
// window that renders that scene into a colour render target the HUD shows.
// Each frame on the game thread Update builds the icon list (written into the
// node's icon geometry, drawn after the ribbon) and places the camera.
//
// Owned by the HUD's minimap object; game thread, the GPU halves through
// queued render tasks.
class Minimap
{
public:
    // The "Game/HUD/MiniMap/" tunables.
    struct Settings
    {
        float m_fDistance = 875.0f;       // camera to target, metres
        float m_fLookAhead = 90.0f;       // metres ahead of the car
        float m_fAngleDeg = 90.0f;        // downward tilt, 90 straight down
        float m_fFieldOfViewDeg = 25.0f;
        float m_fNearPlane = 1.0f;
        float m_fFarPlane = 2000.0f;
        float m_fCarSize = 22.5f;
        float m_fCarOtherSize = 18.0f;
        unsigned int m_carTopColour = 0xFF0000FFu;
        unsigned int m_carOtherColour = 0xFF00FFFFu;
        unsigned int m_carBaseColour = 0xFFFFFFFFu;
        float m_fCheckpointSize = 20.0f;
        unsigned int m_checkpointColour = 0xFFFFFFFFu;
        float m_fFinishSize = 22.0f;
        unsigned int m_finishColour = 0xFFFFFFFFu;
        bool m_enable = true;
        float m_fWidth = 12.0f;           // ribbon half width, metres
        unsigned int m_trackColour = 0xC8FFFFFFu;
    };
    static Settings ms_settings;

    enum eMaterial : unsigned int
    {
        MATERIAL_CAR_TOP = 0,
        MATERIAL_CAR_BASE,
        MATERIAL_CHECKPOINT,
        MATERIAL_FINISH,
    };

    // One icon quad, in drawing order.
    struct Icon
    {
        KeMatrix4 m_frame;  // translation at height 0
        float m_fSize;
        unsigned int m_colour;
        eMaterial m_material;
    };

    // The ribbon vertex, 28 bytes.
    struct RibbonVertex
    {
        float m_afPosition[4];
        unsigned char m_colour[4];
        float m_fU, m_fV;
    };

    Minimap();
    virtual ~Minimap();

    // The track must stay loaded until Destroy. Without a renderer or scene
    // manager only the CPU half (icons, camera) is made.
    void Create(const Track& track, unsigned int width, unsigned int height);
    void Update(float dt, const HUDSubject& subject, unsigned int rotateWithCar);
    void Destroy();
    // 1 when the ribbon must be built again (first frame, or Width or Track
    // Colour changed since the last build).
    unsigned int NeedsRibbon() const;
    // Builds the ribbon of the track's main spline with the current Width and
    // Track Colour, as one triangle strip; records them as built.
    void BuildRibbon(KeCoreArray<RibbonVertex>& outVertices);
    // The ribbon of a track's main spline at a half width and packed colour
    // (every other entry, and the last; flattened to height 0).
    static void BuildRibbonVertices(const Track* track, float width, unsigned int colour,
                                    KeCoreArray<RibbonVertex>& outVertices);
    // Render thread: makes the target (format word k_TARGET_FORMAT) and sets
    // up the four icon materials.
    void RenderThreadCreate(KeRenderContext& context, unsigned int* size);
    // Pass 0's state word, texture slot 0's sampler word 0x5492 and texture.
    static void SetupDefaultMaterial(KeRenderContext& context, KeRenderMaterial* material, const char* textureName);

    KeRenderTexture* GetTarget() const { return m_target.Get(); }
    KeSceneNodeWindow* GetWindow() const { return m_window.Get(); }
    MinimapNode* GetNode() const { return m_node.Get(); }
    KeRenderMaterial* GetMaterial(eMaterial material) const { return m_materials[material].Get(); }

    const KeCoreArray<Icon>& GetIcons() const { return m_icons; }
    const KeMatrix4& GetCameraTransform() const { return m_camera; }
    float GetCameraVerticalFov() const { return m_fCameraFov; }
    float GetStartYaw() const { return m_fStartYaw; }
    unsigned int IsWindowEnabled() const { return m_windowEnabled; }
    // The render target's format word: RGBA8, one mip level, render target.
    static constexpr unsigned int k_TARGET_FORMAT = 0x221;

private:
    void AddIcon(const KeMatrix4& frame, float size, unsigned int colour, eMaterial material);
    void AddCar(const KeMatrix4& transform, float size, unsigned int colour);

    void PlaceCamera();

    KeCoreRefPtr<KeSceneNodeScene> m_scene;
    KeCoreRefPtr<KeSceneNodeCamera> m_cameraNode;
    KeCoreRefPtr<KeSceneNodeWindow> m_window;
    KeCoreRefPtr<KeRenderTexture> m_target;
    KeCoreRefPtr<KeRenderMaterial> m_materials[4];  // eMaterial order
    KeCoreRefPtr<MinimapNode> m_node;
    const Track* m_pTrack;
    unsigned int m_width, m_height;
    KeMatrix4 m_splitTransforms[3];
    KeMatrix4 m_finishTransform;
    unsigned int m_splitCount;
    float m_fStartYaw;
    unsigned int m_closed;
    float m_fBuiltWidth;
    unsigned int m_builtColour;
    KeCoreArray<Icon> m_icons;
    KeMatrix4 m_camera;
    float m_fCameraFov;
    unsigned int m_windowEnabled;
};
