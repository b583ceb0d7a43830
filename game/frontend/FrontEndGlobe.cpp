/*
 * Shows a rally globe and a flat pin board in a private scene drawn to a texture, and lets the
 * player turn, spin and pick from them. BuildLocations makes one Location per rally, in database
 * order, and the other methods index that array by rally number. Yaw and pitch are the shared
 * camera state: dragging, spinning and blending change them, and SetCameraFromAngles turns them
 * into a transform. Update runs these steps each frame and then moves the light, while SetType and
 * UpdateCoins decide which model, pins and markers show. Light values and flag textures reach the
 * render thread as queued tasks.
 */
#include "game/frontend/FrontEndGlobe.h"

#include "engine/app/KeExposedVarsBoolVariable.h"
#include "engine/collision/KeCollisionObject.h"
#include "engine/collision/KeCollisionRay.h"
#include "engine/collision/KeCollisionShape.h"
#include "engine/collision/KeCollisionWorld.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeNameHash.h"
#include "engine/render/KeModelResourceLight.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/physics/KePhysicsManager.h"
#include "engine/physics/KePhysicsWorld.h"
#include "engine/scene/KeSceneManager.h"
#include "engine/scene/KeSceneNodeCamera.h"
#include "engine/scene/KeSceneNodeDefEntity.h"
#include "engine/scene/KeSceneNodeEntity.h"
#include "engine/scene/KeSceneNodeImage.h"
#include "engine/scene/KeSceneNodeLight.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "engine/ui/KeUIManager.h"
#include "game/frontend/FrontEndRotationHistory.h"
#include "game/flow/GameDebugRenderer.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataChampionship.h"
#include "game/savedata/GameSaveDataCurrent.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/savedata/GameSaveDataRally.h"
#include "game/savedata/GameSaveDataServices.h"
#include "game/track/TrackDatabase.h"

#include <cmath>

// The scene definitions are looked up by these names at construction. A name that isn't found, or
// that isn't an entity, gives a null entity, and the code below then works without that model.
const char* const FrontEndGlobe::k_GLOBE_MODEL = "frontend.entity.globe";
const char* const FrontEndGlobe::k_PINBOARD_MODEL = "frontend.entity.pinboard";
const char* const FrontEndGlobe::k_PIN_MODEL = "frontend.entity.pin";
const char* const FrontEndGlobe::k_LOCKED_PIN_MODEL = "frontend.entity.pin_locked";
const char* const FrontEndGlobe::k_PINBOARD_LOCK_MODEL = "frontend.entity.pinboard_lock";
// Name of the texture slot on the pin and board materials that RenderThreadCreate replaces with
// each rally's own flag.
const char* const FrontEndGlobe::k_FLAG_TEXTURE = "flag";

