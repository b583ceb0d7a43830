/*
 * Turns a camera round a ring-shaped model of stage cards and draws the result into a texture for
 * the menus. The camera's own transform holds the current heading, and the rest of the code reads
 * the angle back from that matrix. During a drag, Update turns the eye with the touches, picks the
 * card it faces and reports it to the listener; without one, it turns the eye to the selected
 * card's angle. Card pictures, light values and blend states reach the renderer through queued
 * tasks. A mutex covers GenerateTextures, the texture swap and the destructor.
 */
#include "game/frontend/FrontEndCarosel.h"

#include "engine/app/KeExposedVarsF32Variable.h"
#include "engine/app/KeExposedVarsRGBfVariable.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreMutexLock.h"
#include "engine/core/KeNameHash.h"
#include "engine/render/KeModelResourceLight.h"
#include "engine/render/KeModelResourceModelInstance.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneManager.h"
#include "engine/scene/KeSceneNodeCamera.h"
#include "engine/scene/KeSceneNodeDefEntity.h"
#include "engine/scene/KeSceneNodeEntity.h"
#include "engine/scene/KeSceneNodeImage.h"
#include "engine/scene/KeSceneNodeLight.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "engine/ui/KeUIManager.h"
#include "game/flow/GameDebugRenderer.h"
#include "game/hud/FrontEndStageCard.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataCurrent.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/savedata/GameSaveDataRally.h"
#include "game/track/TrackDatabase.h"

#include <cmath>
#include <cstdio>

