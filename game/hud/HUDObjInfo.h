#pragma once

#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeStringT.h"
#include "game/hud/HUDMessageStack.h"
#include "game/hud/HUDObjBase.h"

// The race information on the HUD: speed, gear and rev needle, distance to go
// or laps, time against the time or position to beat, championship figures,
// split comparisons at checkpoints, the car behind's lead, penalties and
// bonuses, wrong-way, drift and final-lap announcements, co-driver corner
// icons, and the pause, respot and camera buttons. It reads the HUD subject,
// writes the UI manager's dynamic strings (which the layout's texts show) and
// feeds four message stacks of its layout "info".
//
// Slot 1 of the HUD, which forwards the race modes' messages to it. Game thread.
class HUDObjInfo : public HUDObjBase
{
public:
    enum ePos : unsigned int
    {
        POS_INFO = 0,
        POS_CENTRE = 1,
        POS_DRIFT = 2,
        POS_CORNERS = 3,
        POS_COUNT = 4,
    };
    // The layout's node names of the stacks and the needle.
    static const char* const k_STACK_NAMES[POS_COUNT];
    static constexpr const char* k_NEEDLE_NAME = "needle";
    // How long a corner icon of calls 0 to 9 stays, seconds.
    static const float k_CORNER_DURATIONS[10];

    explicit HUDObjInfo(const char* name);
    ~HUDObjInfo() override;

    void OnTouch(const KeUITouch& touch, KeUIControlBase* control, unsigned int event) override;
    void OnUpdate(float dt) override;
    void OnReset() override;
    void OnRestart() override;

    void StackMessage(ePos pos, const HUDMessageStack::MessageDef& message);
    void UpdateAmendMessage();

    HUDMessageStack* GetStack(ePos pos) const { return pos < POS_COUNT ? m_pStacks[pos].Get() : nullptr; }

    KeStringT<unsigned short> m_text16;
    KeStringT<char> m_text8;
    KeCoreRefPtr<KeUIControlBase> m_pRPMNeedle;
    KeCoreRefPtr<KeUIControlBase> m_pPauseButton;
    KeCoreRefPtr<KeUIControlBase> m_pRespotButton;
    KeCoreRefPtr<KeUIControlBase> m_pCameraButton;
    KeCoreRefPtr<HUDMessageStack> m_pStacks[POS_COUNT];
    float m_fShownSplits[3];
    unsigned int m_uNextSplit;
    float m_fShownBehindSplits[3];
    unsigned int m_uNextBehindSplit;
    unsigned int m_uCornerCounter;
    unsigned int m_uLastLap;

private:
    void UpdateSpeedGearDistance();
    void UpdatePersistentRows();
    void UpdateSplit();
    void UpdateLead();
    void UpdateAnnouncements();
    void UpdateButtons();
    void UpdateControllerCamera();
    void UpdateLaps();
    // A row of the persistent form: white, no end, id = text.
    void PushPersistent(unsigned int text, unsigned int icon, float iconScale, unsigned int effect = 2);
    void SetTime(unsigned int id, float seconds, unsigned int noMinus);
};
