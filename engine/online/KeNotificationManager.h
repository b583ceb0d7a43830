#pragma once

#include "engine/core/KeStringT.h"

#include <chrono>
#include <functional>
#include <vector>
#include <mutex>
#include <string>

// What KeNotificationManager::Open is given; nothing on this platform.
struct KeNotificationsParams
{
    unsigned int m_uReserved = 0;
};

// Local notifications shown one second after they are scheduled. This
// platform hands them to the notification sink: the log by default, or what a
// tool or test installs. Open and Close run on the game thread under
// ms_safeMutex; the rest on the game thread.
class KeNotificationManager
{
public:
    struct Notification
    {
        std::string m_action;  // UTF-8
        std::string m_body;    // UTF-8
        std::string m_name;
        std::string m_group;
        int m_iId = -1;
    };
    using Sink = std::function<void(const Notification&)>;

    static void Open(const KeNotificationsParams& params);
    static void Close();

    // -1 (nothing scheduled) while switched off; else the id of the scheduled notification.
    int TriggerNotification(const KeStringT<unsigned short>& action, const KeStringT<unsigned short>& body,
                            const KeStringT<char>& name, const KeStringT<char>& group);
    // A single notification cannot be withdrawn on this platform.
    void CancelNotification(int id);
    // Withdraws every notification whose second has not passed yet.
    void CancelAllNotifications();

    // Where shown notifications go; an empty sink restores the log.
    static void SetSink(Sink sink);
    // Shows the notifications whose moment has come (the game thread's loop).
    void Update();

    unsigned int m_enabled;

    static std::recursive_mutex ms_safeMutex;

private:
    KeNotificationManager() : m_enabled(1), m_iNextId(1) {}

    struct Scheduled
    {
        Notification m_notification;
        std::chrono::steady_clock::time_point m_due;
    };
    std::vector<Scheduled> m_scheduled;
    int m_iNextId;
};

// UTF-16 text as UTF-8 (unpaired surrogates become U+FFFD).
std::string KeString16ToUTF8(const KeStringT<unsigned short>& text);

extern KeNotificationManager* g_pKeNotificationManager;
