// Vehicle's looks: the car model from its pack placed by the physics body,
// wheels, struts and wishbones following the suspension, lamps, wipers, body
// shake and drift lean, head light, dirt, the body and outline colours and the
// reflecting materials. Game code queues typed messages; the RenderThread...
// functions run on the render thread in queue order.
#include "game/vehicle/Vehicle.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeModelResourceLight.h"
#include "engine/render/KeModelResourceModelInstance.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderShaderConstantTable.h"
#include "engine/render/KeRenderShaderDef.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/render/KeRenderTextureCreationParams.h"
#include "engine/render/KeRenderTextureLock.h"
#include "engine/resource/KeResourceDatabase.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneEffectBlobShadow.h"
#include "engine/scene/KeSceneEffectSkidMarks.h"
#include "engine/scene/KeSceneNodeCubemap.h"
#include "engine/scene/KeSceneNodeDefEntity.h"
#include "engine/scene/KeSceneNodeDefLight.h"
#include "engine/scene/KeSceneNodeEntity.h"
#include "engine/scene/KeSceneNodeImage.h"
#include "engine/scene/KeSceneNodeLight.h"
#include "engine/vehicle/KeCar.h"
#include "game/vehicle/VehicleColourHsl.h"
#include "game/vehicle/VehicleServiceSet.h"
#include "game/vehicle/VehicleTrailer.h"
#include "game/vehicle/VehicleTunables.h"

#include <algorithm>
#include <cmath>

// When set, this takes precedence over the resource manager's own database in GetResourceDatabase.
KeResourceDatabase* Vehicle::ms_pResourceDatabase = nullptr;
// While this is null, UpdateDirt uses a surface multiplier of 0, so driving adds no dirt.
Vehicle::SurfaceDirtMulFunc Vehicle::ms_SurfaceDirtMulFunc = nullptr;

namespace
{
constexpr float k_PI = 3.14159265358979f;
constexpr float k_DEG_TO_RAD = 0.017453292f;
constexpr float k_MS_TO_MPH = 2.2367573f;
constexpr unsigned int k_COLOUR_TEXTURE_SIZE = 16;
constexpr unsigned int k_TEXBLEND_ROOM = 128;

// The order is front left, front right, rear left, rear right. UpdateTransforms uses the same
// index for the car's m_wheels and m_suspensions, so reordering these names would move the wrong
// corner.
const char* const k_WHEEL_NODES[4] = {"ke_model_wheelfl", "ke_model_wheelfr", "ke_model_wheelrl", "ke_model_wheelrr"};
const char* const k_STRUT_NODES[4] = {"ke_model_strutfl", "ke_model_strutfr", "ke_model_strutrl", "ke_model_strutrr"};
const char* const k_WISHBONE_NODES[4] = {"ke_model_wishbonefl", "ke_model_wishbonefr", "ke_model_wishbonerl",
                                         "ke_model_wishbonerr"};
// The materials with a reflecting twin named name + "full".
const char* const k_REFLECTIVE[4] = {"reflectivebody", "reflectiveglass", "wheelalloy", "chrome"};

// Turns the "not found" index 0xFFFFFFFF into -1, so the code that uses a node needs only a test
// for negative. A car model may lack any of these nodes.
int FindNode(const KeSceneNodeDefEntity& definition, const char* name)
{
    const uint32_t index = definition.FindRecord(name);
    return index == 0xFFFFFFFFu ? -1 : int(index);
}

// Rotation about y by a (radians), row vectors: p' = p R.
KeMatrix4 TurnY(float a)
{
    const float c = std::cos(a), s = std::sin(a);
    return KeMatrix4(KeVector4(c, 0, -s, 0), KeVector4(0, 1, 0, 0), KeVector4(s, 0, c, 0), KeVector4(0, 0, 0, 1));
}

// With row vectors a positive angle turns y towards z: (0, 1, 0) becomes (0, cos a, sin a). In a
// product A * B, A acts first, so a turn written on the left acts in the object's own frame.
KeMatrix4 TurnX(float a)
{
    const float c = std::cos(a), s = std::sin(a);
    return KeMatrix4(KeVector4(1, 0, 0, 0), KeVector4(0, c, s, 0), KeVector4(0, -s, c, 0), KeVector4(0, 0, 0, 1));
}

KeMatrix4 TurnZ(float a)
{
    const float c = std::cos(a), s = std::sin(a);
    return KeMatrix4(KeVector4(c, s, 0, 0), KeVector4(-s, c, 0, 0), KeVector4(0, 0, 1, 0), KeVector4(0, 0, 0, 1));
}

// A damped spring towards target: x'' = -k (x - target) - 2 sqrt(k) x'
// (critically damped), semi-implicit Euler at the frame step. A speed below
// 0.01 is lifted to +-0.01 so the value always creeps onto the target instead
// of stalling just short of it.
float StepSpring(float* spring, float target, float dt)
{
    // Layout of the array: [0] is the stiffness, [2] the speed and [3] the value; [1] is not used
    // here. With k = 100, target 1, dt 0.01 and a start from rest at 0, the damping is 20, the
    // acceleration 100, the new speed 1 and the new value 0.01.
    const float k = spring[0];
    const float damping = 2.0f * std::sqrt(k > 0.0f ? k : 0.0f);
    const float acceleration = -k * (spring[3] - target);
    spring[2] += (acceleration - damping * spring[2]) * dt;
    if (std::fabs(spring[2]) < 0.01f)
        spring[2] = spring[2] > 0.0f ? 0.01f : -0.01f;
    // Uses the speed just updated, which is what makes the step semi-implicit. With dt 0 the value
    // stays where it is.
    spring[3] += spring[2] * dt;
    return spring[3];
}

// Linear ramp: 0 at or below lo, 1 at or above hi.
float Ramp(float x, float lo, float hi)
{
    // Ramp(20, 15, 25) gives 0.5. If hi is at or below lo there is no slope left and the result is
    // a step at hi, so badly ordered tunables cannot cause a division by zero.
    if (x > hi)
        return 1.0f;
    if (x > lo && hi > lo)
        return (x - lo) / (hi - lo);
    return 0.0f;
}

// Fills the texture with one colour, low byte first, to match RGBA8: 0xFF0000FF is written as FF
// 00 00 FF, an opaque red. Rows are stepped by the lock's pitch, which may be larger than width
// times 4. Render thread only, and the texture must have been created before.
void FillTexture(KeRenderContext& context, KeRenderTexture* texture, unsigned int colour)
{
    if (!texture)
        return;
    KeRenderTextureLock lock;
    texture->RenderThreadLock(context, 0, 0, lock);
    if (lock.m_pData)
    {
        const uint8_t texel[4] = {uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16), uint8_t(colour >> 24)};
        for (unsigned int y = 0; y < texture->GetHeight(); ++y)
        {
            for (unsigned int x = 0; x < texture->GetWidth(); ++x)
            {
                uint8_t* out = lock.m_pData + y * lock.m_pitch + x * 4u;
                for (unsigned int c = 0; c < 4; ++c)
                    out[c] = texel[c];
            }
        }
    }
    // Reached even when the lock gave no data, so every lock is paired with an unlock.
    texture->RenderThreadUnlock(context, 0, 0, lock);
}

