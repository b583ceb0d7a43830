/*
 * Turns the saved options and the device's graphics settings into rows of a FrontEndUIOptions list
 * and writes changes back. Init empties the list, gets a table from BuildRecords, filters it by
 * GetRowExists and adds the rest. Each AddEntry calls back into OnValueChanged, so a new row takes
 * the same path as a player's change: the value is stored and its text set. m_uInitialising holds
 * back the world update during that run, so that Init can do it once at the end. The race world is
 * reached through the GameLink that Link returns.
 */
#include "game/frontend/FrontEndUIOptionsData.h"

#include "engine/app/KeInputManager.h"
#include "engine/core/KeCoreMutexLock.h"
#include "engine/scene/KeSceneTaskShadowMap.h"
#include "engine/scene/KeSceneTaskTonalMap.h"
#include "engine/ui/KeUIManager.h"
#include "game/savedata/GameGlobalData.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataCurrent.h"
#include "game/savedata/GameSaveDataManager.h"
#include "game/savedata/GameSaveDataOptions.h"
#include "game/vehicle/VehicleCamera.h"

#include <cmath>

namespace
{
const unsigned int k_SECTION_GRAPHICS = 0xE5C649E8u;
const unsigned int k_SECTION_GAME = 0x2651276Au;
const unsigned int k_SECTION_CONTROLS = 0x2059C243u;
const unsigned int k_SECTION_SOUND = 0xFAAAFFBBu;
const unsigned int k_SECTION_GENERAL = 0x53272399u;

// The device's quality levels, by their place in the graphics settings.
enum eLevel : unsigned int
{
    LEVEL_DETAIL = 0,
    LEVEL_EFFECTS = 1,
    LEVEL_BLOOM = 2,
    LEVEL_MOTION_BLUR = 3,
    LEVEL_SHADOWS = 4,
    LEVEL_REFLECTIONS = 5,
};

FrontEndUIOptionsData::GameLink s_productLink;

// Looked up afresh on each call, and null while there is no current save; callers then use
// defaults or skip the store.
GameSaveDataOptions* Options()
{
    const GameSaveData* save = CurrentSaveData();
    return save ? save->GetOptions() : nullptr;
}

// These settings sit in the manager's global data, not in the save, so they can exist while
// Options returns null.
GameGlobalDataGFX* Graphics()
{
    return g_pGameSaveDataManager ? &g_pGameSaveDataManager->GetGlobalData().m_gfx : nullptr;
}

// Clears first, so that without a UI manager the row shows nothing rather than its former text.
void SetText(FrontEndUIOptions::Entry& entry, unsigned int id)
{
    entry.m_valueText.IntDeleteAll();
    if (!g_pKeUIManager)
        return;
    KeCoreMutexLock lock(KeUIManager::m_resourceMutex);
    entry.m_valueText = g_pKeUIManager->GetString(id);
}

// "55 %": the whole part of a value that the row's range keeps small.
void SetPercent(FrontEndUIOptions::Entry& entry, float percent)
{
    // Casting a NaN or a float too large for the integer type is undefined in C++, so such values
    // are replaced or capped first. The cast drops the fraction: 55.9 prints as 55.
    const float whole = std::isfinite(percent) ? std::fmin(std::fmax(percent, 0.0f), 1.0e6f) : 0.0f;
    entry.m_valueText.Sprintf("%d %%", int(unsigned(whole)));
}

unsigned int Flag(float v)
{
    return v > 0.5f ? 1u : 0u;
}

// Rounds to the nearest level, because a value rebuilt from its 0..1 form can land just below a
// whole number: 1.9999 must give 2, where a bare cast gives 1.
unsigned int Level(float v)
{
    return unsigned(int(v + 0.5f));
}
}  // namespace

