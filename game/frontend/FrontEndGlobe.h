#pragma once

#include "engine/app/KeExposedVarsF32Variable.h"
#include "engine/app/KeExposedVarsRGBfVariable.h"
#include "engine/core/KeAABB.h"
#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreColourF32T.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeMatrix4.h"
#include "engine/core/KeVector4.h"
#include "engine/scene/KeSceneNodeWindow.h"
#include "game/hud/FrontEndTextureView.h"

class KeRenderContext;
class KeRenderTexture;
class KeSceneNodeCamera;
class KeSceneNodeDefEntity;
class KeSceneNodeEntity;
class KeSceneNodeLight;
class KeSceneNodeScene;

// The 3-D view on which the player picks a rally: a globe with a pin for
// every rally that has a place on it, or a flat pinboard for the rallycross
// and skill rallies, drawn into a texture the menus show as GLOBE. The camera
// orbits under the finger with momentum, blends to a chosen rally, and the
// chosen pin pulses; a spot light follows the view. Pins carry markers (new
// leaderboard times, a championship under way, trophies won) and a touch
// picks the rally under it by a ray against the pins' collision shapes.
//
// One instance, a member of the FrontEnd. Game thread, except the
// RenderThread... functions; every render task carries the values it applies
// (light settings are copied when the task is queued), and none holds a
// reference to the globe: the front end flushes the renderer before the globe
// goes.
//
// The colours and pin-board camera the product sets at start live here as
// inline exposed variables, so that the product setup, in the game flow
// below the front end, writes them without linking the front end.
class FrontEndGlobe : public KeSceneNodeWindow::RenderCallback
{
public:
    enum eType : unsigned int
    {
        TYPE_STAGE_RALLY = 0,
        TYPE_RALLYCROSS = 1,
        TYPE_SKILL = 2,
    };

    // One rally's pins, pin-board item and pulse.
    struct Location
    {
        unsigned int m_uRally = 0;
        KeMatrix4 m_matrix;  // rest placement on the globe; identity without a pin
        KeCoreRefPtr<KeSceneNodeEntity> m_pPin;
        KeCoreRefPtr<KeSceneNodeEntity> m_pLockedPin;
        KeCoreRefPtr<KeSceneNodeEntity> m_pPinboardLock;
        unsigned int m_uPinboardNode = 0xFFFFFFFFu;
        unsigned int m_uNewMarker = 0xFFFFFFFFu;  // in the pin, or in the pin board without a pin
        unsigned int m_uProgressMarker = 0xFFFFFFFFu;
        unsigned int m_uTrophyMarkers[3] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
        float m_fPulse = 0.0f;  // phase, 0 to 1
    };

    // One recent camera angle and how long ago it was taken.
    struct RotationHistory
    {
        float m_fAngle;  // rad
        float m_fAge;    // s
    };

    static constexpr unsigned int k_NONE = 0xFFFFFFFFu;
    // The pin board's fixed front view, radians.
    static constexpr float k_PINBOARD_YAW = 1.8623775f;
    static constexpr float k_PINBOARD_PITCH = -0.006064944f;
    // A touch that turns the camera by no more than this is a tap, degrees.
    static constexpr float k_DRAG_DEGREES = 5.0f;
    // Result slots of a pick's ray; only shapes with this collision flag count.
    static constexpr unsigned int k_PICK_RESULTS = 5;
    static constexpr unsigned int k_PICK_FLAG = 0x20u;

    // Builds the scene, window, camera, models, pins and lights; disabled,
    // showing the globe.
    FrontEndGlobe();
    virtual ~FrontEndGlobe();
    FrontEndGlobe(const FrontEndGlobe&) = delete;
    FrontEndGlobe& operator=(const FrontEndGlobe&) = delete;

