#pragma once

#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeMatrix4.h"
#include "engine/core/KeStringT.h"
#include "engine/core/KeVector4.h"
#include "game/savedata/GameSaveDataGhost.h"
#include "game/savedata/ProfileId.h"
#include "game/vehicle/VehicleDatabase.h"

#include <cstdint>

class KeCollisionWorld;
class KeRenderContext;
class KeRenderMaterial;
class KeRenderTexture;
class KeResourceDatabase;
class KeSceneEffectBlobShadow;
class KeSceneNodeBase;
class KeSceneNodeBlobShadow;
class KeSceneNodeEntity;

// Plays a stored or downloaded ghost back beside the player: interpolates the
// recorded frames (a cubic path through the positions, a spherical blend of
// the rotations, no blend across a reset) and fades the ghost by its distance
// to the player. One object owned by the race world; game thread only.
//
// The ghost car is the recorded car's model with the pack's "ghost" material
// on every part, tinted through a 4 x 4 colour texture whose alpha is the
// opacity, and a blob shadow of its own; both follow the played transform.
//
// The recorded car may be one the race has not loaded: its pack is asked of
// the resource manager, which reads it on the file thread while the race goes
// on, and the model appears in the first update after the pack has arrived.
// Until then, and for good when the pack is missing or holds no such model,
// the ghost plays unseen (its transform, shadow and opacity still follow).
class VehicleGhost
{
public:
    struct MaterialMessage
    {
        KeCoreRefPtr<KeSceneNodeEntity> m_entity;
        KeCoreRefPtr<KeRenderMaterial> m_material;  // null: the car keeps its own
        uint32_t m_uColour;                         // red in the low byte, alpha on top
        KeCoreRefPtr<KeRenderTexture> m_colourTexture;
    };
    struct ColourMessage
    {
        KeCoreRefPtr<KeRenderTexture> m_colourTexture;
        uint32_t m_uColour;
    };

    VehicleGhost();
    ~VehicleGhost();
    VehicleGhost(const VehicleGhost&) = delete;
    VehicleGhost& operator=(const VehicleGhost&) = delete;

    // Where packs are looked up (tests); null: the resource manager's.
    static KeResourceDatabase* ms_pResourceDatabase;

    // One update with no time and no player: the ghost starts hidden.
    void Create();
    // Remembers the scene node and puts the ghost car under it (null: takes
    // it out), and the shadow's ground query into world (null: none).
    void AddToWorld(KeSceneNodeBase* sceneRoot, KeCollisionWorld* world);
    KeSceneNodeBase* GetSceneRoot() const { return m_pSceneRoot; }
    KeCollisionWorld* GetCollisionWorld() const { return m_pWorld; }
    // A new blob shadow in node with the ghost shadow texture and colour
    // (red, green, blue, alpha); the old one goes. Null node: no shadow.
    void CreateShadow(KeSceneNodeBlobShadow* node, const float colour[4]);
    // Asks for the model of the car whose id is carHash (the car database's
    // lookup decides the record: an unknown id gives its first car; no
    // database or no cars: no model). Nothing when that car is already
    // loading or loaded. The load itself runs in the following updates.
    void LoadGhostVehicle(unsigned int carHash);
    // Takes the car model and shadow out, releases them and lets the car's
    // pack go.
    void Destroy();

    // Not playing; the ghost to show becomes the one the current stage's
    // save data chooses (ours or a downloaded one; none without save data),
    // its car is asked for and, with a shadow node, it gets a new shadow
    // there in colour. Frames that are not finite or go back in time are
    // refused: the ghost is then empty. 1 when a ghost with frames was taken.
    unsigned int OnRestart(KeSceneNodeBlobShadow* shadowNode, const float colour[4]);
    // The same with ghost itself (none: no ghost) instead of the stage's, and
    // the shadow kept as it is.
    unsigned int OnRestart(const GameSaveDataGhost* ghost);
    // After each physics step: the play time advances by dt while playing;
    // player is the player car's position (null: none).
    void OnPostIntegrate(float dt, const KeVector4* player) { UpdateGhost(m_bPlaying ? dt : 0.0f, player); }
    void UpdateGhost(float dt, const KeVector4* player);
    // Interpolated position between frame prev and the next one at f (0..1);
    // prev must be a valid frame.
    void GetCubicFramePosition(KeVector4& outPosition, uint32_t prev, float f) const;
    // The recorded path and its frames as debug shapes, when its debug variable is on.
    void RenderDebug() const;

