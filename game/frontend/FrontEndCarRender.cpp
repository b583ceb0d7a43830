/*
 * Shows one car in a small physics world and scene of its own, drawn through a texture view.
 * LoadCar only marks a car as pending; Update then fades the old one out, destroys it, waits for
 * the new pack, builds the vehicle and fades it in. While a touch is held the drag turns yaw and
 * pitch, and on release the camera coasts to a stop. Each frame the angles give the camera and the
 * camera gives the light, so that order matters. Light values go to the render thread as a copied
 * task, and teardown flushes that thread before lights or packs are released.
 */
#include "game/frontend/FrontEndCarRender.h"

#include "engine/app/KeApp.h"
#include "engine/app/KeExposedVarsF32Variable.h"
#include "engine/app/KeExposedVarsRGBfVariable.h"
#include "engine/collision/KeCollisionMaterial.h"
#include "engine/collision/KeCollisionShapePlane.h"
#include "engine/collision/KeCollisionWorld.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreMutexLock.h"
#include "engine/core/KeNameHash.h"
#include "engine/physics/KePhysicsRigidBody.h"
#include "engine/physics/KePhysicsWorld.h"
#include "engine/render/KeModelResourceLight.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneManager.h"
#include "engine/scene/KeSceneNodeBlobShadow.h"
#include "engine/scene/KeSceneNodeCamera.h"
#include "engine/scene/KeSceneNodeDefEntity.h"
#include "engine/scene/KeSceneNodeEntity.h"
#include "engine/scene/KeSceneNodeLight.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "engine/ui/KeUIManager.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataCurrent.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleController.h"
#include "game/vehicle/VehicleControllerInput.h"
#include "game/vehicle/VehicleGhost.h"

#include <cmath>
#include <cstdio>