namespace
{
// When on, UpdateCoins shows the new and in-progress markers and the first trophy for every rally,
// whatever the save data says.
KeExposedVarsBoolVariable s_showAllIcons("Game/FrontEnd/Globe/Show All Icons", false);
KeExposedVarsRGBfVariable s_ambColourPin("Game/FrontEnd/Globe/AmbColourPin",
                                         KeCoreColourF32T<0, 1, 2, 3>(1.0f, 1.0f, 1.0f, 1.0f));
KeExposedVarsF32Variable s_ambIntensityPin("Game/FrontEnd/Globe/AmbIntensityPin", 0.5f, 0.0f, 2.0f, 0.01f);
KeExposedVarsF32Variable s_dirIntensityPin("Game/FrontEnd/Globe/DirIntensityPin", 0.5f, 0.0f, 2.0f, 0.01f);
// Cone angles are full angles in degrees, from edge to edge; LightTask halves them before taking
// the cosine. The PB pair below replaces this pair while the pin board is shown.
KeExposedVarsF32Variable s_innerSpot("Game/FrontEnd/Globe/Light Inner Spot Angle Degs", 20.0f, 0.0f, 180.0f, 0.01f);
KeExposedVarsF32Variable s_outerSpot("Game/FrontEnd/Globe/Light Outer Spot Angle Degs", 40.0f, 0.0f, 180.0f, 0.01f);
KeExposedVarsF32Variable s_innerSpotPB("Game/FrontEnd/Globe/Light Inner Spot Angle Degs PB", 9.0f, 0.0f, 180.0f,
                                       0.01f);
KeExposedVarsF32Variable s_outerSpotPB("Game/FrontEnd/Globe/Light Outer Spot Angle Degs PB", 15.0f, 0.0f, 180.0f,
                                       0.01f);
// The spot light's range is sent as a start and a factor, 1 / (max - min). The defaults give 1 /
// (200 - 100) = 0.01; equal distances give a factor of 0 instead of a division by zero.
KeExposedVarsF32Variable s_lightMinDistance("Game/FrontEnd/Globe/Light Min Distance", 100.0f, 1.0f, 1000.0f, 1.0f);
KeExposedVarsF32Variable s_lightMaxDistance("Game/FrontEnd/Globe/Light Max Distance", 200.0f, 1.0f, 1000.0f, 1.0f);
// The globe light's distance from the centre, as a multiple of the globe's horizontal radius, so
// it scales with the model.
KeExposedVarsF32Variable s_lightDistMul("Game/FrontEnd/Globe/Light Dist Mul", 10.0f, 0.1f, 20.0f, 0.001f);
KeExposedVarsF32Variable s_lightYaw("Game/FrontEnd/Globe/Light Yaw", 320.0f, 0.0f, 360.0f, 0.01f);
KeExposedVarsF32Variable s_lightPitch("Game/FrontEnd/Globe/Light Pitch", 30.0f, -90.0f, 90.0f, 0.01f);
// Radians of turn for one unit of the movement that FrontEndDrag reports: a dx of 0.1 turns the
// globe by 0.5 rad with the default.
KeExposedVarsF32Variable s_rotateMul("Game/FrontEnd/Globe/Rotate Mul", 5.0f, 0.1f, 10.0f, 0.001f);
KeExposedVarsF32Variable s_fov("Game/FrontEnd/Globe/FOV", 45.0f, 1.0f, 180.0f, 1.0f);
KeExposedVarsF32Variable s_dist("Game/FrontEnd/Globe/Dist", 1.35f, 0.1f, 5.0f, 0.01f);
// These offsets are added to a pin's own angles, so the camera comes to rest a little to the side
// and below it and the pin doesn't stand in the exact middle of the view.
KeExposedVarsF32Variable s_centralOffsetYaw("Game/FrontEnd/Globe/Central Offset Yaw", 16.0f, -180.0f, 180.0f, 0.01f);
KeExposedVarsF32Variable s_centralOffsetPitch("Game/FrontEnd/Globe/Central Offset Pitch", -14.0f, -90.0f, 90.0f,
                                              0.01f);
// Speed lost while spinning, in radians per second for each second. A flick of 3 rad/s stops after
// 3 / 20 = 0.15 s.
KeExposedVarsF32Variable s_decelleration("Game/FrontEnd/Globe/Decelleration", 20.0f, 0.01f, 100.0f, 0.01f);
KeExposedVarsF32Variable s_pulseInSpeed("Game/FrontEnd/Globe/Pulse In Speed", 1.0f, 0.01f, 100.0f, 0.01f);
KeExposedVarsF32Variable s_pulseOutSpeed("Game/FrontEnd/Globe/Pulse Out Speed", 2.0f, 0.01f, 100.0f, 0.01f);
KeExposedVarsF32Variable s_pulseMaxScale("Game/FrontEnd/Globe/Pulse Max Scale", 1.7f, 1.0f, 10.0f, 0.01f);
// Both pitch limits stay below 90 degrees because FacingOrigin can't find a sideways axis for a
// camera straight above or below the centre.
KeExposedVarsF32Variable s_maxPitch("Game/FrontEnd/Globe/Camera Max Pitch", 80.0f, 1.0f, 89.0f, 1.0f);
KeExposedVarsF32Variable s_maxPitchPinboard("Game/FrontEnd/Globe/Camera Max Pitch PinBoard", 45.0f, 1.0f, 89.0f,
                                            1.0f);

constexpr float k_PI = 3.14159265f;
constexpr float k_TWO_PI = 6.2831853f;
constexpr float k_DEG_TO_RAD = 0.017453292f;
// The camera distance worked out in SetCameraFromAngles has to keep the models between these two
// planes, so a larger model or a larger distance factor may call for a larger far plane.
constexpr float k_NEAR = 2.0f;
constexpr float k_FAR = 50.0f;
// The pin-board light: where it stands and how fast its aim follows the rally.
const KeVector4 k_PINBOARD_LIGHT(-20.0f, 0.0f, 0.0f, 1.0f);
constexpr float k_LIGHT_TARGET_SPEED = 20.0f;  // units per second
// Length of the window of past angles from which StopGlobeTouch measures the release speed.
constexpr float k_HISTORY_SECONDS = 0.1f;
// How far a pin moves along its own axis while pulsing: outward when current.
constexpr float k_PULSE_SHIFT = 0.1f;
const unsigned int k_PIN_PICK_SOUND = KeNameHashConst("PIN_PICK");

// What one lighting task applies, copied when it is queued so that the
// render thread never reads the exposed variables or the mode while the game
// thread or a tool changes them.
struct LightValues
{
    // The values are handed over as a block of bytes with its size, so the members must stay plain
    // data. The light pointers are raw and keep nothing alive.
    KeModelResourceLight* m_pSpot;
    KeModelResourceLight* m_pAmbient;
    float m_spotColour[3];
    float m_fSpotIntensity;
    float m_fRangeStart;
    float m_fRangeFactor;
    float m_fInnerRad;
    float m_fOuterRad;
    float m_ambColour[3];
    float m_fAmbIntensity;
};

struct LightTask
{
    void Run(KeRenderContext& context, LightValues* v)
    {
        // Runs on the render thread and applies one queued set of values. Either light may be
        // null, and the other is still updated.
        if (!v)
            return;
        if (KeModelResourceLight* spot = v->m_pSpot)
        {
            FrontEndTextureView::RenderThreadSetLightType(context, *spot, eKeLightType_Spot);
            spot->SetColour(KeVector4(v->m_spotColour[0], v->m_spotColour[1], v->m_spotColour[2], 0.0f));
            spot->SetIntensity(v->m_fSpotIntensity);
            // The four parameters are range start, range factor, outer cosine and cone factor. The
            // local copy keeps x and y from the first write, so the second write adds the cone
            // without losing the range.
            KeVector4 p = spot->GetParameters();
            p.x = v->m_fRangeStart;
            p.y = v->m_fRangeFactor;
            spot->SetParameters(p);
            spot->UpdateAABB();
            // The cone: full strength inside the inner angle, none outside the outer.
            const float cosOuter = std::cos(v->m_fOuterRad * 0.5f);
            const float cosInner = std::cos(v->m_fInnerRad * 0.5f);
            p.z = cosOuter;
            // Scales the cosine so that it runs from 0 at the outer edge to 1 at the inner one.
            // With 20 and 40 degrees the half angles are 10 and 20, the cosines 0.985 and 0.940,
            // and the factor about 22. Equal angles give 0 and avoid dividing by zero.
            p.w = cosInner != cosOuter ? 1.0f / (cosInner - cosOuter) : 0.0f;
            spot->SetParameters(p);
            spot->SetConeAngle(v->m_fOuterRad);
            spot->UpdateAABB();
        }
        if (KeModelResourceLight* ambient = v->m_pAmbient)
        {
            FrontEndTextureView::RenderThreadSetLightType(context, *ambient, eKeLightType_Ambient);
            ambient->SetColour(KeVector4(v->m_ambColour[0], v->m_ambColour[1], v->m_ambColour[2], 0.0f));
            ambient->SetIntensity(v->m_fAmbIntensity);
        }
    }
};
LightTask s_lightTask;

unsigned int LastRally()
{
    // Without progress data the first rally is used, so callers always have an index to try;
    // InitCamera still checks it against the rally count.
    const GameSaveDataProgress* progress = CurrentProgress();
    return progress ? progress->m_uLastRally : 0u;
}

unsigned int RallyType(const TrackDatabase::Zorav& rally)
{
    // The order decides ties: a rally with both a cross locator and a skill locator counts as
    // rallycross, and one with neither is a stage rally.
    if (!rally.m_crossLocator.IsEmpty())
        return FrontEndGlobe::TYPE_RALLYCROSS;
    if (!rally.m_skillLocator.IsEmpty())
        return FrontEndGlobe::TYPE_SKILL;
    return FrontEndGlobe::TYPE_STAGE_RALLY;
}

const KeSceneNodeDefEntity* FindEntityDef(const char* name)
{
    if (!g_pKeResourceManager)
        return nullptr;
    KeCoreRefPtr<KeSceneNodeBase> def = KeSceneNodeImage::FindDefinition(g_pKeResourceManager->GetDatabase(), name);
    if (!def || !def->GetDerivedFrom(KeSceneNodeDefEntity::ms_RTTI))
        return nullptr;
    // The returned pointer carries no reference, because the local smart pointer lets go on
    // return. The definition must be kept alive elsewhere while callers use it.
    return static_cast<const KeSceneNodeDefEntity*>(def.Get());
}

KeCoreRefPtr<KeSceneNodeEntity> Instance(const KeSceneNodeDefEntity* def, const char* name, KeSceneNodeBase* parent)
{
    if (!def)
        return KeCoreRefPtr<KeSceneNodeEntity>();
    // Instancing isn't a const operation, hence the cast. A null definition or a node of another
    // type gives an empty pointer, which the helpers below accept.
    KeCoreRefPtr<KeSceneNodeBase> node = const_cast<KeSceneNodeDefEntity*>(def)->Instance(name, parent);
    if (!node || !node->GetDerivedFrom(KeSceneNodeEntity::ms_RTTI))
        return KeCoreRefPtr<KeSceneNodeEntity>();
    return KeCoreRefPtr<KeSceneNodeEntity>(static_cast<KeSceneNodeEntity*>(node.Get()));
}

// An orientation whose third row points from p to the origin; the first is
// the world's Y crossed with it. Zero vectors stay zero.
KeMatrix4 FacingOrigin(const KeVector4& p)
{
    // For p = (0, 0, -5) the rows come out as the plain X, Y and Z axes: z is (0, 0, 1), Y cross z
    // is (1, 0, 0), and z cross x is (0, 1, 0). For a point on the Y axis the cross product is
    // zero, so the first two rows are zero as well.
    const KeVector4 z = (KeVector4(0.0f, 0.0f, 0.0f, 0.0f) - KeVector4(p.x, p.y, p.z, 0.0f)).Normalised3();
    const KeVector4 x = KeVector4(0.0f, 1.0f, 0.0f, 0.0f).Cross3(z).Normalised3();
    const KeVector4 y = z.Cross3(x).Normalised3();
    KeMatrix4 m;
    m.r[0] = x;
    m.r[1] = y;
    m.r[2] = z;
    m.r[3] = KeVector4(p.x, p.y, p.z, 1.0f);
    return m;
}

// An orientation whose third row is the given direction (normalised).
KeMatrix4 Along(const KeVector4& direction, const KeVector4& position)
{
    const KeVector4 z = KeVector4(direction.x, direction.y, direction.z, 0.0f).Normalised3();
    const KeVector4 x = KeVector4(0.0f, 1.0f, 0.0f, 0.0f).Cross3(z).Normalised3();
    const KeVector4 y = z.Cross3(x).Normalised3();
    KeMatrix4 m;
    m.r[0] = x;
    m.r[1] = y;
    m.r[2] = z;
    m.r[3] = KeVector4(position.x, position.y, position.z, 1.0f);
    return m;
}

void SetEntityVisible(KeSceneNodeEntity* entity, unsigned int visible)
{
    // The first argument carries the flags to set and the second those to clear, so exactly one of
    // them holds the enabled flag.
    if (entity)
        entity->ModifyNodeBaseFlags(visible ? KeSceneNodeBase::k_flagEnabled : 0u,
                                    visible ? 0u : KeSceneNodeBase::k_flagEnabled);
}

void PlaceEntity(KeSceneNodeEntity* entity, const KeMatrix4& matrix)
{
    if (!entity)
        return;
    entity->SetLocalTransform(matrix);
    // Both marks go with every transform written here, and the camera and spot light set the same
    // pair after theirs. Keep them together when adding another place that moves a node.
    entity->SetWorldDirty(1);
    entity->SetTransformChanged(1);
}

void SetCollisionUser(KeSceneNodeEntity* entity, unsigned int node, unsigned int rally)
{
    if (!entity || node >= entity->GetNodeCount())
        return;
    // The user word is how a ray hit finds its way back to a rally: GetRallyRayCast returns it as
    // the rally index. A node index outside the entity is ignored, so a failed record lookup can
    // be passed straight in.
    if (KeCollisionObject* object = entity->GetNode(node).m_pCollision)
        object->m_userWord32 = rally;
}

float WrapAngle(float a)
{
    // Brings an angle into -pi to pi, one turn per pass: 3.2 becomes 3.2 - 6.283 = -3.083. Values
    // already in range, both ends included, are unchanged.
    while (a > k_PI)
        a -= k_TWO_PI;
    while (a < -k_PI)
        a += k_TWO_PI;
    return a;
}
}  // namespace

