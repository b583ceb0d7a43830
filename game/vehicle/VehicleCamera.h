#pragma once

#include "engine/camera/KeCameraBlender.h"
#include "engine/camera/KeCameraComponentCollisionInstance.h"
#include "engine/camera/KeCameraInfo.h"
#include "engine/camera/KeCameraTrackSide.h"
#include "engine/collision/KeCollisionListener.h"
#include "engine/collision/KeCollisionPhantom.h"
#include "engine/collision/KeCollisionRay.h"
#include "engine/collision/KeCollisionRayCastResult.h"
#include "engine/core/KeCoreRandom.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeVector4.h"

class KeCameraBase;
class KeCollisionObject;
class KeCollisionShapeSphere;
class KePhysicsWorld;
class KeSceneNodeCamera;
class VehicleCameraSubject;

// The set of ten in-race cameras that follow the player's car. It decides
// which camera shows, changes camera with a cut or a timed blend, and after
// each physics step writes the final view into the race's scene camera node.
// The cameras are the engine's (chase, bonnet, top-down, trackside, debug);
// this class configures and owns them.
//
// Owned by the race's view of the world; game thread only. Missing cameras,
// subject, callback or scene camera make the affected step do nothing.
//
// The chase, trailer, trackside and intro cameras keep out of the scenery
// through this set's ray and sphere queries against the race's collision
// world (AddToWorld): walls, fences, borders and kerbs always count, other
// cars' bodies only for the wide views (types 0, 1, 5, 6, 7, 9), and the
// subject's own body never. The queries run after the physics step, while no
// step runs.
//
// The trackside camera asks this set where to stand: a random spot 25 to
// 75 m down the road beside it, or, about one time in nine, none, in which
// case it shows one of the in-car or top-down cameras (the other camera) for
// a while instead.
class VehicleCamera : public KeCameraComponentCollisionInstance::Interface,
                      public KeCameraTrackSide::Interface,
                      public KeCollisionListener
{
public:
    static const unsigned int k_TYPE_COUNT = 10;

    enum eCameraType : unsigned int
    {
        TYPE_TOP_DOWN = 0,
        TYPE_TOP_DOWN_CHASE = 1,
        TYPE_BONNET = 2,
        TYPE_CHASE = 3,
        TYPE_CHASE_FAR = 4,
        TYPE_DEBUG = 5,
        TYPE_INTRO = 6,
        TYPE_WHEEL = 7,
        TYPE_TRAILER = 8,
        TYPE_TRACKSIDE = 9,
        TYPE_NONE = 10,     // no camera yet
        TYPE_DEFAULT = 11,  // stands for the default type (for the forced type: nothing forced)
    };

    // Told of camera changes (the race world implements it).
    class ChangeCallback
    {
    public:
        // 0 on a cut, 1 when a blend has finished.
        virtual void OnCameraChange(unsigned int blendFinished) = 0;
        virtual void OnCameraReset() = 0;

    protected:
        ~ChangeCallback() = default;
    };

    // Which types the player may choose (product setting).
    static unsigned int ms_bSupported[k_TYPE_COUNT];
    // The type a new options record starts with (product setting).
    static unsigned int ms_eDefaultGameType;
    // Each type's camera name; its tuning lives under "Game/Cameras/" and the name.
    static const char* const k_TYPE_NAMES[k_TYPE_COUNT];
    // Offset (m) of the wheel camera from the wheel's hard point.
    static const KeVector4 k_WHEEL_CAM_OFFSET;
    // Collision words of the query ray, the sphere and its phantom.
    static const unsigned int k_QUERY_COLLISION_FLAGS = 19;
    static const unsigned int k_QUERY_COLLISION_TYPE = 0x8000000;
    static const unsigned int k_RAY_RESULTS = 32;

    VehicleCamera();
    ~VehicleCamera() override;
    VehicleCamera(const VehicleCamera&) = delete;
    VehicleCamera& operator=(const VehicleCamera&) = delete;

    // The type whose camera name is name in any letter case; TYPE_NONE for
    // null or a name no camera has.
    static eCameraType GetTypeFromName(const char* name);

    // Builds the ten cameras, tunes them and cuts to the default type.
    void Create();
    // Leaves the collision world, frees the cameras and releases the scene
    // camera; Create may follow.
    void Destroy();
    // With a world: the query ray and sphere join its collision world. With
    // null: they leave the one they are in.
    void AddToWorld(KePhysicsWorld* world);
    void SetSceneCamera(const KeCoreRefPtr<KeSceneNodeCamera>& camera);
    void SetChangeCallback(ChangeCallback* callback) { m_pCallback = callback; }
    void SetDefaultType(eCameraType type) { m_eDefaultType = type; }
    // Gives every camera the subject (null allowed), retunes and resets.
    void SetSubject(VehicleCameraSubject* subject);
    // The per-camera tuning that depends on the subject's car.
    void UpdateSetup();
    // Every camera snaps to its subject; blends stop.
    void Reset();
    // Shows type at once; resetBlend also ends a running blend (a cut).
    // Refused in the debug type, while a type is forced, and for the type
    // already current.
    void SwitchTo(eCameraType type, unsigned int resetBlend);
    // Shows type, blending from the current view over seconds (mode 0
    // linear, 1 spherical). Refused as SwitchTo.
    void BlendTo(eCameraType type, float seconds, unsigned int mode);
    // The next type the player may choose, after 9 coming 0.
    void SetNextAvailableCamera(float blendSeconds);
    // Shows the default type and then refuses every change until
    // TYPE_DEFAULT releases the force.
    void SetForceCameraType(eCameraType type);
    // Turns the overhead camera (radians) so that it looks along the stage
    // from the start rather than along the world's axes.
    void SetTopDownRotation(float radians);
    // Every frame (the debug type only moves here).
    void Update(float dt);
    // After each physics step: the camera update.
    void OnPostIntegrate(float dt);
    // Far distances of the graphics level (1: 1000 m, 2: 2000 m, else
    // 3000 m) and at least 2000 m with three or more cars.
    void UpdateSettings(unsigned int level, unsigned int carCount);
    // A new wheel for the wheel camera, drawn at random.
    void RefreshWheelCamPosition();

    eCameraType GetCurrentType() const { return m_eCurrentType; }
    eCameraType GetPreviousType() const { return m_ePreviousType; }
    eCameraType GetForcedType() const { return m_eForcedType; }
    eCameraType GetTypeShowing() const;
    unsigned int GetTypeShowsRacingLine(eCameraType type) const;
    unsigned int GetTypeShowsNavIcons(eCameraType type) const;
    unsigned int GetTypeHasBlur(eCameraType type, unsigned int& outRadial) const;
    float GetCubeNearZ() const { return 0.5f; }
    float GetCubeFarZ() const { return 1000.0f; }
    KeCameraBase* GetCamera(eCameraType type) const { return type < k_TYPE_COUNT ? m_pCameras[type] : nullptr; }
    const KeCameraInfo& GetLastView() const { return m_lastView; }
    // Far distance (m) of camera type (0 without it).
    float GetFar(eCameraType type) const;

    // The first hit of interest along displacement from start (world, m): 1
    // with its position and normal, 0 when nothing of interest is hit.
    unsigned int RayCast(const KeVector4& start, const KeVector4& displacement, KeVector4& outHitPosition,
                         KeVector4& outHitNormal) override;
    // Objects of interest overlapping the sphere: 1 with the merged push-out
    // (m) that moves the centre clear of them, 0 (push-out 0) when none.
    unsigned int SphereCheck(const KeVector4& centre, float radius, KeVector4& outPushOut) override;
    // A contact point of the sphere query.
    void OnAddPoint(KeCollisionPoint* point) override;
    // Whether the cameras keep clear of object, for the type showing.
    unsigned int GetIsOfInterest(const KeCollisionObject* object) const;

    // A new trackside spot down the road from the subject (world, m): 1 with
    // it, 0 (position untouched) without subject or when none is drawn.
    unsigned int OnFindNewPosition(KeVector4& outPosition, float dt) override;
    // 0 when a listed car stands within 4 m of position; 1 otherwise.
    unsigned int OnGetIsCameraValid(const KeVector4& position) override;
    // 1 when the subject is beyond 75 m of the trackside spot.
    unsigned int OnDistanceToFar(float distance) override;
    // 0 to 1: the nearest fast listed car within 8 m shakes the spot.
    float OnGetShakeIntensity(const KeVector4& position) override;
    // Draws the camera the trackside view cuts to; the seconds to hold it.
    float OnUseTrackSideOtherCamera() override;
    // The centre-line frame distance (m) ahead of the subject, moved across by
    // side half road widths (±1 is the edge). 0 (out untouched) without
    // subject; the frame alone when the car's tracker has no road there.
    unsigned int GetTransformDownTrack(KeMatrix4& out, float distance, float side) const;
    // The camera the trackside view shows; TYPE_TRACKSIDE for its own.
    eCameraType GetOtherCamera() const { return m_eOtherCamera; }
    // Restarts the draws of trackside spots, other cameras and wheels.
    void SeedRandom(unsigned int seed) { m_random.init_genrand(seed); }

    // Merges one contact's push-out p into the running sum of a sphere query:
    // each axis moves towards p only as far as p reaches beyond what earlier
    // contacts already pushed, so overlapping contacts do not add up.
    static void MergePushOut(const KeVector4& p, KeVector4& ioSum);

private:
    void UpdateCamera(float dt);
    void WriteSceneCamera(const KeCameraInfo& view, unsigned int cut);

    KeCoreRefPtr<KeSceneNodeCamera> m_sceneCamera;
    KeCameraBase* m_pCameras[k_TYPE_COUNT];
    eCameraType m_eOtherCamera;
    eCameraType m_eForcedType;
    eCameraType m_eCurrentType;
    eCameraType m_ePreviousType;
    eCameraType m_eDefaultType;
    VehicleCameraSubject* m_pSubject;
    ChangeCallback* m_pCallback;
    unsigned int m_uBlendMode;
    float m_fBlendTimeLeft;
    float m_fBlendTime;
    KeCameraInfo m_blendOutput;
    KeCameraInfo m_lastView;
    KeCameraInfo m_blendStart;
    KeCameraBlender m_blender;
    KeCollisionRay m_ray;
    KeCollisionPhantom m_phantom;
    KeCollisionShapeSphere* m_pSphere;  // the phantom's shape, owned by the phantom
    unsigned int m_uHitCount;           // contacts accepted by the running sphere query
    KeVector4 m_pushOutSum;
    KeCollisionRayCastResult m_rayResults[k_RAY_RESULTS];
    KeCoreRandom m_random;
};