namespace
{
KeExposedVarsRGBfVariable s_ambColour("Game/FrontEnd/Car/AmbColour", KeCoreColourF32T<0, 1, 2, 3>(1.0f, 1.0f, 1.0f, 1.0f));
KeExposedVarsRGBfVariable s_dirColour("Game/FrontEnd/Car/DirColour", KeCoreColourF32T<0, 1, 2, 3>(1.0f, 1.0f, 1.0f, 1.0f));
KeExposedVarsF32Variable s_ambIntensity("Game/FrontEnd/Car/AmbIntensity", 0.2f, 0.0f, 2.0f, 0.01f);
KeExposedVarsF32Variable s_dirIntensity("Game/FrontEnd/Car/DirIntensity", 1.0f, 0.0f, 2.0f, 0.01f);
// Both spot angles are for the whole cone, in degrees; they are halved before their cosines are
// taken.
KeExposedVarsF32Variable s_innerAngle("Game/FrontEnd/Car/Light Inner Spot Angle Degs", 4.0f, 0.0f, 180.0f, 1.0f);
KeExposedVarsF32Variable s_outerAngle("Game/FrontEnd/Car/Light Outer Spot Angle Degs", 14.0f, 0.0f, 180.0f, 1.0f);
KeExposedVarsF32Variable s_lightMin("Game/FrontEnd/Car/Light Min Distance", 100.0f, 1.0f, 1000.0f, 1.0f);
KeExposedVarsF32Variable s_lightMax("Game/FrontEnd/Car/Light Max Distance", 200.0f, 1.0f, 1000.0f, 1.0f);
KeExposedVarsF32Variable s_lightDistMul("Game/FrontEnd/Car/Light Dist Mul", 10.0f, 0.1f, 20.0f, 0.001f);
KeExposedVarsF32Variable s_lightYaw("Game/FrontEnd/Car/Light Yaw", 325.0f, 0.0f, 360.0f, 0.01f);
KeExposedVarsF32Variable s_lightPitch("Game/FrontEnd/Car/Light Pitch", 50.0f, -90.0f, 90.0f, 0.01f);
KeExposedVarsF32Variable s_fov("Game/FrontEnd/Car/Camera FOV", 22.0f, 1.0f, 180.0f, 1.0f);
// A factor on the distance at which the car's radius fills the view. The minimum below takes over
// for small cars and while no car is there.
KeExposedVarsF32Variable s_cameraDist("Game/FrontEnd/Car/Camera Dist", 1.12f, 0.1f, 5.0f, 0.01f);
KeExposedVarsF32Variable s_cameraMinDist("Game/FrontEnd/Car/Camera Min Dist", 14.5f, 0.0f, 25.0f, 0.1f);
KeExposedVarsF32Variable s_cameraYaw("Game/FrontEnd/Car/Camera Yaw", 156.94f, 0.0f, 360.0f, 0.01f);
KeExposedVarsF32Variable s_cameraPitch("Game/FrontEnd/Car/Camera Pitch", 8.0f, -80.0f, 80.0f, 0.01f);
KeExposedVarsF32Variable s_cameraRoll("Game/FrontEnd/Car/Camera Roll", 0.0f, -90.0f, 90.0f, 0.01f);
// Taken off the coasting speeds in radians per second, each second: at 20, a spin of 10 stops in
// half a second.
KeExposedVarsF32Variable s_deceleration("Game/FrontEnd/Car/Decelleration", 20.0f, 0.01f, 100.0f, 0.01f);
KeExposedVarsF32Variable s_minPitch("Game/FrontEnd/Car/Min Pitch", 8.0f, -89.0f, 89.0f, 1.0f);
KeExposedVarsF32Variable s_maxPitch("Game/FrontEnd/Car/Max Pitch", 45.0f, -89.0f, 89.0f, 1.0f);
KeExposedVarsF32Variable s_rotateMul("Game/FrontEnd/Car/Rotate Mul", 5.0f, 0.1f, 10.0f, 0.001f);

constexpr float k_PI = 3.14159265f;
constexpr float k_TWO_PI = 6.2831853f;
constexpr float k_DEG_TO_RAD = 0.017453292f;
// The ground takes part in every collision, as the stages' ground does.
constexpr unsigned int k_GROUND_FLAGS = 0xFFFFFFFFu;
constexpr unsigned int k_GROUND_TYPE = 2;
// The settling steps of a newly built car: short enough not to move it, long
// enough for the wheels to find the plane.
constexpr float k_SETTLE_STEP = 0.000001f;
constexpr float k_SETTLE_PHYSICS_STEP = 0.00001f;
const unsigned int k_CAR_CLASS_TEXT = KeNameHashConst("CAR_CLASS_TEXT");

// The values one lighting task applies, copied when it is queued so the
// render thread never reads exposed variables a tool may be changing.
struct LightValues
{
    // Plain pointers, not counted. Close flushes the render thread before it drops the lights, so
    // a queued task still finds them.
    KeModelResourceLight* m_pSpot;
    KeModelResourceLight* m_pAmbient;
    float m_dirColour[3];
    float m_fDirIntensity;
    float m_fRangeStart;
    float m_fInverseRange;
    float m_fInner;  // rad, whole cone
    float m_fOuter;  // rad, whole cone
    float m_ambColour[3];
    float m_fAmbIntensity;
};

void RenderThreadApplyLights(KeRenderContext& context, LightValues* values)
{
    if (!values)
        return;
    if (KeModelResourceLight* spot = values->m_pSpot)
    {
        FrontEndTextureView::RenderThreadSetLightType(context, *spot, eKeLightType_Spot);
        spot->SetColour(KeVector4(values->m_dirColour[0], values->m_dirColour[1], values->m_dirColour[2], 0.0f));
        spot->SetIntensity(values->m_fDirIntensity);
        // p0 and p1: full strength up to the range start, then a linear
        // falloff to the range end; p2 and p3: the cone's edge between the
        // inner and the outer angle.
        const float cosOuter = std::cos(values->m_fOuter * 0.5f);
        // With 4 and 14 degrees: cos 2 is 0.99939, cos 7 is 0.99255, so the edge is 0.0068 and its
        // inverse about 146. Equal angles give an edge of 0, and the inverse is then set to 0
        // instead of dividing.
        const float edge = std::cos(values->m_fInner * 0.5f) - cosOuter;
        spot->SetParameters(KeVector4(values->m_fRangeStart, values->m_fInverseRange, cosOuter,
                                      edge != 0.0f ? 1.0f / edge : 0.0f));
        spot->SetConeAngle(values->m_fOuter);
        // Comes last, once the range and the cone angle are in place.
        spot->UpdateAABB();
    }
    if (KeModelResourceLight* ambient = values->m_pAmbient)
    {
        FrontEndTextureView::RenderThreadSetLightType(context, *ambient, eKeLightType_Ambient);
        ambient->SetColour(KeVector4(values->m_ambColour[0], values->m_ambColour[1], values->m_ambColour[2], 0.0f));
        ambient->SetIntensity(values->m_fAmbIntensity);
    }
}

// A task object for a free function: the render manager queues members.
struct LightTask
{
    void Run(KeRenderContext& context, LightValues* values) { RenderThreadApplyLights(context, values); }
};
// One shared object is enough for all tasks, as it holds no state; what differs travels in the
// copied values.
LightTask s_lightTask;

// Rows side, up and forward looking along f with the world's Y up; a zero
// vector stays zero.
void Basis(const KeVector4& f, KeMatrix4& out)
{
    const KeVector4 forward = f.Normalised3();
    // For a forward of +Z, Y cross Z gives a side of +X, and Z cross X gives an up of +Y. Looking
    // straight up or down makes the cross product zero, and side and up then stay zero, so callers
    // have to keep away from the vertical.
    const KeVector4 side = KeVector4(0.0f, 1.0f, 0.0f, 0.0f).Cross3(forward).Normalised3();
    const KeVector4 up = forward.Cross3(side).Normalised3();
    // The fourth row, the position, is left to the caller.
    out.r[0] = KeVector4(side.x, side.y, side.z, 0.0f);
    out.r[1] = KeVector4(up.x, up.y, up.z, 0.0f);
    out.r[2] = KeVector4(forward.x, forward.y, forward.z, 0.0f);
}

// Rodrigues' rotation of v about the unit axis through the origin.
KeVector4 Rotate(const KeVector4& v, const KeVector4& axis, float angle)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    // The axis must have unit length, or the result is scaled as well. Turning X by 90 degrees
    // about Z leaves only the middle term, Z cross X, which is Y.
    return v * c + axis.Cross3(v) * s + axis * (axis.Dot3(v) * (1.0f - c));
}