FrontEndGlobe::FrontEndGlobe()
    : m_bDragged(0), m_bTouching(0), m_lightTarget(0.0f, 0.0f, 0.0f, 0.0f), m_uRallycrossNode(k_NONE),
      m_uCurrentRally(0), m_fYaw(0.0f), m_fPitch(0.0f), m_fBlendStartYaw(0.0f), m_fBlendStartPitch(0.0f),
      m_fBlendTargetYaw(0.0f), m_fBlendTargetPitch(0.0f), m_fBlendTimeLeft(0.0f), m_fBlendDuration(0.0f),
      m_fTouchStartYaw(0.0f), m_fTouchStartPitch(0.0f), m_bSpinning(0), m_fPitchSpeed(0.0f), m_fYawSpeed(0.0f),
      m_uShownType(TYPE_STAGE_RALLY), m_bPinboard(0), m_uWidth(0)
{
    // The view comes first because its scene is the parent of every entity made below. The two
    // models follow, since BuildLocations reads pin and item places from their definitions.
    m_view.Create(this, "GlobeTexture", 1, 0);
    m_pGlobe = Instance(FindEntityDef(k_GLOBE_MODEL), "Globe", m_view.GetScene().Get());
    m_pPinboard = Instance(FindEntityDef(k_PINBOARD_MODEL), "Pinboard", m_view.GetScene().Get());
    const KeSceneNodeDefEntity* pinboardDef = m_pPinboard ? m_pPinboard->GetEntityDefinition() : nullptr;
    m_uRallycrossNode = pinboardDef ? pinboardDef->FindRecord("ke_model_rallycross") : k_NONE;
    BuildLocations(FindEntityDef(k_PIN_MODEL), FindEntityDef(k_LOCKED_PIN_MODEL), FindEntityDef(k_PINBOARD_LOCK_MODEL));
    // Queued only after BuildLocations, because the task walks the finished location array to give
    // each pin its flag.
    if (g_pRenderManager)
        g_pRenderManager->AddTask(this, &FrontEndGlobe::RenderThreadCreate);
    CreateLighting();
    // Reset aims the camera at the last rally, which needs the locations and the lights.
    // InitCamera may switch to the pin board on the way, so the SetType call at the end puts the
    // globe back on show.
    Reset();
    UpdateCoins();
    SetEnabled(0);
    SetType(TYPE_STAGE_RALLY, 0);
}

FrontEndGlobe::~FrontEndGlobe()
{
    // The lights and entities are let go before the view is destroyed, since its scene is their
    // parent. Each entity leaves its parent first, and only then is its pointer cleared.
    m_pSpotLight = nullptr;
    m_pAmbientLight = nullptr;
    for (unsigned int i = 0; i < m_locations.GetCount(); ++i)
    {
        Location& location = m_locations[i];
        KeCoreRefPtr<KeSceneNodeEntity>* entities[3] = {&location.m_pPin, &location.m_pLockedPin,
                                                        &location.m_pPinboardLock};
        for (KeCoreRefPtr<KeSceneNodeEntity>* entity : entities)
        {
            if (*entity)
                (*entity)->RemoveFromParent(1);
            *entity = nullptr;
        }
    }
    m_locations.SetCount(0);
    if (m_pGlobe)
        m_pGlobe->RemoveFromParent(1);
    if (m_pPinboard)
        m_pPinboard->RemoveFromParent(1);
    m_pGlobe = nullptr;
    m_pPinboard = nullptr;
    m_view.Destroy();
}

void FrontEndGlobe::BuildLocations(const KeSceneNodeDefEntity* pinDef, const KeSceneNodeDefEntity* lockedDef,
                                   const KeSceneNodeDefEntity* lockDef)
{
    // Every rally gets a Location, even one with no pin and no board item, so that index i in
    // m_locations is rally i. UpdateCoins, UpdatePinAnim and the camera code rely on that match;
    // skipping a rally here would shift all the later ones.
    const unsigned int count = g_pTrackDatabase ? g_pTrackDatabase->GetNumRallies() : 0u;
    m_locations.GrowTo(16);
    const KeSceneNodeDefEntity* globeDef = m_pGlobe ? m_pGlobe->GetEntityDefinition() : nullptr;
    const KeSceneNodeDefEntity* boardDef = m_pPinboard ? m_pPinboard->GetEntityDefinition() : nullptr;
    const GameSaveDataProgress* progress = CurrentProgress();
    for (unsigned int r = 0; r < count; ++r)
    {
        const TrackDatabase::Zorav& rally = g_pTrackDatabase->GetRally(r);
        Location location;
        location.m_uRally = r;
        // The pin on the globe, at the locator's place, its Z axis into the globe.
        const unsigned int locator =
            globeDef && !rally.m_globeLocator.IsEmpty() ? globeDef->FindRecord(rally.m_globeLocator.GetText()) : k_NONE;
        // Pin and locked pin stand at the same spot, and at most one of them is visible: the first
        // when the rally is unlocked, the second when it isn't, neither when it's inactive. With
        // no save data the rally counts as locked.
        if (locator != k_NONE)
        {
            location.m_matrix = FacingOrigin(globeDef->GetRecord(locator).m_entity.r[3]);
            const GameSaveDataRally* data = progress ? progress->GetRallyData(rally.GetId()) : nullptr;
            const unsigned int unlocked = data ? data->GetIsUnlocked() : 0u;
            location.m_pPin = Instance(pinDef, "", m_view.GetScene().Get());
            PlaceEntity(location.m_pPin.Get(), location.m_matrix);
            SetEntityVisible(location.m_pPin.Get(), rally.m_active && unlocked);
            if (pinDef)
            {
                // Lets a ray that hits this pin report rally r. The locked pin gets the same
                // number, so locked rallies can be picked too.
                SetCollisionUser(location.m_pPin.Get(), pinDef->FindRecord("ke_collision_collision"), r);
                location.m_uNewMarker = pinDef->FindRecord("ke_model_new");
                location.m_uProgressMarker = pinDef->FindRecord("ke_model_progress");
                const char* const trophies[3] = {"ke_model_trophy1", "ke_model_trophy2", "ke_model_trophy3"};
                for (unsigned int t = 0; t < 3; ++t)
                    location.m_uTrophyMarkers[t] = pinDef->FindRecord(trophies[t]);
            }
            location.m_pLockedPin = Instance(lockedDef, "", m_view.GetScene().Get());
            PlaceEntity(location.m_pLockedPin.Get(), location.m_matrix);
            SetEntityVisible(location.m_pLockedPin.Get(), rally.m_active && !unlocked);
            if (lockedDef)
                SetCollisionUser(location.m_pLockedPin.Get(), lockedDef->FindRecord("ke_collision_collision"), r);
        }
        // The item on the pin board, by its cross id, else its skill id.
        if (boardDef)
        {
            unsigned int node = rally.m_crossLocator.IsEmpty() ? k_NONE : boardDef->FindRecord(rally.m_crossLocator.GetText());
            if (node == k_NONE && !rally.m_skillLocator.IsEmpty())
                node = boardDef->FindRecord(rally.m_skillLocator.GetText());
            if (node != k_NONE)
            {
                // The padlock is placed with the item's own transform from the board's definition.
                // UpdateCoins decides when it shows.
                location.m_uPinboardNode = node;
                location.m_pPinboardLock = Instance(lockDef, "", m_view.GetScene().Get());
                PlaceEntity(location.m_pPinboardLock.Get(), boardDef->GetRecord(node).m_entity);
            }
            if (location.m_uNewMarker == k_NONE && node != k_NONE)
            {
                // The search starts at the item's record and takes the first marker from there on,
                // so it depends on the board listing an item's marker after the item and before
                // the next item's. For a rally without a pin, this index refers to the board's
                // nodes.
                for (unsigned int i = node; i < boardDef->GetRecordCount(); ++i)
                {
                    if (boardDef->GetRecord(i).m_name == static_cast<const char*>("ke_model_new"))
                    {
                        location.m_uNewMarker = i;
                        break;
                    }
                }
            }
            for (unsigned int i = 0; node != k_NONE && i < boardDef->GetRecordCount(); ++i)
            {
                // Only collision boxes directly under this rally's item are tagged. The board is
                // one entity shared by all rallies, so the parent test is what tells their boxes
                // apart.
                if (boardDef->GetRecord(i).m_uParent == node && boardDef->GetRecord(i).m_name == static_cast<const char*>("ke_collision_box_rc1"))
                    SetCollisionUser(m_pPinboard.Get(), i, r);
            }
        }
        m_locations.Add(location);
    }
}

