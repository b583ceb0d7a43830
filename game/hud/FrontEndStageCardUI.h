#pragma once

#include "engine/core/KeCoreRefPtr.h"
#include "game/hud/GlobalUIGenerateTrackTexture.h"
#include "game/track/TrackDatabase.h"

class KeUIControlBase;

// Fills the controls of a stage card layout for one stage: its name, game
// type and distance (or target position on a race) in the card's own dynamic
// strings ("STAGE_NAME_%i", "STAGE_TYPE_%i", "STAGE_DISTANCE_%i" with the
// card number), its weather in "STAGE_WEATHER_%i", its top-down map in
// "STAGE_CARD_%i", the surface, the coins won, the game-type icons, the lock
// and the prev/next buttons. Used on its own by screens whose layout shows a
// card, and inside FrontEndStageCard.
//
// Every control is optional: a missing one skips its step. The map fades in
// once drawn; until then the card counts as still generating.
//
// It sits beside the overlay, below the front end, because the overlay's
// loading screen owns one. Game thread.
class FrontEndStageCardUI
{
public:
    // The layout's controls, in the order the card keeps them.
    enum eControl : unsigned int
    {
        CONTROL_DIFFICULTY,
        CONTROL_MAP,
        CONTROL_STAGE_DISTANCE,
        CONTROL_DIST_STAT,
        CONTROL_GAME_TYPE_STAT,
        CONTROL_STAGE_NAME,
        CONTROL_STAGE_NAME2,
        CONTROL_WITHOUT_TYPE,
        CONTROL_WITH_TYPE,
        CONTROL_STAGE_TYPE,
        CONTROL_SURFACE,
        CONTROL_WEATHER,
        CONTROL_LOCKED,
        CONTROL_UNLOCKED,
        CONTROL_GAME_TYPE,
        CONTROL_GAME_TYPE2,
        CONTROL_GLOBAL_GAME_TYPE,
        CONTROL_SELECT,
        CONTROL_PREV,
        CONTROL_NEXT,
        CONTROL_STAGE_DISTANCE_ICON,
        CONTROL_COUNT
    };
    static constexpr unsigned int k_MAP_SIZE = 256;
    // Preview flag: the map is shown at once instead of fading in.
    static constexpr unsigned int k_FLAG_MAP_AT_ONCE = 0x40;
    // Map alpha per second of its fade-in.
    static constexpr float k_MAP_FADE_RATE = 4.0f;
    static constexpr unsigned int k_RACE_TYPE = 8;
    static constexpr unsigned int k_TUTORIAL_TYPE = 13;
    static constexpr unsigned int k_GRAPHICS_DETECT_TYPE = 11;
    static constexpr unsigned int k_CHAMPIONSHIP_GLOBAL_TYPE = 3;

    FrontEndStageCardUI();
    virtual ~FrontEndStageCardUI();
    FrontEndStageCardUI(const FrontEndStageCardUI&) = delete;
    FrontEndStageCardUI& operator=(const FrontEndStageCardUI&) = delete;

    // Finds the controls under root and registers the card's keys.
    void Setup(KeCoreRefPtr<KeUIControlBase> root, unsigned int cardNumber);
    // Fills the card for a stage and starts its map.
    void SetupStage(const TrackDatabase::Stage& stage, unsigned int previewFlags);
    // Shows the locked face; the previous stage's texts stay underneath.
    void SetupLocked();
    // Advances the map and starts its fade-in once it is drawn.
    void Update(float dt);
    // 1 while the map is being made or still fading in.
    unsigned int GetIsGeneratingTrackTexture() const;
    // Removes the card's keys and drops the root; a second call does nothing.
    void Destroy();

    unsigned int GetCardNumber() const { return m_cardNumber; }
    unsigned int GetNameStringId() const { return m_nameStringId; }
    unsigned int GetTypeStringId() const { return m_typeStringId; }
    unsigned int GetDistanceStringId() const { return m_distanceStringId; }
    unsigned int GetMapTextureId() const { return m_mapTextureId; }
    unsigned int GetWeatherTextureId() const { return m_weatherTextureId; }
    unsigned int GetStageId() const { return m_stageId; }
    KeUIControlBase* GetControl(eControl control) const { return m_controls[control]; }
    GlobalUIGenerateTrackTexture& GetMap() { return m_map; }
    // The id of text made from a format and the card number ("STAGE_NAME_%i").
    static unsigned int MakeId(const char* format, unsigned int cardNumber);
    // The coin icons, one per count 1 to 4, and the race stages' position icon.
    static unsigned int GetDifficultyIcon(unsigned int coins);
    static unsigned int GetPositionIcon();

    KeCoreRefPtr<KeUIControlBase> m_root;
    unsigned int m_selectShown;

private:
    void SetupTexts(const TrackDatabase::Stage& stage, const TrackDatabase::Zorav* pRally);
    void SetupSurface(const TrackDatabase::Stage& stage);
    void SetupCoinsAndButtons(const TrackDatabase::Stage& stage, const TrackDatabase::Zorav* pRally);
    void Show(eControl control, unsigned int shown);

    KeUIControlBase* m_controls[CONTROL_COUNT];
    unsigned int m_distanceIconTexture;
    unsigned int m_stageId;
    unsigned int m_typeStringId;
    unsigned int m_nameStringId;
    unsigned int m_distanceStringId;
    unsigned int m_mapTextureId;
    unsigned int m_weatherTextureId;
    unsigned int m_cardNumber;
    unsigned int m_registered;
    GlobalUIGenerateTrackTexture m_map;
};