// Creates the storage only. The texels are undefined for the car's purposes until FillTexture
// runs, so the creating task has to be queued ahead of the colouring one.
void CreateTexture(KeRenderContext& context, KeRenderTexture* texture)
{
    if (!texture)
        return;
    KeRenderTextureCreationParams params;
    params.m_width = k_COLOUR_TEXTURE_SIZE;
    params.m_height = k_COLOUR_TEXTURE_SIZE;
    params.m_format = KeRenderTextureCreationParams::MakeFormatWord(KE_RENDER_TEXTURE_FORMAT_RGBA8, 1);
    texture->RenderThreadCreate(context, &params);
}
}  // namespace

// Returns null when there is neither an override nor a resource manager. CreateVisuals then builds
// no car model and SetUseCubeMap finds no materials.
KeResourceDatabase* Vehicle::GetResourceDatabase() const
{
    if (ms_pResourceDatabase)
        return ms_pResourceDatabase;
    return g_pKeResourceManager ? &g_pKeResourceManager->GetDatabase() : nullptr;
}

// Builds everything visible from the car record, and can be called again because it first destroys
// what is there. Node indices and reference points are set to defaults before the look-ups, so a
// missing record, database or node leaves usable values. The head light is made even without a
// model, the colour textures only with a render manager.
void Vehicle::CreateVisuals()
{
    DestroyVisuals();
    for (int& n : m_iWiperNodes)
        n = -1;
    for (unsigned int i = 0; i < 4; ++i)
    {
        m_iWheelNodes[i] = m_iStrutNodes[i] = m_iWishboneNodes[i] = -1;
        m_wishboneRows[i] = KeVector4(0.0f, 0.0f, 0.0f, 0.0f);
    }
    m_iHingeNode = m_iHeadLightsNode = m_iBrakeLightsNode = m_iReverseLightsNode = m_iRearLightsNode = -1;
    // Fallbacks in the car's own space, with y up and z forward. The first two are replaced when
    // the model has a head light or bonnet camera node, the rear point whenever the model exists.
    m_headLightPoint = KeVector4(0.0f, 0.5f, 1.0f, 0.0f);
    m_bonnetCameraPoint = KeVector4(0.0f, 0.95f, 0.22f, 0.0f);
    m_rearPoint = KeVector4(0.0f, 0.95f, -1.0f, 0.0f);
    m_wiperRest[0] = m_wiperRest[1] = KeMatrix4();
    m_uWipersOn = 0;
    m_uExtraShakeAndLean = 1;
    KeResourceDatabase* database = GetResourceDatabase();
    if (database && m_pCarRecord)
    {
        // Resources are named after the car's file name without its extension.
        const char* file = m_pCarRecord->m_fileName.GetText() ? m_pCarRecord->m_fileName.GetText() : "";
        KeStringT<char> base(file);
        // Searches from the end, so only the last extension goes: "a.b.pak" becomes "a.b". A name
        // without a dot is kept whole.
        for (unsigned int i = base.GetLength(); i > 0; --i)
        {
            if (file[i - 1] == '.')
            {
                base.IntAssign(file, i - 1);
                break;
            }
        }
        // For a file "abc.pak" and an entity name "body" the resource name comes out as
        // "abc.abc.node.body".
        KeStringT<char> prefix(base);
        prefix += ".";
        prefix += base;
        prefix += ".node.";
        KeStringT<char> entityName(prefix);
        entityName += m_pCarRecord->m_entityName;
        KeStringT<char> outlineName(prefix);
        outlineName += m_pCarRecord->m_outlineEntityName;
        KeCoreRefPtr<KeSceneNodeBase> definition = KeSceneNodeImage::FindDefinition(*database, entityName.GetText());
        // The name may be missing or belong to another kind of node. The type test is what makes
        // the static casts to the entity definition further down valid, since m_entity is set only
        // inside this branch.
        if (definition && definition->GetDerivedFrom(KeSceneNodeDefEntity::ms_RTTI))
        {
            KeCoreRefPtr<KeSceneNodeBase> node = definition->Instance(nullptr, nullptr);
            if (node && node->GetDerivedFrom(KeSceneNodeEntity::ms_RTTI))
                m_entity = KeCoreRefPtr<KeSceneNodeEntity>(static_cast<KeSceneNodeEntity*>(node.Get()));
        }
        if (m_entity)
        {
            const KeSceneNodeDefEntity& def = *static_cast<const KeSceneNodeDefEntity*>(definition.Get());
            m_entity->ChangeRenderFlag(KeSceneNodeRenderable::k_flagCubeMapRender, 0);
            m_entity->ChangeRenderFlag(KeSceneNodeRenderable::k_flagShadowCast, 0);
            m_entity->ChangeRenderFlag(KeSceneNodeRenderable::k_flagMotionBlurMaskOut, 1);
            for (unsigned int i = 0; i < 4; ++i)
            {
                m_iWheelNodes[i] = FindNode(def, k_WHEEL_NODES[i]);
                m_iStrutNodes[i] = FindNode(def, k_STRUT_NODES[i]);
                m_iWishboneNodes[i] = FindNode(def, k_WISHBONE_NODES[i]);
            }
            m_iHingeNode = FindNode(def, "ke_transform_hinge");
            m_iHeadLightsNode = FindNode(def, "ke_model_headlights");
            m_iReverseLightsNode = FindNode(def, "ke_model_reverse");
            m_iBrakeLightsNode = FindNode(def, "ke_model_brakes");
            m_iRearLightsNode = FindNode(def, "ke_model_rearlights");
            m_iWiperNodes[0] = FindNode(def, "ke_model_wiper1");
            m_iWiperNodes[1] = FindNode(def, "ke_model_wiper2");
            const int headLight = FindNode(def, "ke_transform_headlight");
            const int bonnet = FindNode(def, "ke_transform_bonnetcamera");
            for (unsigned int i = 0; i < 4; ++i)
            {
                const int w = m_iWishboneNodes[i];
                if (w < 0)
                    continue;
                const KeMatrix4& local = def.GetRecord(uint32_t(w)).m_local;
                m_wishboneRows[i] = local.r[0];
                // Stays 1 when the model has a wishbone but no strut to measure the arm against.
                // Otherwise it is the distance between the two node origins in the entity's space.
                float length = 1.0f;
                if (m_iStrutNodes[i] >= 0)
                {
                    const KeVector4 d = def.GetRecord(uint32_t(m_iStrutNodes[i])).m_entity.r[3] -
                                        def.GetRecord(uint32_t(w)).m_entity.r[3];
                    length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
                }
                // The front left arm is modelled the other way round.
                const float factor = length > 0.0f ? 1.0f / length : 0.0f;
                // The w component is free in an axis row, so it holds the signed tilt per metre of
                // suspension travel. A strut 0.5 away gives 2. A zero length gives 0, which leaves
                // the arm untilted.
                m_wishboneRows[i].w = i == 0 ? -factor : factor;
            }
            if (headLight >= 0)
                m_headLightPoint = def.GetRecord(uint32_t(headLight)).m_entity.r[3].Xyz0();
            // Lamps are separate models that are shown or hidden whole. They start hidden;
            // UpdateLightNodes and SetHeadLightMul switch them later.
            ShowNode(m_iHeadLightsNode, 0);
            ShowNode(m_iBrakeLightsNode, 0);
            ShowNode(m_iReverseLightsNode, 0);
            ShowNode(m_iRearLightsNode, 0);
            if (bonnet >= 0)
                m_bonnetCameraPoint = def.GetRecord(uint32_t(bonnet)).m_entity.r[3].Xyz0();
            KeAABB_MinMax box;
            def.GetLocalAABB(box);
            // A box from (-1, 0, -2) to (1, 1.4, 2.2) gives the centre (0, 0.7, 0.1) and the half
            // size (1, 0.7, 2.1).
            m_boundsCentre = ((box.min + box.max) * 0.5f).Xyz0();
            m_boundsHalf = ((box.max - box.min) * 0.5f).Xyz0();
            m_entityDefinition = definition;
            m_iExhaustNodes[0] = FindNode(def, "ke_transform_exhaust1");
            m_iExhaustNodes[1] = FindNode(def, "ke_transform_exhaust2");
            // Takes its height from the bonnet camera point, so it has to come after that point is
            // read from the model. It lies 0.2 behind the rearmost bound: a box starting at z =
            // -2.1 puts it at -2.3.
            m_rearPoint = KeVector4(0.0f, m_bonnetCameraPoint.y, box.min.z - 0.2f, box.min.w);
            for (unsigned int i = 0; i < 2; ++i)
            {
                // UpdateWipers turns from this rest pose each frame instead of from the current
                // pose, so the angle does not add up.
                if (m_iWiperNodes[i] >= 0)
                    m_wiperRest[i] = def.GetRecord(uint32_t(m_iWiperNodes[i])).m_local;
            }
        }
        KeCoreRefPtr<KeSceneNodeBase> outline = KeSceneNodeImage::FindDefinition(*database, outlineName.GetText());
        if (outline && outline->GetDerivedFrom(KeSceneNodeDefEntity::ms_RTTI))
        {
            KeCoreRefPtr<KeSceneNodeBase> node = outline->Instance(nullptr, nullptr);
            if (node && node->GetDerivedFrom(KeSceneNodeEntity::ms_RTTI))
                m_outlineEntity = KeCoreRefPtr<KeSceneNodeEntity>(static_cast<KeSceneNodeEntity*>(node.Get()));
        }
        if (m_outlineEntity)
        {
            // Its passes are the custom ones: drawn only where a view asks for them.
            m_outlineEntity->m_uCustomPass = 1;
            m_outlineEntity->ChangeRenderFlag(KeSceneNodeRenderable::k_flagShadowCast, 0);
            m_outlineEntity->ChangeRenderFlag(KeSceneNodeRenderable::k_flagShadowReceive, 0);
            m_outlineEntity->ChangeRenderFlag(KeSceneNodeRenderable::k_flagCubeMapRender, 0);
            m_outlineEntity->ChangeRenderFlag(KeSceneNodeRenderable::k_flagBloomRender, 0);
        }
    }

    // The head light: a spot light of its own, shone from behind the lamps.
    m_lightSourcePoint = m_headLightPoint;
    // Definition and resource are created for this vehicle alone. RenderThreadUpdateLighting
    // rewrites the resource's colour, range and cone, which would alter other cars' lights if it
    // were shared.
    KeCoreRefPtr<KeSceneNodeDefLight> lightDef(KeCoreAllocator::New<KeSceneNodeDefLight>());
    KeCoreRefPtr<KeModelResourceLight> light(KeCoreAllocator::New<KeModelResourceLight>());
    if (lightDef && light)
    {
        lightDef->SetLightResource(light.Get());
        KeCoreRefPtr<KeSceneNodeBase> node = lightDef->Instance(nullptr, nullptr);
        if (node && node->GetDerivedFrom(KeSceneNodeLight::ms_RTTI))
            m_headLight = KeCoreRefPtr<KeSceneNodeLight>(static_cast<KeSceneNodeLight*>(node.Get()));
    }
    // Starts with the lamps off. It has to follow the creation of the entity and the light, whose
    // nodes it switches, and it marks the lighting as changed so that UpdateHeadLight sends the
    // first settings.
    SetHeadLightMul(0.0f);

    // Extra shake: pitch and roll noise only.
    m_shakeDef = KeCameraShakePerlinNoiseDef();
    m_shakeDef.m_fYawAmplitude = 0.0f;
    m_shakeDef.m_fPitchAmplitude = 1.0f;
    m_shakeDef.m_fRollAmplitude = 1.0f;
    m_shakeDef.m_fPersistence = 0.25f;
    m_shakeDef.m_iOctaves = 2;
    m_shakeDef.m_fSmoothing = 1.0f;
    m_shakeDef.m_fOffset = 20.0f;

    m_fDirt = 0.0f;
    // The colour textures are made and filled on the render thread; the
    // entities take them in place of their packs' placeholders.
    if (!g_pRenderManager)
        return;
    m_colourTexture = KeCoreRefPtr<KeRenderTexture>(KeCoreAllocator::New<KeRenderTexture>());
    m_outlineTexture = KeCoreRefPtr<KeRenderTexture>(KeCoreAllocator::New<KeRenderTexture>());
    // Named like the slots they fill, so a later swap by slot name finds them.
    if (m_colourTexture)
        m_colourTexture->m_secondName = "colour";
    if (m_outlineTexture)
        m_outlineTexture->m_secondName = "outline";
    CreateMessage create;
    create.m_entity = m_entity;
    create.m_outlineEntity = m_outlineEntity;
    create.m_colourTexture = m_colourTexture;
    create.m_outlineTexture = m_outlineTexture;
    create.m_pVehicle = this;
    // RenderThreadCreate lowers both counts again through the two functions it calls at its end.
    // They go up before the task is queued, so it is counted as pending from the start. A new task
    // that uses the vehicle needs the same pairing.
    ++m_uTextureTaskPending;
    ++m_uMaterialTaskPending;
    g_pRenderManager->AddTaskCopyObject(&Vehicle::RenderThreadCreate, create);
    // Queued after the create task because filling needs the storage made there. The message holds
    // the textures themselves and no vehicle pointer, so it raises no pending count.
    ChangeColMessage colour;
    colour.m_uColour = m_setup.m_uColour;
    colour.m_colourTexture = m_colourTexture;
    colour.m_outlineTexture = m_outlineTexture;
    g_pRenderManager->AddTaskCopyObject(&Vehicle::RenderThreadChangeColour, colour);
}