void FrontEndGlobe::RenderThreadCreate(KeRenderContext& context)
{
    // Runs on the render thread. Rallies whose flag texture isn't found keep the model's own
    // texture, and the locked pin isn't given a flag.
    if (!g_pKeResourceManager || !g_pTrackDatabase)
        return;
    for (unsigned int i = 0; i < m_locations.GetCount(); ++i)
    {
        const Location& location = m_locations[i];
        if (location.m_uRally >= g_pTrackDatabase->GetNumRallies())
            continue;
        const TrackDatabase::Zorav& rally = g_pTrackDatabase->GetRally(location.m_uRally);
        KeRenderTexture* flag = static_cast<KeRenderTexture*>(
            g_pKeResourceManager->GetDatabase().FindResourceByHash(rally.m_flagTextureId, KeNameHash(KeRenderTexture::k_TypeName)));
        if (!flag)
            continue;
        if (location.m_pPin)
            location.m_pPin->RenderThreadSwapTextureOnMaterial(context, 0xFFFFFFFFu, KeNameHash(k_FLAG_TEXTURE), flag);
        // All rallies share the one board, so the rally's pinboard texture name goes along with
        // the swap to single out its part. A pin belongs to one rally and needs no such name.
        if (m_pPinboard)
            m_pPinboard->RenderThreadSwapTextureOnMaterial(context, rally.m_pinboardTextureName.GetHash(),
                                                           KeNameHash(k_FLAG_TEXTURE), flag);
    }
}

void FrontEndGlobe::Create(unsigned int width, unsigned int height)
{
    m_uWidth = width;
    // The texture is made before the camera is placed, because SetCameraFromAngles works out the
    // field of view from the aspect ratio the camera holds at that moment.
    m_view.CreateTexture(width, height);
    InitCamera(LastRally());
}

void FrontEndGlobe::CreateLighting()
{
    m_pSpotLight = FrontEndTextureView::MakeLight(eKeLightType_Spot);
    m_pAmbientLight = FrontEndTextureView::MakeLight(eKeLightType_Ambient);
    // Gives the lights a transform and queues their first values before they join the scene.
    UpdateLighting(0.0f);
    m_view.AddToScene(m_pSpotLight.Get());
    m_view.AddToScene(m_pAmbientLight.Get());
}

KeSceneNodeEntity* FrontEndGlobe::GetShownModel() const
{
    return m_bPinboard ? m_pPinboard.Get() : m_pGlobe.Get();
}

KeVector4 FrontEndGlobe::GetPinboardNodeCentre(unsigned int node) const
{
    const KeSceneNodeDefEntity* def = m_pPinboard ? m_pPinboard->GetEntityDefinition() : nullptr;
    if (!def || node >= def->GetRecordCount())
        return KeVector4(0.0f, 0.0f, 0.0f, 0.0f);
    // Takes the middle of the node's box and adds the board's translation only, not its rotation
    // or scale. A box from (2, 0, 0) to (4, 2, 0) on a board at (10, 0, 0) gives (13, 1, 0). An
    // unknown node or a missing board gives zero, which aims the light at the origin.
    KeVector4 mn, mx;
    def->GetMinMax(mn, mx, node);
    const KeMatrix4& board = m_pPinboard->GetLocalTransform();
    const KeVector4 c = (mn + mx) * 0.5f;
    return KeVector4(c.x + board.r[3].x, c.y + board.r[3].y, c.z + board.r[3].z, 0.0f);
}