float Clamp(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}
}  // namespace

FrontEndCarRender::FrontEndCarRender()
    : m_fDisplayAlpha(0.0f),
      m_bSnapshot(0),
      m_fYaw(0.0f),
      m_fPitch(0.0f),
      m_pPhysicsWorld(nullptr),
      m_pCollisionWorld(nullptr),
      m_pGround(nullptr),
      m_pVehicle(nullptr),
      m_pCurrentCar(nullptr),
      m_pPendingCar(nullptr),
      m_bSetupPending(0),
      m_bTouching(0),
      m_bCoasting(0),
      m_fPitchSpeed(0.0f),
      m_fYawSpeed(0.0f),
      m_uWidth(0),
      m_uLoadRequests(0)
{
    // The physics world is built on the collision world, so this one comes first and Close deletes
    // it last.
    m_pCollisionWorld = KeCoreAllocator::New<KeCollisionWorld>();
    if (m_pCollisionWorld)
        m_pPhysicsWorld = KeCoreAllocator::New<KePhysicsWorld>(*m_pCollisionWorld);
    if (m_pPhysicsWorld)
    {
        // The plane is made before its body. If the body cannot be made, no one has taken the
        // plane over and it is deleted below.
        KeCollisionShapePlane* plane = KeCollisionShapePlane::Create();
        m_pGround = plane ? KeCoreAllocator::New<KePhysicsRigidBody>() : nullptr;
        if (m_pGround)
        {
            plane->SetAllShapesCollisionFlags(k_GROUND_FLAGS);
            plane->SetAllShapesCollisionType(k_GROUND_TYPE);
            KeCollisionMaterial material;
            material.m_friction = 0.85f;
            material.m_restitution = 0.25f;
            plane->SetMaterial(material);
            m_pGround->SetShape(plane);
            // No mass and a static body: the car rests on the ground without moving it.
            m_pGround->SetMass(0.0f);
            m_pPhysicsWorld->AddStaticBody(m_pGround);
        }
        else
        {
            delete plane;
        }
    }
    m_view.Create(this, "CarTexture", 1, 0);
    CreateLighting();
    Reset();
    m_fDisplayAlpha = 0.0f;
    StopTouch();
}

FrontEndCarRender::~FrontEndCarRender()
{
    Close();
}

void FrontEndCarRender::CreateLighting()
{
    m_pSpotLight = FrontEndTextureView::MakeLight(eKeLightType_Spot);
    m_pAmbientLight = FrontEndTextureView::MakeLight(eKeLightType_Ambient);
    // Sets the lights up before they join the scene. There is no car yet, so the radius counts as
    // 1.
    UpdateLighting();
    m_view.AddToScene(m_pSpotLight.Get());
    m_view.AddToScene(m_pAmbientLight.Get());
}

void FrontEndCarRender::Create(unsigned int width, unsigned int height)
{
    // A scene flagged to keep its name is not renamed. The longest name, with two ten-digit
    // numbers, takes 33 characters, so the buffer holds it.
    if (m_view.GetScene() && !(m_view.GetScene()->GetNodeBaseFlags() & KeSceneNodeBase::k_flagKeepName))
    {
        char name[48];
        std::snprintf(name, sizeof(name), "CarRender_%u_x_%u", width, height);
        m_view.GetScene()->SetNodeName(name);
    }
    m_uWidth = width;
    m_view.CreateTexture(width, height);
    // Puts the view back to its starting angles and also forgets a stored setup, so SetSetup has
    // to come after Create.
    Reset();
}

void FrontEndCarRender::Reset()
{
    // Old samples are dropped so that the next release does not measure a speed across the jump
    // back to the starting angles.
    m_yawHistory.Clear();
    m_pitchHistory.Clear();
    m_fYaw = s_cameraYaw.m_value * k_DEG_TO_RAD;
    m_fPitch = s_cameraPitch.m_value * k_DEG_TO_RAD;
    m_bSetupPending = 0;
    m_bTouching = 0;
    m_bCoasting = 0;
    m_fYawSpeed = 0.0f;
    m_fPitchSpeed = 0.0f;
    // The camera goes first, since the light is placed in the camera's frame. Without a car the
    // camera is left as it is.
    SetCameraFromAngles();
    UpdateLighting();
}

