/*
 * Holds local notifications for one second and then passes them to a replaceable sink, or to the
 * log if there is none. TriggerNotification converts the text to UTF-8 and queues an entry, and
 * Update, called repeatedly, delivers the entries that are due. The manager exists only between
 * Open and Close, while the sink is global and outlasts it.
 */
#include "engine/online/KeNotificationManager.h"

#include "engine/online/KeOnlineLog.h"

KeNotificationManager* g_pKeNotificationManager = nullptr;
std::recursive_mutex KeNotificationManager::ms_safeMutex;

namespace
{
std::mutex g_sinkMutex;
KeNotificationManager::Sink g_sink;

// Expects a code point with surrogates already resolved. U+20AC takes the three-byte branch and
// gives E2 82 AC.
void AppendUTF8(std::string& out, uint32_t c)
{
    if (c < 0x80)
        out += char(c);
    else if (c < 0x800)
    {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    }
    else if (c < 0x10000)
    {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
    else
    {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}
}  // namespace

std::string KeString16ToUTF8(const KeStringT<unsigned short>& text)
{
    std::string out;
    const unsigned short* p = text.GetData();
    const unsigned int n = text.GetLength();
    for (unsigned int i = 0; p && i < n; ++i)
    {
        uint32_t c = p[i];
        // The bound is tested before the next unit is read, so a high surrogate at the very end
        // counts as unpaired.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] < 0xE000)
        {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (p[i + 1] - 0xDC00);
            ++i;
        }
        else if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD;
        AppendUTF8(out, c);
    }
    return out;
}

void KeNotificationManager::Open(const KeNotificationsParams&)
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    // A repeated Open keeps the existing manager and what it has scheduled.
    if (!g_pKeNotificationManager)
        g_pKeNotificationManager = new KeNotificationManager();
}

void KeNotificationManager::Close()
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    // Entries still waiting are discarded without being shown.
    delete g_pKeNotificationManager;
    g_pKeNotificationManager = nullptr;
}

void KeNotificationManager::SetSink(Sink sink)
{
    std::lock_guard<std::mutex> lock(g_sinkMutex);
    g_sink = std::move(sink);
}

int KeNotificationManager::TriggerNotification(const KeStringT<unsigned short>& action,
                                               const KeStringT<unsigned short>& body, const KeStringT<char>& name,
                                               const KeStringT<char>& group)
{
    // Switching off stops new entries only; those already scheduled are still shown.
    if (!m_enabled)
        return -1;
    Scheduled s;
    s.m_notification.m_action = KeString16ToUTF8(action);
    s.m_notification.m_body = KeString16ToUTF8(body);
    s.m_notification.m_name = name.GetText() ? name.GetText() : "";
    s.m_notification.m_group = group.GetText() ? group.GetText() : "";
    s.m_notification.m_iId = m_iNextId++;
    // The steady clock keeps the delay unaffected by changes to the system time.
    s.m_due = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    m_scheduled.push_back(s);
    return s.m_notification.m_iId;
}

void KeNotificationManager::CancelNotification(int)
{
}

void KeNotificationManager::CancelAllNotifications()
{
    m_scheduled.clear();
}

void KeNotificationManager::Update()
{
    const auto now = std::chrono::steady_clock::now();
    // Due entries are taken out first, so a sink may schedule or cancel without disturbing the
    // loop over m_scheduled.
    std::vector<Notification> due;
    for (auto it = m_scheduled.begin(); it != m_scheduled.end();)
    {
        if (it->m_due <= now)
        {
            due.push_back(it->m_notification);
            it = m_scheduled.erase(it);
        }
        else
            ++it;
    }
    for (const Notification& n : due)
    {
        // Held during the sink call, so a sink must not call SetSink or Update itself.
        std::lock_guard<std::mutex> lock(g_sinkMutex);
        if (g_sink)
            g_sink(n);
        else
            KeOnlineLog("notification %d (%s): %s [%s]", n.m_iId, n.m_name.c_str(), n.m_body.c_str(),
                        n.m_action.c_str());
    }
}
