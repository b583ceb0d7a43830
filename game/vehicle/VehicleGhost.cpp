/*
 * Replays a recorded run as a see-through car with a blob shadow. A restart copies and checks the
 * recording, asks for its car and places the ghost at the first frame. Each update first moves the
 * car load on, then finds the two frames around the play time, blends them into a transform and
 * works out the opacities, which UpdateVisuals hands to the scene nodes. An empty frame list
 * stands for "no ghost" throughout. The tint texture is written on the render thread, through
 * queued messages that hold their own references.
 */
#include "game/vehicle/VehicleGhost.h"

#include "engine/app/KeExposedVarsBoolVariable.h"
#include "engine/app/KeExposedVarsF32Variable.h"
#include "engine/app/KeExposedVarsRGBVariable.h"
#include "engine/collision/KeCollisionDebugRenderer.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCubicSpline.h"
#include "engine/render/KeModelResourceModelInstance.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/render/KeRenderTextureCreationParams.h"
#include "engine/render/KeRenderTextureLock.h"
#include "engine/resource/KeResourceDatabase.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneEffectBlobShadow.h"
#include "engine/scene/KeSceneNodeBlobShadow.h"
#include "engine/scene/KeSceneNodeDefEntity.h"
#include "engine/scene/KeSceneNodeEntity.h"
#include "engine/scene/KeSceneNodeImage.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataManager.h"
#include "game/savedata/GameSaveDataStage.h"
#include "game/vehicle/ServiceRecordGhost.h"
#include "game/vehicle/VehicleColourHsl.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace
{
KeExposedVarsBoolVariable s_showDebug("Game/Services/Ghost/Show Debug", false);
KeExposedVarsBoolVariable s_linear("Game/Services/Ghost/Interpolate Linear", false);
// The fade runs against the usual sense: the ghost is faintest near the player, so it does not
// block the view, and reaches its full opacity at the maximum distance.
KeExposedVarsF32Variable s_minAlphaDistance("Game/Services/Ghost/Min Alpha distance", 6.0f, 0.0f, 100.0f, 0.1f);
KeExposedVarsF32Variable s_maxAlphaDistance("Game/Services/Ghost/Max Alpha distance", 12.0f, 0.0f, 100.0f, 0.1f);
KeExposedVarsF32Variable s_alphaAtMax("Game/Services/Ghost/Alpha at max distance", 0.15f, 0.0f, 1.0f, 0.01f);
KeExposedVarsF32Variable s_alphaAtMin("Game/Services/Ghost/Alpha at min distance", 0.0f, 0.0f, 1.0f, 0.01f);
KeExposedVarsRGBVariable s_colourOverride("Game/Services/Ghost/Colour Override", KeCoreColourU8T<0, 1, 2, 3>(0, 0, 0));
KeExposedVarsBoolVariable s_useColourOverride("Game/Services/Ghost/USe Colour Override", false);
KeExposedVarsF32Variable s_minLightness("Game/Services/Ghost/Min Lightness", 0.5f, 0.0f, 1.0f, 0.01f);

constexpr unsigned int k_COLOUR_TEXTURE_SIZE = 4;
// One above the largest byte value, so a comparison with a real alpha byte cannot match.
constexpr uint32_t k_NO_ALPHA_SENT = 0x100u;
const char* const k_SHADOW_TEXTURE = "genericfx.texture.ghost_shadow";

KeResourceDatabase* Database()
{
    // The override wins over the resource manager. UpdateLoadGhost tests the same pointer and then
    // asks for no pack.
    if (VehicleGhost::ms_pResourceDatabase)
        return VehicleGhost::ms_pResourceDatabase;
    return g_pKeResourceManager ? &g_pKeResourceManager->GetDatabase() : nullptr;
}

KeVector4 SafeNormalised(const KeVector4& v)
{
    // A zero vector stays zero instead of being divided by its length. GetCubicFramePosition
    // relies on this at frame 0 and wherever two neighbouring frames share a position.
    const float length = v.Length3();
    return length > 0.0f ? v * (1.0f / length) : KeVector4(0.0f, 0.0f, 0.0f, 0.0f);
}
}  // namespace

KeResourceDatabase* VehicleGhost::ms_pResourceDatabase = nullptr;

