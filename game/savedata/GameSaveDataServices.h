#pragma once

#include "game/savedata/GameSaveDataTables.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// What the save data tells or asks the rest of the program: audio channel
// levels, the notification, video-sharing and unit switches, the UI language
// and dynamic values, friend-list requests, the clock, the device model and the
// tables. Until the audio, UI and online subsystems take these over, this
// object records every call, so the menus can read the values back and tests
// can compare them with what they expect.
//
// One instance is current (Get); the program, a tool or a test installs its
// own with SetCurrent before opening the save-data manager. Game thread, except
// that the clock and the tables may be read from any thread.
class GameSaveDataServices
{
public:
    static const uint32_t k_CHANNEL_COUNT = 32;

    GameSaveDataServices();

    // The current instance; a default one (built-in tables) when none was set.
    static GameSaveDataServices& Get();
    // Installs services (not owned; null restores the default).
    static void SetCurrent(GameSaveDataServices* services);

    // Seconds since 1970: the fixed time when one is set, else the system clock.
    uint64_t GetTimeNow() const;
    void SetFixedTime(uint64_t seconds) { m_uFixedTime = seconds; m_uTimeFixed = 1; }

    // Audio: set moves current and target, fade only the target; Update moves
    // each current level toward its target by 2 x dt.
    void SetChannel(uint32_t channel, float level);
    void FadeChannel(uint32_t channel, float level);
    void UpdateAudio(float dt);
    float GetChannel(uint32_t channel) const { return channel < k_CHANNEL_COUNT ? m_fChannel[channel] : 0.0f; }
    float GetChannelTarget(uint32_t channel) const { return channel < k_CHANNEL_COUNT ? m_fTarget[channel] : 0.0f; }

    // UI dynamic values exist once registered; a value is only written when its id exists.
    void RegisterUIValue(uint32_t id) { m_uiValues[id] = 0.0f; }
    void SetUIValueIfPresent(uint32_t id, float value);
    bool GetUIValue(uint32_t id, float& outValue) const;

    // Friend-list requests by service ("Facebook", "Google", "iOS"), in order.
    void RequestFriends(const char* service) { m_friendRequests.push_back(service); }

    GameSaveDataTables m_tables;
    std::string m_deviceModel;       // the machine string, e.g. "x86_64"
    std::string m_languageCode;      // the preferred language code
    std::string m_shortId;           // the save file's extension
    uint32_t m_uAppUnits;            // application unit switch (non-zero: metric)
    uint32_t m_uNotifications;       // notification manager's switch
    uint32_t m_uVideoSharing;        // video-sharing service's switch
    uint32_t m_uUILanguage;          // UI manager's current language (name hash)
    uint32_t m_uSocialSupportedAndLoggedIn;
    std::vector<std::string> m_friendRequests;

private:
    float m_fChannel[k_CHANNEL_COUNT];
    float m_fTarget[k_CHANNEL_COUNT];
    std::map<uint32_t, float> m_uiValues;
    uint64_t m_uFixedTime;
    uint32_t m_uTimeFixed;
};
