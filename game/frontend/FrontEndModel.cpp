/*
 * Draws one model into a texture and lets a drag turn it. The model itself stands still: yaw and
 * pitch move the camera round it, and the key light follows the camera. Create leaves a new
 * instance pending; the next Update swaps it in, applies a held drag, advances the angles, places
 * the camera and then sends out the lighting, since the camera needs the new angles and the light
 * the new camera. While a touch lasts the angles are recorded, and StopTouch turns the record into
 * speeds that ease to the steady spin.
 */
#include "game/frontend/FrontEndModel.h"

#include "engine/app/KeApp.h"
#include "engine/app/KeExposedVarsBoolVariable.h"
#include "engine/app/KeExposedVarsF32Variable.h"
#include "engine/app/KeExposedVarsRGBfVariable.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeMatrix4.h"
#include "engine/render/KeModelResourceLight.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/scene/KeSceneManager.h"
#include "engine/scene/KeSceneNodeCamera.h"
#include "engine/scene/KeSceneNodeDefEntity.h"
#include "engine/scene/KeSceneNodeEntity.h"
#include "engine/scene/KeSceneNodeLight.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "engine/scene/KeSceneNodeWindow.h"
#include "engine/ui/KeUIManager.h"

#include <cmath>

namespace
{
// Read at each update for the camera, but only by Create for the tilt: switched on later, it
// straightens the view while a tilted model stays tilted until the next Create.
KeExposedVarsBoolVariable s_forceHeadOn("Game/FrontEnd/Model/Force Head On", false);
KeExposedVarsF32Variable s_fov("Game/FrontEnd/Model/FOV", 52.0f, 1.0f, 90.0f, 1.0f);
KeExposedVarsF32Variable s_distance("Game/FrontEnd/Model/Distance", 1.0f, 0.1f, 2.0f, 0.01f);
KeExposedVarsF32Variable s_rotateMul("Game/FrontEnd/Model/Rotate Mul", 6.0f, 0.1f, 10.0f, 0.001f);
KeExposedVarsF32Variable s_deceleration("Game/FrontEnd/Model/Decelleration", 20.0f, 0.01f, 100.0f, 0.01f);
KeExposedVarsRGBfVariable s_ambColour("Game/FrontEnd/Model/AmbColour", KeCoreColourF32T<0, 1, 2, 3>(1.0f, 1.0f, 1.0f, 1.0f));
KeExposedVarsRGBfVariable s_dirColour("Game/FrontEnd/Model/DirColour", KeCoreColourF32T<0, 1, 2, 3>(1.0f, 1.0f, 1.0f, 1.0f));
KeExposedVarsF32Variable s_ambIntensity("Game/FrontEnd/Model/AmbIntensity", 0.15f, 0.0f, 2.0f, 0.01f);
KeExposedVarsF32Variable s_dirIntensity("Game/FrontEnd/Model/DirIntensity", 0.95f, 0.0f, 2.0f, 0.01f);

constexpr float k_PI = 3.14159265f;
constexpr float k_TWO_PI = 6.2831853f;
constexpr float k_DEG_TO_RAD = 0.017453292f;
// The light values one lighting task applies, copied when it is queued so
// the render thread never reads exposed variables a tool may be changing.
struct LightValues
{
    KeModelResourceLight* m_pDirectional;
    KeModelResourceLight* m_pAmbient;
    float m_dirColour[3];
    float m_fDirIntensity;
    float m_ambColour[3];
    float m_fAmbIntensity;
};

struct LightTask
{
    void Run(KeRenderContext& context, LightValues* values)
    {
        if (!values)
            return;
        if (KeModelResourceLight* light = values->m_pDirectional)
        {
            FrontEndTextureView::RenderThreadSetLightType(context, *light, eKeLightType_Directional);
            light->SetColour(KeVector4(values->m_dirColour[0], values->m_dirColour[1], values->m_dirColour[2], 0.0f));
            light->SetIntensity(values->m_fDirIntensity);
        }
        if (KeModelResourceLight* light = values->m_pAmbient)
        {
            FrontEndTextureView::RenderThreadSetLightType(context, *light, eKeLightType_Ambient);
            light->SetColour(KeVector4(values->m_ambColour[0], values->m_ambColour[1], values->m_ambColour[2], 0.0f));
            light->SetIntensity(values->m_fAmbIntensity);
        }
    }
};
LightTask s_lightTask;

// Rows side, up and forward looking along f with the world's Y up.
void Basis(const KeVector4& f, KeMatrix4& out)
{
    // f must have a length and must not point straight up or down, or the cross product with Y
    // vanishes and there is no side. For f = (0, 0, 1) side is (1, 0, 0) and up is (0, 1, 0).
    const KeVector4 forward = f.Normalised3();
    const KeVector4 side = KeVector4(0.0f, 1.0f, 0.0f, 0.0f).Cross3(forward).Normalised3();
    const KeVector4 up = forward.Cross3(side).Normalised3();
    out.r[0] = KeVector4(side.x, side.y, side.z, 0.0f);
    out.r[1] = KeVector4(up.x, up.y, up.z, 0.0f);
    out.r[2] = KeVector4(forward.x, forward.y, forward.z, 0.0f);
}

// v moved toward target by step without passing it; v equal to target stays.
float Approach(float v, float target, float step)
{
    if (v < target)
        return v + step < target ? v + step : target;
    if (v > target)
        return v - step > target ? v - step : target;
    return v;
}
}  // namespace