void FrontEndGlobe::UpdateLighting(float dt)
{
    KeSceneNodeEntity* model = GetShownModel();
    if (m_pSpotLight && model)
    {
        KeMatrix4 m;
        if (!m_bPinboard)
        {
            // Globe: the light stands on the viewer's side, above and to the
            // right with the defaults, and shines through the centre.
            KeAABB_MinMax box;
            model->GetEntityDefinition()->GetLocalAABB(box);
            const float r = std::sqrt(box.max.x * box.max.x + box.max.z * box.max.z);
            const float d = r * s_lightDistMul.m_value;
            const float pitch = s_lightPitch.m_value * k_DEG_TO_RAD;
            const float yaw = s_lightYaw.m_value * k_DEG_TO_RAD;
            const float h = d * std::cos(pitch);
            const KeMatrix4& camera = m_view.GetCamera() ? m_view.GetCamera()->GetLocalTransform() : KeMatrix4Identity;
            // The offset is built from the camera's own axes, so the light turns with the view and
            // the globe stays lit from the same side. With yaw 320 and pitch 30 it is about
            // (-0.56, -0.50, 0.66) times d; the light stands at the negative of that, right of the
            // viewer, raised and on the near side.
            const KeVector4 offset = camera.r[0] * (h * std::sin(yaw)) + camera.r[1] * (-d * std::sin(pitch)) +
                                     camera.r[2] * (h * std::cos(yaw));
            m = Along(offset, KeVector4(-offset.x, -offset.y, -offset.z, 1.0f));
        }
        else
        {
            // Pin board: the aim follows the current rally's item at a bounded speed.
            const KeVector4 target = m_uCurrentRally < m_locations.GetCount()
                                         ? GetPinboardNodeCentre(m_locations[m_uCurrentRally].m_uPinboardNode)
                                         : KeVector4(0.0f, 0.0f, 0.0f, 0.0f);
            const KeVector4 gap = KeVector4(target.x - m_lightTarget.x, target.y - m_lightTarget.y,
                                            target.z - m_lightTarget.z, 0.0f);
            const float distance = gap.Length3();
            const float step = k_LIGHT_TARGET_SPEED * dt;
            // At 60 frames a second a step is 20 / 60 = 0.33 units, so a gap of 5 closes in a
            // quarter of a second. The last step lands exactly on the target. A zero distance also
            // takes this branch, which keeps the division below from seeing zero.
            if (distance <= step)
                m_lightTarget = KeVector4(target.x, target.y, target.z, 0.0f);
            else
                m_lightTarget = m_lightTarget + gap * (step / distance);
            // The direction is target minus light position; the 20 added to x is that subtraction
            // written out for a light at x = -20. Change it together with k_PINBOARD_LIGHT.
            m = Along(KeVector4(m_lightTarget.x + 20.0f, m_lightTarget.y, m_lightTarget.z, 0.0f), k_PINBOARD_LIGHT);
        }
        m_pSpotLight->SetLocalTransform(m);
        m_pSpotLight->SetWorldDirty(1);
        m_pSpotLight->SetTransformChanged(1);
    }
    // Globe and board have their own ambient colour, intensities and cone angles, but share the
    // spot colour and the range.
    const bool globe = !m_bPinboard;
    const KeCoreColourF32T<0, 1, 2, 3>& dir = ms_dirColour.m_value;
    const KeCoreColourF32T<0, 1, 2, 3>& amb = globe ? ms_ambColour.m_value : s_ambColourPin.m_value;
    const float minDistance = s_lightMinDistance.m_value;
    const float maxDistance = s_lightMaxDistance.m_value;
    LightValues values = {m_pSpotLight ? m_pSpotLight->GetLightResource() : nullptr,
                          m_pAmbientLight ? m_pAmbientLight->GetLightResource() : nullptr,
                          {dir.c[0], dir.c[1], dir.c[2]},
                          globe ? ms_dirIntensity.m_value : s_dirIntensityPin.m_value,
                          minDistance,
                          maxDistance != minDistance ? 1.0f / (maxDistance - minDistance) : 0.0f,
                          (globe ? s_innerSpot.m_value : s_innerSpotPB.m_value) * k_DEG_TO_RAD,
                          (globe ? s_outerSpot.m_value : s_outerSpotPB.m_value) * k_DEG_TO_RAD,
                          {amb.c[0], amb.c[1], amb.c[2]},
                          globe ? ms_ambIntensity.m_value : s_ambIntensityPin.m_value};
    // The values live on this function's stack, so they go to the queue as a copy. The task object
    // is static and outlives the queued call.
    if (g_pRenderManager)
        g_pRenderManager->AddTaskCopy(&s_lightTask, &LightTask::Run, &values, sizeof(values));
}

void FrontEndGlobe::Reset()
{
    // Clears all movement before InitCamera, so no old spin, blend or angle sample can act on the
    // new view. If the last rally has no place to look at, the angles stay at zero.
    m_fYaw = m_fPitch = 0.0f;
    m_yawHistory.SetCount(0);
    m_pitchHistory.SetCount(0);
    m_fBlendTimeLeft = m_fBlendDuration = 0.0f;
    m_fBlendStartYaw = m_fBlendStartPitch = m_fBlendTargetYaw = m_fBlendTargetPitch = 0.0f;
    m_bTouching = m_bDragged = m_bSpinning = 0;
    m_fYawSpeed = m_fPitchSpeed = 0.0f;
    InitCamera(LastRally());
    UpdateLighting(0.0f);
}

void FrontEndGlobe::SetEnabled(unsigned int enabled)
{
    m_view.SetEnabled(enabled);
    // Markers and pins are refreshed on each switch, so they follow the save data as it is now. A
    // touch still held is ended both when turning on and when turning off.
    UpdateCoins();
    StopGlobeTouch();
}

void FrontEndGlobe::SetType(unsigned int shown, unsigned int pinboard)
{
    m_uShownType = shown;
    m_bPinboard = pinboard ? 1u : 0u;
    // The board's visibility has to be set before UpdateCoins, which reads the board's enabled
    // state to decide whether the padlocks show.
    SetEntityVisible(m_pPinboard.Get(), m_bPinboard);
    SetEntityVisible(m_pGlobe.Get(), !m_bPinboard);
    UpdateCoins();
}

float FrontEndGlobe::GetPitchLimit() const
{
    // The limit goes by the type shown, not by the model: a rallycross or skill rally that stands
    // on the globe still gets the tighter limit.
    return (m_uShownType == TYPE_STAGE_RALLY ? s_maxPitch.m_value : s_maxPitchPinboard.m_value) * k_DEG_TO_RAD;
}

void FrontEndGlobe::GetRallyYawAndPitch(unsigned int rally, float& ioYaw, float& ioPitch) const
{
    if (rally >= m_locations.GetCount())
        return;
    if (m_bPinboard)
    {
        // The board is seen from one fixed angle for all its rallies; only the light moves between
        // the items.
        ioYaw = k_PINBOARD_YAW;
        ioPitch = k_PINBOARD_PITCH;
        return;
    }
    const KeVector4& p = m_locations[rally].m_matrix.r[3];
    const float length = p.Length3();
    // A rally without a pin has no place on the globe: the camera keeps its
    // angles rather than aiming at asin(0 / 0).
    if (length == 0.0f)
        return;
    // The inverse of the position formula in SetCameraFromAngles: without the offsets the camera
    // would stand on the line from the centre through the pin. A pin at (0, 0, -5) has yaw 0 and
    // pitch 0, so the defaults give 16 and -14 degrees. The yaw isn't wrapped and may pass pi.
    float yaw = std::atan2(-p.x, -p.z) + s_centralOffsetYaw.m_value * k_DEG_TO_RAD;
    float pitch = std::asin(p.y / length) + s_centralOffsetPitch.m_value * k_DEG_TO_RAD;
    const float limit = GetPitchLimit();
    pitch = pitch > limit ? limit : (pitch < -limit ? -limit : pitch);
    ioYaw = yaw;
    ioPitch = pitch;
}

void FrontEndGlobe::SetCameraFromAngles()
{
    KeSceneNodeEntity* model = GetShownModel();
    if (!m_view.GetCamera())
        return;
    const float factor = m_bPinboard ? ms_distPinboard.m_value : s_dist.m_value;
    const float offset = m_bPinboard ? ms_offsetPinboard.m_value : 0.0f;
    float r = 1.0f;
    if (model && model->GetEntityDefinition())
    {
        KeAABB_MinMax box;
        model->GetEntityDefinition()->GetLocalAABB(box);
        // An empty box has its maximum below its minimum; the radius then stays at 1, so the
        // distance still has a usable value.
        if (box.max.x >= box.min.x)
            r = std::sqrt(box.max.x * box.max.x + box.max.z * box.max.z);
    }
    const float fov = s_fov.m_value * k_DEG_TO_RAD;
    const float t = std::tan(fov * 0.5f);
    // Moves back until the radius fills the field of view, times a factor. With r = 5, a field of
    // 45 degrees and a factor of 1.35 the distance is 1.35 x 5 / 0.414, about 16.3.
    const float d = t != 0.0f ? factor * r / t : 0.0f;
    const KeVector4 position(d * std::cos(m_fPitch) * std::sin(m_fYaw + k_PI), d * std::sin(m_fPitch),
                             d * std::cos(m_fPitch) * std::cos(m_fYaw + k_PI), 1.0f);
    KeMatrix4 m = FacingOrigin(position);
    // The sideways shift comes after the orientation is fixed, so the camera keeps its direction
    // and the board appears off centre. Shifting before FacingOrigin would turn the camera back to
    // the middle.
    m.r[3] = KeVector4(position.x + m.r[0].x * offset, position.y + m.r[0].y * offset,
                       position.z + m.r[0].z * offset, 1.0f);
    m_view.GetCamera()->SetLocalTransform(m);
    KeSceneNodeCamera::Data& data = m_view.GetCamera()->GetData();
    const float aspect = data.m_fAspect != 0.0f ? data.m_fAspect : 1.0f;
    // Narrows the angle by the aspect ratio: 45 degrees at 16:9 becomes atan(1 / 1.778), about
    // 29.4 degrees. The absolute value covers angles above 90 degrees, whose tangent is negative.
    // An aspect of 0 is read as 1.
    data.m_fFov = std::fabs(std::atan(std::tan(fov) / aspect));
    data.m_fNear = k_NEAR;
    data.m_fFar = k_FAR;
    m_view.GetCamera()->SetWorldDirty(1);
    m_view.GetCamera()->SetTransformChanged(1);
}

