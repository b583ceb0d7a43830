#pragma once

#include "engine/core/KeCoreColourF32T.h"
#include "game/frontend/FrontEndViewRecord.h"

// The front end's globe. Its two colours (each with a weight) and the two pin-board
// positions are product settings written once at start. Inline, so that the
// product setup, in the game flow below the front end, writes them without
// linking the front end.
//
// The view itself is the recording stand-in the front end owns until the globe
// draws: its texture, the calls it was given and how often the coins changed.
// Owned by the FrontEnd; game thread.
class FrontEndGlobe : public FrontEndViewRecord
{
public:
    // The header's coin count changed.
    void UpdateCoins() { ++m_uCoinUpdates; }
    void SetEnabled(unsigned int enabled) { Log(enabled ? "SetEnabled 1" : "SetEnabled 0"); }
    // Points the camera at a rally at once, or blends to it over seconds.
    void InitCamera(unsigned int rally) { Log("InitCamera " + std::to_string(rally)); }
    void BlendCameraToRally(unsigned int rally, float seconds, unsigned int)
    {
        Log("BlendCameraToRally " + std::to_string(rally) + " " + std::to_string(seconds));
    }
    // 1 while the globe shows the earth, 0 while it shows the pinboard.
    unsigned int GetShowingEarth() const { return 1; }
    void StartGlobeTouch() { Log("StartGlobeTouch"); }
    void StopGlobeTouch() { Log("StopGlobeTouch"); }
    // 1 when the last touch turned the globe rather than tapped it.
    unsigned int GetTouchDragged() const { return 0; }
    // The rally under a point of the globe control; the current rally when
    // none is hit. Nothing is drawn, so nothing is ever hit.
    unsigned int GetRallyRayCast(float, float, unsigned int current) const { return current; }
    unsigned int GetCoinUpdates() const { return m_uCoinUpdates; }

    static void SetGlobeColours(const KeCoreColourF32T<0, 1, 2, 3>& a, float weightA,
                                const KeCoreColourF32T<0, 1, 2, 3>& b, float weightB)
    {
        ms_colours[0] = a;
        ms_fColourWeights[0] = weightA;
        ms_colours[1] = b;
        ms_fColourWeights[1] = weightB;
    }
    static void SetPinboardPositions(float first, float second)
    {
        ms_fPinboardPositions[0] = first;
        ms_fPinboardPositions[1] = second;
    }

    static inline KeCoreColourF32T<0, 1, 2, 3> ms_colours[2];
    static inline float ms_fColourWeights[2] = {0.0f, 0.0f};
    static inline float ms_fPinboardPositions[2] = {0.0f, 0.0f};

private:
    unsigned int m_uCoinUpdates = 0;
};