namespace
{
// UpdateFieldOfView and GetFitDistance both read this angle in degrees, so a change to it alters
// the lens and the camera's distance together.
KeExposedVarsF32Variable s_fov("Game/FrontEnd/Carosel/FOV", 52.0f, 1.0f, 90.0f, 1.0f);
// A factor on the distance at which the ring's radius exactly fills half the view angle; 1.04 puts
// the eye 4 percent further out than that.
KeExposedVarsF32Variable s_distance("Game/FrontEnd/Carosel/Distance", 1.04f, 0.1f, 2.0f, 0.01f);
KeExposedVarsF32Variable s_rotateMul("Game/FrontEnd/Carosel/Rotate Mul", 5.0f, 0.1f, 10.0f, 0.001f);
// UpdateLighting copies just the first three components of either colour, so the fourth has no
// effect on the lights.
KeExposedVarsRGBfVariable s_ambColour("Game/FrontEnd/Carosel/AmbColour",
                                      KeCoreColourF32T<0, 1, 2, 3>(0.96f, 0.65f, 0.64f, 1.0f));
KeExposedVarsRGBfVariable s_dirColour("Game/FrontEnd/Carosel/DirColour",
                                      KeCoreColourF32T<0, 1, 2, 3>(1.0f, 1.0f, 1.0f, 1.0f));
KeExposedVarsF32Variable s_ambIntensity("Game/FrontEnd/Carosel/AmbIntensity", 0.3f, 0.0f, 2.0f, 0.01f);
KeExposedVarsF32Variable s_dirIntensity("Game/FrontEnd/Carosel/DirIntensity", 0.7f, 0.0f, 2.0f, 0.01f);

constexpr float k_PI = 3.14159265f;
constexpr float k_TWO_PI = 6.2831853f;
constexpr float k_DEG_TO_RAD = 0.017453292f;
// Half a card: headings are shifted by it so that each card owns the 60
// degrees centred on its own heading.
constexpr float k_HALF_CARD_ANGLE = 0.5235988f;
constexpr float k_NEAR = 0.1f;
constexpr float k_FAR = 100.0f;
const unsigned int k_STAGE_CARD_TEXTURE = KeNameHashConst("stage_card");

// The light values one lighting task applies: they are copied when the task
// is queued, so the render thread never reads the exposed variables while the
// game thread or a tool changes them.
struct LightValues
{
    float m_dirColour[3];
    float m_fDirIntensity;
    float m_ambColour[3];
    float m_fAmbIntensity;
    // Null when the light or its resource does not exist; the task then skips that light and still
    // applies the other.
    KeModelResourceLight* m_pDirectional;
    KeModelResourceLight* m_pAmbient;
};

// The light type is set again with each task, before colour and intensity, so no earlier setup
// step on the render thread is needed.
void RenderThreadApplyLights(KeRenderContext& context, LightValues* values)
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

// A task object for a free function: the render manager queues members.
struct LightTask
{
    void Run(KeRenderContext& context, LightValues* values) { RenderThreadApplyLights(context, values); }
};
// The task object has no state, so one static instance serves all queued lighting tasks and
// outlives each carousel that queued one.
LightTask s_lightTask;

// Rows side, up, forward and the eye for a camera at eye looking at the
// origin with the world's Y axis up. A zero vector stays zero.
KeMatrix4 LookAtOrigin(const KeVector4& eye)
{
    // The eye must not lie straight above or below the origin: forward would then be parallel to
    // the Y axis and the cross product for side would be zero. The callers here keep the eye
    // level, by EyeAtHeading or by turning it about the camera's up axis.
    const KeVector4 forward = (KeVector4(0.0f, 0.0f, 0.0f, 0.0f) - eye).Normalised3();
    const KeVector4 side = KeVector4(0.0f, 1.0f, 0.0f, 0.0f).Cross3(forward).Normalised3();
    const KeVector4 up = forward.Cross3(side).Normalised3();
    KeMatrix4 m;
    m.r[0] = KeVector4(side.x, side.y, side.z, 0.0f);
    m.r[1] = KeVector4(up.x, up.y, up.z, 0.0f);
    m.r[2] = KeVector4(forward.x, forward.y, forward.z, 0.0f);
    m.r[3] = KeVector4(eye.x, eye.y, eye.z, 1.0f);
    return m;
}

// The eye at a heading around the origin, distance d away, level with it.
KeVector4 EyeAtHeading(float heading, float d)
{
    // Heading 0 puts the eye at (0, 0, -d) looking along +Z, and 90 degrees puts it at (-d, 0, 0)
    // looking along +X. HeadingOf depends on these signs to get the same angle back from the
    // matrix.
    return KeVector4(-d * std::sin(heading), 0.0f, -d * std::cos(heading), 1.0f);
}

// Heading of an orientation (rows side, up, forward): its quaternion by the
// trace method, then the yaw of that quaternion, the poles taken from x and w.
float HeadingOf(const KeMatrix4& m)
{
    // c(i, j): row j's component i, the column-vector form of the rotation.
    auto c = [&m](int i, int j) { return (&m.r[j].x)[i]; };
    float x, y, z, w;
    const float trace = c(0, 0) + c(1, 1) + c(2, 2);
    // Each branch divides by s, which comes from a sum that is large in its own case, so the
    // division stays well away from zero. A heading of 90 degrees has trace 1 and s = 2.83, which
    // gives w = y = 0.707 and a yaw of 90 degrees.
    if (trace > 0.0f)
    {
        const float s = std::sqrt(trace + 1.0f) * 2.0f;
        w = 0.25f * s;
        x = (c(2, 1) - c(1, 2)) / s;
        y = (c(0, 2) - c(2, 0)) / s;
        z = (c(1, 0) - c(0, 1)) / s;
    }
    else if (c(0, 0) > c(1, 1) && c(0, 0) > c(2, 2))
    {
        const float s = std::sqrt(1.0f + c(0, 0) - c(1, 1) - c(2, 2)) * 2.0f;
        w = (c(2, 1) - c(1, 2)) / s;
        x = 0.25f * s;
        y = (c(0, 1) + c(1, 0)) / s;
        z = (c(0, 2) + c(2, 0)) / s;
    }
    else if (c(1, 1) > c(2, 2))
    {
        // Headings near half a turn come here: at 180 degrees the trace is -1 and the middle
        // diagonal term is 1, so s = 4, y = 1 and w = 0.
        const float s = std::sqrt(1.0f + c(1, 1) - c(0, 0) - c(2, 2)) * 2.0f;
        w = (c(0, 2) - c(2, 0)) / s;
        x = (c(0, 1) + c(1, 0)) / s;
        y = 0.25f * s;
        z = (c(1, 2) + c(2, 1)) / s;
    }
    else
    {
        const float s = std::sqrt(1.0f + c(2, 2) - c(0, 0) - c(1, 1)) * 2.0f;
        w = (c(1, 0) - c(0, 1)) / s;
        x = (c(0, 2) + c(2, 0)) / s;
        y = (c(1, 2) + c(2, 1)) / s;
        z = 0.25f * s;
    }
    // This is the sine of the angle that reaches a pole at plus or minus 1, where the yaw formula
    // below has no defined result. A level camera has x = z = 0, so t is 0 and the last line
    // applies.
    const float t = 2.0f * (x * y + z * w);
    if (t >= 1.0f)
        return 2.0f * std::atan2(x, w);
    if (t <= -1.0f)
        return -2.0f * std::atan2(x, w);
    // The result lies between -180 and 180 degrees, while card angles count up from 0. The card at
    // 300 degrees is therefore read back as -60, which CardFromHeading and Update allow for.
    return std::atan2(2.0f * (w * y - z * x), 1.0f - 2.0f * (y * y + z * z));
}

// Without saved progress the carousel starts on the first stage.
unsigned int CurrentStage()
{
    const GameSaveDataProgress* progress = CurrentProgress();
    return progress ? progress->m_uLastStage : 0u;
}
}  // namespace