void FrontEndGlobe::InitCamera(unsigned int rally)
{
    // An unknown rally changes nothing: the camera, the shown model and the current rally all stay
    // as they were.
    if (rally >= m_locations.GetCount() || !g_pTrackDatabase || rally >= g_pTrackDatabase->GetNumRallies())
        return;
    const TrackDatabase::Zorav& record = g_pTrackDatabase->GetRally(rally);
    const unsigned int type = RallyType(record);
    // A stage rally always stands on the globe; the others use the pin board
    // only when the globe has no place for them.
    SetType(type, record.m_globeLocator.IsEmpty() ? type : 0u);
    // The type is set above and the current rally here, before the calls below.
    // GetRallyYawAndPitch depends on the shown model and its pitch limit, and ResetPinAnim puts
    // the light on the current rally's item.
    m_uCurrentRally = rally;
    m_fBlendTimeLeft = m_fBlendDuration = 0.0f;
    GetRallyYawAndPitch(rally, m_fYaw, m_fPitch);
    ResetPinAnim();
    SetCameraFromAngles();
}

void FrontEndGlobe::BlendCameraToRally(unsigned int rally, float blendTime, float delay)
{
    m_uCurrentRally = rally;
    // The target starts as the present angles, so a rally with no place leaves the camera where it
    // is. The shown model isn't changed here; InitCamera does that. blendTime must be above zero,
    // or Update takes no blend step.
    m_fBlendTargetYaw = m_fYaw;
    m_fBlendTargetPitch = m_fPitch;
    GetRallyYawAndPitch(rally, m_fBlendTargetYaw, m_fBlendTargetPitch);
    m_fBlendStartYaw = m_fYaw;
    m_fBlendStartPitch = m_fPitch;
    // The shorter way round: across the seam at pi rather than through zero.
    if (std::fabs(m_fBlendStartYaw - m_fBlendTargetYaw) > k_PI)
        m_fBlendStartYaw += m_fBlendStartYaw < m_fBlendTargetYaw ? k_TWO_PI : -k_TWO_PI;
    // The delay is simply extra time left. While more than the duration remains, Update holds the
    // blend at its start.
    m_fBlendTimeLeft = blendTime + delay;
    m_fBlendDuration = blendTime;
    m_bSpinning = 0;
}

void FrontEndGlobe::StartGlobeTouch()
{
    m_bTouching = 1;
    m_bSpinning = 0;
    // A touch takes over at once from a spin or a running blend. The start angles are kept so that
    // UpdateRotateCamera can tell a drag from a tap.
    m_fBlendTimeLeft = 0.0f;
    m_fTouchStartYaw = m_fYaw;
    m_fTouchStartPitch = m_fPitch;
    m_bDragged = 0;
}

void FrontEndGlobe::StopGlobeTouch()
{
    // Without a held touch nothing happens, so SetEnabled and GetRallyRayCast can call this at any
    // time without starting a spin.
    if (!m_bTouching)
        return;
    m_bTouching = 0;
    m_bSpinning = 1;
    m_fYawSpeed = m_fPitchSpeed = 0.0f;
    // Speed over the last 0.1 s. Samples all taken this frame (age 0) give no
    // speed rather than a division by zero.
    struct
    {
        KeCoreArray<RotationHistory>* history;
        float* speed;
    } axes[2] = {{&m_yawHistory, &m_fYawSpeed}, {&m_pitchHistory, &m_fPitchSpeed}};
    for (const auto& axis : axes)
    {
        KeCoreArray<RotationHistory>& history = *axis.history;
        const unsigned int n = history.GetCount();
        if (n < 2 || history[0].m_fAge <= 0.0f)
            continue;
        float oldest = history[0].m_fAngle;
        // The samples are stored oldest first. A yaw going from 0.2 to 0.5 with an oldest age of
        // 0.1 s gives 3 rad/s. Across the seam, 3.1 to -3.1 is read as a small step of 0.083, not
        // as almost a full turn back.
        const float newest = history[n - 1].m_fAngle;
        if (std::fabs(newest - oldest) > k_PI)
            oldest += oldest < newest ? k_TWO_PI : -k_TWO_PI;
        *axis.speed = (newest - oldest) / history[0].m_fAge;
    }
}

void FrontEndGlobe::Update(float dt)
{
    UpdatePinAnim(dt);
    if (m_bTouching)
        UpdateRotateCamera(dt);
    if (m_fBlendTimeLeft > 0.0f && m_fBlendDuration > 0.0f)
    {
        m_fBlendTimeLeft = m_fBlendTimeLeft - dt > 0.0f ? m_fBlendTimeLeft - dt : 0.0f;
        // The share of the blend still to go, from 1 down to 0. The sine eases both ends: with a
        // quarter of the time left, s is about 0.15, so the camera has covered 85 percent of the
        // way.
        const float t = m_fBlendTimeLeft > m_fBlendDuration ? 1.0f
                        : m_fBlendTimeLeft > 0.0f          ? m_fBlendTimeLeft / m_fBlendDuration
                                                            : 0.0f;
        float s = (std::sin((t - 0.5f) * k_PI) + 1.0f) * 0.5f;
        s = s < 0.0f ? 0.0f : (s > 1.0f ? 1.0f : s);
        m_fYaw = m_fBlendStartYaw * s + m_fBlendTargetYaw * (1.0f - s);
        m_fPitch = m_fBlendStartPitch * s + m_fBlendTargetPitch * (1.0f - s);
        SetCameraFromAngles();
    }
    if (!m_bSpinning)
    {
        // Angles are recorded on every frame without a spin, held or not, so the release speed is
        // ready when the touch ends.
        m_yawHistory.Add({m_fYaw, 0.0f});
        m_pitchHistory.Add({m_fPitch, 0.0f});
        KeCoreArray<RotationHistory>* histories[2] = {&m_yawHistory, &m_pitchHistory};
        for (KeCoreArray<RotationHistory>* history : histories)
        {
            unsigned int kept = 0;
            for (unsigned int i = 0; i < history->GetCount(); ++i)
            {
                // Samples are aged and the old ones dropped in place; the write index never passes
                // the read index, and the order stays oldest first, as StopGlobeTouch expects. The
                // new sample ages by dt too, so a frame longer than 0.1 s leaves no samples and
                // therefore no spin.
                RotationHistory sample = (*history)[i];
                sample.m_fAge += dt;
                if (sample.m_fAge > k_HISTORY_SECONDS)
                    continue;
                (*history)[kept++] = sample;
            }
            history->SetCount(kept);
        }
    }
    else
    {
        // Each speed moves towards zero by the same amount and stops there, so the loss can't turn
        // it around. At 60 frames a second the defaults take off 0.33 rad/s per frame.
        const float loss = s_decelleration.m_value * dt;
        m_fPitchSpeed = m_fPitchSpeed > 0.0f ? (m_fPitchSpeed - loss > 0.0f ? m_fPitchSpeed - loss : 0.0f)
                                             : (m_fPitchSpeed + loss < 0.0f ? m_fPitchSpeed + loss : 0.0f);
        m_fYawSpeed = m_fYawSpeed > 0.0f ? (m_fYawSpeed - loss > 0.0f ? m_fYawSpeed - loss : 0.0f)
                                         : (m_fYawSpeed + loss < 0.0f ? m_fYawSpeed + loss : 0.0f);
        // The spin lasts as long as the yaw speed. Once that is zero the next frame records angles
        // again, whatever pitch speed is left.
        if (m_fYawSpeed == 0.0f)
        {
            m_bSpinning = 0;
        }
        else
        {
            m_fYaw = WrapAngle(m_fYaw + m_fYawSpeed * dt);
            m_fPitch += m_fPitchSpeed * dt;
            const float limit = GetPitchLimit();
            m_fPitch = m_fPitch > limit ? limit : (m_fPitch < -limit ? -limit : m_fPitch);
            SetCameraFromAngles();
        }
    }
    // Comes last because the globe's light is placed from the camera's axes, which the steps above
    // may have changed.
    UpdateLighting(dt);
}