void FrontEndModel::SetForceHeadOn(unsigned int on)
{
    s_forceHeadOn.m_value = on != 0;
}

unsigned int FrontEndModel::RoundUpPowerOfTwo(unsigned int v)
{
    if (v == 0)
        return 0;
    // Taking one off first keeps a power of two as it is: 256 becomes 255 and returns 256, while
    // 300 becomes 299, fills to 511 and returns 512.
    --v;
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return v + 1;
}

unsigned int FrontEndModel::SideForPixels(float pixels)
{
    // Compared as written so that NaN takes the first branch.
    if (!(pixels >= 1.0f))
        return 1;
    // The cap is tested before the conversion, because converting a float too large for an
    // unsigned is undefined. A fraction is dropped, so 300.7 gives 300.
    return pixels < float(k_MAX_SIDE) ? unsigned(pixels) : k_MAX_SIDE;
}

FrontEndModel::FrontEndModel()
    : m_fYaw(0.0f),
      m_fPitch(0.0f),
      m_bTouching(0),
      m_fSpinSpeed(0.0f),
      m_fPitchSpeed(0.0f),
      m_fYawSpeed(0.0f),
      m_fRadius(1.0f)
{
    if (m_view.Create(nullptr, "FrontEndModel", 1, 1) &&
        !(m_view.GetScene()->GetNodeBaseFlags() & KeSceneNodeBase::k_flagKeepName))
        m_view.GetScene()->SetNodeName("FrontEndModel");
    CreateLighting();
    SetEnabled(0);
}

FrontEndModel::~FrontEndModel()
{
    // No queued lighting or texture task may still name this view.
    if (g_pRenderManager)
        g_pRenderManager->Flush();
    if (m_pModel)
        m_pModel->RemoveFromParent(1);
    if (m_pPendingModel)
        m_pPendingModel->RemoveFromParent(1);
    m_pModel = nullptr;
    m_pPendingModel = nullptr;
    m_view.Destroy();
}

void FrontEndModel::CreateLighting()
{
    m_pDirectionalLight = FrontEndTextureView::MakeLight(eKeLightType_Directional);
    m_pAmbientLight = FrontEndTextureView::MakeLight(eKeLightType_Ambient);
    UpdateLighting();
    m_view.AddToScene(m_pDirectionalLight.Get());
    m_view.AddToScene(m_pAmbientLight.Get());
}

void FrontEndModel::Create(unsigned int width, unsigned int height, KeSceneNodeDefEntity* definition,
                           unsigned int initCamera, float tiltDegrees)
{
    // An instance that no Update has shown yet is taken out, or two calls in a row would leave the
    // first in the scene. The model now showing stays until Update has a replacement, so a null
    // definition does not remove it.
    if (m_pPendingModel)
        m_pPendingModel->RemoveFromParent(1);
    m_pPendingModel = nullptr;
    if (definition && m_view.GetScene())
    {
        KeCoreRefPtr<KeSceneNodeBase> node = definition->Instance("FrontEndModel", m_view.GetScene().Get());
        if (node && node->GetDerivedFrom(KeSceneNodeEntity::ms_RTTI))
            m_pPendingModel = static_cast<KeSceneNodeEntity*>(node.Get());
    }
    if (m_pPendingModel)
    {
        const float tilt = s_forceHeadOn.m_value ? 0.0f : tiltDegrees * k_DEG_TO_RAD;
        m_pPendingModel->SetLocalTransform(KeMatrix4::RotationZ(tilt));
        // Both marks follow each SetLocalTransform in this file; keep the three calls together
        // when moving a node.
        m_pPendingModel->SetWorldDirty(1);
        m_pPendingModel->SetTransformChanged(1);
    }
    // Capped before rounding, and the cap is itself a power of two, so the result cannot pass it:
    // 1500 and 5000 both give 2048.
    const unsigned int w = RoundUpPowerOfTwo(width < k_MAX_SIDE ? width : k_MAX_SIDE);
    const unsigned int h = RoundUpPowerOfTwo(height < k_MAX_SIDE ? height : k_MAX_SIDE);
    m_view.CreateTexture(w, h);
    if (initCamera)
        InitCamera(definition, 0.0f, 0.0f, 0.0f, 1.0f);
}