    // Whether the car model is shown (enabled, visible, playing, opacity above 0).
    unsigned int GetShown() const;
    const GameSaveDataGhost& GetGhostData() const { return m_ghostData; }
    KeSceneNodeEntity* GetEntity() const { return m_pEntity.Get(); }
    KeSceneEffectBlobShadow* GetShadow() const { return m_pShadow; }
    KeRenderTexture* GetColourTexture() const { return m_pColourTexture.Get(); }
    // Who recorded the ghost being played ("None"/"0": nobody named).
    const ProfileId& GetOwner() const { return m_owner; }
    // The car records whose model is loading and loaded (null: none).
    const VehicleDatabase::Car* GetLoadingCar() const { return m_pLoadingCar; }
    const VehicleDatabase::Car* GetLoadedCar() const { return m_pLoadedCar; }
    // The resource name of a car's pack: "data/<file name>/<file name>.res",
    // the file name without its extension.
    static KeStringT<char> GetCarPackName(const VehicleDatabase::Car& car);

    static void RenderThreadUpdateMaterial(KeRenderContext& context, MaterialMessage& message);
    static void RenderThreadUpdateColour(KeRenderContext& context, ColourMessage& message);
    // The texel a ghost colour gives: lightness raised to the minimum, alpha
    // multiplied in (red in the low byte).
    static uint32_t GetTexelColour(uint32_t colour);

    uint32_t m_bPlaying;       // set by the race at "go"
    float m_fPlayTime;         // s
    uint32_t m_bEnabled;       // from the options and the game type
    uint32_t m_bVisible;
    uint32_t m_bShadowEnabled;  // the shadow follows the ghost
    KeMatrix4 m_mTransform;
    float m_fAlpha;            // opacity of the car model
    float m_fShadowAlpha;      // opacity of the blob shadow
    // The frames and blend of the last update, for the debug view and tests.
    uint32_t m_uPrevFrame;
    uint32_t m_uNextFrame;
    float m_fBlend;

private:
    KeVector4 FramePosition(uint32_t i) const;
    void UpdateVisuals();
    void DestroyShadow();
    void RemoveEntity();
    // Copies ghost when its frames can be played; otherwise the ghost is empty.
    void TakeGhostData(const GameSaveDataGhost* ghost);
    void GetLatestGhostData(KeSceneNodeBlobShadow* shadowNode, const float colour[4]);
    // Starts the requested car's load and finishes a load that has arrived.
    void UpdateLoadGhost();
    // Lets the pack of the loading or loaded car go (when this ghost asked for it).
    void ReleaseCarPack();
    // The model of car from the loaded packs with the ghost material swapped
    // in; 0 when the pack has no such model.
    unsigned int InstanceGhostModel(const VehicleDatabase::Car& car);

    GameSaveDataGhost m_ghostData;
    ProfileId m_owner;
    const VehicleDatabase::Car* m_pRequestedCar;
    const VehicleDatabase::Car* m_pLoadingCar;
    const VehicleDatabase::Car* m_pLoadedCar;
    KeStringT<char> m_carPack;     // the pack asked of the resource manager (empty: none)
    uint32_t m_uPackWaited;        // an update saw the pack still loading
    KeSceneNodeBase* m_pSceneRoot;
    KeCollisionWorld* m_pWorld;
    KeCoreRefPtr<KeSceneNodeEntity> m_pEntity;
    KeCoreRefPtr<KeSceneNodeBlobShadow> m_shadowNode;
    KeSceneEffectBlobShadow* m_pShadow;  // owned by m_shadowNode
    KeCoreRefPtr<KeRenderTexture> m_pColourTexture;
    uint32_t m_uSentAlpha;  // alpha byte of the last colour queued; 0x100: none yet
};