void FrontEndGlobe::UpdateRotateCamera(float)
{
    float dx = 0.0f;
    float dy = 0.0f;
    // The turn follows the distance moved, so the frame time isn't used. With nothing held, the
    // camera stays as it is.
    if (!FrontEndDrag::ReadHeld(dx, dy))
        return;
    // One unit of movement turns as far up and down as across.
    float width = 1280.0f;
    float height = 720.0f;
    if (g_pRenderManager && g_pRenderManager->GetBackBufferTarget()->m_width)
    {
        width = float(g_pRenderManager->GetBackBufferTarget()->m_width);
        height = float(g_pRenderManager->GetBackBufferTarget()->m_height);
    }
    const float yawDelta = s_rotateMul.m_value * dx;
    float pitchDelta = s_rotateMul.m_value * dy * (height / width);
    const float limit = GetPitchLimit();
    // Past the limit only movement further out is dropped; movement back is let through, so the
    // camera can't get stuck at the top or bottom.
    if ((pitchDelta > 0.0f && m_fPitch > limit) || (pitchDelta < 0.0f && m_fPitch < -limit))
        pitchDelta = 0.0f;
    if (yawDelta == 0.0f && pitchDelta == 0.0f)
        return;
    m_fYaw -= yawDelta;
    m_fPitch += pitchDelta;
    SetCameraFromAngles();
    float yawMoved = m_fTouchStartYaw - m_fYaw;
    if (std::fabs(yawMoved) > k_PI)
        yawMoved += yawMoved < 0.0f ? k_TWO_PI : -k_TWO_PI;
    // The larger of the two turns since the touch began, in degrees. Once it passes the threshold
    // the flag stays set until the next touch or Reset, even if the player turns back to the
    // start.
    const float moved = std::fmax(std::fabs(yawMoved), std::fabs(m_fTouchStartPitch - m_fPitch)) / k_DEG_TO_RAD;
    if (moved > k_DRAG_DEGREES)
        m_bDragged = 1;
}

void FrontEndGlobe::ResetPinAnim()
{
    for (unsigned int i = 0; i < m_locations.GetCount(); ++i)
    {
        Location& location = m_locations[i];
        // Puts every pin back at its resting place and size at once, and makes the light jump to
        // the current item where UpdateLighting would let it glide there.
        location.m_fPulse = 0.0f;
        PlaceEntity(location.m_pPin.Get(), location.m_matrix);
        PlaceEntity(location.m_pLockedPin.Get(), location.m_matrix);
    }
    m_lightTarget = m_uCurrentRally < m_locations.GetCount()
                        ? GetPinboardNodeCentre(m_locations[m_uCurrentRally].m_uPinboardNode)
                        : KeVector4(0.0f, 0.0f, 0.0f, 0.0f);
}

void FrontEndGlobe::UpdatePinAnim(float dt)
{
    for (unsigned int i = 0; i < m_locations.GetCount(); ++i)
    {
        Location& location = m_locations[i];
        const bool current = i == m_uCurrentRally;
        if (current)
        {
            // The current pin pulses without end, and the part beyond 1 is carried over so the
            // rhythm stays even. The other pins finish the cycle they are in at the faster speed,
            // are placed once more at pulse 0, and are then skipped.
            location.m_fPulse += s_pulseInSpeed.m_value * dt;
            while (location.m_fPulse > 1.0f)
                location.m_fPulse -= 1.0f;
        }
        else
        {
            if (location.m_fPulse == 0.0f)
                continue;
            location.m_fPulse += s_pulseOutSpeed.m_value * dt;
            if (location.m_fPulse > 1.0f)
                location.m_fPulse = 0.0f;
        }
        // Up to the top at half a cycle and back, eased at both ends.
        const float p = location.m_fPulse;
        // At a pulse of 0.25 the wave is 0.5, s is 0.5 and the scale 1.7 x 0.5 + 0.5 = 1.35; at
        // 0.5 it reaches the full 1.7. Only the two axes across the pin are scaled, so it grows
        // wider but not longer.
        const float wave = p <= 0.5f ? 2.0f * p : 2.0f - 2.0f * p;
        const float s = (std::sin((wave - 0.5f) * k_PI) + 1.0f) * 0.5f;
        const float scale = s_pulseMaxScale.m_value * s + (1.0f - s);
        KeMatrix4 m = location.m_matrix;
        m.r[0] = m.r[0] * scale;
        m.r[1] = m.r[1] * scale;
        // The third row points into the globe, so the negative shift lifts the current pin away
        // from the surface.
        const float shift = current ? -k_PULSE_SHIFT : k_PULSE_SHIFT;
        m.r[3] = KeVector4(m.r[3].x + m.r[2].x * shift, m.r[3].y + m.r[2].y * shift, m.r[3].z + m.r[2].z * shift,
                           1.0f);
        // Both pins are moved because either may be the visible one.
        PlaceEntity(location.m_pPin.Get(), m);
        PlaceEntity(location.m_pLockedPin.Get(), m);
    }
}

void FrontEndGlobe::SetMarker(KeSceneNodeEntity* entity, unsigned int node, unsigned int visible)
{
    // Marker indices come from record lookups that can fail, so an index outside the nodes is
    // ignored. An entity without instances is skipped as well, since instance 0 is written below.
    if (!entity || node >= entity->GetNodeCount() || entity->GetInstanceCount() == 0)
        return;
    // The node's state alone isn't enough: the change is also marked on the instance and on the
    // entity.
    entity->GetNode(node).m_uEnabled = visible ? 1u : 0u;
    entity->GetInstance(0).m_uEnabledChanged = 1;
    entity->m_uEnabledStatusChanged = 1;
}