void FrontEndCarRender::SetEnabled(unsigned int enabled)
{
    m_view.SetEnabled(enabled);
    // Ends a held drag, which would otherwise go on when the view is switched back on. Switching
    // off also sets the alpha to 0, so the car fades in afresh next time.
    StopTouch();
    if (!enabled)
        m_fDisplayAlpha = 0.0f;
}

unsigned int FrontEndCarRender::GetIsEnabled() const
{
    return m_view.GetEnabled();
}

KeStringT<char> FrontEndCarRender::GetPackName(const VehicleDatabase::Car& car)
{
    return VehicleGhost::GetCarPackName(car);
}

void FrontEndCarRender::UnloadCar(const VehicleDatabase::Car* car)
{
    // Cars without a file name have no pack. RequestCar makes the same test, so nothing is
    // unloaded that was not asked for.
    if (car && g_pKeResourceManager && !car->m_fileName.IsEmpty())
        g_pKeResourceManager->UnloadResource(GetPackName(*car));
}

void FrontEndCarRender::RequestCar(const VehicleDatabase::Car* car)
{
    // Counts calls, including those for which nothing is loaded.
    ++m_uLoadRequests;
    if (car && g_pKeResourceManager && !car->m_fileName.IsEmpty())
        g_pKeResourceManager->LoadResource(GetPackName(*car));
}

void FrontEndCarRender::LoadCar(const VehicleDatabase::Car& car)
{
    // Already on its way. File names are compared, so another record with the same file counts as
    // the same car.
    if (m_pPendingCar && m_pPendingCar->m_fileName == car.m_fileName)
        return;
    // Going back to the car still on show cancels the change: with A shown and B pending,
    // LoadCar(A) gives B's pack back, and A fades in again from whatever alpha it had reached.
    if (&car == m_pCurrentCar)
    {
        UnloadCar(m_pPendingCar);
        m_pPendingCar = nullptr;
        return;
    }
    UnloadCar(m_pPendingCar);
    // The record's address is kept, not a copy, so the record must outlive its time here. A setup
    // stored for an earlier car is dropped, which means SetSetup has to follow LoadCar.
    m_pPendingCar = &car;
    m_bSetupPending = 0;
    RequestCar(&car);
}

void FrontEndCarRender::SetSetup(const VehicleSetup& setup)
{
    // While another car is pending, the vehicle on show is the old one, so the setup is stored and
    // CreateVehicle applies it to the new one.
    if (m_pVehicle && !m_pPendingCar)
    {
        m_pVehicle->SetSetup(setup);
        return;
    }
    m_storedSetup = setup;
    m_bSetupPending = 1;
}

unsigned int FrontEndCarRender::GetIsLoadingCar() const
{
    // Also 1 before any car is asked for and after one that could not be built, so a caller
    // waiting for 0 may wait without end.
    return m_pPendingCar || !m_pVehicle ? 1u : 0u;
}

void FrontEndCarRender::Update(float dt)
{
    // Runs even when the view is off, so that a pending car can still replace the old one and be
    // built; the rest needs an enabled view and a vehicle.
    UpdateLoadCar(dt);
    if (!GetIsEnabled() || !m_pVehicle)
        return;
    if (m_pPhysicsWorld)
        m_pPhysicsWorld->OnUpdate(dt);
    m_pVehicle->OnPreIntegrate(dt);
    m_pVehicle->OnPostIntegrate(dt);
    // The drag changes the angles first, UpdateCamera then records or coasts them, and only after
    // that are camera and light placed, so both show this frame's angles.
    if (m_bTouching)
        UpdateRotateCamera();
    UpdateCamera(dt);
    SetCameraFromAngles();
    UpdateLighting();
}