// The texture object exists from here on but has no pixels yet. RenderThreadUpdateMaterial creates
// them with the first ghost material.
VehicleGhost::VehicleGhost()
    : m_bPlaying(0), m_fPlayTime(0.0f), m_bEnabled(1), m_bVisible(1), m_bShadowEnabled(0),
      m_mTransform(KeMatrix4Identity), m_fAlpha(0.0f), m_fShadowAlpha(0.0f), m_uPrevFrame(0), m_uNextFrame(0),
      m_fBlend(0.0f), m_pRequestedCar(nullptr), m_pLoadingCar(nullptr), m_pLoadedCar(nullptr), m_uPackWaited(0),
      m_pSceneRoot(nullptr), m_pWorld(nullptr), m_pShadow(nullptr),
      m_pColourTexture(KeCoreAllocator::New<KeRenderTexture>()), m_uSentAlpha(k_NO_ALPHA_SENT)
{
}

VehicleGhost::~VehicleGhost()
{
    // The shadow is a plain pointer and the pack just a name, so the members' own destructors
    // would give neither of them back.
    Destroy();
}

void VehicleGhost::Create()
{
    UpdateGhost(0.0f, nullptr);
}

void VehicleGhost::AddToWorld(KeSceneNodeBase* sceneRoot, KeCollisionWorld* world)
{
    // Both pointers are kept because the model and the shadow can come later: InstanceGhostModel
    // and CreateShadow then attach them to what is remembered here.
    m_pSceneRoot = sceneRoot;
    m_pWorld = world;
    if (m_pShadow)
        m_pShadow->AddToWorld(world);
    if (!m_pEntity)
        return;
    if (sceneRoot)
        sceneRoot->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(m_pEntity.Get()));
    else if (m_pEntity->GetParent())
        m_pEntity->RemoveFromParent(0);
}

void VehicleGhost::CreateShadow(KeSceneNodeBlobShadow* node, const float colour[4])
{
    // The old shadow has to go back to the node that made it, so this runs before m_shadowNode is
    // replaced.
    DestroyShadow();
    if (!node)
        return;
    KeSceneNodeBlobShadow::Params params;
    if (KeResourceDatabase* database = Database())
        params.m_pTexture = database->FindResourceByName<KeRenderTexture>(k_SHADOW_TEXTURE).Get();
    params.m_uBufferSize = 400;
    params.m_centre = KeVector4(0.0f, 0.0f, 0.0f, 0.0f);
    // Half sizes: the full box is 2.38 x 1.574 x 4.14.
    params.m_halfExtent = KeVector4(1.19f, 0.787f, 2.07f, 0.0f);
    params.m_uCollisionType = 0x10000000u;
    params.m_uCollisionFlags = 2u;
    params.m_uCategoryMask = 1u;
    params.m_fDepth = 100.0f;
    m_pShadow = node->CreateShadow(params);
    // On failure m_shadowNode stays empty too, so the shadow and its node are either both set or
    // both null.
    if (!m_pShadow)
        return;
    m_shadowNode = KeCoreRefPtr<KeSceneNodeBlobShadow>(node);
    m_pShadow->m_fLift = 0.01f;
    // Without a colour the shadow is opaque black: 0, 0, 0, 1.
    for (unsigned int i = 0; i < 4; ++i)
        m_pShadow->m_colour[i] = colour ? colour[i] : (i == 3 ? 1.0f : 0.0f);
    m_pShadow->m_fStrength = 0.0f;
    m_pShadow->m_worldTransform = m_mTransform;
    if (m_pWorld)
        m_pShadow->AddToWorld(m_pWorld);
    // Shown only as the playback says, from the start.
    UpdateVisuals();
}

void VehicleGhost::DestroyShadow()
{
    // The node reference is dropped after this call, since the node must still be alive to take
    // its shadow back.
    if (m_pShadow && m_shadowNode)
        m_shadowNode->DestroyShadow(m_pShadow);
    m_pShadow = nullptr;
    m_shadowNode = KeCoreRefPtr<KeSceneNodeBlobShadow>();
}

void VehicleGhost::RemoveEntity()
{
    // Letting go of our reference would not by itself take the car out from under its scene
    // parent.
    if (m_pEntity && m_pEntity->GetParent())
        m_pEntity->RemoveFromParent(0);
    m_pEntity = KeCoreRefPtr<KeSceneNodeEntity>();
}

