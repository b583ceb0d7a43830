#pragma once

#include "engine/core/KeCoreRefPtr.h"
#include "game/track/TrackDatabase.h"

class KeUIControlBase;

// Fills the controls of a stage card layout for one stage: its name, game
// type and length go into the card's own dynamic strings ("STAGE_NAME_%i",
// "STAGE_TYPE_%i", "STAGE_DISTANCE_%i" with the card number), its weather
// into "STAGE_WEATHER_%i"; the map's texture key "STAGE_CARD_%i" is
// registered and stays empty, because no stage map is drawn yet. Used on its
// own by screens whose layout shows a card, and inside FrontEndStageCard.
//
// It sits beside the overlay, below the front end, because the overlay's
// loading screen owns one. Game thread.
class FrontEndStageCardUI
{
public:
    FrontEndStageCardUI();
    virtual ~FrontEndStageCardUI();
    FrontEndStageCardUI(const FrontEndStageCardUI&) = delete;
    FrontEndStageCardUI& operator=(const FrontEndStageCardUI&) = delete;

    // Finds the controls under root and registers the card's keys.
    void Setup(KeCoreRefPtr<KeUIControlBase> root, unsigned int cardNumber);
    void SetupStage(const TrackDatabase::Stage& stage, unsigned int previewFlags);
    void SetupLocked();
    void Update(float dt);
    // 1 while a stage map is being made; none is made yet, so 0.
    unsigned int GetIsGeneratingTrackTexture() const { return 0; }
    // Removes the card's keys and drops the root; a second call does nothing.
    void Destroy();

    unsigned int GetCardNumber() const { return m_cardNumber; }
    unsigned int GetNameStringId() const { return m_nameStringId; }
    unsigned int GetTypeStringId() const { return m_typeStringId; }
    unsigned int GetDistanceStringId() const { return m_distanceStringId; }
    unsigned int GetStageId() const { return m_stageId; }
    // The id of text made from a format and the card number ("STAGE_NAME_%i").
    static unsigned int MakeId(const char* format, unsigned int cardNumber);

    KeCoreRefPtr<KeUIControlBase> m_root;
    unsigned int m_selectShown;

private:
    KeUIControlBase* m_pLocked;
    KeUIControlBase* m_pUnlocked;
    unsigned int m_stageId;
    unsigned int m_typeStringId;
    unsigned int m_nameStringId;
    unsigned int m_distanceStringId;
    unsigned int m_mapTextureId;
    unsigned int m_weatherTextureId;
    unsigned int m_cardNumber;
    unsigned int m_registered;
};
