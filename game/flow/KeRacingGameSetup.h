#pragma once

struct KeCarSetup;

// The product's own decisions, applied once at start by SetAsKestaVuvaz2 (from the
// product application's OnMainCreate, before any manager opens and before any car,
// camera, track or race mode exists): the setup record below, read by game code
// through KeRacingGameApp::ms_pInstance, and the class-static defaults of the car,
// camera, track-generation, save-data and race-mode code. Game thread.
class KeRacingGameSetup
{
public:
    static const unsigned int k_VALUE_COUNT = 21;
    // Word index of the race screen family switch: on, the alternative family; off,
    // the standard info screens.
    static const unsigned int k_ALTERNATIVE_SCREENS = 2;

    // Every value 1.0, except the 18th and the 21st, which are 0.
    KeRacingGameSetup();
    ~KeRacingGameSetup() {}

    void SetAsKestaVuvaz2();

    // Fills a new car's setup from the product's default tyres; installed as
    // Vehicle::ms_SetupFunc.
    static void SetupKestaVuvaz2DefaultCarSetup(KeCarSetup& ioSetup);

    // Value by position, 1 to 21 (the positions game code reads by).
    float GetValue(unsigned int position) const
    {
        return position >= 1 && position <= k_VALUE_COUNT ? m_fValues[position - 1] : 0.0f;
    }

    float m_fValues[k_VALUE_COUNT];
};