KeStringT<char> VehicleGhost::GetCarPackName(const VehicleDatabase::Car& car)
{
    // A file name "buggy.xyz" gives "data/buggy/buggy.res".
    KeStringT<char> base(car.m_fileName);
    base.SetChopExtension();
    KeStringT<char> pack("data/");
    pack += base;
    pack += "/";
    pack += base;
    pack += ".res";
    return pack;
}

void VehicleGhost::LoadGhostVehicle(unsigned int carHash)
{
    // The index found below is used directly, so the table must hold at least one record.
    if (!g_pVehicleDatabase || g_pVehicleDatabase->m_cars.GetCount() == 0)
        return;
    const VehicleDatabase::Car* car = &g_pVehicleDatabase->m_cars[g_pVehicleDatabase->GetCarIndexFromHash(carHash)];
    // Asking again for the current car also cancels a request still waiting. With A loaded and B
    // requested, a new call for A drops B and keeps A's model.
    if (car == m_pLoadingCar || car == m_pLoadedCar)
    {
        m_pRequestedCar = nullptr;
        return;
    }
    // This just notes the wish. A later call before the next update replaces it, so cars skipped
    // over in between are not loaded.
    m_pRequestedCar = car;
}

void VehicleGhost::ReleaseCarPack()
{
    // The empty name means there is nothing to give back. Clearing it at the end makes a second
    // call harmless.
    if (m_carPack.IsEmpty())
        return;
    // Render tasks queued for the model still name the pack's materials; the
    // resource manager frees its memory only after they have run.
    if (g_pKeResourceManager)
        g_pKeResourceManager->UnloadResource(m_carPack);
    m_carPack = KeStringT<char>();
}

void VehicleGhost::UpdateLoadGhost()
{
    // The model is removed before the pack it was built from is released. Keep this order here and
    // in Destroy.
    if (m_pRequestedCar)
    {
        // A car loading or loaded before goes: model, pack and all.
        RemoveEntity();
        ReleaseCarPack();
        m_pLoadedCar = nullptr;
        m_pLoadingCar = m_pRequestedCar;
        m_pRequestedCar = nullptr;
        m_uPackWaited = 0;
        // When no pack is asked for, m_carPack stays empty and the steps below finish the load in
        // this same update.
        if (g_pKeResourceManager && !ms_pResourceDatabase && !m_pLoadingCar->m_fileName.IsEmpty())
        {
            m_carPack = GetCarPackName(*m_pLoadingCar);
            g_pKeResourceManager->LoadResource(m_carPack);
        }
    }
    if (!m_pLoadingCar)
        return;
    // Without a resource manager (tools, tests) the packs that are in the
    // database are all there will be.
    if (!m_carPack.IsEmpty() && g_pKeResourceManager->IsLoading(m_carPack))
    {
        m_uPackWaited = 1;
        return;
    }
    // The car counts as loaded even if no model can be made from it, so the attempt is not
    // repeated every update. Both pending pointers must be null before InstanceGhostModel runs: it
    // calls UpdateGhost, which comes back into this method and has to find nothing left to do.
    m_pLoadedCar = m_pLoadingCar;
    m_pLoadingCar = nullptr;
    // Registering the pack queued render tasks that complete its materials,
    // and the ghost material is copied from one: they run first. A pack the
    // race had already loaded queued nothing new.
    if (m_uPackWaited && g_pRenderManager)
        g_pRenderManager->Flush();
    m_uPackWaited = 0;
    InstanceGhostModel(*m_pLoadedCar);
}

