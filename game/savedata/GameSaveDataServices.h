#pragma once

#include "engine/core/KeStringT.h"
#include "game/savedata/GameSaveDataTables.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// The inbox's list control as the messages need it: emptied, then given one
// row per message. The front end's list and the tests' recorder implement it.
class GameSaveDataMessageList
{
public:
    virtual ~GameSaveDataMessageList() = default;
    // Removes every row and resets the scroll bar.
    virtual void Clear() = 0;
    // An empty text adds no row.
    virtual void AddItem(uint32_t id, uint32_t picture, const KeStringT<unsigned short>& text, uint64_t time) = 0;
};

// Where the save data's online requests go once the online services are up:
// the game installs one (GameSaveDataServices::m_pOnline); without it they are
// only recorded.
struct GameSaveDataPictureRequest
{
    std::vector<std::string> m_ids;
    std::vector<std::string> m_typeNames;  // empty for the platform game service
    std::vector<std::string> m_urls;
    uint32_t m_uSize = 0;
    uint32_t m_uGameService = 0;
};

class GameSaveDataOnlineLink
{
public:
    virtual ~GameSaveDataOnlineLink() = default;
    virtual void SynchroniseOnlineLeaderboardScores() = 0;
    virtual void OnUpdatedScores() = 0;
    virtual void RequestFriends(const char* service) = 0;
    virtual void RequestProfilePictures(const GameSaveDataPictureRequest& request) = 0;
    virtual void SetNotificationsSwitch(uint32_t on) = 0;
    virtual void SetVideoSharingSwitch(uint32_t on) = 0;
};

