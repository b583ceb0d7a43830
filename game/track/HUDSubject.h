#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeMatrix4.h"
#include "engine/core/KeNameHash.h"

class KeAITrackSplineTracker;

// The one record from which every race HUD object reads the race: the cars,
// speed, gear and revs, times, splits and targets, laps, positions, turbo,
// the co-driver's corner call, championship figures and the permission flags
// the race world writes each frame. The minimap reads its transforms, colours,
// ghost, tracker and map option from here, which is why the record lives
// beside it. The HUD's VehicleHUDSubject fills it from the player's car; the
// base only knows its reset values. Objects read the fields directly; only the
// damage queries and the two notifications are virtual.
//
// There is no virtual destructor: the owner always deletes the derived type.
// Game thread.
struct HUDSubject
{
    // The UI texture ids the record starts with or falls back to; the hud pack's
    // texture table carries entries of these names.
    static constexpr unsigned int ICON_TARGET = KeNameHashConst("ICON_TARGET");
    static constexpr unsigned int ICON_NO_TARGET = KeNameHashConst("ICON_NO_TARGET");
    static constexpr unsigned int ICON_DEFAULT_PICTURE = KeNameHashConst("ICON_DEFAULT_PICTURE");
    // "Not yet known": no table carries it, so nothing is drawn for it.
    static constexpr unsigned int ICON_GHOST_OWNER_UNSET = KeNameHashConst("ICON_GHOST_OWNER_UNSET");
    // A player without a picture.
    static constexpr unsigned int PICTURE_NONE = 0u;
    // No lap yet: the best lap time starts here.
    static constexpr float k_NO_LAP = 3.4028235e37f;
    static constexpr unsigned int k_NO_CALL = 0xFFFFFFFFu;

    HUDSubject() { InternalReset(); }

    virtual void Update(float) {}
    virtual void Reset() { InternalReset(); }
    virtual void Restart() {}
    // The race information object showed a split difference (negative: ahead).
    virtual void OnSplitTimeShown(float, unsigned int) {}
    // The countdown reached a new whole value (3, 2, 1, 0 ...).
    virtual void OnCountdownTime(unsigned int) {}
    // Damage 0..1 of a damage type 0..14.
    virtual float OnGetDamage(unsigned int) { return 0.0f; }
    virtual float OnGetDamageRotationDegs(unsigned int) { return 0.0f; }

    // Every field back to its value after reset, except m_bLooped.
    void InternalReset();

    KeMatrix4 m_transform;
    KeCoreArray<KeMatrix4> m_otherCarTransforms;   // race list order, the player left out
    KeCoreArray<unsigned int> m_otherCarColours;   // RGBA, same order (may be shorter)
    KeMatrix4 m_ghostTransform;
    unsigned int m_bGhostVisible;
    unsigned int m_ghostColour;
    float m_fSpeedMPH;
    int m_iGear;                     // -1 reverse, 0 neutral
    float m_fWrongWayTime;           // above 1 the HUD warns
    float m_fDriftDistance;
    unsigned int m_uCoDriverCall;    // 0..9 corner calls shown as icons; k_NO_CALL none
    float m_fRPM;
    float m_fMaxRPM;
    float m_fTimer;
    float m_fTargetTime;             // 0: no target
    unsigned int m_uTargetIcon;
    unsigned int m_bTargetIconIsPicture;
    unsigned int m_uTargetPosition;
    float m_fStageBestTime;
    unsigned int m_bIsPositionGoal;
    unsigned int m_uFinishState;
    float m_fDistanceAlongTrack;
    float m_fFinishLineDistance;
    unsigned int m_uTurboLevel;
    unsigned int m_bTurboActive;
    unsigned int m_uTurboCount;      // 0 without turbos, else available + level
    float m_fTimeAmend;              // penalties positive, bonuses negative
    unsigned int m_bWillCompleteStage;
    const KeAITrackSplineTracker* m_pSplineTracker;
    unsigned int m_bTargetFromGhost;
    float m_fSplitTimes[3];          // -1 until reached
    float m_fTargetSplitTimes[3];
    float m_fBehindSplitTimes[3];
    float m_fSplitGap;
    unsigned int m_uGhostOwnerIcon;
    unsigned int m_uRacePosition;
    unsigned int m_uNumCars;
    unsigned int m_uStageCoinsAtStart;
    unsigned int m_uStageCoins;
    unsigned int m_bControlsEnabled;
    unsigned int m_bButtonsEnabled;
    unsigned int m_bAllowPause;
    unsigned int m_bAllowRespot;
    unsigned int m_bAllowCamera;     // written by the race world each frame
    unsigned int m_bGraphicsDetect;  // written by the race world each frame
    unsigned int m_bShowNavIcons;    // written by the race world each frame
    unsigned int m_bMinimapOption;   // written by the race world each frame
    unsigned int m_uLap;             // 1..m_uNumLaps
    unsigned int m_uNumLaps;
    unsigned int m_bLooped = 0;
    float m_fBestLapTime;
    float m_fLapTime;
    unsigned int m_bChampionship;            // written once by the race world
    unsigned int m_bChampionshipFirstStage;  // written once by the race world
    float m_fChampionshipTime;
    float m_fChampionshipGap;                // -1: no opponent
    unsigned int m_uChampionshipGapPosition;
    unsigned int m_uChampionshipGapID;
};