void FrontEndCarRender::UpdateLoadCar(float dt)
{
    // Fades out for a car change or a view that is off. With the view merely off, the vehicle is
    // kept and waits at alpha 0.
    if (m_pPendingCar || !GetIsEnabled())
    {
        if (m_pVehicle)
        {
            m_fDisplayAlpha -= k_FADE_RATE * dt;
            if (m_fDisplayAlpha <= 0.0f && m_pPendingCar)
            {
                // Must run before the pointers move on: it unloads the pack of m_pCurrentCar,
                // which has to be the old car still.
                DestroyVehicle();
                m_pCurrentCar = m_pPendingCar;
                m_pPendingCar = nullptr;
            }
            if (m_fDisplayAlpha < 0.0f)
                m_fDisplayAlpha = 0.0f;
        }
        else if (m_pPendingCar)
        {
            // No vehicle to fade, so the pending car takes over at once.
            m_pCurrentCar = m_pPendingCar;
            m_pPendingCar = nullptr;
            m_fDisplayAlpha = 0.0f;
        }
    }
    if (!m_pCurrentCar)
    {
        if (m_fDisplayAlpha > 0.0f)
        {
            m_fDisplayAlpha -= k_FADE_RATE * dt;
            if (m_fDisplayAlpha < 0.0f)
                m_fDisplayAlpha = 0.0f;
        }
        return;
    }
    // Built as soon as the pack is no longer loading. A car without a file name, or a missing
    // resource manager, has nothing to wait for.
    if (!m_pVehicle &&
        !(g_pKeResourceManager && !m_pCurrentCar->m_fileName.IsEmpty() &&
          g_pKeResourceManager->IsLoading(GetPackName(*m_pCurrentCar))))
        CreateVehicle();
    // Tested again because CreateVehicle may have failed and cleared both the vehicle and the
    // current car.
    if (m_pCurrentCar && m_pVehicle && !m_pPendingCar && GetIsEnabled())
    {
        if (m_fDisplayAlpha < 1.0f)
        {
            m_fDisplayAlpha += k_FADE_RATE * dt;
            if (m_fDisplayAlpha > 1.0f)
                m_fDisplayAlpha = 1.0f;
        }
        m_pVehicle->UpdateVisuals(dt);
        m_pVehicle->OnPostIntegrate(dt);
    }
}

void FrontEndCarRender::CreateVehicle()
{
    if (!m_pPhysicsWorld || !m_pCurrentCar)
        return;
    // Made with plain new, so it goes with plain delete, unlike the objects from KeCoreAllocator.
    m_pVehicle = new Vehicle();
    KeMatrix4 identity;
    // A record that cannot make a car, or a car without its model, shows
    // nothing: the view stays loading.
    if (!m_pVehicle->Create(*m_pCurrentCar, *m_pPhysicsWorld, identity) || !m_pVehicle->GetEntity())
    {
        // This also forgets the current car and unloads its pack, so the next Update does not try
        // the same record again.
        DestroyVehicle();
        return;
    }
    m_pBlobShadow = KeCoreAllocator::New<KeSceneNodeBlobShadow>();
    if (m_pBlobShadow && m_view.GetScene())
    {
        m_pBlobShadow->SetUpdateWindow(m_view.GetWindow().Get());
        m_view.GetScene()->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(m_pBlobShadow.Get()));
        m_pVehicle->CreateShadow(m_pBlobShadow.Get(), 1.6f);
        // The shadow works against this view's own collision world, the one with the ground plane.
        m_pVehicle->SetShadowWorld(m_pCollisionWorld);
    }
    m_pVehicle->SetHeadLightMul(1.0f);
    m_pVehicle->AddToScene(m_view.GetScene().Get());
    const GameSaveDataProgress* progress = CurrentProgress();
    m_pVehicle->SetupCarDifficulty(progress ? progress->GetLastDifficulty() : 3u);
    // The stored setup serves one vehicle and is then used up.
    if (m_bSetupPending)
    {
        m_pVehicle->SetSetup(m_storedSetup);
        m_bSetupPending = 0;
    }
    m_pVehicle->ResetAtTransform(identity, 0.0f, 0.0f, 1);
    // Standing still: no throttle, brake or steering, the handbrake full on.
    VehicleControllerInput hold;
    hold.m_fHandbrake = 1.0f;
    m_pVehicle->GetController().SetType(VehicleController::TYPE_NONE);
    m_pVehicle->GetController().SetInput(hold);
    // Visuals run before and after the two physics steps, so the pose first drawn already includes
    // what the steps found.
    m_pVehicle->UpdateVisuals(k_SETTLE_STEP);
    m_pVehicle->OnPostIntegrate(k_SETTLE_STEP);
    m_pPhysicsWorld->OnUpdate(k_SETTLE_PHYSICS_STEP);
    m_pPhysicsWorld->OnUpdate(k_SETTLE_PHYSICS_STEP);
    m_pVehicle->UpdateVisuals(k_SETTLE_STEP);
    m_pVehicle->OnPostIntegrate(k_SETTLE_STEP);
    m_pVehicle->SetUseCubeMap(1, nullptr);
    // The viewing distance depends on the car's size, which is known only now.
    SetCameraFromAngles();
}

void FrontEndCarRender::DestroyVehicle()
{
    if (m_pVehicle)
    {
        // The vehicle and its shadow leave the scene before they are destroyed, so the scene does
        // not keep nodes of a deleted car.
        m_pVehicle->AddToScene(nullptr);
        if (m_pBlobShadow)
            m_pBlobShadow->RemoveFromParent(1);
        m_pVehicle->Destroy();
        delete m_pVehicle;
        m_pVehicle = nullptr;
        m_pBlobShadow = nullptr;
        // The shadow's buffers and the car's looks hold textures of the car's
        // pack; the tasks that still name them run before the pack goes.
        if (g_pRenderManager)
            g_pRenderManager->Flush();
    }
    // Reached without a vehicle too, as after a failed build. The pack goes after the flush above,
    // never before it.
    if (m_pCurrentCar)
    {
        UnloadCar(m_pCurrentCar);
        m_pCurrentCar = nullptr;
    }
}