unsigned int VehicleGhost::InstanceGhostModel(const VehicleDatabase::Car& car)
{
    RemoveEntity();
    KeResourceDatabase* database = Database();
    if (!database || car.m_fileName.IsEmpty() || car.m_entityName.IsEmpty())
        return 0;
    std::string base(car.m_fileName.GetText());
    const std::string::size_type dot = base.rfind('.');
    if (dot != std::string::npos)
        base.resize(dot);
    // For the file name "buggy.xyz" the prefix is "buggy.buggy.", so the material sought is
    // "buggy.buggy.material.ghost".
    const std::string prefix = base + "." + base + ".";
    KeCoreRefPtr<KeSceneNodeBase> definition =
        KeSceneNodeImage::FindDefinition(*database, (prefix + "node." + car.m_entityName.GetText()).c_str());
    // The name alone does not settle the type. This check and the one on the instance make the
    // cast below valid.
    if (!definition || !definition->GetDerivedFrom(KeSceneNodeDefEntity::ms_RTTI))
        return 0;
    KeCoreRefPtr<KeSceneNodeBase> node = definition->Instance(nullptr, nullptr);
    if (!node || !node->GetDerivedFrom(KeSceneNodeEntity::ms_RTTI))
        return 0;
    m_pEntity = KeCoreRefPtr<KeSceneNodeEntity>(static_cast<KeSceneNodeEntity*>(node.Get()));
    // The ghost casts and receives no model shadows and stays out of bloom and cube maps. Its
    // ground shadow is the separate blob shadow.
    m_pEntity->ChangeRenderFlag(KeSceneNodeRenderable::k_flagShadowCast, 0);
    m_pEntity->ChangeRenderFlag(KeSceneNodeRenderable::k_flagBloomRender, 0);
    m_pEntity->ChangeRenderFlag(KeSceneNodeRenderable::k_flagShadowReceive, 0);
    m_pEntity->ChangeRenderFlag(KeSceneNodeRenderable::k_flagCubeMapRender, 0);
    m_pEntity->ChangeRenderFlag(KeSceneNodeRenderable::k_flagMotionBlurMaskOut, 1);
    // Without a scene root the car waits unattached until AddToWorld gets one.
    if (m_pSceneRoot)
        m_pSceneRoot->AddChildTail(node);
    m_fAlpha = 0.0f;
    MaterialMessage message;
    message.m_entity = m_pEntity;
    // A private copy: the tint texture is this ghost's alone.
    KeCoreRefPtr<KeRenderMaterial> material =
        database->FindResourceByName<KeRenderMaterial>((prefix + "material.ghost").c_str());
    if (material)
        message.m_material = material->Instance();
    // The alpha bits are left at 0, so the car starts fully transparent. m_uSentAlpha is set to
    // match, and UpdateVisuals queues a colour once the opacity byte leaves 0.
    message.m_uColour = m_ghostData.m_setup.m_uColour & 0x00FFFFFFu;
    message.m_colourTexture = m_pColourTexture;
    m_uSentAlpha = 0;
    // Queued before any colour message for this car, because this task creates the texture that
    // colour messages write to.
    if (g_pRenderManager)
        g_pRenderManager->AddTaskCopyObject(&VehicleGhost::RenderThreadUpdateMaterial, message);
    // Places the new model at the current play time at once. With no player given the opacity is
    // 0, so it stays hidden.
    UpdateGhost(0.0f, nullptr);
    return 1;
}

void VehicleGhost::Destroy()
{
    // The colour texture and the public switches are left alone, but the scene root and world are
    // forgotten: a ghost used again needs AddToWorld once more.
    DestroyShadow();
    RemoveEntity();
    ReleaseCarPack();
    m_pRequestedCar = nullptr;
    m_pLoadingCar = nullptr;
    m_pLoadedCar = nullptr;
    m_uPackWaited = 0;
    m_pSceneRoot = nullptr;
    m_pWorld = nullptr;
    m_ghostData.Reset();
    m_ghostData.m_frames.clear();
    m_owner = ProfileId();
}

uint32_t VehicleGhost::GetTexelColour(uint32_t colour)
{
    if (s_useColourOverride.m_value)
    {
        // The override replaces red, green and blue but keeps the alpha, so the distance fade
        // still works.
        const KeCoreColourU8T<0, 1, 2, 3>& o = s_colourOverride.m_value;
        colour = (colour & 0xFF000000u) | uint32_t(o.c[0]) | uint32_t(o.c[1]) << 8 | uint32_t(o.c[2]) << 16;
    }
    const uint32_t alphaByte = colour >> 24;
    const VehicleColourHsl hsl = VehicleColourToHsl(colour);
    float out[3];
    // Lightness is raised, not lowered, which keeps dark cars visible as ghosts. With the default
    // minimum of 0.5, black at alpha 51 (0.2) becomes grey 0.5, times 0.2 is 0.1, times 255 is 25
    // after truncation: 0x33191919.
    VehicleColourFromHsl(hsl.m_hue, hsl.m_saturation, std::max(hsl.m_lightness, s_minLightness.m_value), out);
    const float a = float(alphaByte) / 255.0f;
    uint32_t result = alphaByte << 24;
    // The clamp comes before the conversion, since a negative float has no defined unsigned value
    // and one above 1 would spill into the next channel.
    for (unsigned int c = 0; c < 3; ++c)
        result |= uint32_t(std::min(std::max(out[c] * a, 0.0f), 1.0f) * 255.0f) << (8u * c);
    return result;
}