// Takes the visuals down in a fixed order: effects, then waiting render tasks, then the scene
// links, and the references last. AddToScene(nullptr) works on m_entity, m_outlineEntity and
// m_headLight, so clearing those earlier would leave their nodes attached to the scene.
void Vehicle::DestroyVisuals()
{
    DestroyEffects();
    m_entityDefinition = nullptr;
    m_iExhaustNodes[0] = m_iExhaustNodes[1] = -1;
    // Tasks queued earlier may still name this vehicle or its constant list.
    if (g_pRenderManager && GetIsTaskPending())
        g_pRenderManager->Flush();
    // The render thread fills and reads this list, so it may be emptied here only after the flush
    // above.
    m_texBlendConstants.RemoveAll();
    AddToScene(nullptr);
    m_colourTexture = nullptr;
    m_outlineTexture = nullptr;
    m_entity = nullptr;
    m_outlineEntity = nullptr;
    m_headLight = nullptr;
}

// Returns the moving parts to rest for a fresh start, while the accumulated dirt in m_fDirt is
// left as it is. In both springs only the speed [2] and value [3] are cleared; the stiffness [0]
// is reloaded from the tunables on every update.
void Vehicle::ResetVisuals()
{
    m_fWiperPhase = m_random.genrand_float01();
    m_uSpinAbovePoint = 0;
    m_fSpinAngle = 0.0f;
    m_leanSpring[2] = m_leanSpring[3] = 0.0f;
    m_shakeSpring[2] = m_shakeSpring[3] = 0.0f;
    m_shakeState.Clear();
    m_fSkidMarkTimer = 0.0f;
    m_fParticleAlpha[0] = m_fParticleAlpha[1] = 1.0f;
    if (m_pSkidMarks && m_entity)
        m_pSkidMarks->Reset();
    ResetParticles();
    // Lies between 0.2 and 1.5: a random value of 0.5 gives 0.85.
    m_fPopCountdown = 0.2f + 1.3f * m_random.genrand_float01();
    m_fOffThrottleTime = 100.0f;
    m_uPopped = 0;
}

