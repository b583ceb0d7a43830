#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreMutex.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeMatrix4.h"
#include "engine/scene/KeSceneNodeWindow.h"
#include "game/hud/FrontEndTextureView.h"

class FrontEndStageCard;
class KeRenderContext;
class KeRenderTexture;
class KeSceneNodeCamera;
class KeSceneNodeEntity;
class KeSceneNodeLight;
class KeSceneNodeScene;

// The turning ring of stage cards on which the player picks a stage of the
// chosen rally: a six-sided model at the centre of a private scene, a camera
// circling it at a fixed height (one card every 60 degrees), and six stage
// cards (numbers 0 to 5) whose pictures the model's faces show. The whole view
// is drawn into one texture that the front end publishes as CAROSEL.
//
// Owned by the FrontEnd for its whole life. Game thread, except the
// RenderThread... functions; the recursive mutex keeps the render thread's
// texture swap away from cards and a model being refilled or destroyed. The
// queued tasks hold no reference to the carousel: the front end flushes the
// renderer before it destroys it.
class FrontEndCarosel : public KeSceneNodeWindow::RenderCallback
{
public:
    // Told which card the camera stands in front of, and of taps on it.
    class Listener
    {
    public:
        virtual ~Listener() {}
        // forced is 1 when the carousel placed its camera itself, 0 while the
        // player drags; refreshWorld is always 1 from the carousel.
        virtual void OnSelectStage(unsigned int stage, unsigned int forced, unsigned int refreshWorld) = 0;
        // The carousel was pressed and released without being turned.
        virtual void OnTapStage() = 0;
    };

    static constexpr unsigned int k_CARD_COUNT = 6;
    // The carousel model's resource name hash (the front end's pack).
    static constexpr unsigned int k_MODEL_HASH = 0x05C1728Bu;
    // The placeholder textures of the model's faces that the cards replace.
    static constexpr unsigned int k_PLACEHOLDER_TEXTURE_HASH = 0x9BF2D443u;
    // The alpha part of a pass state word the model's passes lose, and what
    // they gain instead (source one, destination one, add).
    static constexpr unsigned long long k_ALPHA_BLEND_CLEAR = 0x3FF80000000000ull;
    static constexpr unsigned long long k_ALPHA_BLEND_SET = 0x880000000000ull;
    static constexpr float k_CARD_ANGLE = 1.0471976f;  // rad, 60 degrees

    // Builds the view, the model, the six cards and the lights; disabled.
    FrontEndCarosel();
    virtual ~FrontEndCarosel();
    FrontEndCarosel(const FrontEndCarosel&) = delete;
    FrontEndCarosel& operator=(const FrontEndCarosel&) = delete;

    // Makes the render target and fits the camera to it; once.
    void Create(unsigned int width, unsigned int height);
    // Turns the view and the six cards on or off.
    void SetEnabled(unsigned int enabled);
    // Fills the cards with the stages of a rally (the first six) and puts the
    // cards' textures on the model. Cards past the rally's stages keep what
    // they showed; a rally index out of range changes no card.
    void GenerateTextures(unsigned int rallyIndex);
    // Places the camera in front of a card at once and tells the listener.
    void InitCamera(unsigned int stage);
    // The frame step, enabled or not.
    void Update(float dt);
    // The carousel control was pressed: a drag begins.
    void StartTouch();
    // The carousel control was released: a tap when it never turned.
    void StopTouch();
    // Nothing to do; the front end calls it before destroying the carousel.
    void Close() {}

    // The camera's heading in radians, from its orientation.
    float GetHeading() const;
    // The rally the cards were last filled from or asked for.
    unsigned int GetRallyIndex() const { return m_uRallyIndex; }
    float GetTargetAngle() const { return m_fTargetAngle; }
    // The ring radius from the model's box; 0 without a model.
    float GetRingRadius() const;
    FrontEndStageCard* GetCard(unsigned int index) const;
    const KeCoreRefPtr<KeRenderTexture>& GetTexture() const { return m_view.GetTexture(); }
    KeSceneNodeWindow* GetWindow() const { return m_view.GetWindow().Get(); }
    KeSceneNodeCamera* GetCamera() const { return m_view.GetCamera().Get(); }
    KeSceneNodeEntity* GetModel() const { return m_pModel.Get(); }
    KeSceneNodeLight* GetDirectionalLight() const { return m_pDirectionalLight.Get(); }
    void SetListener(Listener* listener) { m_pListener = listener; }
    Listener* GetListener() const { return m_pListener; }

    // The card in front for a heading (radians, any turn): card n from
    // 60n - 30 degrees up to, not including, 60n + 30, never past 5.
    static unsigned int CardFromHeading(float heading);

    // Render thread.
    // Once the target exists: the model's passes add their alpha.
    void RenderThreadBlendModel(KeRenderContext& context);
    void RenderThreadUpdateTextures(KeRenderContext& context);
    void RenderThreadOnRenderComplete(KeRenderContext& context, KeSceneNodeWindow& window) override;

    // Public so that the selection state can start a drag itself.
    unsigned int m_bTouching;
    unsigned int m_bMoved;

private:
    void CreateLighting();
    void UpdateLighting();
    // Turns the camera by the touches' largest horizontal movement.
    void UpdateRotateCamera();
    // Places the camera at a heading around the model at the fit distance.
    void PlaceCamera(float heading);
    // The camera's distance for the field of view: "Distance" x r / tan(fov / 2).
    float GetFitDistance() const;
    void UpdateFieldOfView();

    FrontEndTextureView m_view;
    KeCoreRefPtr<KeSceneNodeLight> m_pDirectionalLight;
    KeCoreRefPtr<KeSceneNodeLight> m_pAmbientLight;
    KeCoreArray<FrontEndStageCard*> m_cards;
    mutable KeCoreMutex m_mutex;
    float m_fTargetAngle;
    unsigned int m_uRallyIndex;
    Listener* m_pListener;
    KeCoreRefPtr<KeSceneNodeEntity> m_pModel;
};