// The order matters: the model comes first because InitCamera takes its distance from the model's
// size, and the cards must exist before SetEnabled can switch them off with the view. The listener
// is still null, so this first InitCamera reports nothing.
FrontEndCarosel::FrontEndCarosel()
    : m_bTouching(0), m_bMoved(0), m_fTargetAngle(0.0f), m_uRallyIndex(0), m_pListener(nullptr)
{
    m_view.Create(this, "CaroselTexture", 1, 0);
    if (g_pKeResourceManager && m_view.GetScene())
    {
        KeSceneNodeBase* def =
            KeSceneNodeImage::Find(g_pKeResourceManager->GetDatabase().FindResourceByHash(k_MODEL_HASH));
        // Both type checks guard what follows: a resource of another kind is not instanced, and a
        // node of another kind is not cast. In either case m_pModel stays null, and the other
        // methods work without it.
        if (def && def->GetDerivedFrom(KeSceneNodeDefEntity::ms_RTTI))
        {
            KeCoreRefPtr<KeSceneNodeBase> node = def->Instance("Carosel", m_view.GetScene().Get());
            if (node && node->GetDerivedFrom(KeSceneNodeEntity::ms_RTTI))
                m_pModel = static_cast<KeSceneNodeEntity*>(node.Get());
        }
    }
    m_cards.GrowTo(k_CARD_COUNT);
    for (unsigned int n = 0; n < k_CARD_COUNT; ++n)
        m_cards.Add(new FrontEndStageCard(n));
    CreateLighting();
    InitCamera(CurrentStage());
    SetEnabled(0);
}

// The carousel owns its cards through plain pointers, so they are deleted by hand and the count is
// set to 0 to leave no dangling entries. The model leaves its parent before the view is destroyed.
FrontEndCarosel::~FrontEndCarosel()
{
    KeCoreMutexLock lock(m_mutex);
    for (unsigned int i = 0; i < m_cards.GetCount(); ++i)
        delete m_cards[i];
    m_cards.SetCount(0);
    if (m_pModel)
        m_pModel->RemoveFromParent(1);
    m_pModel = nullptr;
    m_view.Destroy();
    m_pDirectionalLight = nullptr;
    m_pAmbientLight = nullptr;
}

void FrontEndCarosel::CreateLighting()
{
    m_pDirectionalLight = FrontEndTextureView::MakeLight(eKeLightType_Directional);
    m_pAmbientLight = FrontEndTextureView::MakeLight(eKeLightType_Ambient);
    // Queues the colours and intensities before the lights join the scene. The camera has not been
    // placed yet, so the key light gets its proper position from a later Update.
    UpdateLighting();
    m_view.AddToScene(m_pDirectionalLight.Get());
    m_view.AddToScene(m_pAmbientLight.Get());
}

void FrontEndCarosel::Create(unsigned int width, unsigned int height)
{
    if (m_view.CreateTexture(width, height) && g_pRenderManager)
        g_pRenderManager->AddTask(this, &FrontEndCarosel::RenderThreadBlendModel);
    // Repeats the placement after the texture call, because UpdateFieldOfView works from the
    // camera's aspect. A listener set since construction is told the saved stage here.
    InitCamera(CurrentStage());
}