// Puts the car's nodes under the given parent, or takes them out of any scene when it is null. The
// member references keep the nodes alive between removal and adding. All three share one parent,
// which matters because UpdateTransforms and UpdateHeadLight give them transforms relative to it.
void Vehicle::AddToScene(KeSceneNodeBase* scene)
{
    KeSceneNodeBase* nodes[3] = {m_entity.Get(), m_outlineEntity.Get(), m_headLight.Get()};
    for (KeSceneNodeBase* node : nodes)
    {
        if (!node)
            continue;
        // A node already under this parent is left alone and keeps its place among the children.
        if (scene && node->GetParent() == scene)
            continue;
        node->RemoveFromParent(1);
        if (scene)
            scene->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(node));
    }
    // The trailer's entity goes with the car.
    if (VehicleTrailer* trailer = m_pServices ? m_pServices->GetTrailer() : nullptr)
        trailer->AddToScene(scene);
    // The local transforms depend on the kind of parent, so they are recomputed at once. A step of
    // 0 places the car without advancing the shake, lean or spin.
    if (scene)
        UpdateTransforms(0.0f);
}

// Takes a node index within the car's definition, where -1 means the model has none. The index is
// offset by the instance's first node: node 3 of an instance starting at 12 is entry 15.
void Vehicle::ShowNode(int node, unsigned int show)
{
    if (!m_entity || node < 0 || m_entity->GetInstanceCount() == 0)
        return;
    KeSceneNodeEntity::MainThreadInstance& instance = m_entity->GetInstance(0);
    const unsigned int index = instance.m_uFirstNode + unsigned(node);
    if (index >= m_entity->GetNodeCount())
        return;
    KeSceneNodeEntity::MainThreadNode& n = m_entity->GetNode(index);
    // Without a real change the flags below stay clear, so calling this every frame with the same
    // state costs no update.
    if (n.m_uEnabled == (show ? 1u : 0u))
        return;
    n.m_uEnabled = show ? 1u : 0u;
    instance.m_uEnabledChanged = 1;
    m_entity->m_uEnabledStatusChanged = 1;
}

// The per-frame entry point. UpdateTransforms comes first because UpdateHeadLight reads the entity
// transform it sets; run the other way round, the beam would trail the car by a frame. Brake and
// reverse lamps are not handled here but in UpdateLightNodes.
void Vehicle::UpdateVisuals(float dt)
{
    UpdateTransforms(dt);
    UpdateWipers(dt);
    UpdateParticles();
    UpdateExhaustPop(dt);
    UpdateHeadLight();
    UpdateDirt(dt);
}

void Vehicle::UpdateTransforms(float dt)
{
    // Placed before the early return, so it also runs for a vehicle without a physics car or a
    // model.
    UpdatePhantom();
    if (!m_pCar || !m_entity)
        return;
    // A copy, so the spin and the shake change only what is drawn and do not feed back into the
    // physics body.
    KeMatrix4 m = m_pCar->GetWorldTransform();
    if (m_uSpinAbovePoint)
        SpinAbovePoint(dt, m);
    KeMatrix4 shake;
    UpdateExtraShakeAndLean(dt, shake);
    // The shake stands on the left and so acts in the car's own frame, before the body's transform
    // places it in the world.
    const KeMatrix4 placed = shake * m;
    m_placed = placed;
    // Under its reflection's cube map the car carries the cube map along,
    // "Cube map height" up its own up axis, and its nodes sit relative to it:
    // the reflection is taken round the car, and the car is left out of it.
    KeMatrix4 relative = placed;
    KeSceneNodeBase* parent = m_entity->GetParent();
    if (parent && parent->GetDerivedFrom(KeSceneNodeCubemap::ms_RTTI))
    {
        const float h = VehicleTunables::g_cubeMapHeight.m_value;
        // Built from the unshaken transform, so the reflection's viewpoint does not tremble with
        // the body. With h = 1 the cube map sits 1 up the car's up axis and the car is placed at y
        // = -1 below it. The two offsets cancel, and the car ends up exactly where "placed" has
        // it.
        KeMatrix4 cube = m;
        cube.r[3] = (m.r[3] + m.r[1] * h).Xyz1();
        KeSceneNodeCubemap* cubeMap = static_cast<KeSceneNodeCubemap*>(parent);
        cubeMap->SetLocalTransform(cube);
        cubeMap->SetWorldDirty(1);
        KeMatrix4 below;
        below.r[3] = KeVector4(0.0f, -h, 0.0f, 1.0f);
        relative = shake * below;
    }
    m_entity->SetLocalTransform(relative);
    if (m_outlineEntity)
        m_outlineEntity->SetLocalTransform(relative);
    if (m_entity->GetInstanceCount() == 0)
        return;
    KeSceneNodeEntity::MainThreadInstance& instance = m_entity->GetInstance(0);
    // Gives null for a node the model lacks, so each part below is skipped on its own.
    auto local = [&](int node) -> KeMatrix4* {
        const unsigned int index = instance.m_uFirstNode + unsigned(node);
        return node >= 0 && index < m_entity->GetNodeCount() ? &m_entity->GetNode(index).m_local : nullptr;
    };
    for (unsigned int w = 0; w < 4; ++w)
    {
        const KeCarWheel& wheel = m_pCar->m_wheels[w];
        const KeCarSuspension& suspension = m_pCar->m_suspensions[w];
        const KeCarSuspensionSetup& s = m_pCar->m_setup.m_suspensions[w];
        // The wheel hangs the suspension's extension below its hard point.
        const float length = s.m_length * suspension.m_lengthScale;
        // Keeps the wheel between its hard point and full droop: with a length of 0.3, an
        // extension of 0.35 is drawn as 0.3 and a negative one as 0.
        const float d = std::min(std::max(suspension.m_extension, 0.0f), std::max(length, 0.0f));
        // The steer angle is in degrees and is converted here. Camber and wheel rotation go into
        // the turns as they are, in radians.
        const float steer = wheel.m_steerable ? wheel.m_steerAngle * k_DEG_TO_RAD : 0.0f;
        if (KeMatrix4* strut = local(m_iStrutNodes[w]))
        {
            *strut = TurnY(steer) * TurnZ(wheel.m_signedCamber);
            // Set after the product, which carries no translation. An attach height of 0.5 with
            // 0.2 of extension puts the strut at 0.3.
            strut->r[3] = KeVector4(s.m_attachX, s.m_attachY - d, s.m_attachZ, 1.0f);
        }
        if (KeMatrix4* wishbone = local(m_iWishboneNodes[w]))
        {
            // Starts again from the stored axis so the tilt does not build up over frames. With a
            // stored w of 2 and d = 0.1 the axis gains 0.2 in y, so a point 0.5 along the arm
            // moves by 0.1, the same distance as the strut. Only this row changes, which makes it
            // a shear and not a rotation.
            wishbone->r[0] = m_wishboneRows[w].Xyz0();
            wishbone->r[0].y += m_wishboneRows[w].w * d;
        }
        // Replaces the whole local transform with a pure roll. The wheel's position, steer and
        // camber therefore have to come from its parent node.
        if (KeMatrix4* spin = local(m_iWheelNodes[w]))
            *spin = TurnX(wheel.m_rotationAngle);
    }
    instance.m_uDirty = 1;
    m_entity->SetWorldDirty(1);
    if (m_pShadow)
    {
        // Uses the world placement and not "relative", which is measured from the cube map when
        // the car is under one.
        m_pShadow->m_worldTransform = placed;
        m_pShadow->m_uNeedsUpdate = 1;
    }
    UpdateFlares();
    UpdateSkidMarks(dt);
}