void VehicleGhost::RenderThreadUpdateMaterial(KeRenderContext& context, MaterialMessage& message)
{
    // Without a ghost material the car keeps its own and the texture is not created here.
    if (!message.m_material || !message.m_entity)
        return;
    const KeSceneNodeDefEntity* definition = message.m_entity->GetEntityDefinition();
    for (uint32_t slot = 0; definition && slot < definition->GetRecordCount(); ++slot)
    {
        // A record can have no model instance, in which case the slot is skipped.
        KeModelResourceModelInstance* model = message.m_entity->GetModelInstance(slot);
        for (uint32_t m = 0; model && m < model->GetMaterialCount(); ++m)
            model->SetMaterial(m, message.m_material.Get());
    }
    KeRenderTexture* texture = message.m_colourTexture.Get();
    if (!texture)
        return;
    // Width 0 marks a texture not created yet. It outlives the single car, so later cars reuse it
    // and just bind it to their new material.
    if (texture->GetWidth() == 0)
    {
        KeRenderTextureCreationParams params;
        params.m_width = k_COLOUR_TEXTURE_SIZE;
        params.m_height = k_COLOUR_TEXTURE_SIZE;
        params.m_format = KeRenderTextureCreationParams::MakeFormatWord(KE_RENDER_TEXTURE_FORMAT_RGBA8, 1);
        texture->RenderThreadCreate(context, &params);
    }
    message.m_material->SetTexture(0, texture);
    // The texture is filled within the same task, so a newly created one has its colour before the
    // task ends.
    ColourMessage colour{message.m_colourTexture, message.m_uColour};
    RenderThreadUpdateColour(context, colour);
}

void VehicleGhost::RenderThreadUpdateColour(KeRenderContext& context, ColourMessage& message)
{
    // A colour that arrives before the texture exists is dropped. The material message brings its
    // own colour when it creates it.
    KeRenderTexture* texture = message.m_colourTexture.Get();
    if (!texture || texture->GetWidth() == 0)
        return;
    const uint32_t colour = GetTexelColour(message.m_uColour);
    KeRenderTextureLock lock;
    texture->RenderThreadLock(context, 0, 0, lock);
    if (lock.m_pData)
    {
        for (unsigned int y = 0; y < texture->GetHeight(); ++y)
        {
            for (unsigned int x = 0; x < texture->GetWidth(); ++x)
            {
                // Rows are m_pitch bytes apart, which can be more than the width times 4, so the
                // address is worked out from the pitch.
                uint8_t* out = lock.m_pData + y * lock.m_pitch + x * 4u;
                // Writing byte by byte, low byte first, gives red, green, blue, alpha on any
                // processor: 0x33191919 is stored as 19 19 19 33.
                for (unsigned int c = 0; c < 4; ++c)
                    out[c] = uint8_t(colour >> (8u * c));
            }
        }
    }
    // The unlock is made even when the lock gave no memory, so the two calls stay paired.
    texture->RenderThreadUnlock(context, 0, 0, lock);
}

void VehicleGhost::UpdateVisuals()
{
    if (m_pShadow)
    {
        // Following and being visible are separate: while playing, the shadow keeps tracking a
        // ghost that is switched off, so it is in the right place when switched on again.
        const unsigned int follow = m_bShadowEnabled && m_bPlaying && !m_ghostData.m_frames.empty();
        m_pShadow->m_uVisible = follow && m_bEnabled && m_bVisible ? 1u : 0u;
        if (follow)
        {
            m_pShadow->m_worldTransform = m_mTransform;
            m_pShadow->m_fStrength = m_fShadowAlpha;
            m_pShadow->m_uNeedsUpdate = 1;
        }
    }
    if (!m_pEntity)
        return;
    const unsigned int shown = GetShown();
    // The node flags are touched just when the state changes, not on every update.
    if (shown != (m_pEntity->IsEnabled() ? 1u : 0u))
        m_pEntity->ModifyNodeBaseFlags(shown, shown ? 0u : 1u);
    if (!m_ghostData.m_frames.empty())
        m_pEntity->SetLocalTransform(m_mTransform);
    // The opacity is compared as a byte, so changes too small to show queue no render task. An
    // opacity of 0.15 gives 38.
    const uint32_t alphaByte = uint32_t(m_fAlpha * 255.0f);
    if (alphaByte != m_uSentAlpha && g_pRenderManager)
    {
        // Noted just when a message is really queued. Without a render manager the difference
        // remains and is sent once there is one.
        m_uSentAlpha = alphaByte;
        ColourMessage message{m_pColourTexture, (m_ghostData.m_setup.m_uColour & 0x00FFFFFFu) | alphaByte << 24};
        g_pRenderManager->AddTaskCopyObject(&VehicleGhost::RenderThreadUpdateColour, message);
    }
}