float FrontEndCarRender::GetCarRadius() const
{
    const KeSceneNodeEntity* entity = m_pVehicle ? m_pVehicle->GetEntity() : nullptr;
    const KeSceneNodeDefEntity* def = entity ? entity->GetEntityDefinition() : nullptr;
    if (!def)
        return 0.0f;
    KeAABB_MinMax box;
    def->GetLocalAABB(box);
    // A box with max below min is empty. The 0 makes GetFitDistance fall back to the minimum
    // distance and UpdateLighting to a radius of 1.
    if (box.max.x < box.min.x)
        return 0.0f;
    // The distance of the box's max corner from the vertical axis, which stays the same as the
    // view turns: 3 and 4 give 5. Height plays no part.
    return std::sqrt(box.max.x * box.max.x + box.max.z * box.max.z);
}

float FrontEndCarRender::GetFitDistance(float r)
{
    const float t = std::tan(s_fov.m_value * k_DEG_TO_RAD * 0.5f);
    // With the starting values, a radius of 3 gives 1.12 * 3 / tan 11 degrees, about 17.3. A
    // radius of 2.5 gives about 14.4, which is below the minimum, so 14.5 is used.
    const float d = t != 0.0f ? s_cameraDist.m_value * r / t : 0.0f;
    return d > s_cameraMinDist.m_value ? d : s_cameraMinDist.m_value;
}

void FrontEndCarRender::SetCameraFromAngles()
{
    const KeSceneNodeEntity* entity = m_pVehicle ? m_pVehicle->GetEntity() : nullptr;
    const KeSceneNodeDefEntity* def = entity ? entity->GetEntityDefinition() : nullptr;
    if (!def || !m_view.GetCamera())
        return;
    const float d = GetFitDistance(GetCarRadius());
    const float cp = std::cos(m_fPitch);
    // From the car to the camera. Half a turn is added to the yaw, so yaw 0 and pitch 0 put the
    // camera at -d on Z, looking along +Z.
    const KeVector4 offset(d * cp * std::sin(m_fYaw + k_PI), d * std::sin(m_fPitch), d * cp * std::cos(m_fYaw + k_PI),
                           0.0f);
    KeAABB_MinMax box;
    def->GetLocalAABB(box);
    const KeVector4 centre = (box.min + box.max) * 0.5f;
    KeMatrix4 m;
    // Aims from the offset to the middle of the car's local box. The car's world position is left
    // out here and added to the eye below, so where the car stands does not change the viewing
    // direction.
    Basis(KeVector4(centre.x - offset.x, centre.y - offset.y, centre.z - offset.z, 0.0f), m);
    const KeMatrix4 world = m_pVehicle->GetWorldTransform();
    // Follows the car in X and Z but not in height.
    KeVector4 eye(offset.x + world.r[3].x, offset.y, offset.z + world.r[3].z, 1.0f);
    // Roll turns the whole view about its forward axis through the origin.
    const float roll = s_cameraRoll.m_value * k_DEG_TO_RAD;
    if (roll != 0.0f)
    {
        const KeVector4 axis = m.r[2];
        m.r[0] = Rotate(m.r[0], axis, roll);
        m.r[1] = Rotate(m.r[1], axis, roll);
        // The eye turns with the axes. It is rotated as a direction, with w at 0, and becomes a
        // point again afterwards.
        const KeVector4 rotated = Rotate(KeVector4(eye.x, eye.y, eye.z, 0.0f), axis, roll);
        eye = KeVector4(rotated.x, rotated.y, rotated.z, 1.0f);
    }
    m.r[3] = eye;
    m_view.GetCamera()->SetLocalTransform(m);
    KeSceneNodeCamera::Data& data = m_view.GetCamera()->GetData();
    const float fov = s_fov.m_value * k_DEG_TO_RAD;
    const float aspect = data.m_fAspect != 0.0f ? data.m_fAspect : 1.0f;
    // Narrows the angle by the aspect: 22 degrees at an aspect of 1.5 gives atan(0.404 / 1.5),
    // about 15.1 degrees. Beyond 90 degrees the tangent is negative, so the absolute value is
    // taken. An aspect of 0 counts as 1.
    data.m_fFov = std::fabs(std::atan(std::tan(fov) / aspect));
    data.m_fNear = k_NEAR;
    data.m_fFar = k_FAR;
    m_view.GetCamera()->SetWorldDirty(1);
    m_view.GetCamera()->SetTransformChanged(1);
}