void FrontEndCarosel::RenderThreadBlendModel(KeRenderContext&)
{
    if (!m_pModel)
        return;
    // Alpha written into the transparent target adds up wherever the model
    // is drawn, so the menu sees the ring opaque whatever its materials blend.
    const KeSceneNodeDefEntity* def = m_pModel->GetEntityDefinition();
    // Slots number the model instances across all records and variants, so 3 records with 2
    // variants make 6. A slot may have no instance, which the inner loop's condition skips.
    const unsigned int slots = def ? def->GetRecordCount() * def->GetVariantCount() : 0u;
    for (unsigned int slot = 0; slot < slots; ++slot)
    {
        KeModelResourceModelInstance* instance = m_pModel->GetModelInstance(slot);
        for (unsigned int m = 0; instance && m < instance->GetMaterialCount(); ++m)
        {
            KeRenderMaterial* material = instance->GetMaterial(m);
            for (unsigned int pass = 0; material && pass < material->GetPassCount(); ++pass)
            {
                // The pass's state word is read first and just the alpha blend bits are replaced,
                // so the other state of the material is kept.
                const uint64_t word = material->GetPass(pass)->m_state.GetWord();
                material->SetPassState(pass,
                                       KeRenderBlendState((word & ~k_ALPHA_BLEND_CLEAR) | k_ALPHA_BLEND_SET));
            }
        }
    }
}

void FrontEndCarosel::SetEnabled(unsigned int enabled)
{
    m_view.SetEnabled(enabled);
    for (unsigned int i = 0; i < m_cards.GetCount(); ++i)
        m_cards[i]->SetEnabled(enabled);
}

void FrontEndCarosel::GenerateTextures(unsigned int rallyIndex)
{
    KeCoreMutexLock lock(m_mutex);
    // Stored even when the index is out of range, so Update checks it again before it looks up the
    // rally.
    m_uRallyIndex = rallyIndex;
    if (g_pTrackDatabase && rallyIndex < g_pTrackDatabase->GetNumRallies())
    {
        const TrackDatabase::Zorav& rally = g_pTrackDatabase->GetRally(rallyIndex);
        const GameSaveDataProgress* progress = CurrentProgress();
        const GameSaveDataRally* data = progress ? progress->GetRallyData(rally.GetId()) : nullptr;
        // A rally with more stages than the ring has faces shows the first ones; with fewer, the
        // remaining cards are left as they were.
        const unsigned int count = rally.m_stages.GetCount() < k_CARD_COUNT ? rally.m_stages.GetCount() : k_CARD_COUNT;
        for (unsigned int i = 0; i < count && i < m_cards.GetCount(); ++i)
        {
            m_cards[i]->SetupStage(rally.m_stages[i], 0);
            // Locking comes after SetupStage and on top of it. Without saved data for the rally,
            // all its stages appear locked.
            if (!data || !data->GetStageUnlocked(rally.m_stages[i].m_stageId))
                m_cards[i]->SetupLocked();
        }
    }
    if (g_pRenderManager)
        g_pRenderManager->AddTask(this, &FrontEndCarosel::RenderThreadUpdateTextures);
}

void FrontEndCarosel::RenderThreadUpdateTextures(KeRenderContext& context)
{
    // The same lock as in GenerateTextures, so the cards are not set up again on the game thread
    // while their textures are handed to the model here.
    KeCoreMutexLock lock(m_mutex);
    if (!m_pModel)
        return;
    for (unsigned int i = 1; i <= k_CARD_COUNT && i <= m_cards.GetCount(); ++i)
    {
        KeRenderTexture* texture = m_cards[i - 1]->GetTexture();
        // A card without a picture of its own leaves its face's placeholder.
        if (!texture)
            continue;
        char material[16];
        // Material names count from 1 and cards from 0, so card 0 goes to "card1". The buffer of
        // 16 holds "card", the ten digits of the largest 32-bit number and the terminator.
        std::snprintf(material, sizeof(material), "card%u", i);
        const unsigned int materialHash = KeNameHash(material);
        // Both texture names are tried on the material, the placeholder and "stage_card", with the
        // same picture for either.
        m_pModel->RenderThreadSwapTextureOnMaterial(context, materialHash, k_PLACEHOLDER_TEXTURE_HASH, texture);
        m_pModel->RenderThreadSwapTextureOnMaterial(context, materialHash, k_STAGE_CARD_TEXTURE, texture);
    }
}