// Indexed by option id. BuildRecords pairs label i with record i, so this table, the records and
// the option enum must keep one order.
const unsigned int FrontEndUIOptionsData::k_LABELS[OPTION_COUNT] = {
    0x4FEFE640u, 0x4EF88BBBu, 0x3D60D77Cu, 0x0A3E6D82u, 0x6DCC08DCu, 0x29AFBCCBu, 0x39B1743Du,
    0x33CE8529u, 0x7B96AAF1u, 0xBE933E01u, 0xFD629F37u, 0x7A76C700u, 0x4CF77DD7u, 0x53479903u,
    0x5E29495Du, 0x8813151Du, 0x05009874u, 0x3A8D9CFEu, 0xCEEB01E4u, 0xAC04BEF0u, 0x037CC1C1u,
    0x5C1A593Eu, 0x890D15A1u, 0x21DD616Fu, 0xEA25EA03u, 0x31E105FBu,
};
const unsigned int FrontEndUIOptionsData::k_QUALITY_TEXTS[4] = {0x3171D771u, 0x48743A54u, 0x88591E3Fu, 0x35643632u};
// Names for camera types 0 to 4; SelectCamera leaves the text blank for types 5 to 9.
const unsigned int FrontEndUIOptionsData::k_CAMERA_TEXTS[5] = {0xDBD51BEDu, 0x477D0070u, 0x4D6D44C0u, 0x06119F58u,
                                                               0xFC0F9BCAu};
const unsigned int FrontEndUIOptionsData::k_RACING_LINE_TEXTS[3] = {0x3171D771u, 0xF1709EE0u, 0xF83C2AF3u};
const unsigned int FrontEndUIOptionsData::k_CONTROL_TEXTS[4] = {0xF9F6D8DEu, 0xF9F6D8DDu, 0xF9F6D8DCu, 0x17FB45A4u};

FrontEndUIOptionsData::GameLink* FrontEndUIOptionsData::ms_pGameLink = nullptr;

unsigned int FrontEndUIOptionsData::GameLink::GetSetupSwitch(eSwitch which) const
{
    // The product's own: every switch on but the resolution scale.
    return which == SWITCH_RESOLUTION_SCALE ? 0u : 1u;
}

unsigned int FrontEndUIOptionsData::GameLink::GetIsControllerConnected() const
{
    if (!g_pInputManager)
        return 0;
    std::lock_guard<std::recursive_mutex> lock(KeInputManager::ms_safeMutex);
    const unsigned int count =
        g_pInputManager->m_uNumGamepads < KeInputManager::k_MAX_GAMEPADS ? g_pInputManager->m_uNumGamepads
                                                                         : KeInputManager::k_MAX_GAMEPADS;
    for (unsigned int i = 0; i < count; ++i)
    {
        if (g_pInputManager->m_gamepads[i].m_platform.m_uConnected)
            return 1;
    }
    return 0;
}

// Always gives a usable link, falling back to s_productLink, so callers need no null check.
FrontEndUIOptionsData::GameLink& FrontEndUIOptionsData::Link()
{
    return ms_pGameLink ? *ms_pGameLink : s_productLink;
}

