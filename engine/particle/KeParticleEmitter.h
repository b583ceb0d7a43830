#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreColourF32T.h"
#include "engine/core/KeCoreRandom.h"
#include "engine/core/KeCoreRefCounted.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeMatrix4.h"
#include "engine/core/KeVector4.h"
#include "engine/particle/KeParticleEmitterDef.h"
#include "engine/particle/KeParticleRenderBuffer.h"
#include "engine/particle/KeParticleSprite.h"
#include "engine/particle/KeParticleVertex_PosColNormUvUv.h"

#include <cstdint>

class KeRenderContext;

// One running particle effect made from a definition: game code places it by
// writing m_matrix every frame, switches it on and off and re-triggers it; the
// particle manager advances it once a frame. It spawns sprites at a random rate,
// moves, fades, grows, spins and animates them, keeps a bounding sphere around
// them and, when a particles node finds it visible, uploads a compact sprite
// description that its render buffer turns into quads on the render thread.
//
// Counted (game objects, task records and the particles node's lists hold
// references). Threads: everything on the game thread except the RenderThread...
// functions; the destructor runs on the render thread when a render-side
// reference is the last, and unregisters from the manager under its locks.
//
// The sprite reservation is capped at k_maxSprites whatever the definition
// asks, and one update spawns at most as many sprites as the array holds, so a
// definition cannot claim unbounded memory or spin an update forever.
class KeParticleEmitter : public KeCoreRefCounted<KeParticleEmitter>
{
public:
    typedef KeParticleRenderBuffer<KeParticleVertex_PosColNormUvUv> RenderBuffer;

    // Sprite slots an emitter may hold (twice the sprites its definition needs).
    static constexpr uint32_t k_maxSprites = 16384;
    // Bytes of one sprite in an upload: vertex template, rotation, texture rectangle.
    static constexpr uint32_t k_uploadBytesPerSprite = 56;

    // What the render thread keeps of the emitter: the bounding sphere (centre,
    // radius in w), the emitter's position (its depth key) and the definition's
    // drawing switches, sent with every update.
    struct UpdateMessage
    {
        KeVector4 m_sphere;
        KeVector4 m_position;
        uint32_t m_selfLit;
        uint32_t m_bloom;
        uint32_t m_pad[2];
    };

    KeParticleEmitter();
    ~KeParticleEmitter();
    KeParticleEmitter(const KeParticleEmitter&) = delete;
    KeParticleEmitter& operator=(const KeParticleEmitter&) = delete;

    // Takes the definition (a definition that fails IsSound is refused: the
    // emitter stays empty), disabled, matrix identity, and reserves its room.
    void Create(KeCoreRefPtr<KeParticleEmitterDef> definition);
    // Switches spawning; enabling joins the active set, forgets the previous
    // position (no velocity spike from a teleport) and re-triggers on request.
    // Disabling only stops spawning: the emitter stays active while sprites live.
    void SetEnabled(unsigned int enable, unsigned int retrigger);
    // Restarts the emission time: a draw from the emit-time range, -1 (endless) for 0.
    void ReTrigger();
    // Kills every sprite at once and sends an empty sphere; timers and the switch stay.
    void Reset();
    // One frame of dt seconds (called by the manager).
    void Update(float dt);
    // Room for the definition's sprites: 2 x ceil(rate x longest life) x multiplier, capped.
    void ReserveSpace();
    // Spawns one sprite when there is room (draw order matters: see the source).
    void SpawnSprite();
    void UpdateSprites(float dt);
    // Sends the live sprites to the render thread when an upload is due.
    void UpdateRenderBuffer();
    // Drops the definition (its pack is being unloaded): no sprite, no spawn,
    // and the render buffer lets go of the material on the render thread.
    void ReleaseDefinition();

    void RenderThreadUpdate(KeRenderContext& context, UpdateMessage* message);
    void RenderThreadUpdateBuffers(KeRenderContext& context, void* message);
    // Render thread: draws the last upload with the pass.
    void RenderThreadRender(KeRenderContext& context, unsigned int pass) const;

    KeParticleEmitterDef* GetDefinition() const { return m_definition.Get(); }
    RenderBuffer* GetRenderBuffer() const { return m_pRenderBuffer; }
    unsigned int GetSpriteCount() const { return m_sprites.GetCount(); }
    unsigned int GetSpriteCapacity() const { return m_sprites.GetCapacity(); }
    const KeParticleSprite& GetSprite(unsigned int index) const { return m_sprites[index]; }
    const KeVector4& GetSphere() const { return m_sphere; }
    unsigned int IsEnabled() const { return m_enabled; }
    float GetEmissionLeft() const { return m_emissionLeft; }
    unsigned int GetUploadDue() const { return m_uploadDue; }
    // Made in construction order, never reused: the manager's sets are ordered by it.
    uint64_t GetSerial() const { return m_uSerial; }
    // Render-thread copy.
    const UpdateMessage& GetRenderState() const { return m_render; }

    // Upload message layout helpers (4 + 56 n bytes).
    static uint32_t GetUploadSize(uint32_t spriteCount) { return 4u + k_uploadBytesPerSprite * spriteCount; }
    // Builds the upload of the live sprites into out (GetUploadSize bytes).
    void BuildUpload(uint8_t* out) const;
    // Turns the first count sprites of an upload into six corners each (the
    // triangles 0-1-2 and 3-4-5): offsets scaled by the corner table and
    // rotated, texture coordinates picked from the sprite's rectangle.
    static void ExpandSprites(const uint8_t* upload, uint32_t count, KeParticleVertex_PosColNormUvUv* out);

    // Every draw of every emitter comes from this generator (game thread only).
    static KeCoreRandom ms_Random;

    // Written directly by game code.
    KeMatrix4 m_matrix;
    KeVector4 m_velocity;        // m/s; derived from the matrices unless m_velocityGiven
    uint32_t m_velocityGiven;
    float m_stopTimer;           // seconds; when positive, disables the emitter as it runs out
    float m_spawnTimer;          // seconds until the next sprite
    float m_velocityScale;
    float m_sizeScale;
    float m_rateScale;
    KeCoreColourF32T<0, 1, 2, 3> m_colourScale;
    uint32_t m_spaceMode;        // KeParticleSprite::k_space...
    KeCoreColourF32T<0, 1, 2, 3> m_fadeScale;
    float m_growthScale;

private:
    void SendRenderState();

    KeCoreRefPtr<KeParticleEmitterDef> m_definition;
    RenderBuffer* m_pRenderBuffer;
    UpdateMessage m_render; // render thread
    KeVector4 m_sphere;
    KeMatrix4 m_previousMatrix;
    uint32_t m_enabled;
    uint32_t m_uploadDue;
    float m_emissionLeft;
    uint64_t m_uSerial;
    KeCoreArray<KeParticleSprite> m_sprites;
    KeCoreArray<uint8_t> m_uploadScratch; // kept between uploads so they allocate nothing
};