// Turns the drawn car about its own x axis at 1 radian per second, about 6.28 s for a full turn,
// and lifts it 2 along the world's y. The loop wraps the angle even after a step longer than a
// full turn.
void Vehicle::SpinAbovePoint(float dt, KeMatrix4& ioTransform)
{
    m_fSpinAngle += dt;
    while (m_fSpinAngle > 2.0f * k_PI)
        m_fSpinAngle -= 2.0f * k_PI;
    const KeVector4 position = ioTransform.r[3] + KeVector4(0.0f, 2.0f, 0.0f, 0.0f);
    ioTransform = TurnX(m_fSpinAngle) * ioTransform;
    ioTransform.r[3] = position;
}

void Vehicle::UpdateExtraShakeAndLean(float dt, KeMatrix4& outTransform)
{
    // The caller multiplies by this matrix in any case, so it must be the identity on the early
    // return.
    outTransform = KeMatrix4();
    if (!m_uExtraShakeAndLean || !m_pCar)
        return;
    const float mph = GetSpeed() * k_MS_TO_MPH;
    const unsigned int inAir = GetNumWheelsOnGround() == 0;
    // 1. Shake grows with speed, none in the air.
    const float shakeTarget = inAir ? 0.0f : Ramp(mph, VehicleTunables::g_speedForNoShake.m_value, VehicleTunables::g_speedForMaxShake.m_value);
    // Reloaded every frame, so a changed tunable takes effect while driving.
    m_shakeSpring[0] = VehicleTunables::g_noiseBlendStiffness.m_value;
    // The spring's minimum speed can carry it slightly past a target of 0. Clamping stops a
    // negative shake from turning the noise's step and angle round.
    const float s = std::max(StepSpring(m_shakeSpring, shakeTarget, dt), 0.0f);
    // 2. Body noise: pitch and roll.
    float yaw = 0.0f, pitch = 0.0f, roll = 0.0f;
    // The factor s scales both the noise's step and its angle, so the shake gets slower as well as
    // smaller when it fades.
    m_shakeState.Update(m_shakeDef, VehicleTunables::g_maxShake.m_value * s * dt, VehicleTunables::g_maxShakeAngle.m_value * k_DEG_TO_RAD * s, yaw, pitch, roll);
    // 3. Drift lean: the body rolls out of a slide, by the angle between where
    // the car points and where it goes.
    const KeMatrix4& frame = m_pCar->GetWorldTransform();
    const KeVector4 v = m_pCar->m_velocity.m_linear;
    const float forward = v.Dot3(frame.r[2]);
    const float side = v.Dot3(frame.r[0]);
    // Using the absolute forward speed keeps the angle within -90 to 90 degrees in reverse too: 1
    // sideways gives 45 degrees with either 1 or -1 forward. Below 1 m/s the direction of travel
    // means little, so the angle is taken as 0.
    const float skidDeg = (forward * forward + side * side > 1.0f) ? std::atan2(side, std::fabs(forward)) / k_DEG_TO_RAD : 0.0f;
    // Brings the lean in between 5 and 10 mph: 7.5 mph gives 0.5.
    const float f = mph > 10.0f ? 1.0f : (mph > 5.0f ? (mph - 5.0f) / 5.0f : 0.0f);
    const float g = Ramp(std::fabs(skidDeg), VehicleTunables::g_skidForNoExtraLean.m_value, VehicleTunables::g_skidForMaxExtraLean.m_value);
    // The sign follows the slide. With a skid of -30 degrees, f = 1, g = 0.5 and a maximum of 4
    // degrees, the target is -2, which the subtraction below turns into a roll of +2 degrees. In
    // the air the target is 0 and the spring eases the lean out instead of dropping it.
    const float leanTarget = inAir ? 0.0f : (skidDeg < 0.0f ? -1.0f : 1.0f) * f * g * VehicleTunables::g_extraLeanMaxDegrees.m_value;
    m_leanSpring[0] = VehicleTunables::g_extraLeanBlendStiffness.m_value;
    roll -= StepSpring(m_leanSpring, leanTarget, dt) * k_DEG_TO_RAD;
    outTransform = TurnY(yaw) * TurnX(pitch) * TurnZ(roll);
}