void FrontEndGlobe::UpdateCoins()
{
    if (m_uRallycrossNode != k_NONE)
        SetMarker(m_pPinboard.Get(), m_uRallycrossNode, m_uShownType == TYPE_RALLYCROSS);
    if (!g_pTrackDatabase)
        return;
    const GameSaveDataProgress* progress = CurrentProgress();
    GameSaveData* save = CurrentSaveData();
    const GameSaveDataChampionship* championship = save ? save->GetChampionship() : nullptr;
    const unsigned int championshipMode = progress && progress->m_uLastGameType == 3 ? 1u : 0u;
    // Under way means started, past the first stage and not finished, so a championship still at
    // stage 0 shows no progress marker.
    const unsigned int underWay = championship && championship->m_uStarted && championship->m_uCurrentStage != 0 &&
                                          !championship->GetFinished()
                                      ? 1u
                                      : 0u;
    const uint64_t now = GameSaveDataServices::Get().GetTimeNow();
    const unsigned int showAll = s_showAllIcons.m_value ? 1u : 0u;
    const unsigned int boardShown = m_pPinboard && m_pPinboard->IsEnabled() ? 1u : 0u;
    for (unsigned int i = 0; i < m_locations.GetCount() && i < g_pTrackDatabase->GetNumRallies(); ++i)
    {
        Location& location = m_locations[i];
        const TrackDatabase::Zorav& rally = g_pTrackDatabase->GetRally(i);
        const GameSaveDataRally* data = progress ? progress->GetRallyData(rally.GetId()) : nullptr;
        const unsigned int unlocked = data ? data->GetIsUnlocked() : 0u;
        const unsigned int active = rally.m_active ? 1u : 0u;
        const unsigned int match = RallyType(rally) == m_uShownType ? 1u : 0u;
        // Only rallies of the shown type keep a pin. An inactive rally has neither pin on the
        // globe, while on the board its item stays and gets the padlock.
        SetEntityVisible(location.m_pPin.Get(), match && active && unlocked);
        SetEntityVisible(location.m_pLockedPin.Get(), match && active && !unlocked);
        if (location.m_uPinboardNode != k_NONE)
        {
            SetMarker(m_pPinboard.Get(), location.m_uPinboardNode, match);
            SetEntityVisible(location.m_pPinboardLock.Get(), match && (!unlocked || !active) && boardShown);
        }
        const GameSaveDataLeaderboard* board = data ? (championshipMode ? &data->m_championship : &data->m_total) : nullptr;
        const unsigned int isNew = showAll || (board && board->GetHasNewData(now)) ? 1u : 0u;
        // The new marker sits on the pin when the rally has one, otherwise on the board.
        SetMarker(location.m_pPin ? location.m_pPin.Get() : m_pPinboard.Get(), location.m_uNewMarker, isNew);
        // The championship is read only when underWay is set, and that requires a non-null
        // championship. Keep the test in this order.
        const unsigned int inProgress =
            showAll || (championshipMode && underWay && rally.GetShortNameHash() == championship->m_uRallyHash) ? 1u
                                                                                                                 : 0u;
        SetMarker(location.m_pPin.Get(), location.m_uProgressMarker, inProgress);
        unsigned int trophy = k_NONE;
        // A trophy needs a recorded time, a place among the first three (counted from 0) and a
        // place better than the unlock position. Place 1 with an unlock position of 3 shows the
        // second trophy; with an unlock position of 1 it shows none.
        if (championshipMode && data && data->m_uBestChampionshipPosition < data->m_uChampionshipUnlockPosition &&
            data->m_fBestChampionshipTime > 0.0f && data->m_uBestChampionshipPosition < 3)
            trophy = data->m_uBestChampionshipPosition;
        for (unsigned int t = 0; t < 3; ++t)
            SetMarker(location.m_pPin.Get(), location.m_uTrophyMarkers[t], trophy == t || (t == 0 && showAll));
    }
}

unsigned int FrontEndGlobe::GetRallyRayCast(const KeVector4& position, unsigned int excluded)
{
    if (!m_view.GetCamera() || !g_pPhysicsManager || !g_pPhysicsManager->GetWorld())
        return k_NONE;
    KeVector4 origin, direction;
    // Turns a position of 0 to 1 across the view into -1 to 1, so 0.5 becomes 0, the middle.
    m_view.GetCamera()->GetWorldRay(2.0f * position.x - 1.0f, 2.0f * position.y - 1.0f, origin, direction);
    KeCollisionRayCastResult results[k_PICK_RESULTS];
    KeCollisionRay ray;
    ray.SetResultPointers(results, k_PICK_RESULTS);
    KeCollisionWorld& world = g_pPhysicsManager->GetWorld()->GetCollisionWorld();
    // The ray belongs to the world only for the length of the cast. It and its result array live
    // on this stack frame, so it must be removed before returning.
    world.Add(&ray);
    ray.RayCast(origin, direction, 0xFFFFFFFFu, nullptr, 0);
    world.Remove(&ray);
    for (unsigned int i = 0; i < ray.GetHitCount(); ++i)
    {
        const KeCollisionObject* object = ray.GetResult(i).m_pObject;
        const KeCollisionShape* shape = object ? object->GetShape() : nullptr;
        // Takes the first hit, in the order the ray reports them, whose shape can be picked and
        // whose rally isn't the excluded one.
        if (!shape || !(shape->GetCollisionFlags() & k_PICK_FLAG) || object->m_userWord32 == excluded)
            continue;
        // A successful pick also ends the touch that made it, so the globe no longer follows the
        // finger and may spin on from its last speed.
        StopGlobeTouch();
        if (g_pKeUIManager)
            g_pKeUIManager->TriggerAudio(k_PIN_PICK_SOUND, 1.0f);
        return object->m_userWord32;
    }
    return k_NONE;
}

unsigned int FrontEndGlobe::GetViewportSpaceItemPosition(unsigned int index, KeAABB_MinMax& outBox) const
{
    // The box starts inside out, so the first corner replaces both ends. When 0 is returned it is
    // still inside out and must not be used.
    outBox.min = KeVector4(3.4028235e37f, 3.4028235e37f, 3.4028235e37f, 0.0f);
    outBox.max = KeVector4(-3.4028235e37f, -3.4028235e37f, -3.4028235e37f, 0.0f);
    if (index >= m_locations.GetCount() || !m_view.GetCamera())
        return 0;
    const Location& location = m_locations[index];
    KeVector4 mn, mx;
    bool found = false;
    // On the board an item counts only while its node is enabled, which UpdateCoins ties to the
    // shown type. On the globe the bounds come from the unlocked pin, whether or not it is
    // visible.
    if (m_bPinboard && location.m_uPinboardNode != k_NONE && m_pPinboard &&
        location.m_uPinboardNode < m_pPinboard->GetNodeCount() && m_pPinboard->GetNode(location.m_uPinboardNode).m_uEnabled)
    {
        const KeSceneNodeDefEntity* def = m_pPinboard->GetEntityDefinition();
        def->GetMinMax(mn, mx, location.m_uPinboardNode);
        const KeVector4& at = m_pPinboard->GetLocalTransform().r[3];
        mn = KeVector4(mn.x + at.x, mn.y + at.y, mn.z + at.z, 0.0f);
        mx = KeVector4(mx.x + at.x, mx.y + at.y, mx.z + at.z, 0.0f);
        found = true;
    }
    if (!m_bPinboard && location.m_pPin)
    {
        mn = location.m_pPin->GetBounds().min;
        mx = location.m_pPin->GetBounds().max;
        found = true;
    }
    if (!found)
        return 0;
    for (unsigned int c = 0; c < 8; ++c)
    {
        // The three bits of c choose the end on each axis, which gives all eight corners: c = 5
        // takes the largest x, the smallest y and the largest z.
        const KeVector4 corner((c & 1) ? mx.x : mn.x, (c & 2) ? mx.y : mn.y, (c & 4) ? mx.z : mn.z, 1.0f);
        KeVector4 q;
        m_view.GetCamera()->GetClipSpacePoint(corner, q);
        // Moves clip space from -1 to 1 into 0 to 1: an x of -1 becomes 0 and an x of 1 becomes 1.
        // All eight corners are needed because the box may be turned in the view.
        const KeVector4 p((q.x + 1.0f) * 0.5f, (q.y + 1.0f) * 0.5f, (q.z + 1.0f) * 0.5f, q.w * 0.5f);
        outBox.min = KeVector4(std::fmin(outBox.min.x, p.x), std::fmin(outBox.min.y, p.y),
                               std::fmin(outBox.min.z, p.z), std::fmin(outBox.min.w, p.w));
        outBox.max = KeVector4(std::fmax(outBox.max.x, p.x), std::fmax(outBox.max.y, p.y),
                               std::fmax(outBox.max.z, p.z), std::fmax(outBox.max.w, p.w));
    }
    return 1;
}

void FrontEndGlobe::RenderThreadOnRenderComplete(KeRenderContext& context, KeSceneNodeWindow&)
{
    // Debug drawing goes in once the view's own rendering is complete, so it lands on top of the
    // finished picture.
    if (GameDebugRenderer* debug = GameDebugRenderer::Get())
        debug->RenderThreadRender(context);
}
