#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/scene/KeSceneNodeWindow.h"
#include "game/frontend/FrontEndRotationHistory.h"
#include "game/hud/FrontEndTextureView.h"
#include "game/vehicle/VehicleDatabase.h"
#include "game/vehicle/VehicleSetup.h"

class KeCollisionWorld;
class KePhysicsRigidBody;
class KePhysicsWorld;
class KeRenderContext;
class KeRenderTexture;
class KeSceneNodeBlobShadow;
class KeSceneNodeCamera;
class KeSceneNodeLight;
class KeSceneNodeScene;
class Vehicle;

// One car of the car table as a live picture inside the menus: a real Vehicle
// standing on a plane in a private physics world, lit by a spot and an
// ambient light and drawn by its own camera into a texture the layouts show.
// The player turns the camera round the car by dragging; after the finger
// lifts the camera coasts and slows down. A car change fades the old car out
// at 4 per second, builds the new one once its pack has loaded and fades it in.
//
// The front end owns two: the large preview of the menus and, with the
// snapshot flag, a small one that draws the current car once, publishes its
// class text and stops. Game thread, except the RenderThread... functions;
// the queued tasks carry what they apply and hold no reference to the view,
// so the owner flushes the renderer before destroying it (Close does).
class FrontEndCarRender : public KeSceneNodeWindow::RenderCallback
{
public:
    // Display alpha per second of a fade in or out.
    static constexpr float k_FADE_RATE = 4.0f;
    static constexpr float k_NEAR = 1.0f;
    static constexpr float k_FAR = 100.0f;

    // Builds the view, worlds, ground and lights; disabled, no car.
    FrontEndCarRender();
    virtual ~FrontEndCarRender();
    FrontEndCarRender(const FrontEndCarRender&) = delete;
    FrontEndCarRender& operator=(const FrontEndCarRender&) = delete;

    // Makes the render target and fits the camera's aspect to it; once.
    void Create(unsigned int width, unsigned int height);
    // Default angles; any drag or coasting stops.
    void Reset();
    void SetEnabled(unsigned int enabled);
    // Asks for a car; the change happens over the following updates. The
    // same pending car is not asked for twice; the shown car cancels the
    // pending one.
    void LoadCar(const VehicleDatabase::Car& car);
    // Applied at once to a built car with nothing pending, else kept for the
    // car being loaded (a LoadCar after it drops it).
    void SetSetup(const VehicleSetup& setup);
    // 1 while a car is pending or no vehicle exists.
    unsigned int GetIsLoadingCar() const;
    // The frame step, enabled or not.
    void Update(float dt);
    void StartTouch();
    // Ends a drag: the camera coasts at the speed of the last 0.1 s.
    void StopTouch();
    // Frees the car, worlds, lights and view; a second call does nothing.
    void Close();

    const KeCoreRefPtr<KeRenderTexture>& GetTexture() const { return m_view.GetTexture(); }
    float GetDisplayAlpha() const { return m_fDisplayAlpha; }
    Vehicle* GetVehicle() const { return m_pVehicle; }
    const VehicleDatabase::Car* GetCar() const { return m_pCurrentCar; }
    const VehicleDatabase::Car* GetPendingCar() const { return m_pPendingCar; }
    unsigned int GetIsEnabled() const;
    unsigned int GetWidth() const { return m_uWidth; }
    float GetYaw() const { return m_fYaw; }
    float GetPitch() const { return m_fPitch; }
    float GetYawSpeed() const { return m_fYawSpeed; }
    float GetPitchSpeed() const { return m_fPitchSpeed; }
    unsigned int GetIsTouching() const { return m_bTouching; }
    unsigned int GetIsCoasting() const { return m_bCoasting; }
    unsigned int GetSetupPending() const { return m_bSetupPending; }
    unsigned int GetHistoryCount() const { return m_yawHistory.GetCount(); }
    KeSceneNodeCamera* GetCamera() const { return m_view.GetCamera().Get(); }
    KeSceneNodeWindow* GetWindow() const { return m_view.GetWindow().Get(); }
    KeSceneNodeLight* GetSpotLight() const { return m_pSpotLight.Get(); }
    KePhysicsWorld* GetPhysicsWorld() const { return m_pPhysicsWorld; }
    // The camera's distance for a car radius r: "Camera Dist" r / tan(fov / 2),
    // at least "Camera Min Dist".
    static float GetFitDistance(float r);
    // The car's radius from the body model's box; 0 without a model.
    float GetCarRadius() const;
    // How many times a car's pack was asked for (tests count loads).
    unsigned int GetLoadRequests() const { return m_uLoadRequests; }
    // The pack a car's model comes from.
    static KeStringT<char> GetPackName(const VehicleDatabase::Car& car);

    void OnRenderComplete(KeSceneNodeWindow& window) override;

    float m_fDisplayAlpha;
    // Draws once, publishes the class text, stops.
    unsigned int m_bSnapshot;
    // Yaw and pitch are public so that tests and the screens can place them.
    float m_fYaw;
    float m_fPitch;

private:
    void CreateLighting();
    void UpdateLighting();
    void SetCameraFromAngles();
    void UpdateLoadCar(float dt);
    void CreateVehicle();
    void UpdateRotateCamera();
    void UpdateCamera(float dt);
    void DestroyVehicle();
    void UnloadCar(const VehicleDatabase::Car* car);
    void RequestCar(const VehicleDatabase::Car* car);

    FrontEndTextureView m_view;
    KeCoreRefPtr<KeSceneNodeBlobShadow> m_pBlobShadow;
    KePhysicsWorld* m_pPhysicsWorld;
    KeCollisionWorld* m_pCollisionWorld;
    KePhysicsRigidBody* m_pGround;
    KeCoreRefPtr<KeSceneNodeLight> m_pSpotLight;
    KeCoreRefPtr<KeSceneNodeLight> m_pAmbientLight;
    Vehicle* m_pVehicle;
    const VehicleDatabase::Car* m_pCurrentCar;
    const VehicleDatabase::Car* m_pPendingCar;
    VehicleSetup m_storedSetup;
    unsigned int m_bSetupPending;
    unsigned int m_bTouching;
    unsigned int m_bCoasting;
    float m_fPitchSpeed;
    float m_fYawSpeed;
    FrontEndRotationHistory m_yawHistory;
    FrontEndRotationHistory m_pitchHistory;
    unsigned int m_uWidth;
    unsigned int m_uLoadRequests;
};
