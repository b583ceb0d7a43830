#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeStringT.h"
#include "engine/ui/KeUIControlBase.h"
#include "engine/ui/KeUIFontString.h"
#include "engine/ui/KeUIScrollBar.h"

// The car repair panel, layout type "repaircar": damage values as sliders whose
// knobs the player pulls down to repair, paid from one shared budget (a unit of
// damage repaired costs a unit of budget; pushing a knob back, never above where
// it started, returns it). The panel stores nothing: its host (the service stop
// between championship stages) reads the knobs back and commits them. Game
// thread.
class FrontEndUIRepairCar : public KeUIControlBase
{
public:
    static constexpr unsigned int k_NONE = 0xFFFFFFFFu;
    static constexpr unsigned int k_VALUE_FORMAT = 0xC2988F52u;
    static constexpr unsigned int k_CLICK_SOUND = 0xA9A2D6EBu;
    static constexpr float k_ROW_HEIGHT = 74.0f;

    // One damage row.
    struct Entry
    {
        unsigned int m_titleId = 0;
        unsigned int m_infoId = 0;
        float m_knob = 0.5f;
        float m_start = 0.5f;   // the knob never goes above where it was added
        float m_min = 0.0f;
        float m_max = 1.0f;
        float m_step = 0.1f;
        KeStringT<unsigned short> m_valueText;
        KeUIRect m_rowRect;
        KeUIRect m_trackRect;
        KeUIRect m_labelRect;
        KeUIRect m_valueRect;
        KeUIRect m_knobRect;
        KeUIRect m_iconRect;
        KeUIRect m_iconUv;
        KeUIFontString m_labelString;
        KeUIFontString m_valueString;
    };

    // The host: told when a row is added (added 1) or its knob moves (0).
    class Listener
    {
    public:
        virtual ~Listener() {}
        virtual void OnValueChanged(FrontEndUIRepairCar* panel, Entry& entry, unsigned int added) = 0;
    };

    FrontEndUIRepairCar();

    void OnUpdate(float dt) override;
    void OnRender() override;
    void OnCreate(const KeUIResourceControlSetup& setup) override;
    void OnFocusGained(unsigned int index) override;
    void OnFocusLost(unsigned int index) override;
    unsigned int OnFocusEvent(const KeUIFocusEvent& event, unsigned int index) override;
    void OnTouch(const KeUITouch& touch) override;

    void AddEntry(unsigned int titleId, float value, float min, float max, float step, unsigned int infoId);
    // The knob of the first row with the title id; 0 when none has it.
    float GetEntryKnobPos(unsigned int titleId) const;
    unsigned int GetHasStuffToRepair() const;
    // Spends a full budget over the rows in proportion to their damage.
    void AutoRepairAll();
    // Drops every row (the host then sets the budget and adds rows).
    void Clear();
    // The damage colour of a knob: green, yellow at half, red when wrecked.
    static Colour GetDamageColour(float knob);

    KeCoreArray<Entry> m_entries;
    Listener* m_pListener;
    float m_budget;   // repair budget left, 0..1

    unsigned int m_sliderTextures[6];
    unsigned int m_knobTexture;
    unsigned int m_knobHeldTexture;
    unsigned int m_defaultTexture;
    float m_capWidth;
    float m_defaultWidth;
    unsigned int m_infoTexture;
    unsigned int m_infoPressedTexture;
    unsigned int m_infoSize;
    unsigned int m_heldKnob;
    unsigned int m_focusedRow;
    unsigned int m_heldInfo;
    KeUIScrollBar m_scrollBar;

private:
    // Moves a knob within the budget and the row's start; tells the host.
    void MoveKnob(unsigned int row, float knob, bool snap);
};