// Fills one record per option id from the current settings, or from default-constructed ones when
// there is no save or manager. Nothing stored is changed here.
void FrontEndUIOptionsData::BuildRecords(Record (&out)[OPTION_COUNT])
{
    const GameSaveDataOptions defaults;
    const GameSaveDataOptions* options = Options();
    if (!options)
        options = &defaults;
    GameGlobalDataGFX device;
    if (const GameGlobalDataGFX* gfx = Graphics())
        device = *gfx;
    const unsigned int* levels = device.m_uLevels;
    const unsigned int* switches = options->m_uSwitches;
    typedef GameSaveDataOptions O;
    // Rows with range 0..1 and step 1 become check boxes. The save counts cameras and control
    // schemes from 0 but the rows count from 1, so camera 2 becomes 3; opacity 0.35 becomes 35.
    // OnValueChanged and SelectCamera undo these shifts, so both directions must be changed
    // together.
    const Record records[OPTION_COUNT] = {
        {0, k_SECTION_GRAPHICS, device.m_fResolutionScale, 0.5f, 1.0f, 0.01f, 0, 1},
        {0, k_SECTION_GRAPHICS, levels[LEVEL_BLOOM] ? 1.0f : 0.0f, 0.0f, 1.0f, 1.0f, 0, 1},
        {0, k_SECTION_GRAPHICS, levels[LEVEL_MOTION_BLUR] ? 1.0f : 0.0f, 0.0f, 1.0f, 1.0f, 0, 1},
        {0, k_SECTION_GRAPHICS, float(levels[LEVEL_SHADOWS]), 0.0f, 3.0f, 1.0f, 0, 1},
        {0, k_SECTION_GRAPHICS, float(levels[LEVEL_REFLECTIONS]), 1.0f, 3.0f, 1.0f, 0, 1},
        {0, k_SECTION_GRAPHICS, float(levels[LEVEL_EFFECTS]), 0.0f, 3.0f, 1.0f, 0, 1},
        {0, k_SECTION_GRAPHICS, float(levels[LEVEL_DETAIL]), 1.0f, 3.0f, 1.0f, 0, 1},
        {0, k_SECTION_GRAPHICS, 0.0f, 1.0f, 1.0f, 1.0f, 1, 0},
        {0, k_SECTION_GAME, float(options->m_uCamera) + 1.0f, 1.0f, 10.0f, 1.0f, 1, 1},
        {0, k_SECTION_GAME, float(switches[O::OPTION_RACING_LINE]), 0.0f, 2.0f, 1.0f, 1, 1},
        {0, k_SECTION_GAME, float(switches[O::OPTION_ASSIST]), 0.0f, 1.0f, 1.0f, 0, 1},
        {0, k_SECTION_GAME, float(switches[O::OPTION_MAP]), 0.0f, 1.0f, 1.0f, 0, 1},
        {0, k_SECTION_GAME, float(switches[O::OPTION_NAV_ICONS]), 0.0f, 1.0f, 1.0f, 0, 1},
        {0, k_SECTION_CONTROLS, options->m_fButtonSize, 0.0f, 100.0f, 1.0f, 0, 1},
        {0, k_SECTION_CONTROLS, options->m_fButtonOpacity * 100.0f, 0.0f, 100.0f, 1.0f, 0, 1},
        {0, k_SECTION_CONTROLS, float(switches[O::OPTION_LAYOUT_SWAP]), 0.0f, 1.0f, 1.0f, 0, 1},
        {0, k_SECTION_CONTROLS, float(options->m_uControlScheme) + 1.0f, 1.0f, 4.0f, 1.0f, 1, 1},
        {0, k_SECTION_CONTROLS, options->m_fSensitivity, 0.0f, 1.0f, 0.0025f, 0, 1},
        {0, k_SECTION_SOUND, options->m_fMusicVolume, 0.0f, 100.0f, 1.0f, 0, 1},
        {0, k_SECTION_SOUND, options->m_fEffectsVolume, 0.0f, 100.0f, 1.0f, 0, 1},
        {0, k_SECTION_SOUND, options->m_fEngineVolume, 0.0f, 100.0f, 1.0f, 0, 1},
        {0, k_SECTION_GENERAL, float(GameSaveDataOptions::GetLanguageIndexFromHash(options->m_uLanguage)), 0.0f, 7.0f,
         1.0f, 0, 0},
        {0, k_SECTION_GENERAL, float(switches[O::OPTION_NOTIFICATIONS]), 0.0f, 1.0f, 1.0f, 0, 0},
        {0, k_SECTION_GENERAL, float(switches[O::OPTION_GHOST]), 0.0f, 1.0f, 1.0f, 0, 1},
        {0, k_SECTION_GENERAL, float(switches[O::OPTION_METRIC]), 0.0f, 1.0f, 1.0f, 0, 1},
        {0, k_SECTION_GENERAL, float(switches[O::OPTION_VIDEO_SHARING]), 0.0f, 1.0f, 1.0f, 0, 0},
    };
    for (unsigned int i = 0; i < OPTION_COUNT; ++i)
    {
        out[i] = records[i];
        out[i].m_labelId = k_LABELS[i];
    }
}