// What the save data tells or asks the rest of the program: audio channel
// levels, the notification, video-sharing and unit switches, the UI language,
// strings, textures and dynamic values, toasts, the inbox's modal list,
// friend-list and picture requests, the leaderboard logic, render tasks, the
// clock, the device model and the tables. Until the audio, UI, HUD, front-end
// and online subsystems take these over, this object records every call, so
// the menus can read the values back and tests can compare them with what they
// expect.
//
// One instance is current (Get); the program, a tool or a test installs its
// own with SetCurrent before opening the save-data manager. Game thread, except
// that the clock and the tables may be read from any thread, render tasks may
// be queued from any thread, and the UI strings and textures are guarded by
// their own mutex (the UI manager's, last in the lock order).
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
    void RequestFriends(const char* service)
    {
        m_friendRequests.push_back(service);
        if (m_pOnline)
            m_pOnline->RequestFriends(service);
    }
    // The options' switches, recorded and handed to the services.
    void SetNotificationsSwitch(uint32_t on)
    {
        m_uNotifications = on;
        if (m_pOnline)
            m_pOnline->SetNotificationsSwitch(on);
    }
    void SetVideoSharingSwitch(uint32_t on)
    {
        m_uVideoSharing = on;
        if (m_pOnline)
            m_pOnline->SetVideoSharingSwitch(on);
    }

    // ---- UI strings and textures (the UI manager's string and texture tables)
    // Dynamic strings first, then the texts set here, then the UI manager's
    // string tables (when it is open); the empty text when none has the id.
    KeStringT<unsigned short> GetString(uint32_t id) const;
    // Whether GetString(id) would give a text that is not empty, without copying it.
    bool HasString(uint32_t id) const;
    void SetString(uint32_t id, const char* text);
    void AddDynamicString(uint32_t id, const KeStringT<unsigned short>& text);
    // Writes only an existing dynamic string; false when the id has none.
    bool ChangeDynamicStringIfPresent(uint32_t id, const KeStringT<unsigned short>& text);
    bool GetDynamicString(uint32_t id, KeStringT<unsigned short>& outText) const;
    // A format from the string tables is used only when its conversions are
    // exactly kinds, in order ('d' for %d or %i, 's' for %s, 'f' for a double
    // through %f, %e or %g, 'u' for an unsigned through %u, %d or %i; "%%" is
    // text), so a damaged table cannot make the formatter read missing or
    // mistyped arguments.
    static bool FormatTakes(const KeStringT<unsigned short>& format, const char* kinds);
    void AddTableTexture(uint32_t id) { std::lock_guard<std::recursive_mutex> lock(m_uiMutex); m_tableTextures.insert(id); }
    // A dynamic texture, a texture set here or, when the UI manager is open,
    // one of its textures exists under the id.
    bool HasTexture(uint32_t id) const;
    // HasTexture(texture) && HasString(first) && HasString(second) under one
    // lock: a new save asks this of every achievement.
    bool HasTextureAndStrings(uint32_t texture, uint32_t first, uint32_t second) const;
    // A texture built from a picture: RGBA rows of width texels.
    struct Texture
    {
        uint32_t m_uWidth = 0;
        uint32_t m_uHeight = 0;
        std::vector<uint8_t> m_rgba;
    };
    void AddDynamicTexture(uint32_t id, const Texture& texture);
    void RemoveDynamicTexture(uint32_t id);
    bool GetDynamicTexture(uint32_t id, Texture& outTexture) const;
    uint32_t GetDynamicTextureCount() const;

    // ---- Toasts, the modal message list, the leaderboard logic, pictures -------
    struct Toast
    {
        uint32_t m_uIcon, m_uTitle, m_uText;
        float m_fSeconds;
        uint32_t m_uIcon2, m_uFlag;
    };
    void ToastMessage(uint32_t icon, uint32_t title, uint32_t text, float seconds, uint32_t icon2, uint32_t flag)
    {
        m_toasts.push_back({icon, title, text, seconds, icon2, flag});
    }
    // Shows the modal screen as the message list; its list control (null when
    // no screen is up).
    GameSaveDataMessageList* ShowMessages() { ++m_uShowMessagesCalls; return m_pModalMessageList; }
    void SynchroniseOnlineLeaderboardScores()
    {
        ++m_uSynchroniseCalls;
        if (m_pOnline)
            m_pOnline->SynchroniseOnlineLeaderboardScores();
    }
    void OnUpdatedScores()
    {
        ++m_uUpdatedScoresCalls;
        if (m_pOnline)
            m_pOnline->OnUpdatedScores();
    }
    using PictureRequest = GameSaveDataPictureRequest;
    void RequestProfilePictures(const PictureRequest& request)
    {
        m_pictureRequests.push_back(request);
        if (m_pOnline)
            m_pOnline->RequestProfilePictures(request);
    }

    // ---- Render tasks -----------------------------------------------------------------
    // Any thread. While the render manager is open, tasks go to its queue and
    // run on the render thread (RunRenderTasks flushes it). Otherwise they
    // wait here and run, in order, at RunRenderTasks (the render thread's turn
    // in tools and tests); with m_uRunTasksInline set they run at once.
    void QueueRenderTask(std::function<void()> task);
    void RunRenderTasks();
    uint32_t GetQueuedRenderTaskCount() const;
    uint32_t GetPendingRenderTaskCount() const;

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
    std::vector<Toast> m_toasts;
    std::vector<PictureRequest> m_pictureRequests;
    GameSaveDataMessageList* m_pModalMessageList;  // not owned
    uint32_t m_uShowMessagesCalls;
    uint32_t m_uSynchroniseCalls;
    uint32_t m_uUpdatedScoresCalls;
    uint32_t m_uGameServiceSupported;  // the platform game service can send pictures
    uint32_t m_uRunTasksInline;
    GameSaveDataOnlineLink* m_pOnline = nullptr;  // not owned

    // English texts and icon ids of what the save data shows (statistics,
    // achievements, inbox formats) for tools and tests that run without the
    // fonts pack; the game drops them (DropBuiltInUI) and reads the pack's
    // string and texture tables through the UI manager.
    static void MakeDefaultUI(GameSaveDataServices& out);
    // Forgets the texts and table textures set here (dynamic ones stay).
    void DropBuiltInUI();

private:
    // As HasString and HasTexture; the caller holds m_uiMutex.
    bool HasStringNoLock(uint32_t id) const;
    bool HasTextureNoLock(uint32_t id) const;

    mutable std::recursive_mutex m_uiMutex;
    std::map<uint32_t, KeStringT<unsigned short>> m_strings;
    std::map<uint32_t, KeStringT<unsigned short>> m_dynamicStrings;
    std::set<uint32_t> m_tableTextures;
    std::map<uint32_t, Texture> m_dynamicTextures;
    mutable std::mutex m_taskMutex;
    std::vector<std::function<void()>> m_tasks;
    uint32_t m_uQueuedTasks;

    float m_fChannel[k_CHANNEL_COUNT];
    float m_fTarget[k_CHANNEL_COUNT];
    std::map<uint32_t, float> m_uiValues;
    uint64_t m_uFixedTime;
    uint32_t m_uTimeFixed;
};