void FrontEndModel::InitCamera(KeSceneNodeDefEntity* definition, float yawDegrees, float pitchDegrees,
                               float turnsPerSecond, float radiusScale)
{
    if (!definition)
        return;
    KeAABB_MinMax box;
    definition->GetLocalAABB(box);
    const KeVector4 half = (box.max - box.min) * 0.5f;
    // Half the box's diagonal, the sphere that holds the box from whatever side the camera looks:
    // a box of 2 by 4 by 4 gives sqrt(1 + 4 + 4) = 3 before scaling.
    m_fRadius = std::sqrt(half.x * half.x + half.y * half.y + half.z * half.z) * radiusScale;
    m_fYaw = yawDegrees * k_DEG_TO_RAD;
    m_fPitch = pitchDegrees * k_DEG_TO_RAD;
    // Samples from before the reset would give a false speed on the next release.
    m_yawHistory.Clear();
    m_pitchHistory.Clear();
    m_fPitchSpeed = 0.0f;
    m_fSpinSpeed = turnsPerSecond * k_TWO_PI;
    m_fYawSpeed = m_fSpinSpeed;
}

void FrontEndModel::SetEnabled(unsigned int enabled)
{
    m_view.SetEnabled(enabled);
}

unsigned int FrontEndModel::GetIsEnabled() const
{
    return m_view.GetEnabled();
}

void FrontEndModel::Update(float dt)
{
    if (m_pPendingModel)
    {
        if (m_pModel)
            m_pModel->RemoveFromParent(1);
        m_pModel = m_pPendingModel;
        m_pPendingModel = nullptr;
    }
    if (!m_pModel)
        return;
    if (m_bTouching)
        UpdateRotateCamera();
    UpdateCameraMomentum(dt);
    UpdateCamera();
    UpdateLighting();
}

void FrontEndModel::UpdateRotateCamera()
{
    float dx = 0.0f;
    float dy = 0.0f;
    if (!FrontEndDrag::ReadHeld(dx, dy))
        return;
    const float yawChange = s_rotateMul.m_value * dx;
    // The aspect is height over width, so at 720 by 1280 and a multiplier of 6 a vertical move of
    // 0.1 turns 0.3375 radians, against 0.6 for a sideways one.
    float pitchChange = s_rotateMul.m_value * dy * FrontEndDrag::ScreenAspect();
    if ((m_fPitch > k_PITCH_LIMIT && pitchChange > 0.0f) || (m_fPitch < -k_PITCH_LIMIT && pitchChange < 0.0f))
        pitchChange = 0.0f;
    if (yawChange == 0.0f && pitchChange == 0.0f)
        return;
    // Subtracted because the camera moves and not the model: it goes round one way and the model
    // seems to turn the other.
    m_fYaw -= yawChange;
    m_fPitch += pitchChange;
}

void FrontEndModel::UpdateCameraMomentum(float dt)
{
    if (m_bTouching)
    {
        m_yawHistory.Add(m_fYaw);
        m_pitchHistory.Add(m_fPitch);
        m_pitchHistory.Age(dt);
        m_yawHistory.Age(dt);
        return;
    }
    const float step = s_deceleration.m_value * dt;
    // Pitch eases to rest but yaw to the steady spin: with a step of 1 and a spin of 0.5, a yaw
    // speed of 3 goes to 2, 1, then 0.5 and stays.
    m_fPitchSpeed = Approach(m_fPitchSpeed, 0.0f, step);
    m_fYawSpeed = Approach(m_fYawSpeed, m_fSpinSpeed, step);
    // Without a yaw speed nothing moves, a pitch speed left over included.
    if (m_fYawSpeed == 0.0f)
        return;
    m_fYaw += m_fYawSpeed * dt;
    m_fPitch += m_fPitchSpeed * dt;
    // Brought back to half a turn either side of zero, so a long spin does not wear away the
    // float's precision: 3.2 becomes about -3.083.
    while (m_fYaw > k_PI)
        m_fYaw -= k_TWO_PI;
    while (m_fYaw < -k_PI)
        m_fYaw += k_TWO_PI;
    m_fPitch = m_fPitch < -k_PITCH_LIMIT ? -k_PITCH_LIMIT : (m_fPitch > k_PITCH_LIMIT ? k_PITCH_LIMIT : m_fPitch);
}