// Moves both wipers together. When they are switched off the function returns at once, so the
// blades stop where they are.
void Vehicle::UpdateWipers(float dt)
{
    if (!m_uWipersOn)
        return;
    m_fWiperPhase += VehicleTunables::g_wiperSpeed.m_value * dt;
    m_fWiperPhase -= std::floor(m_fWiperPhase);
    // A triangle wave out and back: phase 0.25 gives 0.5, phase 0.5 gives 1 and phase 0.75 gives
    // 0.5 again.
    const float out = m_fWiperPhase < 0.5f ? 2.0f * m_fWiperPhase : 1.0f - 2.0f * (m_fWiperPhase - 0.5f);
    const float angle = out * VehicleTunables::g_maxWiperAngle.m_value * k_DEG_TO_RAD;
    if (!m_entity || m_entity->GetInstanceCount() == 0)
        return;
    KeSceneNodeEntity::MainThreadInstance& instance = m_entity->GetInstance(0);
    for (unsigned int i = 0; i < 2; ++i)
    {
        const int node = m_iWiperNodes[i];
        if (node < 0 || instance.m_uFirstNode + unsigned(node) >= m_entity->GetNodeCount())
            continue;
        KeMatrix4 turned = TurnY(angle) * m_wiperRest[i];
        turned.r[3] = m_wiperRest[i].r[3];
        m_entity->GetNode(instance.m_uFirstNode + unsigned(node)).m_local = turned;
    }
    instance.m_uDirty = 1;
    m_entity->SetWorldDirty(1);
}

void Vehicle::UpdateLightNodes()
{
    if (!m_pCar)
        return;
    // Gear 0 is reverse. The same value decides below which pedal counts as the brake.
    const int gear = m_pCar->GetGearbox().GetGear();
    ShowNode(m_iReverseLightsNode, gear == 0);
    // In reverse with the pedals swapped, the throttle pedal is the brake.
    unsigned int braking = m_pCar->m_appliedBrake != 0.0f;
    if (m_pCar->m_autoReverse && gear == 0)
        braking = m_pCar->m_appliedThrottle != 0.0f;
    ShowNode(m_iBrakeLightsNode, braking);
}

// Returns how hard the tyres slide, from 0 to 1, for one wheel or, with a negative index, for the
// worst of the four. Other indices wrap to the range 0 to 3. Wheels off the ground are skipped, so
// a car in the air gives 0.
float Vehicle::GetSkidRatio(int wheel) const
{
    if (!m_pCar)
        return 0.0f;
    const float mph = GetSpeed() * k_MS_TO_MPH;
    // Reference slips of the tyre model: P longitudinal (slip ratio), Q lateral (rad).
    float result = 0.0f;
    const unsigned int first = wheel < 0 ? 0u : unsigned(wheel) & 3u;
    const unsigned int last = wheel < 0 ? 4u : first + 1u;
    // Sideways slip counts fully only above 25 mph and not at all up to 15; at 20 mph it is
    // halved. Tight turns at parking speed therefore do not register as skids.
    const float lateralGate = Ramp(mph, 15.0f, 25.0f);
    for (unsigned int w = first; w < last; ++w)
    {
        const KeCarWheel& cw = m_pCar->m_wheels[w];
        if (!cw.InContact())
            continue;
        const float p = cw.GetPeakSlipRatio();
        const float q = cw.m_pTyreModel ? cw.m_pTyreModel->m_peakSlipAngle : 0.0f;
        const float ratio = std::fabs(cw.m_slipRatio);
        const float angle = std::fabs(cw.m_slipAngle);
        float l = 0.0f;
        if (p > 0.0f)
            l = ratio > 2.0f * p ? 1.0f : (ratio > p ? (ratio - p) / p : 0.0f);
        float t = 0.0f;
        if (q > 0.0f)
            t = angle > 0.6f * q ? 1.0f : (angle > 0.3f * q ? (angle - 0.3f * q) / (0.3f * q) : 0.0f);
        result = std::max(result, std::max(l, t * lateralGate));
    }
    // Fades the result out near standstill, where slip values are unreliable: 1.5 mph halves it,
    // and at 1 mph or less it is 0.
    const float slow = mph > 2.0f ? 1.0f : (mph > 1.0f ? mph - 1.0f : 0.0f);
    return result * slow;
}

// Switches the head and rear lamp models for any car, but the real spot light only for the
// player's. A multiplier of 0 means off; other values also scale the light's intensity.
void Vehicle::SetHeadLightMul(float mul)
{
    m_fHeadLightMul = mul;
    OnLightingChanged();
    ShowNode(m_iHeadLightsNode, mul != 0.0f);
    ShowNode(m_iRearLightsNode, mul != 0.0f);
    if (m_headLight)
        m_headLight->ModifyNodeBaseFlags(mul != 0.0f && m_uIsPlayer ? 1u : 0u, mul != 0.0f && m_uIsPlayer ? 0u : 1u);
}

// Has to be called whenever the multiplier or a head light tunable changes, because
// UpdateHeadLight sends the light's settings only after this flag is set.
void Vehicle::OnLightingChanged()
{
    if (m_entity)
    {
        // Back far enough that the cone spans the car's width at the lamps.
        const float h = std::min(std::max(VehicleTunables::g_headLightOuterDeg.m_value * k_DEG_TO_RAD * 0.5f, 0.0f),
                                 0.5f * k_PI);
        const float tangent = std::tan(h);
        m_lightSourcePoint = m_headLightPoint;
        // With a half width of 0.9 and an outer angle of 60 degrees, the tangent of 30 degrees is
        // about 0.577 and the source moves back about 1.56. A tangent of 0 would need an infinite
        // distance, so the source then stays at the lamps.
        if (tangent != 0.0f)
            m_lightSourcePoint.z -= m_entity->m_boundsHalfExtents.x / tangent;
    }
    m_uLightingChanged = 1;
}

// Moves the light with the car every frame, but sends its colour, range and cone to the render
// thread only after a change. Without a render manager the flag stays set, so the change is not
// lost.
void Vehicle::UpdateHeadLight()
{
    if (!m_entity || !m_headLight)
        return;
    const KeMatrix4& e = m_entity->GetLocalTransform();
    KeMatrix4 transform = e;
    const float rotation = VehicleTunables::g_headLightRotation.m_value;
    if (rotation != 0.0f)
        transform = TurnX(-rotation * k_DEG_TO_RAD) * transform;
    // Computed from the untilted axes, so tilting the beam does not shift the lamp's position.
    transform.r[3] = (e.r[3] + e.r[0] * m_lightSourcePoint.x + e.r[1] * m_lightSourcePoint.y +
                      e.r[2] * m_lightSourcePoint.z).Xyz1();
    m_headLight->SetLocalTransform(transform);
    if (m_uLightingChanged && g_pRenderManager)
    {
        LightingMessage message;
        message.m_headLight = m_headLight;
        message.m_fMultiplier = m_fHeadLightMul;
        g_pRenderManager->AddTaskCopyObject(&Vehicle::RenderThreadUpdateLighting, message);
        m_uLightingChanged = 0;
    }
}

