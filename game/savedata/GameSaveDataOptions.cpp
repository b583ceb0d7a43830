/*
 * Holds the player's settings, hands the ones other systems act on to GameSaveDataServices, and
 * stores them as a chunk of 27 four-byte words. Editing a field has no effect outside by itself:
 * the matching call, such as UpdateVolumes, UpdateLanguage or OnU32OptionChanged, has to follow.
 * RestoreChunks reads the words by offset, leaves fields newer than the chunk's version alone, and
 * ends with PushAll so the services agree with what was loaded.
 */
#include "game/savedata/GameSaveDataOptions.h"

#include "engine/core/KeNameHash.h"
#include "engine/resource/KeSaveDataChunkBuilder.h"
#include "game/savedata/GameSaveDataChunkReader.h"
#include "game/savedata/GameSaveDataServices.h"
#include "game/vehicle/VehicleCamera.h"

#include <cstring>

// The order must match eLANG and k_LANG_NAME_HASH, because the same index is used for them.
const char* const GameSaveDataOptions::k_LANGS[LANG_COUNT] = {"en", "es", "it", "pt", "ru", "de", "fr", "eu"};
const uint32_t GameSaveDataOptions::k_LANG_NAME_HASH[LANG_COUNT] = {
    0x373D6BE0u, 0x373D6BFDu, 0x333D6536u, 0x2C3D5A09u, 0x2A3D5762u, 0x383D6D04u, 0x363D6A49u, 0x373D6BFBu,
};

// The switch defaults follow the order of eBoolOption: ghost, notifications, racing line, map and
// navigation icons start at 1, metric takes the units the services already hold, and the rest
// start at 0.
GameSaveDataOptions::GameSaveDataOptions()
    : m_fMusicVolume(80.0f),
      m_fEffectsVolume(90.0f),
      m_fEngineVolume(75.0f),
      m_fButtonSize(55.0f),
      m_uReserved(0),
      m_uControlScheme(0),
      m_uLanguage(KeNameHash(GameSaveDataServices::Get().m_languageCode.c_str())),
      m_uCamera(VehicleCamera::ms_eDefaultGameType),
      m_fSensitivity(0.5f),
      m_uSwitches{0, 1, 1, GameSaveDataServices::Get().m_uAppUnits, 0, 1, 0, 1, 1},
      m_fButtonOpacity(1.0f)
{
    GameSaveDataServices& services = GameSaveDataServices::Get();
    services.SetChannel(2, 0.8f);
    services.SetChannel(5, m_fEffectsVolume * 0.01f);
    services.SetNotificationsSwitch(m_uSwitches[OPTION_NOTIFICATIONS]);
}

void GameSaveDataOptions::UpdateVolumes()
{
    GameSaveDataServices::Get().SetChannel(2, m_fMusicVolume * 0.01f);
    GameSaveDataServices::Get().SetChannel(5, m_fEffectsVolume * 0.01f);
}

// Fades to the stored level or to silence without changing m_fEffectsVolume, so turning the sound
// on again finds the player's setting: 90 percent gives 0.9.
void GameSaveDataOptions::BlendSFXVolume(uint32_t on)
{
    const float level = on ? m_fEffectsVolume * 0.01f : 0.0f;
    GameSaveDataServices::Get().FadeChannel(1, level);
    GameSaveDataServices::Get().FadeChannel(3, level);
}

void GameSaveDataOptions::BlendEngineVolumes(uint32_t on)
{
    GameSaveDataServices& services = GameSaveDataServices::Get();
    if (on)
    {
        // Channel 16 follows the effects volume and 17 the engine volume. Turning on sets 17 at
        // once, while turning off fades both.
        services.FadeChannel(16, m_fEffectsVolume * 0.01f);
        services.SetChannel(17, m_fEngineVolume * 0.01f);
        return;
    }
    services.FadeChannel(16, 0.0f);
    services.FadeChannel(17, 0.0f);
}

void GameSaveDataOptions::UpdateLanguage()
{
    GameSaveDataServices::Get().m_uUILanguage = m_uLanguage;
}

void GameSaveDataOptions::OnU32OptionChanged(eBoolOption option)
{
    GameSaveDataServices& services = GameSaveDataServices::Get();
    if (option == OPTION_NOTIFICATIONS)
        services.SetNotificationsSwitch(m_uSwitches[OPTION_NOTIFICATIONS]);
    else if (option == OPTION_METRIC)
        services.m_uAppUnits = m_uSwitches[OPTION_METRIC];
    else if (option == OPTION_VIDEO_SHARING)
        services.SetVideoSharingSwitch(m_uSwitches[OPTION_VIDEO_SHARING]);
}

uint32_t GameSaveDataOptions::GetLanguageHashFromIndex(eLANG index)
{
    return KeNameHash(k_LANGS[uint32_t(index) < LANG_COUNT ? uint32_t(index) : 0u]);
}

// Hashes the codes in order until one matches. An unknown hash reads as LANG_EN, but m_uLanguage
// itself is not corrected.
GameSaveDataOptions::eLANG GameSaveDataOptions::GetLanguageIndexFromHash(uint32_t hash)
{
    for (uint32_t i = 0; i < LANG_COUNT; ++i)
    {
        if (KeNameHash(k_LANGS[i]) == hash)
            return eLANG(i);
    }
    return LANG_EN;
}