// Decides whether a row is made at all, unlike m_enabled, which hides a row already in the list.
// Later rules override earlier ones: with a controller connected the steering range appears even
// if the tilt switch is off.
unsigned int FrontEndUIOptionsData::GetRowExists(unsigned int option, unsigned int inRace)
{
    const GameLink& link = Link();
    unsigned int exists = 1;
    switch (option)
    {
    case OPTION_RESOLUTION_SCALE: exists = link.GetSetupSwitch(SWITCH_RESOLUTION_SCALE); break;
    case OPTION_BLOOM: exists = link.GetSetupSwitch(SWITCH_BLOOM); break;
    case OPTION_MOTION_BLUR:
        exists = link.GetSetupSwitch(SWITCH_MOTION_BLUR) && KeSceneTaskTonalMap::GetIsMotionBlurSupported() ? 1u : 0u;
        break;
    case OPTION_SHADOWS:
        exists = link.GetSetupSwitch(SWITCH_SHADOWS) && KeSceneTaskShadowMap::GetIsSupported() ? 1u : 0u;
        break;
    case OPTION_RACING_LINE: exists = link.GetSetupSwitch(SWITCH_RACING_LINE); break;
    case OPTION_DRIVING_ASSIST: exists = link.GetSetupSwitch(SWITCH_DRIVING_ASSIST); break;
    case OPTION_WORLD_MAP:
    case OPTION_NAV_ICONS: exists = link.GetSetupSwitch(SWITCH_NAVIGATION); break;
    case OPTION_STEERING_RANGE: exists = link.GetSetupSwitch(SWITCH_TILT); break;
    case OPTION_VIDEO_SHARING: exists = 0; break;
    default: break;
    }
    exists = exists ? 1u : 0u;
    if (inRace && (option == OPTION_DETECT_GRAPHICS || option == OPTION_LANGUAGE || option == OPTION_NOTIFICATIONS ||
                   option == OPTION_VIDEO_SHARING))
        exists = 0;
    // A controller replaces the on-screen controls and always offers its steering range.
    if (link.GetIsControllerConnected())
    {
        // Relies on the order of the option enum: an option inserted between these two ids would
        // also disappear when a controller is connected.
        if (option >= OPTION_BUTTON_SIZE && option <= OPTION_CONTROL_METHOD)
            exists = 0;
        else if (option == OPTION_STEERING_RANGE)
            exists = 1;
    }
    return exists;
}

void FrontEndUIOptionsData::Init(FrontEndUIOptions* control, unsigned int inRace)
{
    if (!control || !g_pGameSaveDataManager)
        return;
    control->ClearEntries();
    Record records[OPTION_COUNT];
    BuildRecords(records);
    // The rows store their values one by one; the race world takes them all
    // at once afterwards. Applying the settings re-instances every car's
    // reflective materials, so once per row cost a race's loading ~30 rounds
    // of it while the race's HUD was made.
    m_uInitialising = 1;
    for (unsigned int id = 0; id < OPTION_COUNT; ++id)
    {
        if (!GetRowExists(id, inRace))
            continue;
        const Record& r = records[id];
        // Adding a row also writes its value back through OnValueChanged, which brings a stored
        // value into the row's range: reflections at 0 in a 1..3 row come out as 1. Skipped ids
        // leave no gap, so a row's index is not its option id; use FindEntry.
        control->AddEntry(r.m_labelId, r.m_sectionId, r.m_value, r.m_min, r.m_max, r.m_step, id, r.m_kind);
    }
    // Cleared before the single world update, so that later changes by the player reach the world
    // one by one.
    m_uInitialising = 0;
    GameLink& link = Link();
    if (control->m_entries.GetCount() && link.GetHasWorld())
        link.UpdateWorldSettings();
}

// Starts from the row's camera type and moves forward past unsupported ones. If type 7 is
// unsupported and 8 is supported, 8 is stored and the row's value becomes 9.
void FrontEndUIOptionsData::SelectCamera(FrontEndUIOptions::Entry& entry)
{
    GameSaveDataOptions* options = Options();
    int type = int(entry.GetDecoded() - 1.0f);
    // From a type in 0..9, ten tries visit each type once, so the loop ends even if none is
    // supported, back where it began. The range test must come before the array read.
    for (unsigned int tries = 0; tries < 10; ++tries)
    {
        if (type >= 0 && type < int(VehicleCamera::k_TYPE_COUNT) && VehicleCamera::ms_bSupported[type])
            break;
        type = type >= 9 ? 0 : type + 1;
    }
    type = type < 0 ? 0 : (type > 9 ? 9 : type);
    if (options)
        options->m_uCamera = unsigned(type);
    // Puts the chosen type back into the row, so the next press steps on from the camera in use.
    entry.SetDecoded(float(type) + 1.0f);
    if (type < 5)
        SetText(entry, k_CAMERA_TEXTS[type]);
    else
        entry.m_valueText.IntDeleteAll();
    GameLink& link = Link();
    if (link.GetHasWorld())
        link.SetWorldCamera(unsigned(type));
}

