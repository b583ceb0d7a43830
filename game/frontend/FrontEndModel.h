#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreRefPtr.h"
#include "game/frontend/FrontEndRotationHistory.h"
#include "game/hud/FrontEndTextureView.h"

class KeRenderContext;
class KeRenderTexture;
class KeSceneNodeCamera;
class KeSceneNodeDefEntity;
class KeSceneNodeEntity;
class KeSceneNodeLight;
class KeSceneNodeScene;
class KeSceneNodeWindow;

// One model (a trophy) turning slowly inside a menu layout: the definition is
// instanced into a private scene, lit by a directional and an ambient light
// and drawn by its own camera into a texture the owning screen publishes. A
// drag turns it; released, it coasts and eases back to its steady spin.
//
// Owned by value by the screen that shows it; game thread, except the
// RenderThread... functions, whose queued tasks hold no reference: the
// destructor flushes the renderer before anything goes.
class FrontEndModel
{
public:
    // Highest and lowest pitch (rad, 45 degrees).
    static constexpr float k_PITCH_LIMIT = 0.7853982f;
    // Largest side of the target (pixels). Screens size it from a layout's
    // picture, and the renderer keeps sides in 16 bits.
    static constexpr unsigned int k_MAX_SIDE = 2048;

    // Builds the view and the lights; disabled, no model, no texture.
    FrontEndModel();
    virtual ~FrontEndModel();
    FrontEndModel(const FrontEndModel&) = delete;
    FrontEndModel& operator=(const FrontEndModel&) = delete;

    // Instances the definition (shown from the next Update; null: none), tilted
    // about Z by tiltDegrees, and sizes the target to the powers of two at or
    // above width and height, each at most k_MAX_SIDE (the same size twice
    // re-creates nothing).
    void Create(unsigned int width, unsigned int height, KeSceneNodeDefEntity* definition, unsigned int initCamera,
                float tiltDegrees);
    // Frames the definition's box times radiusScale, sets the start angles
    // (degrees) and the steady spin; nothing without a definition.
    void InitCamera(KeSceneNodeDefEntity* definition, float yawDegrees, float pitchDegrees, float turnsPerSecond,
                    float radiusScale);
    void SetEnabled(unsigned int enabled);
    void Update(float dt);
    void StartTouch() { m_bTouching = 1; }
    void StopTouch();

    // The smallest power of two not below v (0 for 0).
    static unsigned int RoundUpPowerOfTwo(unsigned int v);
    // The side a layout's picture of that many pixels asks for: a damaged
    // layout's negative, NaN or enormous size gives 1 or k_MAX_SIDE.
    static unsigned int SideForPixels(float pixels);

    const KeCoreRefPtr<KeRenderTexture>& GetTexture() const { return m_view.GetTexture(); }
    KeSceneNodeCamera* GetCamera() const { return m_view.GetCamera().Get(); }
    KeSceneNodeWindow* GetWindow() const { return m_view.GetWindow().Get(); }
    KeSceneNodeEntity* GetModel() const { return m_pModel.Get(); }
    KeSceneNodeEntity* GetPendingModel() const { return m_pPendingModel.Get(); }
    unsigned int GetIsEnabled() const;
    unsigned int GetTextureCreations() const { return m_view.GetTextureCreations(); }
    float GetRadius() const { return m_fRadius; }
    float GetYawSpeed() const { return m_fYawSpeed; }
    float GetPitchSpeed() const { return m_fPitchSpeed; }
    float GetSpinSpeed() const { return m_fSpinSpeed; }
    // Force Head On ("Game/FrontEnd/Model/Force Head On").
    static void SetForceHeadOn(unsigned int on);


    float m_fYaw;
    float m_fPitch;

private:
    void CreateLighting();
    void UpdateRotateCamera();
    void UpdateCameraMomentum(float dt);
    void UpdateCamera();
    void UpdateLighting();

    FrontEndTextureView m_view;
    KeCoreRefPtr<KeSceneNodeLight> m_pDirectionalLight;
    KeCoreRefPtr<KeSceneNodeLight> m_pAmbientLight;
    unsigned int m_bTouching;
    float m_fSpinSpeed;
    float m_fPitchSpeed;
    float m_fYawSpeed;
    FrontEndRotationHistory m_yawHistory;
    FrontEndRotationHistory m_pitchHistory;
    float m_fRadius;
    KeCoreRefPtr<KeSceneNodeEntity> m_pModel;
    KeCoreRefPtr<KeSceneNodeEntity> m_pPendingModel;
    // Texture storage made on the render thread (tests read it).
};