namespace
{
// Copies the bit pattern with memcpy, since reading a float through an integer pointer breaks the
// aliasing rules. 1.0f gives 0x3F800000.
uint32_t Bits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}
}  // namespace

// The position of a word is its meaning: counted from 0, word n is read back at offset 4 * n, so
// the camera, word 13, is at 52. The zeros hold places and cannot be dropped without moving what
// follows.
void GameSaveDataOptions::StoreChunks(KeSaveDataChunkBuilder& builder) const
{
    builder.BeginChunk(k_TYPE_ID, k_TYPE_ID);
    builder.AddCpu4(0);
    builder.AddCpu4(Bits(m_fMusicVolume));
    builder.AddCpu4(Bits(m_fEffectsVolume));
    builder.AddCpu4(Bits(m_fButtonSize));
    builder.AddCpu4(m_uReserved);
    builder.AddCpu4(m_uSwitches[OPTION_LAYOUT_SWAP]);
    builder.AddCpu4(m_uControlScheme);
    builder.AddCpu4(m_uSwitches[OPTION_NOTIFICATIONS]);
    builder.AddCpu4(m_uSwitches[OPTION_GHOST]);
    builder.AddCpu4(m_uSwitches[OPTION_METRIC]);
    builder.AddCpu4(m_uSwitches[OPTION_VIDEO_SHARING]);
    builder.AddCpu4(m_uLanguage);
    builder.AddCpu4(Bits(m_fEngineVolume));
    builder.AddCpu4(m_uCamera);
    builder.AddCpu4(0);
    builder.AddCpu4(0);
    builder.AddCpu4(m_uSwitches[OPTION_RACING_LINE]);
    builder.AddCpu4(m_uSwitches[OPTION_ASSIST]);
    for (uint32_t i = 0; i < 4; ++i)
        builder.AddCpu4(0);
    builder.AddCpu4(m_uSwitches[OPTION_MAP]);
    builder.AddCpu4(m_uSwitches[OPTION_NAV_ICONS]);
    builder.AddCpu4(Bits(m_fSensitivity));
    builder.AddCpu4(0);
    builder.AddCpu4(Bits(m_fButtonOpacity));
    builder.EndChunk();
}

bool GameSaveDataOptions::RestoreChunks(uint16_t version, GameSaveDataChunk& chunk)
{
    if (!chunk.Require(k_SIZE))
        return false;
    m_fMusicVolume = chunk.F32(4);
    m_fEffectsVolume = chunk.F32(8);
    m_fButtonSize = chunk.F32(12);
    m_uReserved = chunk.U32(16);
    m_uSwitches[OPTION_LAYOUT_SWAP] = chunk.U32(20);
    m_uControlScheme = chunk.U32(24);
    m_uSwitches[OPTION_NOTIFICATIONS] = chunk.U32(28);
    m_uSwitches[OPTION_GHOST] = chunk.U32(32);
    m_uSwitches[OPTION_METRIC] = chunk.U32(36);
    m_uSwitches[OPTION_VIDEO_SHARING] = chunk.U32(40);
    m_uLanguage = chunk.U32(44);
    m_fEngineVolume = chunk.F32(48);
    m_uCamera = chunk.U32(52);
    // Fields from later versions keep their present values when the chunk is older: version 20
    // sets the racing line and assist, but leaves the map, icons, sensitivity and opacity alone.
    if (version >= 18)
    {
        m_uSwitches[OPTION_RACING_LINE] = chunk.U32(64);
        m_uSwitches[OPTION_ASSIST] = chunk.U32(68);
    }
    if (version >= 22)
    {
        m_uSwitches[OPTION_MAP] = chunk.U32(88);
        m_uSwitches[OPTION_NAV_ICONS] = chunk.U32(92);
    }
    if (version >= 23)
        m_fSensitivity = chunk.F32(96);
    if (version >= 30)
        m_fButtonOpacity = chunk.F32(104);
    // The stored camera may be out of range or unsupported here, so the search steps on and wraps
    // from 9 to 0. If 7 and 8 are unsupported and 9 is supported, a stored 7 becomes 9; a stored
    // 40 goes to 0 first. The limit of ten tries ends the search when no camera is supported.
    for (uint32_t tries = 0; tries < 10; ++tries)
    {
        if (m_uCamera < VehicleCamera::k_TYPE_COUNT && VehicleCamera::ms_bSupported[m_uCamera])
            break;
        m_uCamera = m_uCamera >= 9 ? 0 : m_uCamera + 1;
    }
    PushAll();
    return true;
}

void GameSaveDataOptions::PushAll()
{
    GameSaveDataServices& services = GameSaveDataServices::Get();
    UpdateVolumes();
    services.SetNotificationsSwitch(m_uSwitches[OPTION_NOTIFICATIONS]);
    UpdateLanguage();
    services.m_uAppUnits = m_uSwitches[OPTION_METRIC];
    services.SetVideoSharingSwitch(m_uSwitches[OPTION_VIDEO_SHARING]);
}
