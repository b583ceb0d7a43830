#pragma once

#include <cstdint>

class GameSaveDataChunk;
class KeSaveDataChunkBuilder;

// The player's settings: volumes, button size and opacity, control scheme,
// language, camera, controller sensitivity and nine switches. Pushes the
// values other parts of the program keep (audio channels, notification,
// unit and video-sharing switches, UI language) to them. One section of the
// save root; the options menu edits the fields; game thread.
class GameSaveDataOptions
{
public:
    static const uint32_t k_TYPE_ID = 0x6E7B5B7Eu;  // "OptionsChunk", also its name
    static const uint32_t k_SIZE = 108;

    enum eBoolOption : uint32_t
    {
        OPTION_LAYOUT_SWAP = 0,
        OPTION_GHOST = 1,
        OPTION_NOTIFICATIONS = 2,
        OPTION_METRIC = 3,
        OPTION_VIDEO_SHARING = 4,
        OPTION_RACING_LINE = 5,
        OPTION_ASSIST = 6,
        OPTION_MAP = 7,
        OPTION_NAV_ICONS = 8,
        BOOL_OPTION_COUNT = 9,
    };
    enum eFloatOption : uint32_t
    {
        OPTION_BUTTON_OPACITY = 0,
    };
    enum eLANG : uint32_t
    {
        LANG_EN, LANG_ES, LANG_IT, LANG_PT, LANG_RU, LANG_DE, LANG_FR, LANG_EU, LANG_COUNT
    };
    static const char* const k_LANGS[LANG_COUNT];
    static const uint32_t k_LANG_NAME_HASH[LANG_COUNT];

    GameSaveDataOptions();

    void UpdateVolumes();
    void BlendSFXVolume(uint32_t on);
    void BlendEngineVolumes(uint32_t on);
    void UpdateLanguage();
    void OnU32OptionChanged(eBoolOption option);
    void OnF32OptionChanged(eFloatOption) {}
    static uint32_t GetLanguageHashFromIndex(eLANG index);
    static eLANG GetLanguageIndexFromHash(uint32_t hash);
    // The UI string id of the language's display name (an index above 7 reads 0).
    static uint32_t GetLanguageNameId(eLANG index) { return k_LANG_NAME_HASH[uint32_t(index) < LANG_COUNT ? uint32_t(index) : 0u]; }

    void StoreChunks(KeSaveDataChunkBuilder& builder) const;
    bool RestoreChunks(uint16_t version, GameSaveDataChunk& chunk);

    float m_fMusicVolume;    // percent
    float m_fEffectsVolume;  // percent
    float m_fEngineVolume;   // percent
    float m_fButtonSize;     // percent
    uint32_t m_uReserved;
    uint32_t m_uControlScheme;
    uint32_t m_uLanguage;    // KeNameHash of a language code
    uint32_t m_uCamera;      // camera type 0 to 9
    float m_fSensitivity;    // 0 to 1
    uint32_t m_uSwitches[BOOL_OPTION_COUNT];
    float m_fButtonOpacity;  // 0 to 1

private:
    void PushAll();
};