float FrontEndCarosel::GetRingRadius() const
{
    const KeSceneNodeDefEntity* def = m_pModel ? m_pModel->GetEntityDefinition() : nullptr;
    if (!def)
        return 0.0f;
    KeAABB_MinMax box;
    def->GetLocalAABB(box);
    // A definition without a drawn record is as good as no model.
    if (box.max.x < box.min.x)
        return 0.0f;
    // The distance from the Y axis to the box's maximum corner, seen from above: x = 3 and z = 4
    // give 5. It covers the whole ring if the model is centred on the origin, since the minimum
    // corner is not looked at.
    return std::sqrt(box.max.x * box.max.x + box.max.z * box.max.z);
}

// The distance is the factor times r / tan(fov / 2). With radius 1 and 52 degrees, tan(26 degrees)
// is 0.488, so the eye stands 1.04 / 0.488 = 2.13 away.
float FrontEndCarosel::GetFitDistance() const
{
    // Without its model (a broken pack) the camera stands as it would round a
    // ring of radius 1, where the light already stands.
    const float r = GetRingRadius() > 0.0f ? GetRingRadius() : 1.0f;
    const float fov = s_fov.m_value * k_DEG_TO_RAD;
    const float t = std::tan(fov * 0.5f);
    return t != 0.0f ? s_distance.m_value * r / t : 0.0f;
}

void FrontEndCarosel::UpdateFieldOfView()
{
    if (!m_view.GetCamera())
        return;
    KeSceneNodeCamera::Data& data = m_view.GetCamera()->GetData();
    const float fov = s_fov.m_value * k_DEG_TO_RAD;
    // An aspect of 0 counts as square, which avoids a division by zero.
    const float aspect = data.m_fAspect != 0.0f ? data.m_fAspect : 1.0f;
    data.m_fFov = std::fabs(std::atan(std::tan(fov) / aspect));
    m_view.GetCamera()->SetWorldDirty(1);
}

// Builds the whole transform afresh from the angle, so no rounding error builds up from frame to
// frame. The two flags mark the camera as changed after its matrix is replaced.
void FrontEndCarosel::PlaceCamera(float heading)
{
    if (!m_view.GetCamera())
        return;
    m_view.GetCamera()->SetLocalTransform(LookAtOrigin(EyeAtHeading(heading, GetFitDistance())));
    m_view.GetCamera()->SetWorldDirty(1);
    m_view.GetCamera()->SetTransformChanged(1);
}

void FrontEndCarosel::InitCamera(unsigned int stage)
{
    // The target is set along with the camera, so the next Update without a touch finds the camera
    // already there and does not turn it.
    m_fTargetAngle = float(stage) * 60.0f * k_DEG_TO_RAD;
    PlaceCamera(m_fTargetAngle);
    UpdateFieldOfView();
    if (m_view.GetCamera())
    {
        m_view.GetCamera()->GetData().m_fNear = k_NEAR;
        m_view.GetCamera()->GetData().m_fFar = k_FAR;
    }
    if (m_pListener)
        m_pListener->OnSelectStage(stage, 1, 1);
}

float FrontEndCarosel::GetHeading() const
{
    return m_view.GetCamera() ? HeadingOf(m_view.GetCamera()->GetLocalTransform()) : 0.0f;
}

unsigned int FrontEndCarosel::CardFromHeading(float heading)
{
    // The half-card shift turns nearest-card rounding into plain counting. A heading of -57
    // degrees becomes -27, wraps to 333 and contains five whole cards of 60 degrees, so the result
    // is card 5.
    float s = heading + k_HALF_CARD_ANGLE;
    while (s < 0.0f)
        s += k_TWO_PI;
    while (s > k_TWO_PI)
        s -= k_TWO_PI;
    unsigned int n = 0;
    while (s >= k_CARD_ANGLE)
    {
        s -= k_CARD_ANGLE;
        ++n;
    }
    // The wrap above lets exactly one full turn through, and counting that can run one past the
    // last card, so the result is capped.
    return n < k_CARD_COUNT - 1 ? n : k_CARD_COUNT - 1;
}

