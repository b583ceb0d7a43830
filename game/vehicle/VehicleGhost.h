#pragma once

#include "engine/core/KeMatrix4.h"
#include "engine/core/KeVector4.h"
#include "game/savedata/GameSaveDataGhost.h"

#include <cstdint>

// Plays a stored or downloaded ghost back beside the player: interpolates the
// recorded frames (a cubic path through the positions, a spherical blend of
// the rotations, no blend across a reset) and fades the ghost by its distance
// to the player. One object owned by the race world; game thread only.
//
// The ghost car's model, its material tint and blob shadow are the renderer's;
// this class works out the transform and the opacities they take.
class VehicleGhost
{
public:
    VehicleGhost();

    // Not playing; the ghost to show becomes a copy of ghost (none: no
    // ghost). Frames that are not finite or go back in time are refused: the
    // ghost is then empty. 1 when a ghost with frames was taken.
    unsigned int OnRestart(const GameSaveDataGhost* ghost);
    // After each physics step: the play time advances by dt while playing;
    // player is the player car's position (null: none).
    void OnPostIntegrate(float dt, const KeVector4* player) { UpdateGhost(m_bPlaying ? dt : 0.0f, player); }
    void UpdateGhost(float dt, const KeVector4* player);
    // Interpolated position between frame prev and the next one at f (0..1);
    // prev must be a valid frame.
    void GetCubicFramePosition(KeVector4& outPosition, uint32_t prev, float f) const;

    // Whether the car model is shown (enabled, visible, playing, opacity above 0).
    unsigned int GetShown() const;
    const GameSaveDataGhost& GetGhostData() const { return m_ghostData; }

    uint32_t m_bPlaying;       // set by the race at "go"
    float m_fPlayTime;         // s
    uint32_t m_bEnabled;       // from the options and the game type
    uint32_t m_bVisible;
    KeMatrix4 m_mTransform;
    float m_fAlpha;            // opacity of the car model
    float m_fShadowAlpha;      // opacity of the blob shadow
    // The frames and blend of the last update, for the debug view and tests.
    uint32_t m_uPrevFrame;
    uint32_t m_uNextFrame;
    float m_fBlend;

private:
    KeVector4 FramePosition(uint32_t i) const;

    GameSaveDataGhost m_ghostData;
};