    // Makes the render texture and points the camera at the last rally.
    void Create(unsigned int width, unsigned int height);
    void Update(float dt);
    // Clears the angles, samples, blend, touch and coasting; back to the last rally.
    void Reset();
    // Draws or stops drawing; refreshes the pins and ends a touch.
    void SetEnabled(unsigned int enabled);
    // The rally type whose pins show, and whether the pin board (non-zero)
    // or the globe is shown.
    void SetType(unsigned int shown, unsigned int pinboard);
    // Jumps to a rally without blending; ignored out of range.
    void InitCamera(unsigned int rally);
    // Makes the rally current and blends to it after delay seconds, over blendTime.
    void BlendCameraToRally(unsigned int rally, float blendTime, float delay);
    void StartGlobeTouch();
    // Ends a touch and starts coasting at the speed of the last 0.1 s.
    void StopGlobeTouch();
    // The rally whose pin or item lies under a point of the view (x and y in
    // the view's unit square), skipping the excluded rally; k_NONE for none.
    unsigned int GetRallyRayCast(const KeVector4& position, unsigned int excluded);
    unsigned int GetNumViewportSpaceItems() const { return m_locations.GetCount(); }
    // The screen box of a location's item or pin in the view's unit square;
    // 0 when it has none.
    unsigned int GetViewportSpaceItemPosition(unsigned int index, KeAABB_MinMax& outBox) const;
    // Which pins, items and markers show, from the save data.
    void UpdateCoins();

    static void SetGlobeColours(const KeCoreColourF32T<0, 1, 2, 3>& ambient, float ambientIntensity,
                                const KeCoreColourF32T<0, 1, 2, 3>& spot, float spotIntensity)
    {
        ms_ambColour.m_value = ambient;
        KeExposedVarsBaseVariable::MakeDirty();
        ms_dirColour.m_value = spot;
        KeExposedVarsBaseVariable::MakeDirty();
        ms_ambIntensity.m_value = ambientIntensity;
        KeExposedVarsBaseVariable::MakeDirty();
        ms_dirIntensity.m_value = spotIntensity;
        KeExposedVarsBaseVariable::MakeDirty();
    }
    static void SetPinboardPositions(float distance, float offset)
    {
        ms_distPinboard.m_value = distance;
        KeExposedVarsBaseVariable::MakeDirty();
        ms_offsetPinboard.m_value = offset;
        KeExposedVarsBaseVariable::MakeDirty();
    }

    // 1 while the globe model is shown, 0 while the pin board is.
    unsigned int GetShowingEarth() const { return m_bPinboard ? 0u : 1u; }
    unsigned int GetShowingPinboard() const { return m_bPinboard; }
    unsigned int GetShownType() const { return m_uShownType; }
    unsigned int GetCurrentRally() const { return m_uCurrentRally; }
    float GetYaw() const { return m_fYaw; }
    float GetPitch() const { return m_fPitch; }
    unsigned int GetSpinning() const { return m_bSpinning; }
    float GetYawSpeed() const { return m_fYawSpeed; }
    float GetBlendTimeLeft() const { return m_fBlendTimeLeft; }
    const Location& GetLocation(unsigned int index) const { return m_locations[index]; }
    const KeVector4& GetLightTarget() const { return m_lightTarget; }
    const KeCoreRefPtr<KeRenderTexture>& GetTexture() const { return m_view.GetTexture(); }
    unsigned int GetWidth() const { return m_uWidth; }
    KeSceneNodeWindow* GetWindow() const { return m_view.GetWindow().Get(); }
    KeSceneNodeCamera* GetCamera() const { return m_view.GetCamera().Get(); }
    KeSceneNodeScene* GetScene() const { return m_view.GetScene().Get(); }
    KeSceneNodeEntity* GetGlobeEntity() const { return m_pGlobe.Get(); }
    KeSceneNodeEntity* GetPinboardEntity() const { return m_pPinboard.Get(); }
    KeSceneNodeLight* GetSpotLight() const { return m_pSpotLight.Get(); }

