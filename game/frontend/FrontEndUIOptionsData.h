#pragma once

#include "game/frontend/FrontEndUIOptions.h"

// What the options list means: which rows exist (by the product's switches,
// the platform and whether a controller is connected), their values from the
// player's options and the device's graphics settings, and what each change
// does: the value is written back at once, its text formatted, volumes,
// language and camera pushed to their owners and the race world told to read
// its settings again. One per options control, made by it. Game thread.
class FrontEndUIOptionsData : public FrontEndUIOptions::Listener
{
public:
    enum eOption : unsigned int
    {
        OPTION_RESOLUTION_SCALE = 0,
        OPTION_BLOOM,
        OPTION_MOTION_BLUR,
        OPTION_SHADOWS,
        OPTION_REFLECTIONS,
        OPTION_EFFECTS,
        OPTION_DETAIL,
        OPTION_DETECT_GRAPHICS,
        OPTION_CAMERA,
        OPTION_RACING_LINE,
        OPTION_DRIVING_ASSIST,
        OPTION_WORLD_MAP,
        OPTION_NAV_ICONS,
        OPTION_BUTTON_SIZE,
        OPTION_BUTTON_OPACITY,
        OPTION_SWAP_SIDES,
        OPTION_CONTROL_METHOD,
        OPTION_STEERING_RANGE,
        OPTION_MUSIC_VOLUME,
        OPTION_EFFECTS_VOLUME,
        OPTION_CODRIVER_VOLUME,
        OPTION_LANGUAGE,
        OPTION_NOTIFICATIONS,
        OPTION_GHOST,
        OPTION_METRIC,
        OPTION_VIDEO_SHARING,
        OPTION_COUNT,
    };

    // The product setup's switches that decide which rows exist.
    enum eSwitch : unsigned int
    {
        SWITCH_RESOLUTION_SCALE = 0,
        SWITCH_BLOOM,
        SWITCH_MOTION_BLUR,
        SWITCH_SHADOWS,
        SWITCH_RACING_LINE,
        SWITCH_DRIVING_ASSIST,
        SWITCH_NAVIGATION,
        SWITCH_TILT,
        SWITCH_COUNT,
    };

    // Told of every change the player makes (never while the list is rebuilt).
    class ButtonListener
    {
    public:
        virtual ~ButtonListener() {}
        virtual void OnOptionChanged(eOption option) = 0;
    };

    // What lies beyond the save data: the product setup, the controllers and the
    // race world. The game installs its own; without one the switches are the
    // product's, controllers are read from the input manager and there is no world.
    class GameLink
    {
    public:
        virtual ~GameLink() {}
        virtual unsigned int GetSetupSwitch(eSwitch which) const;
        virtual unsigned int GetIsControllerConnected() const;
        // 1 while a race world exists.
        virtual unsigned int GetHasWorld() const { return 0; }
        // The world's chosen camera becomes type; a running race cuts to it.
        virtual void SetWorldCamera(unsigned int) {}
        // The world re-reads the options and the device's graphics settings.
        virtual void UpdateWorldSettings() {}
    };
    static GameLink* ms_pGameLink;

    // One row of the option table.
    struct Record
    {
        unsigned int m_labelId;
        unsigned int m_sectionId;
        float m_value;
        float m_min;
        float m_max;
        float m_step;
        unsigned int m_kind;
        unsigned int m_inRace;
    };
    static const unsigned int k_LABELS[OPTION_COUNT];
    static const unsigned int k_QUALITY_TEXTS[4];
    static const unsigned int k_CAMERA_TEXTS[5];
    static const unsigned int k_RACING_LINE_TEXTS[3];
    static const unsigned int k_CONTROL_TEXTS[4];
    static const unsigned int k_DETECT_TEXT = 0x6492E54Fu;

    FrontEndUIOptionsData() : m_pButtonListener(nullptr), m_uInitialising(0) {}

    // Rebuilds every row of the control from the current settings; inRace drops
    // the rows a race's options tab does not offer. Nothing without a control or
    // without the save data. With a race world, the world takes the settings
    // once, after the last row stored its value.
    void Init(FrontEndUIOptions* control, unsigned int inRace);
    void OnValueChanged(FrontEndUIOptions* control, FrontEndUIOptions::Entry& entry, unsigned int initialising) override;
    // The 26 records from the current settings, in id order.
    static void BuildRecords(Record (&out)[OPTION_COUNT]);
    // Whether the row exists in this list.
    static unsigned int GetRowExists(unsigned int option, unsigned int inRace);

    ButtonListener* m_pButtonListener;

private:
    static GameLink& Link();
    static void SelectCamera(FrontEndUIOptions::Entry& entry);

    // 1 while Init adds its rows.
    unsigned int m_uInitialising;
};