// The steps depend on each other: the drag turns the camera first, the card is then read from the
// new heading, and the lighting comes after both because the key light follows the camera's
// forward row.
void FrontEndCarosel::Update(float dt)
{
    if (m_bTouching)
    {
        UpdateRotateCamera();
        unsigned int n = CardFromHeading(GetHeading());
        // A drag past the rally's last card keeps that card: the cards beyond
        // it show no stage of this rally.
        if (g_pTrackDatabase && m_uRallyIndex < g_pTrackDatabase->GetNumRallies())
        {
            const unsigned int stages = g_pTrackDatabase->GetRally(m_uRallyIndex).m_stages.GetCount();
            // The index of the last card with a stage, or 0 for a rally without stages. With 4
            // stages it is 3, so a drag to card 5 still selects 3 and the camera turns back there
            // after release.
            const unsigned int last = stages == 0 ? 0u : (stages < k_CARD_COUNT ? stages : k_CARD_COUNT) - 1;
            n = n < last ? n : last;
        }
        // The selected card's centre becomes the target while the finger is still down, so on
        // release the camera settles on that card from wherever the drag left it.
        m_fTargetAngle = float(n) * 60.0f * 0.017453292f;
        if (m_pListener)
            m_pListener->OnSelectStage(n, 0, 1);
    }
    if (m_view.GetCamera())
    {
        if (m_bTouching)
        {
            // Keeps the dragged orientation and only moves the eye along its own direction to the
            // current fit distance, so a change of the exposed values shows during a drag too.
            KeMatrix4 m = m_view.GetCamera()->GetLocalTransform();
            const KeVector4 direction = KeVector4(m.r[3].x, m.r[3].y, m.r[3].z, 0.0f).Normalised3();
            const float d = GetFitDistance();
            m.r[3] = KeVector4(direction.x * d, direction.y * d, direction.z * d, 1.0f);
            m_view.GetCamera()->SetLocalTransform(m);
            m_view.GetCamera()->SetWorldDirty(1);
            m_view.GetCamera()->SetTransformChanged(1);
        }
        else
        {
            // Turn the shorter way round to the selected card, half a turn a
            // second, and stop on it exactly.
            float h = GetHeading();
            // Moves the heading by a full turn when the direct way is longer than half a turn.
            // From -60 degrees to a target of 240 the gap is 300, so the heading becomes 300 and
            // the camera turns 60 degrees down.
            if (std::fabs(h - m_fTargetAngle) > k_PI)
                h = h < m_fTargetAngle ? h + k_TWO_PI : h - k_TWO_PI;
            const float step = k_PI * dt;
            // The step is limited to the target, so the camera cannot overshoot and swing back.
            // Having moved up to the target at most, the heading does not meet the second
            // condition in the same frame.
            if (h < m_fTargetAngle)
                h = h + step < m_fTargetAngle ? h + step : m_fTargetAngle;
            if (h > m_fTargetAngle)
                h = h - step > m_fTargetAngle ? h - step : m_fTargetAngle;
            PlaceCamera(h);
        }
        UpdateFieldOfView();
    }
    UpdateLighting();
    for (unsigned int i = 0; i < m_cards.GetCount(); ++i)
        m_cards[i]->Update(dt);
}