void FrontEndModel::StopTouch()
{
    // Without this test a second call would replace the spin in progress with a speed from old
    // samples.
    if (!m_bTouching)
        return;
    m_bTouching = 0;
    m_fYawSpeed = m_yawHistory.GetSpeed();
    m_fPitchSpeed = m_pitchHistory.GetSpeed();
}

void FrontEndModel::UpdateCamera()
{
    if (!m_view.GetCamera() || !m_pModel)
        return;
    KeSceneNodeCamera::Data& data = m_view.GetCamera()->GetData();
    const float fov = s_fov.m_value * k_DEG_TO_RAD;
    const float aspect = data.m_fAspect != 0.0f ? data.m_fAspect : 1.0f;
    // The vertical and horizontal angles; the model's sphere fits both ways.
    const float vertical = std::fabs(std::atan(std::tan(fov) / aspect));
    // With an aspect of 2 and 52 degrees asked for, vertical is about 32.6 degrees and horizontal
    // about 60.7.
    const float horizontal = 2.0f * std::atan(aspect * std::tan(vertical * 0.5f));
    data.m_fFov = vertical;
    const float tv = std::tan(vertical * 0.5f);
    const float th = std::tan(horizontal * 0.5f);
    const float dv = tv != 0.0f ? m_fRadius / tv : 0.0f;
    const float dh = th != 0.0f ? m_fRadius / th : 0.0f;
    // The tighter angle decides: a radius of 3 with half-angle tangents of 0.5 and 1 needs 6 and
    // 3, so the camera stands 6 away at a factor of 1.
    const float d = s_distance.m_value * (dv > dh ? dv : dh);
    const float y = s_forceHeadOn.m_value ? 0.0f : m_fYaw;
    const float p = s_forceHeadOn.m_value ? 0.0f : m_fPitch;
    const KeVector4 target = m_pModel->GetLocalTransform().r[3];
    // Zero yaw and pitch put the eye on the model's +Z side, a quarter turn of yaw puts it on +X,
    // and positive pitch lifts it.
    const KeVector4 eye(target.x + d * std::cos(p) * std::sin(y), target.y + d * std::sin(p),
                        target.z + d * std::cos(p) * std::cos(y), 1.0f);
    KeMatrix4 m;
    Basis(KeVector4(target.x - eye.x, target.y - eye.y, target.z - eye.z, 0.0f), m);
    m.r[3] = eye;
    m_view.GetCamera()->SetLocalTransform(m);
    m_view.GetCamera()->SetWorldDirty(1);
    m_view.GetCamera()->SetTransformChanged(1);
}

void FrontEndModel::UpdateLighting()
{
    const KeSceneNodeDefEntity* def = m_pModel ? m_pModel->GetEntityDefinition() : nullptr;
    float r = 1.0f;
    if (def)
    {
        KeAABB_MinMax box;
        def->GetLocalAABB(box);
        // A box whose maximum lies below its minimum is empty, and r stays 1. Otherwise r is the
        // ground distance to the maximum corner: x 3 and z 4 give 5.
        if (box.max.x >= box.min.x)
            r = std::sqrt(box.max.x * box.max.x + box.max.z * box.max.z);
    }
    if (m_pDirectionalLight && m_view.GetCamera())
    {
        // The key light shines along the view.
        const KeVector4& forward = m_view.GetCamera()->GetLocalTransform().r[2];
        const KeVector4 p(forward.x * r, forward.y * r, forward.z * r, 0.0f);
        KeMatrix4 m;
        Basis(p, m);
        m.r[3] = KeVector4(-p.x, -p.y, -p.z, 1.0f);
        m_pDirectionalLight->SetLocalTransform(m);
        m_pDirectionalLight->SetWorldDirty(1);
        m_pDirectionalLight->SetTransformChanged(1);
    }
    LightValues values = {m_pDirectionalLight ? m_pDirectionalLight->GetLightResource() : nullptr,
                          m_pAmbientLight ? m_pAmbientLight->GetLightResource() : nullptr,
                          {s_dirColour.m_value.c[0], s_dirColour.m_value.c[1], s_dirColour.m_value.c[2]},
                          s_dirIntensity.m_value,
                          {s_ambColour.m_value.c[0], s_ambColour.m_value.c[1], s_ambColour.m_value.c[2]},
                          s_ambIntensity.m_value};
    // The values are copied by size for the task, so they may live on this stack, and LightValues
    // has to stay plain data.
    if (g_pRenderManager)
        g_pRenderManager->AddTaskCopy(&s_lightTask, &LightTask::Run, &values, sizeof(values));
}