// A tunable of 0 or more sets the dirt directly. A negative one lets it build up from the surface,
// the speed and the skidding.
void Vehicle::UpdateDirt(float dt)
{
    float dirt = VehicleTunables::g_debugDirt.m_value;
    if (dirt < 0.0f)
    {
        float mul = 0.0f;
        if (m_pCar && ms_SurfaceDirtMulFunc)
        {
            // The dirtiest surface under the four wheels decides.
            for (const KeCarWheel& wheel : m_pCar->m_wheels)
                mul = std::max(mul, ms_SurfaceDirtMulFunc(wheel.m_surfaceId));
        }
        const float mph = GetSpeed() * k_MS_TO_MPH;
        const float f = Ramp(mph, VehicleTunables::g_dirtSpeedForMinMulMph.m_value, VehicleTunables::g_dirtSpeedForMaxMulMph.m_value);
        // The stronger of skidding and speed sets the pace. With a surface multiplier of 1, no
        // skid, f = 0.5 and a time of 100 s, the rate is 0.005 per second, or 0.05 after 10 s. A
        // time of 0 or less stops the build-up instead of dividing by zero.
        const float rate = VehicleTunables::g_dirtTimeForMaxSeconds.m_value > 0.0f
                               ? mul * std::max(GetSkidRatio(-1) * VehicleTunables::g_dirtMulFromSkidRatio.m_value, f) / VehicleTunables::g_dirtTimeForMaxSeconds.m_value
                               : 0.0f;
        dirt = m_fDirt + rate * dt * m_fDirtRateMul;
    }
    SetDirtTexBlend(dirt, 0);
}

// Stores the dirt, capped at 1, and queues it for the materials. An unchanged value is skipped
// unless force is set, which SetUseCubeMap needs because newly swapped materials have not received
// the current dirt yet.
void Vehicle::SetDirtTexBlend(float dirt, unsigned int force)
{
    if (!force && dirt == m_fDirt)
        return;
    m_fDirt = std::min(dirt, 1.0f);
    if (!g_pRenderManager)
        return;
    ++m_uTextureTaskPending;
    g_pRenderManager->AddTaskCopy(this, &Vehicle::RenderThreadSetTexBlend, &m_fDirt, sizeof(float));
}

// Switches the car between its plain reflective materials and their "full" twins, and chooses the
// cube map they show. Three tasks follow in a fixed order: swap the materials, rebuild the list of
// dirt constants from them, then write the dirt. Any other order would write to materials no
// longer on the car.
void Vehicle::SetUseCubeMap(unsigned int full, KeSceneNodeCubemap* cubeMap)
{
    if (!g_pRenderManager)
        return;
    KeStringT<char> base;
    if (m_pCarRecord && m_pCarRecord->m_fileName.GetText())
    {
        const char* file = m_pCarRecord->m_fileName.GetText();
        base = file;
        for (unsigned int i = base.GetLength(); i > 0; --i)
        {
            if (file[i - 1] == '.')
            {
                base.IntAssign(file, i - 1);
                break;
            }
        }
    }
    UseCubeMapMessage message;
    message.m_entity = m_entity;
    message.m_colourTexture = m_colourTexture;
    message.m_cubeMap = KeCoreRefPtr<KeSceneNodeCubemap>(cubeMap);
    message.m_materialPrefix = base;
    message.m_materialPrefix += ".";
    message.m_materialPrefix += base;
    message.m_materialPrefix += ".material.";
    message.m_uFull = full;
    // The database is the game thread's: the materials (each a private copy,
    // so a dirt value reaches this car only) and the day sky are found here.
    if (KeResourceDatabase* database = GetResourceDatabase())
    {
        for (unsigned int i = 0; i < 4; ++i)
        {
            KeStringT<char> name(message.m_materialPrefix);
            name += k_REFLECTIVE[i];
            if (full)
                name += "full";
            KeCoreRefPtr<KeRenderMaterial> material = database->FindResourceByName<KeRenderMaterial>(name.GetText());
            // A material that is not found leaves its slot null, and the render task then keeps
            // the one on the model.
            if (material)
                message.m_materials[i] = material->Instance();
        }
        message.m_dayCubeEnv = database->FindResourceByName<KeRenderTexture>("genericfx.texture.day_cube_env");
    }
    // Raised once for the two tasks below: only RenderThreadBuildTexBlendList lowers it, not the
    // swap.
    ++m_uMaterialTaskPending;
    g_pRenderManager->AddTaskCopyObject(&Vehicle::RenderThreadUseCubeEnv, message);
    g_pRenderManager->AddTask(this, &Vehicle::RenderThreadBuildTexBlendList, m_entity);
    SetDirtTexBlend(m_fDirt, 1);
}

void Vehicle::SetEnableOutlineEntity(unsigned int on)
{
    if (m_outlineEntity)
        m_outlineEntity->ModifyNodeBaseFlags(on ? 1u : 0u, on ? 0u : 1u);
}

// Keeps the car's hue and saturation but raises the lightness to at least 0.7, so dark cars still
// get a visible outline. Black becomes a grey of 0.7, or 178 (0xB2) per channel, and with an alpha
// of 0x80 the result is 0x80B2B2B2. Red is in the lowest byte, as FillTexture expects.
unsigned int Vehicle::GetOutlineColour(unsigned int colour, unsigned int alpha)
{
    const VehicleColourHsl hsl = VehicleColourToHsl(colour);
    const float hue = std::min(std::max(hsl.m_hue, 0.0001f), 0.9999f);
    float out[3];
    VehicleColourFromHsl(hue, hsl.m_saturation, std::max(hsl.m_lightness, 0.7f), out);
    unsigned int result = (alpha & 0xFFu) << 24;
    for (unsigned int c = 0; c < 3; ++c)
        result |= (unsigned int)(out[c] * 255.0f) << (8u * c);
    return result;
}

// Creates both textures, puts them in the entities' slots, then builds the dirt list and writes
// the first dirt value. It uses the raw vehicle pointer, which is why DestroyVisuals flushes
// pending tasks first. The two closing calls must run even without an entity, since they lower the
// counts CreateVisuals raised.
void Vehicle::RenderThreadCreate(KeRenderContext& context, CreateMessage& message)
{
    CreateTexture(context, message.m_colourTexture.Get());
    if (message.m_entity)
        message.m_entity->RenderThreadSwapTexture(context, KeStringT<char>("colour"), message.m_colourTexture.Get());
    CreateTexture(context, message.m_outlineTexture.Get());
    if (message.m_outlineEntity)
        message.m_outlineEntity->RenderThreadSwapTexture(context, KeStringT<char>("outline"),
                                                         message.m_outlineTexture.Get());
    Vehicle* vehicle = message.m_pVehicle;
    vehicle->RenderThreadBuildTexBlendList(context, message.m_entity);
    float dirt = vehicle->m_fDirt;
    vehicle->RenderThreadSetTexBlend(context, &dirt);
}

void Vehicle::RenderThreadChangeColour(KeRenderContext& context, ChangeColMessage& message)
{
    // The body colour is forced opaque whatever alpha the setup holds; the outline takes its alpha
    // from a tunable.
    FillTexture(context, message.m_colourTexture.Get(), message.m_uColour | 0xFF000000u);
    FillTexture(context, message.m_outlineTexture.Get(),
                GetOutlineColour(message.m_uColour, VehicleTunables::g_outlineAlpha.m_value));
}