// Runs for rows being added as well as for the player's changes. Without a save or graphics
// settings the store is left out, but rows that show a value text still get it.
void FrontEndUIOptionsData::OnValueChanged(FrontEndUIOptions* control, FrontEndUIOptions::Entry& entry,
                                           unsigned int initialising)
{
    GameSaveDataOptions* options = Options();
    GameGlobalDataGFX* gfx = Graphics();
    typedef GameSaveDataOptions O;
    const float v = entry.GetDecoded();
    // A flag option: the switch stored, its owner told.
    auto flag = [&](O::eBoolOption which) {
        if (!options)
            return;
        options->m_uSwitches[which] = Flag(v);
        options->OnU32OptionChanged(which);
    };
    switch (entry.m_optionId)
    {
    case OPTION_RESOLUTION_SCALE:
        if (gfx)
            gfx->m_fResolutionScale = v;
        SetPercent(entry, v * 100.0f);
        break;
    case OPTION_BLOOM:
        // On is kept as level 3 and off as 0, so a stored 1 or 2 becomes 3 once the row is added.
        if (gfx)
            gfx->m_uLevels[LEVEL_BLOOM] = v > 0.5f ? 3u : 0u;
        break;
    case OPTION_MOTION_BLUR:
        if (gfx)
            gfx->m_uLevels[LEVEL_MOTION_BLUR] = v > 0.5f ? 3u : 0u;
        break;
    case OPTION_SHADOWS:
    case OPTION_EFFECTS:
    case OPTION_DETAIL:
    {
        const unsigned int level = Level(v);
        SetText(entry, k_QUALITY_TEXTS[level < 4 ? level : 3]);
        const eLevel slot = entry.m_optionId == OPTION_SHADOWS ? LEVEL_SHADOWS
                            : entry.m_optionId == OPTION_EFFECTS ? LEVEL_EFFECTS
                                                                 : LEVEL_DETAIL;
        if (gfx)
            gfx->m_uLevels[slot] = level;
        break;
    }
    case OPTION_REFLECTIONS:
    {
        const unsigned int level = Level(v);
        if (gfx)
            gfx->m_uLevels[LEVEL_REFLECTIONS] = level;
        // Three reflection steps name the lowest, middle and highest quality.
        SetText(entry, k_QUALITY_TEXTS[level >= 3 ? 3 : (level == 2 ? 1 : 0)]);
        break;
    }
    case OPTION_DETECT_GRAPHICS:
        // Nothing is stored for this button; a press is passed on through m_pButtonListener after
        // the switch.
        SetText(entry, k_DETECT_TEXT);
        break;
    case OPTION_CAMERA:
        SelectCamera(entry);
        break;
    case OPTION_RACING_LINE:
    {
        const unsigned int mode = unsigned(std::floor(v + 0.5f));
        if (options)
        {
            options->m_uSwitches[O::OPTION_RACING_LINE] = mode;
            options->OnU32OptionChanged(O::OPTION_RACING_LINE);
        }
        SetText(entry, k_RACING_LINE_TEXTS[mode < 2 ? mode : 2]);
        break;
    }
    case OPTION_DRIVING_ASSIST: flag(O::OPTION_ASSIST); break;
    case OPTION_WORLD_MAP: flag(O::OPTION_MAP); break;
    case OPTION_NAV_ICONS: flag(O::OPTION_NAV_ICONS); break;
    case OPTION_BUTTON_SIZE:
        if (options)
            options->m_fButtonSize = v;
        SetPercent(entry, options ? options->m_fButtonSize : v);
        break;
    case OPTION_BUTTON_OPACITY:
    {
        // The row counts in percent and the save in fractions, so 35 is stored as 0.35.
        const float opacity = std::fmin(std::fmax(v * 0.01f, 0.0f), 1.0f);
        if (options)
        {
            options->m_fButtonOpacity = opacity;
            options->OnF32OptionChanged(O::OPTION_BUTTON_OPACITY);
        }
        SetPercent(entry, opacity * 100.0f);
        break;
    }
    case OPTION_SWAP_SIDES: flag(O::OPTION_LAYOUT_SWAP); break;
    case OPTION_CONTROL_METHOD:
    {
        int method = int(v - 1.0f);
        method = method < 0 ? 0 : (method > 3 ? 3 : method);
        // Scheme 3 needs the tilt switch. With it off, stepping the row from 3 to 4 falls back to
        // scheme 0, and SetDecoded below moves the row to 1 so that it agrees with the save.
        if (method == 3 && !Link().GetSetupSwitch(SWITCH_TILT))
            method = 0;
        if (options)
            options->m_uControlScheme = unsigned(method);
        SetText(entry, k_CONTROL_TEXTS[method]);
        entry.SetDecoded(float(method) + 1.0f);
        break;
    }
    case OPTION_STEERING_RANGE:
        if (options)
            options->m_fSensitivity = v;
        SetPercent(entry, v * 100.0f);
        break;
    case OPTION_MUSIC_VOLUME:
    case OPTION_EFFECTS_VOLUME:
    case OPTION_CODRIVER_VOLUME:
    {
        float* volume = !options                                     ? nullptr
                        : entry.m_optionId == OPTION_MUSIC_VOLUME   ? &options->m_fMusicVolume
                        : entry.m_optionId == OPTION_EFFECTS_VOLUME ? &options->m_fEffectsVolume
                                                                     : &options->m_fEngineVolume;
        if (volume)
        {
            *volume = v;
            options->UpdateVolumes();
        }
        SetPercent(entry, v);
        break;
    }
    case OPTION_LANGUAGE:
    {
        // An index at or past LANG_COUNT falls back to 0. The save holds the language's hash,
        // which BuildRecords turns back into an index for the slider.
        const O::eLANG index = O::eLANG(unsigned(int(v)) < O::LANG_COUNT ? unsigned(int(v)) : 0u);
        if (options)
        {
            options->m_uLanguage = O::GetLanguageHashFromIndex(index);
            options->UpdateLanguage();
        }
        SetText(entry, O::GetLanguageNameId(index));
        break;
    }
    case OPTION_NOTIFICATIONS: flag(O::OPTION_NOTIFICATIONS); break;
    case OPTION_GHOST: flag(O::OPTION_GHOST); break;
    case OPTION_METRIC: flag(O::OPTION_METRIC); break;
    case OPTION_VIDEO_SHARING: flag(O::OPTION_VIDEO_SHARING); break;
    default: break;
    }

    // Comes after the switch, so the listener finds the new value already stored. Rows being added
    // are not announced to it.
    if (!initialising && m_pButtonListener)
        m_pButtonListener->OnOptionChanged(eOption(entry.m_optionId));
    GameLink& link = Link();
    // The member decides here, not the parameter, because it covers the whole run of Init, which
    // sends one update at its end.
    if (!m_uInitialising && link.GetHasWorld())
        link.UpdateWorldSettings();
    if (!control)
        return;
    // The steering range is offered for a controller or for tilting only.
    const unsigned int steering =
        link.GetIsControllerConnected() || (options && options->m_uControlScheme == 3) ? 1u : 0u;
    // Repeated on each change, since choosing another control method can show or hide this row.
    // Scheme 3 is row value 4. During Init the steering row is already in the list when its own
    // report arrives, so it is set then too.
    for (unsigned int i = 0; i < control->m_entries.GetCount(); ++i)
    {
        if (control->m_entries[i].m_optionId == OPTION_STEERING_RANGE)
            control->m_entries[i].m_enabled = steering;
    }
}