// Of all touches that are not cancelled, the one with the largest sideways movement drives the
// turn, so several fingers do not add up. The movement is already a distance per frame and is not
// scaled by dt.
void FrontEndCarosel::UpdateRotateCamera()
{
    float movement = 0.0f;
    if (g_pKeUIManager)
    {
        for (unsigned int i = 0; i < g_pKeUIManager->m_touches.GetCount(); ++i)
        {
            const KeUITouch& touch = g_pKeUIManager->m_touches[i];
            if (touch.m_uType == KeUITouch::eType_Cancel)
                continue;
            const float dx = touch.m_fX - touch.m_fPrevX;
            if (std::fabs(dx) > std::fabs(movement))
                movement = dx;
        }
    }
    const float delta = movement * s_rotateMul.m_value;
    if (delta == 0.0f || !m_view.GetCamera())
        return;
    // Rodrigues' rotation of the eye about the camera's up axis through the
    // origin by -delta: a drag to the right lowers the heading.
    const KeMatrix4& m = m_view.GetCamera()->GetLocalTransform();
    const KeVector4 axis = KeVector4(m.r[1].x, m.r[1].y, m.r[1].z, 0.0f).Normalised3();
    const KeVector4 eye(m.r[3].x, m.r[3].y, m.r[3].z, 0.0f);
    const float c = std::cos(-delta);
    const float s = std::sin(-delta);
    // The turn keeps the eye's distance from the origin, and since the axis of a level camera is
    // the world's Y axis, the eye stays level. LookAtOrigin then rebuilds the rows, so they stay
    // at right angles.
    const KeVector4 rotated = eye * c + axis.Cross3(eye) * s + axis * (axis.Dot3(eye) * (1.0f - c));
    m_view.GetCamera()->SetLocalTransform(LookAtOrigin(KeVector4(rotated.x, rotated.y, rotated.z, 1.0f)));
    m_view.GetCamera()->SetWorldDirty(1);
    m_view.GetCamera()->SetTransformChanged(1);
    // Set only when the camera really turned; StopTouch uses it to tell a drag from a tap.
    m_bMoved = 1;
}

void FrontEndCarosel::StartTouch()
{
    m_bTouching = 1;
    m_bMoved = 0;
}

// A touch that never turned the camera counts as a tap on the stage. The listener is called before
// the touch flag is cleared, so during OnTapStage the carousel still counts as touched.
void FrontEndCarosel::StopTouch()
{
    if (!m_bMoved && m_pListener)
        m_pListener->OnTapStage();
    m_bTouching = 0;
}

void FrontEndCarosel::UpdateLighting()
{
    // The same fallback radius of 1 as in GetFitDistance, so the light and the camera agree on the
    // ring's size when there is no model.
    const float r = GetRingRadius() > 0.0f ? GetRingRadius() : 1.0f;
    if (m_pDirectionalLight && m_view.GetCamera())
    {
        // The key light shines along the view: it stands behind the ring's
        // far side as seen from the camera.
        const KeVector4& forward = m_view.GetCamera()->GetLocalTransform().r[2];
        const KeVector4 p(forward.x * r, forward.y * r, forward.z * r, 0.0f);
        const KeVector4 f = p.Normalised3();
        const KeVector4 side = KeVector4(0.0f, 1.0f, 0.0f, 0.0f).Cross3(f).Normalised3();
        const KeVector4 up = f.Cross3(side).Normalised3();
        KeMatrix4 m;
        m.r[0] = side;
        m.r[1] = up;
        m.r[2] = f;
        m.r[3] = KeVector4(-p.x, -p.y, -p.z, 1.0f);
        m_pDirectionalLight->SetLocalTransform(m);
        m_pDirectionalLight->SetWorldDirty(1);
        m_pDirectionalLight->SetTransformChanged(1);
    }
    // A local struct, so it is queued by copy with its size: the task runs after this function may
    // have returned.
    LightValues values = {{s_dirColour.m_value.c[0], s_dirColour.m_value.c[1], s_dirColour.m_value.c[2]},
                          s_dirIntensity.m_value,
                          {s_ambColour.m_value.c[0], s_ambColour.m_value.c[1], s_ambColour.m_value.c[2]},
                          s_ambIntensity.m_value,
                          m_pDirectionalLight ? m_pDirectionalLight->GetLightResource() : nullptr,
                          m_pAmbientLight ? m_pAmbientLight->GetLightResource() : nullptr};
    if (g_pRenderManager)
        g_pRenderManager->AddTaskCopy(&s_lightTask, &LightTask::Run, &values, sizeof(values));
}

// Returns null for an index past the last card. The carousel keeps ownership, so the caller must
// not delete the card.
FrontEndStageCard* FrontEndCarosel::GetCard(unsigned int index) const
{
    return index < m_cards.GetCount() ? m_cards[index] : nullptr;
}

// Runs on the render thread once the window is drawn, and adds the debug drawing if a debug
// renderer exists.
void FrontEndCarosel::RenderThreadOnRenderComplete(KeRenderContext& context, KeSceneNodeWindow&)
{
    if (GameDebugRenderer* debug = GameDebugRenderer::Get())
        debug->RenderThreadRender(context);
}