void VehicleGhost::TakeGhostData(const GameSaveDataGhost* ghost)
{
    // The old recording and its play time go first, so a null or refused ghost leaves the object
    // empty. The argument must therefore not be this object's own m_ghostData.
    m_fPlayTime = 0.0f;
    m_ghostData.Reset();
    m_ghostData.m_frames.clear();
    // One bad frame refuses the whole recording. The search in UpdateGhost needs times that do not
    // go back.
    if (ghost && ServiceRecordGhost::FramesAreValid(ghost->m_frames.data(), uint32_t(ghost->m_frames.size())))
        m_ghostData.CopyFrom(*ghost);
}

void VehicleGhost::GetLatestGhostData(KeSceneNodeBlobShadow* shadowNode, const float colour[4])
{
    // Done before the choice is made, so that no shadow is left standing when the stage turns out
    // to have no ghost.
    if (shadowNode)
        DestroyShadow();
    m_owner = ProfileId();
    GameSaveDataGhost chosen;
    GameSaveData* save = g_pGameSaveDataManager ? g_pGameSaveDataManager->GetSaveData() : nullptr;
    if (GameSaveDataStage* stage = save ? save->GetCurrentStageData() : nullptr)
        stage->CopyUsedGhostData(chosen, m_owner);
    // A stored or downloaded ghost is checked again before it is played: the
    // save may have come from another build or a hostile download.
    TakeGhostData(&chosen);
    if (m_ghostData.m_frames.empty())
    {
        // The stage may have filled in an owner for a recording that was then refused. Clearing it
        // keeps the owner in step with what is played.
        m_owner = ProfileId();
        return;
    }
    LoadGhostVehicle(m_ghostData.m_uCarHash);
    if (shadowNode)
        CreateShadow(shadowNode, colour);
}

unsigned int VehicleGhost::OnRestart(KeSceneNodeBlobShadow* shadowNode, const float colour[4])
{
    // Cleared first, so the shadow and model updates made during the restart already see a ghost
    // that is not playing.
    m_bPlaying = 0;
    GetLatestGhostData(shadowNode, colour);
    // Starts the requested car's load right away and puts the ghost at its first frame.
    UpdateGhost(0.0f, nullptr);
    return m_ghostData.m_frames.empty() ? 0u : 1u;
}

unsigned int VehicleGhost::OnRestart(const GameSaveDataGhost* ghost)
{
    m_bPlaying = 0;
    m_owner = ProfileId();
    TakeGhostData(ghost);
    // With an empty ghost the previous car stays loaded but hidden, since GetShown requires
    // frames. The next ghost with the same car needs no new load.
    if (!m_ghostData.m_frames.empty())
        LoadGhostVehicle(m_ghostData.m_uCarHash);
    UpdateGhost(0.0f, nullptr);
    return m_ghostData.m_frames.empty() ? 0u : 1u;
}

unsigned int VehicleGhost::GetShown() const
{
    return m_bEnabled && m_bVisible && m_bPlaying && m_fAlpha > 0.0f && !m_ghostData.m_frames.empty() ? 1u : 0u;
}

KeVector4 VehicleGhost::FramePosition(uint32_t i) const
{
    // The index is not checked, so callers must keep it below the frame count. The w of 1 marks a
    // point, and the difference of two positions has w 0.
    const GhostFrame& f = m_ghostData.m_frames[i];
    return KeVector4(ServiceRecordGhost::DecompressFloat(f.m_position[0]),
                     ServiceRecordGhost::DecompressFloat(f.m_position[1]),
                     ServiceRecordGhost::DecompressFloat(f.m_position[2]), 1.0f);
}