    // The resources by name; each may be missing.
    static const char* const k_GLOBE_MODEL;
    static const char* const k_PINBOARD_MODEL;
    static const char* const k_PIN_MODEL;
    static const char* const k_LOCKED_PIN_MODEL;
    static const char* const k_PINBOARD_LOCK_MODEL;
    // The second name of the placeholder texture that a rally's flag
    // replaces on its pin and on its pin-board item's material.
    static const char* const k_FLAG_TEXTURE;

    // Render thread.
    void RenderThreadCreate(KeRenderContext& context);
    void RenderThreadOnRenderComplete(KeRenderContext& context, KeSceneNodeWindow& window) override;

    // Read and written by the menu states.
    unsigned int m_bDragged;
    unsigned int m_bTouching;

    static inline KeExposedVarsRGBfVariable ms_ambColour{"Game/FrontEnd/Globe/AmbColour",
                                                         KeCoreColourF32T<0, 1, 2, 3>(0.88f, 0.227f, 0.065f, 1.0f)};
    static inline KeExposedVarsRGBfVariable ms_dirColour{"Game/FrontEnd/Globe/DirColour",
                                                         KeCoreColourF32T<0, 1, 2, 3>(1.0f, 1.0f, 1.0f, 1.0f)};
    static inline KeExposedVarsF32Variable ms_ambIntensity{"Game/FrontEnd/Globe/AmbIntensity", 0.3f, 0.0f, 2.0f,
                                                           0.01f};
    static inline KeExposedVarsF32Variable ms_dirIntensity{"Game/FrontEnd/Globe/DirIntensity", 0.7f, 0.0f, 2.0f,
                                                           0.01f};
    static inline KeExposedVarsF32Variable ms_distPinboard{"Game/FrontEnd/Globe/DistPinboard", 1.55f, 0.1f, 5.0f,
                                                           0.01f};
    static inline KeExposedVarsF32Variable ms_offsetPinboard{"Game/FrontEnd/Globe/OffsetPinboard", -0.5f, -5.0f,
                                                             5.0f, 0.01f};

private:
    void CreateLighting();
    void UpdateLighting(float dt);
    void BuildLocations(const KeSceneNodeDefEntity* pinDef, const KeSceneNodeDefEntity* lockedDef,
                        const KeSceneNodeDefEntity* lockDef);
    void ResetPinAnim();
    void UpdatePinAnim(float dt);
    void UpdateRotateCamera(float dt);
    void SetCameraFromAngles();
    void GetRallyYawAndPitch(unsigned int rally, float& ioYaw, float& ioPitch) const;
    float GetPitchLimit() const;
    // The model shown now, or null.
    KeSceneNodeEntity* GetShownModel() const;
    // The centre of the pin-board node's world box, or the origin.
    KeVector4 GetPinboardNodeCentre(unsigned int node) const;
    void SetMarker(KeSceneNodeEntity* entity, unsigned int node, unsigned int visible);

    FrontEndTextureView m_view;
    KeCoreRefPtr<KeSceneNodeLight> m_pSpotLight;
    KeCoreRefPtr<KeSceneNodeLight> m_pAmbientLight;
    KeVector4 m_lightTarget;
    unsigned int m_uRallycrossNode;
    KeCoreArray<Location> m_locations;
    unsigned int m_uCurrentRally;
    float m_fYaw;
    float m_fPitch;
    float m_fBlendStartYaw;
    float m_fBlendStartPitch;
    float m_fBlendTargetYaw;
    float m_fBlendTargetPitch;
    float m_fBlendTimeLeft;
    float m_fBlendDuration;
    float m_fTouchStartYaw;
    float m_fTouchStartPitch;
    unsigned int m_bSpinning;
    float m_fPitchSpeed;
    float m_fYawSpeed;
    KeCoreArray<RotationHistory> m_yawHistory;
    KeCoreArray<RotationHistory> m_pitchHistory;
    KeCoreRefPtr<KeSceneNodeEntity> m_pGlobe;
    KeCoreRefPtr<KeSceneNodeEntity> m_pPinboard;
    unsigned int m_uShownType;
    unsigned int m_bPinboard;
    unsigned int m_uWidth;
};
