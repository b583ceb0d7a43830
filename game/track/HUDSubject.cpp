/*
 * Puts the race record into its starting state: no other cars, no ghost, lap 1 of 1, controls
 * enabled and no split reached. The constructor and the base Reset both run it, so a new field
 * needs a line here as well as its declaration.
 */
#include "game/track/HUDSubject.h"

void HUDSubject::InternalReset()
{
    m_transform = KeMatrix4();
    m_otherCarTransforms.SetCount(0);
    m_otherCarColours.SetCount(0);
    m_ghostTransform = KeMatrix4();
    m_bGhostVisible = 0;
    m_ghostColour = 0xFFFFFFFFu;
    // Speed, revs and track distances start at plausible non-zero figures until a derived type
    // fills them.
    m_fSpeedMPH = 67.0f;
    m_iGear = 0;
    // Below the warning threshold of 1, so no wrong-way warning shows at the start.
    m_fWrongWayTime = -1.0f;
    m_fDriftDistance = 0.0f;
    m_uCoDriverCall = k_NO_CALL;
    m_fRPM = 5000.0f;
    m_fMaxRPM = 8000.0f;
    m_fTimer = 0.0f;
    m_fTargetTime = 60.0f;
    m_uTargetIcon = ICON_TARGET;
    m_bTargetIconIsPicture = 0;
    m_uTargetPosition = 1;
    m_fStageBestTime = 0.0f;
    m_bIsPositionGoal = 0;
    m_uFinishState = 0;
    m_fDistanceAlongTrack = 1500.0f;
    m_fFinishLineDistance = 1000.0f;
    m_uTurboLevel = 0;
    m_bTurboActive = 0;
    m_uTurboCount = 0;
    m_fTimeAmend = 0.0f;
    m_bWillCompleteStage = 0;
    m_pSplineTracker = nullptr;
    m_bTargetFromGhost = 0;
    for (unsigned int i = 0; i < 3; ++i)
    {
        m_fSplitTimes[i] = -1.0f;
        m_fTargetSplitTimes[i] = -1.0f;
        m_fBehindSplitTimes[i] = -1.0f;
    }
    m_fSplitGap = 1.0f;
    m_uGhostOwnerIcon = ICON_GHOST_OWNER_UNSET;
    m_uRacePosition = 1;
    m_uNumCars = 1;
    m_uStageCoinsAtStart = 0;
    m_uStageCoins = 0;
    m_bControlsEnabled = 1;
    m_bButtonsEnabled = 1;
    m_bAllowPause = 1;
    m_bAllowRespot = 1;
    m_bAllowCamera = 1;
    m_bGraphicsDetect = 0;
    m_bShowNavIcons = 1;
    m_bMinimapOption = 1;
    m_uLap = 1;
    m_uNumLaps = 1;
    // Starts huge, so an ordinary lap time compares as lower.
    m_fBestLapTime = k_NO_LAP;
    m_fLapTime = 0.0f;
    m_bChampionship = 0;
    m_bChampionshipFirstStage = 0;
    m_fChampionshipTime = 0.0f;
    m_fChampionshipGap = 0.0f;
    m_uChampionshipGapPosition = 0;
    m_uChampionshipGapID = 0;
}