void VehicleGhost::GetCubicFramePosition(KeVector4& outPosition, uint32_t prev, float f) const
{
    const uint32_t count = uint32_t(m_ghostData.m_frames.size());
    // At frame 0 the neighbour is the frame itself. Its chord is zero, so the start tangent simply
    // points along the first segment.
    const KeVector4 p0 = FramePosition(prev == 0 ? prev : prev - 1);
    const KeVector4 p1 = FramePosition(prev);
    // On the last frame p2 equals p1 and every tangent comes out zero, so the result is that
    // frame's position for any f.
    const KeVector4 p2 = FramePosition(prev + 1 < count ? prev + 1 : prev);
    // Past the last frame the path carries straight on along the last chord:
    // standing in the previous frame there would give the last segment a zero
    // end tangent, and the ghost would slow to a stop over its last interval
    // (3 m behind the car at 30 m/s).
    const KeVector4 p3 = prev + 2 < count ? FramePosition(prev + 2) : p2 + (p2 - p1);
    if (s_linear.m_value)
    {
        outPosition = (p1 + (p2 - p1) * f).Xyz1();
        return;
    }
    // Hermite tangents along the bisector of the neighbouring chords, as long
    // as the segment: the path passes through every recorded point without
    // overshooting at a sharp turn.
    const KeVector4 t1 = SafeNormalised(SafeNormalised(p2 - p1) - SafeNormalised(p0 - p1)) * (p2 - p1).Length3();
    // Scaled by the following chord, this equals the t1 that the next segment computes, so the
    // motion does not jerk at the shared frame. For p1 = (0,0,0), p2 = (10,0,0), p3 = (10,0,10)
    // the directions (0,0,1) and (-1,0,0) differ by (1,0,1), which gives the tangent (7.07, 0,
    // 7.07).
    const KeVector4 t2 = SafeNormalised(SafeNormalised(p3 - p2) - SafeNormalised(p1 - p2)) * (p3 - p2).Length3();
    KeCubicSpline::GetPositionWithVels(p1, t1.Xyz0(), p2, t2.Xyz0(), outPosition, f);
    outPosition.w = 1.0f;
}

