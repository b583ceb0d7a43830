#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeMatrix4.h"
#include "game/track/HUDSubject.h"

class Track;

// The HUD's live map of the stage: a flat ribbon of the road seen from
// above, icons for the split checkpoints, the finish, the other cars, the
// ghost and the player, and a camera that follows the player. This holds
// the map's own state and builds, each frame on the game thread, the icon
// list and the camera that the map's window renders with; the ribbon is
// built by BuildRibbon whenever its width or colour changes.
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

    void Create(const Track& track, unsigned int width, unsigned int height);
    void Update(float dt, const HUDSubject& subject, unsigned int rotateWithCar);
    void Destroy();
    // 1 when the ribbon must be built again (first frame, or Width or Track
    // Colour changed since the last build).
    unsigned int NeedsRibbon() const;
    // Builds the ribbon of the track's main spline with the current Width and
    // Track Colour, as one triangle strip; records them as built.
    void BuildRibbon(KeCoreArray<RibbonVertex>& outVertices);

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