void FrontEndCarRender::UpdateRotateCamera()
{
    float dx = 0.0f;
    float dy = 0.0f;
    if (!FrontEndDrag::ReadHeld(dx, dy))
        return;
    // At a factor of 5, a drag of 0.1 turns the view by 0.5 radians, about 29 degrees.
    const float yawChange = s_rotateMul.m_value * dx;
    float pitchChange = s_rotateMul.m_value * dy * FrontEndDrag::ScreenAspect();
    const float minPitch = s_minPitch.m_value * k_DEG_TO_RAD;
    const float maxPitch = s_maxPitch.m_value * k_DEG_TO_RAD;
    // A pitch already past a limit takes no further change in that direction; the clamp below
    // handles a step that would cross it, such as 44 degrees plus 3 ending at 45.
    if ((pitchChange > 0.0f && m_fPitch > maxPitch) || (pitchChange < 0.0f && m_fPitch < minPitch))
        pitchChange = 0.0f;
    if (yawChange == 0.0f && pitchChange == 0.0f)
        return;
    m_fYaw -= yawChange;
    m_fPitch = Clamp(m_fPitch + pitchChange, minPitch, maxPitch);
}

void FrontEndCarRender::UpdateCamera(float dt)
{
    // Outside a coast the angles are sampled on each update, touched or not, so StopTouch has
    // recent ones to take a speed from.
    if (!m_bCoasting)
    {
        m_yawHistory.Add(m_fYaw);
        m_pitchHistory.Add(m_fPitch);
        m_pitchHistory.Age(dt);
        m_yawHistory.Age(dt);
        return;
    }
    // Each speed moves towards 0 and stops there instead of changing sign: at 20 and a dt of 0.05,
    // a speed of 2.5 goes to 1.5, 0.5 and then 0.
    const float slow = s_deceleration.m_value * dt;
    float* speeds[2] = {&m_fYawSpeed, &m_fPitchSpeed};
    for (float* speed : speeds)
    {
        if (*speed > 0.0f)
            *speed = *speed - slow > 0.0f ? *speed - slow : 0.0f;
        else if (*speed < 0.0f)
            *speed = *speed + slow < 0.0f ? *speed + slow : 0.0f;
    }
    // The turn ends with the yaw: whatever pitch speed is left goes unused.
    if (m_fYawSpeed == 0.0f)
    {
        m_bCoasting = 0;
        return;
    }
    m_fYaw += m_fYawSpeed * dt;
    m_fPitch += m_fPitchSpeed * dt;
    // Wraps the yaw to within half a turn either way without changing the heading: 3.2 becomes
    // about -3.08.
    while (m_fYaw > k_PI)
        m_fYaw -= k_TWO_PI;
    while (m_fYaw < -k_PI)
        m_fYaw += k_TWO_PI;
    m_fPitch = Clamp(m_fPitch, s_minPitch.m_value * k_DEG_TO_RAD, s_maxPitch.m_value * k_DEG_TO_RAD);
}

void FrontEndCarRender::StartTouch()
{
    // A new touch catches a coasting car and stops it.
    m_bTouching = 1;
    m_bCoasting = 0;
}

void FrontEndCarRender::StopTouch()
{
    // Without a touch this does nothing, so a coast already under way is not restarted with a new
    // speed.
    if (!m_bTouching)
        return;
    m_bTouching = 0;
    m_bCoasting = 1;
    m_fYawSpeed = m_yawHistory.GetSpeed();
    m_fPitchSpeed = m_pitchHistory.GetSpeed();
}

