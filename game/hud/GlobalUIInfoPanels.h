#pragma once

class KeUIControlBase;

// What the info screens of both families do to the front end's panel controls
// in their layout: the difficulty buttons, the times table, the tuning panel
// and the options rows. Those control types live in the front end, which sits
// above the overlay, so the front end installs one of these (ms_pPanels) when
// it registers its control types; without one the steps are skipped and the
// screens show the rest of their layout. Game thread.
class GlobalUIInfoPanels
{
public:
    // The screen a tuning panel, an options panel or a times table reports to.
    class Screen
    {
    public:
        virtual ~Screen() {}
        virtual void OnOptionChanged(unsigned int option) = 0;
        // The player's car's top speed (mph) and rest heights; untouched without one.
        virtual void GetVehicleInfo(float& ioTopSpeed, float& ioFrontHeight, float& ioRearHeight) const = 0;
        // The times table switched between the world's and the friends' rows.
        virtual void OnSwitchBetweenWorldAndFriends() {}
    };

    // How the alternative screens want their times table: a championship's
    // rows (its stage result while resultsNotTotals, else its totals) or the
    // stage's friends; the layout word of the rows and an optional title.
    struct TableRequest
    {
        unsigned int m_championship = 0;
        unsigned int m_stageResult = 0;
        unsigned int m_worldEnabled = 1;
        unsigned int m_allowGhosts = 1;
        unsigned int m_align = 64;
        unsigned int m_titleText = 0;
    };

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
    virtual void SetTuningListener(KeUIControlBase*, Screen*) {}
    virtual void LoadTuningFromPlayer(KeUIControlBase*) {}
    virtual void SetTuningToDefault(KeUIControlBase*) {}
    // The displayed ghost's setup into the panel; 0 when the stage has no ghost.
    virtual unsigned int LoadTuningFromGhost(KeUIControlBase*) { return 0; }
    // Whether the stage's displayed ghost has a time (the ghost button's enabling).
    virtual unsigned int GetHasGhostTime() { return 0; }
    virtual void SetOptionsListener(KeUIControlBase*, Screen*) {}
    virtual void ReInitOptions(KeUIControlBase*) {}
    // The table tells the screen when it switches between world and friends.
    virtual void SetLeaderboardListener(KeUIControlBase*, Screen*) {}
    // Refills the table as asked, lays it out once and gives the height its
    // content takes (0 without a table).
    virtual float FillLeaderboard(KeUIControlBase*, const TableRequest&) { return 0.0f; }
    virtual float GetLeaderboardHeight(KeUIControlBase*) { return 0.0f; }

    static inline GlobalUIInfoPanels* ms_pPanels = nullptr;
};
