#pragma once

class GlobalUIInfoScreenBase;
class KeUIControlBase;

// What the info screens do to the front end's panel controls in their layout:
// the difficulty buttons, the times table, the tuning panel and the options
// rows. Those control types live in the front end, which sits above the
// overlay, so the front end installs one of these (ms_pPanels) when it
// registers its control types; without one the steps are skipped and the
// screens show the rest of their layout. Game thread.
class GlobalUIInfoPanels
{
public:
    // How a stage card's surface picture looks: the road set's swatch in the
    // middle, three terrain textures along the bottom, right and left edges
    // (texture ids, 0 none), a darkening (0 to 1) and the weather overlays.
    struct SurfaceLook
    {
        unsigned int m_texture = 0;
        unsigned int m_bottomTexture = 0;
        unsigned int m_rightTexture = 0;
        unsigned int m_leftTexture = 0;
        float m_darkness = 0.0f;
        unsigned int m_rain = 0;
        unsigned int m_snow = 0;
    };

    virtual ~GlobalUIInfoPanels() {}
    // Gives a stage card's surface control its look.
    virtual void SetSurface(KeUIControlBase*, const SurfaceLook&) {}
    // Marks a difficulty button chosen or not.
    virtual void SetDifficultySelected(KeUIControlBase*, unsigned int) {}
    // Fills the times table for the progress's current stage and centres it.
    virtual void FillStageLeaderboard(KeUIControlBase*) {}
    virtual void RefreshLeaderboard(KeUIControlBase*) {}
    // The tuning panel takes the screen as its listener and the player's car's setups.
    virtual void SetTuningListener(KeUIControlBase*, GlobalUIInfoScreenBase*) {}
    virtual void LoadTuningFromPlayer(KeUIControlBase*) {}
    virtual void SetTuningToDefault(KeUIControlBase*) {}
    // The displayed ghost's setup into the panel; 0 when the stage has no ghost.
    virtual unsigned int LoadTuningFromGhost(KeUIControlBase*) { return 0; }
    // Whether the stage's displayed ghost has a time (the ghost button's enabling).
    virtual unsigned int GetHasGhostTime() { return 0; }
    virtual void SetOptionsListener(KeUIControlBase*, GlobalUIInfoScreenBase*) {}
    virtual void ReInitOptions(KeUIControlBase*) {}

    static inline GlobalUIInfoPanels* ms_pPanels = nullptr;
};