void VehicleGhost::UpdateGhost(float dt, const KeVector4* player)
{
    // Runs before the test for frames, so a load goes on even while there is no ghost to play.
    UpdateLoadGhost();
    const std::vector<GhostFrame>& frames = m_ghostData.m_frames;
    if (frames.empty())
    {
        m_fAlpha = 0.0f;
        m_fShadowAlpha = 0.0f;
        UpdateVisuals();
        return;
    }
    const uint32_t count = uint32_t(frames.size());
    // A single frame has nothing to move towards, so its time stands still.
    if (m_bEnabled && count >= 2)
        m_fPlayTime += dt;

    // The first frame whose time is not before the play time.
    uint32_t lo = 0, hi = count;
    // Halving search over times in rising order. With times 0, 0.5, 1.0 and play time 0.6 it ends
    // at lo = 2, so prev = 1, next = 2 and the blend is 0.1 / 0.5 = 0.2.
    while (lo < hi)
    {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (ServiceRecordGhost::DecompressFloat(frames[mid].m_time) < m_fPlayTime)
            lo = mid + 1;
        else
            hi = mid;
    }
    // At or before the first frame prev and next are both 0. Past the end lo equals count, and
    // both become the last frame.
    const uint32_t prev = lo > 0 ? lo - 1 : 0;
    const uint32_t next = std::min(lo, count - 1);
    const float tPrev = ServiceRecordGhost::DecompressFloat(frames[prev].m_time);
    const float tNext = ServiceRecordGhost::DecompressFloat(frames[next].m_time);
    // Two frames with equal times would divide by zero, so they give 0 instead.
    float f = tNext > tPrev && m_fPlayTime != tPrev ? (m_fPlayTime - tPrev) / (tNext - tPrev) : 0.0f;
    // A reset frame is jumped to, never blended into. Before the first frame
    // both ends are frame 0 (itself flagged as the start), so the blend stays 0.
    const bool jump = frames[next].m_recorder != 0 && next != prev;
    // With the blend at 1 the rotation is also taken wholly from the reset frame, so the ghost
    // stands there for the whole interval leading up to it.
    if (jump || m_fPlayTime > tNext)
        f = 1.0f;
    m_uPrevFrame = prev;
    m_uNextFrame = next;
    m_fBlend = f;

    // Rotation: the shorter way round, spherical unless nearly equal.
    float a[4], b[4], q[4];
    ServiceRecordGhost::DecompressQuat(a, frames[prev].m_rotation);
    ServiceRecordGhost::DecompressQuat(b, frames[next].m_rotation);
    float dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    if (dot < 0.0f)
    {
        // A quaternion and its negative are the same rotation. Flipping one end makes the dot
        // product positive and keeps the angle below within a quarter turn.
        for (float& c : a)
            c = -c;
        dot = -dot;
    }
    float wa = 1.0f - f, wb = f;
    // Near 1 the sine goes to 0 and rounding could push the dot past what acos accepts. The plain
    // weights serve there: at 0.999 the angle is about 0.045 rad, and the blend of two unit
    // quaternions is shorter than 1 by less than 0.0003.
    if (dot < 0.999f)
    {
        const float theta = std::acos(dot);
        const float s = std::sin(theta);
        wa = std::sin((1.0f - f) * theta) / s;
        wb = std::sin(f * theta) / s;
    }
    for (unsigned int i = 0; i < 4; ++i)
        q[i] = a[i] * wa + b[i] * wb;

    KeVector4 position;
    if (jump)
        position = FramePosition(next);
    else
        GetCubicFramePosition(position, prev, f);

    const float x = q[0], y = q[1], z = q[2], w = q[3];
    // The first three vectors are the turned x, y and z axes, the fourth is the position. A
    // quarter turn about y (y = w = 0.7071) gives the first as (0, 0, -1). The formula expects a
    // unit quaternion.
    m_mTransform = KeMatrix4(KeVector4(1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), 0.0f),
                             KeVector4(2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w), 0.0f),
                             KeVector4(2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y), 0.0f),
                             position.Xyz1());

    // The transform is already set at this point, so a ghost without a player is placed correctly
    // but unseen.
    if (!player)
    {
        m_fAlpha = 0.0f;
        m_fShadowAlpha = 0.0f;
        UpdateVisuals();
        return;
    }
    const float d = (position - *player).Length3();
    // The shadow fades in over a much shorter range than the car, from 0.1 to 1 m: at 0.55 m it is
    // 0.45 / 0.9 = 0.5.
    m_fShadowAlpha = d > 1.0f ? 1.0f : d > 0.1f ? (d - 0.1f) / 0.9f : 0.0f;
    const float lo2 = s_minAlphaDistance.m_value, hi2 = s_maxAlphaDistance.m_value;
    // Testing the far limit first means the division is reached just for lo2 < d <= hi2, so its
    // divisor is above 0 whatever the two variables are set to.
    const float t = d > hi2 ? 1.0f : d > lo2 ? (d - lo2) / (hi2 - lo2) : 0.0f;
    // With the default settings a distance of 9 m gives t = 3 / 6 = 0.5 and an opacity of 0.075,
    // which is sent as byte 19.
    m_fAlpha = (1.0f - t) * s_alphaAtMin.m_value + t * s_alphaAtMax.m_value;
    UpdateVisuals();
}

void VehicleGhost::RenderDebug() const
{
    KeCollisionDebugRenderer* renderer = KeCollisionDebugRenderer::ms_renderer;
    const uint32_t count = uint32_t(m_ghostData.m_frames.size());
    if (!renderer || !s_showDebug.m_value || count < 3)
        return;
    const KeCollisionDebugRenderer::Colour white(255, 255, 255, 255);
    const KeCollisionDebugRenderer::Colour cyan(0, 255, 255, 255);
    // Thin upright quads: the shape renderer has no line primitive.
    const KeVector4 up(0.0f, 0.05f, 0.0f, 0.0f);
    for (uint32_t i = 1; i + 1 < count; ++i)
    {
        KeVector4 previous = FramePosition(i - 1);
        for (uint32_t k = 0; k < 10; ++k)
        {
            KeVector4 next;
            // Dividing by 9 makes the ten steps run from 0 to exactly 1, so the last quad ends on
            // frame i. The first has no length, as it starts and ends on frame i - 1.
            GetCubicFramePosition(next, i - 1, float(k) / 9.0f);
            const KeVector4 quad[4] = {previous.Xyz1(), next.Xyz1(), (previous + up).Xyz1(), (next + up).Xyz1()};
            renderer->KeCollisionDebugQuad(quad, white);
            previous = next;
        }
        renderer->KeCollisionDebugSphere(KeMatrix4::Translation(FramePosition(i)), 0.25f, cyan);
    }
}