void Vehicle::RenderThreadUseCubeEnv(KeRenderContext& context, UseCubeMapMessage& message)
{
    if (!message.m_entity)
        return;
    for (unsigned int i = 0; i < 4; ++i)
    {
        if (!message.m_materials[i])
            continue;
        // Names the material now on the model, the opposite of the one being put in: going to full
        // replaces "chrome", going back replaces "chromefull".
        KeStringT<char> replaced(k_REFLECTIVE[i]);
        if (!message.m_uFull)
            replaced += "full";
        message.m_entity->RenderThreadSwapMaterial(context, replaced.GetHash(), message.m_materials[i].Get());
    }
    // The new materials come with the pack's placeholder in this slot, so the car's own colour has
    // to be put in again.
    message.m_entity->RenderThreadSwapTexture(context, KeStringT<char>("colour"), message.m_colourTexture.Get());
    // A live cube map with a colour target takes precedence; otherwise the day sky is used.
    KeRenderTexture* cube = message.m_dayCubeEnv.Get();
    if (message.m_cubeMap && message.m_cubeMap->GetColourTarget())
        cube = message.m_cubeMap->GetColourTarget();
    // Without a cube texture the pack's own sky stays.
    if (!cube)
        return;
    message.m_entity->RenderThreadSwapTexture(context, KeStringT<char>("cubeenv"), cube);
    message.m_entity->RenderThreadSwapTexture(context, KeStringT<char>("day_cube_env"), cube);
}

// Works on the light resource behind the node's definition, which CreateVisuals made for this one
// vehicle. The tunables are read when the task runs; only the multiplier travels in the message.
void Vehicle::RenderThreadUpdateLighting(KeRenderContext& context, LightingMessage& message)
{
    if (!message.m_headLight)
        return;
    const KeSceneNodeBase* definition = message.m_headLight->GetDefinition();
    if (!definition || !definition->GetDerivedFrom(KeSceneNodeDefLight::ms_RTTI))
        return;
    KeModelResourceLight* light = static_cast<const KeSceneNodeDefLight*>(definition)->GetLightResource();
    if (!light)
        return;
    light->RenderThreadSetType(context, eKeLightType_Spot);
    light->SetColour(KeVector4(VehicleTunables::g_headLightColour.m_value.c[0], VehicleTunables::g_headLightColour.m_value.c[1], VehicleTunables::g_headLightColour.m_value.c[2], 0.0f));
    light->SetIntensity(VehicleTunables::g_headLightMul.m_value * message.m_fMultiplier);
    const float range = VehicleTunables::g_headLightMaxDistance.m_value - VehicleTunables::g_headLightMinDistance.m_value;
    KeVector4 parameters = light->GetParameters();
    parameters.x = VehicleTunables::g_headLightMinDistance.m_value;
    // Stores the inverse of the fade distance: from 5 to 45 the value is 0.025. Equal distances
    // give 0 instead of a division by zero.
    parameters.y = range != 0.0f ? 1.0f / range : 0.0f;
    light->SetParameters(parameters);
    light->UpdateAABB();
    // The cone: full strength inside the inner angle, none outside the outer.
    const float inner = VehicleTunables::g_headLightInnerDeg.m_value * k_DEG_TO_RAD;
    const float outer = VehicleTunables::g_headLightOuterDeg.m_value * k_DEG_TO_RAD;
    light->SetConeAngle(outer);
    // The tunables are full cone angles, hence the halves. With 30 inner and 60 outer, z = cos 30
    // = 0.866 and w = 1 / (0.966 - 0.866), about 10. Then (cos a - z) * w runs from 0 at the outer
    // edge to 1 at the inner one.
    const float cosOuter = std::cos(outer * 0.5f);
    const float spread = std::cos(inner * 0.5f) - cosOuter;
    parameters.z = cosOuter;
    parameters.w = spread != 0.0f ? 1.0f / spread : 0.0f;
    light->SetParameters(parameters);
    light->UpdateAABB();
}

// Finds every shader constant that takes the dirt value, searching all models, materials and
// passes of the entity, so that RenderThreadSetTexBlend can write them without searching. It must
// run again after each material swap.
void Vehicle::RenderThreadBuildTexBlendList(KeRenderContext&, KeCoreRefPtr<KeSceneNodeEntity> entity)
{
    if (entity)
    {
        m_texBlendConstants.GrowTo(k_TEXBLEND_ROOM);
        // Drops the entries of the previous materials and with them the references that kept those
        // alive.
        m_texBlendConstants.RemoveAll();
        const KeSceneNodeDefEntity* def = entity->GetEntityDefinition();
        // One slot per record and variant: 40 records with 2 variants make 80. Slots without a
        // model are skipped below.
        const unsigned int slots = def ? def->GetRecordCount() * def->GetVariantCount() : 0u;
        for (unsigned int slot = 0; slot < slots; ++slot)
        {
            KeModelResourceModelInstance* model = entity->GetModelInstance(slot);
            if (!model)
                continue;
            for (unsigned int m = 0; m < model->GetMaterialCount(); ++m)
            {
                KeRenderMaterial* material = model->GetMaterial(m);
                if (!material)
                    continue;
                for (unsigned int pass = 0; pass < material->GetPassCount(); ++pass)
                {
                    const KeRenderMaterial::Pass* p = material->GetPass(pass);
                    const KeRenderShaderDef* shaderDef = p && p->m_shader ? p->m_shader->GetDef() : nullptr;
                    // Table 1 here matches the 1 passed to RenderThreadSetConstant; the stored
                    // index c is valid only for that table.
                    const KeRenderShaderConstantTable* table = shaderDef ? shaderDef->GetConstantTable(1) : nullptr;
                    for (unsigned int c = 0; table && c < table->m_entryCount; ++c)
                    {
                        if (table->m_pEntries[c].m_nameHash != k_TEXBLEND_HASH)
                            continue;
                        ConstantEntry entry;
                        entry.m_material = KeCoreRefPtr<KeRenderMaterial>(material);
                        entry.m_uConstant = c;
                        entry.m_uPass = pass;
                        m_texBlendConstants.Add(entry);
                    }
                }
            }
        }
    }
    // Outside the entity test, so the count raised by the caller is lowered for a car without a
    // model too.
    --m_uMaterialTaskPending;
}

// Puts the dirt in the fourth component and leaves the other three at 1; a null value counts as 0.
// It reaches only the materials in the list, so the list has to be built first. The count falls
// even when the list is empty.
void Vehicle::RenderThreadSetTexBlend(KeRenderContext& context, float* value)
{
    const KeVector4 blend(1.0f, 1.0f, 1.0f, value ? *value : 0.0f);
    for (unsigned int i = 0; i < m_texBlendConstants.GetCount(); ++i)
    {
        const ConstantEntry& entry = m_texBlendConstants[i];
        if (entry.m_material)
            entry.m_material->RenderThreadSetConstant(context, 1, entry.m_uConstant, &blend, 1, 0, entry.m_uPass);
    }
    --m_uTextureTaskPending;
}