void FrontEndCarRender::UpdateLighting()
{
    const float radius = GetCarRadius();
    // Without a car the light is placed as for a radius of 1, which keeps its direction defined.
    const float r = radius > 0.0f ? radius : 1.0f;
    const float d = r * s_lightDistMul.m_value;
    const float p = s_lightPitch.m_value * k_DEG_TO_RAD;
    const float y = s_lightYaw.m_value * k_DEG_TO_RAD;
    if (m_pSpotLight && m_view.GetCamera())
    {
        // The light's place in the camera's frame: it follows the view round.
        const KeMatrix4& camera = m_view.GetCamera()->GetLocalTransform();
        const float a = d * std::cos(p) * std::sin(y);
        const float b = -d * std::sin(p);
        const float c = d * std::cos(p) * std::cos(y);
        // This is the direction the light shines in, not its place: the light stands at the
        // negative of it and looks at the origin. At yaw 325 and pitch 50 the factors are about
        // -0.37, -0.77 and 0.53 of d, so it stands to the side, above, and on the camera's side of
        // the car.
        const KeVector4 position = camera.r[0] * a + camera.r[1] * b + camera.r[2] * c;
        KeMatrix4 m;
        Basis(KeVector4(position.x, position.y, position.z, 0.0f), m);
        m.r[3] = KeVector4(-position.x, -position.y, -position.z, 1.0f);
        m_pSpotLight->SetLocalTransform(m);
        m_pSpotLight->SetWorldDirty(1);
        m_pSpotLight->SetTransformChanged(1);
    }
    // From 100 to 200 the inverse is 0.01. Equal limits give 0 instead of a division by zero.
    const float range = s_lightMax.m_value - s_lightMin.m_value;
    LightValues values = {m_pSpotLight ? m_pSpotLight->GetLightResource() : nullptr,
                          m_pAmbientLight ? m_pAmbientLight->GetLightResource() : nullptr,
                          {s_dirColour.m_value.c[0], s_dirColour.m_value.c[1], s_dirColour.m_value.c[2]},
                          s_dirIntensity.m_value,
                          s_lightMin.m_value,
                          range != 0.0f ? 1.0f / range : 0.0f,
                          s_innerAngle.m_value * k_DEG_TO_RAD,
                          s_outerAngle.m_value * k_DEG_TO_RAD,
                          {s_ambColour.m_value.c[0], s_ambColour.m_value.c[1], s_ambColour.m_value.c[2]},
                          s_ambIntensity.m_value};
    // Queued as a copy because values is gone once this method returns. The copy goes by size, so
    // LightValues has to stay a struct of plain data.
    if (g_pRenderManager)
        g_pRenderManager->AddTaskCopy(&s_lightTask, &LightTask::Run, &values, sizeof(values));
}

void FrontEndCarRender::OnRenderComplete(KeSceneNodeWindow&)
{
    // Only a snapshot view goes on from here, and only when the wanted car is the one in the view;
    // otherwise it keeps drawing.
    if (m_pPendingCar || !m_pVehicle || !m_bSnapshot)
        return;
    const VehicleDatabase::Car* car = m_pVehicle->GetCarRecord();
    if (car && g_pKeUIManager)
    {
        // The manager's lock is taken before the resource lock, and both are held while the class
        // text is written. Code that needs both must keep this order, or two threads can block
        // each other.
        KeCoreMutexLock lock(g_pKeUIManager->m_mutex);
        KeCoreMutexLock resourceLock(KeUIManager::m_resourceMutex);
        g_pKeUIManager->SetDynamicString(k_CAR_CLASS_TEXT, car->GetClass(m_pVehicle->GetSetup()));
    }
    // One finished picture is enough, so the view switches itself off. The snapshot flag stays
    // set, and enabling the view again takes another.
    m_view.SetEnabled(0);
    StopTouch();
    m_fDisplayAlpha = 0.0f;
}

void FrontEndCarRender::Close()
{
    // Like DestroyVehicle, but the pack is kept until the end, when the view is gone as well. The
    // vehicle was created in the physics world, so it goes before that world does.
    if (m_pVehicle)
    {
        m_pVehicle->AddToScene(nullptr);
        if (m_pBlobShadow)
            m_pBlobShadow->RemoveFromParent(1);
        m_pVehicle->Destroy();
    }
    m_pBlobShadow = nullptr;
    delete m_pVehicle;
    m_pVehicle = nullptr;
    if (m_pSpotLight)
        m_pSpotLight->RemoveFromParent(1);
    if (m_pAmbientLight)
        m_pAmbientLight->RemoveFromParent(1);
    // Lighting tasks already queued hold plain pointers to the lights' resources, so they have to
    // finish before the references are dropped.
    if (g_pRenderManager && (m_pSpotLight || m_pAmbientLight))
        g_pRenderManager->Flush();
    m_pSpotLight = nullptr;
    m_pAmbientLight = nullptr;
    // The reverse of the constructor: the body leaves its world, then body, physics world and
    // collision world are deleted in that order.
    if (m_pGround && m_pPhysicsWorld)
        m_pPhysicsWorld->RemoveBody(m_pGround);
    KeCoreAllocator::Delete(m_pGround);
    m_pGround = nullptr;
    KeCoreAllocator::Delete(m_pPhysicsWorld);
    m_pPhysicsWorld = nullptr;
    KeCoreAllocator::Delete(m_pCollisionWorld);
    m_pCollisionWorld = nullptr;
    // Noted before Destroy, after which the window can no longer tell whether there was a view to
    // flush for.
    const unsigned int hadView = m_view.GetWindow() ? 1u : 0u;
    m_view.Destroy();
    // The scene's drawing lists hold the car's looks and shadow, which hold
    // textures of the car's pack: the render thread lets go of them before
    // the pack does.
    if (g_pRenderManager && hadView)
        g_pRenderManager->Flush();
    // Both cars may hold a pack request: the one on show and the one waiting to replace it.
    UnloadCar(m_pCurrentCar);
    UnloadCar(m_pPendingCar);
    m_pCurrentCar = nullptr;
    m_pPendingCar = nullptr;
}
