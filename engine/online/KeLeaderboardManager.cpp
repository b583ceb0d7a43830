/*
 * Passes score requests down to the platform base class and its answers up to the registered
 * listeners. Each request sets m_uBusy and calls the base method of the same name; the base
 * reports back through the virtual handlers, which all go through FanOut, where m_uBusy is
 * cleared. Nothing here refuses a request made while busy, so callers must ask IsIdle first. The
 * mutex is taken only by Open and Close.
 */
#include "engine/online/KeLeaderboardManager.h"

#include <cstring>

KeLeaderboardManager* g_pKeLeaderboardManager = nullptr;
std::recursive_mutex KeLeaderboardManager::ms_safeMutex;

float LeaderboardScore::GetFloat() const
{
    float f;
    // Scores hold a float as its raw bits, not as a converted number: 1.0f is stored as
    // 0x3F800000. memcpy does this without breaking the aliasing rules.
    std::memcpy(&f, &m_uValue, sizeof(f));
    return f;
}

void LeaderboardScore::SetFloat(float value)
{
    std::memcpy(&m_uValue, &value, sizeof(value));
}

// GetText may give null, and building a std::string from null is undefined, so null becomes an
// empty string. The platform half is opened from here, while g_pKeLeaderboardManager is still
// unset, so code reached by that call cannot use the global yet.
KeLeaderboardManager::KeLeaderboardManager(const KeLeaderboardParams& params)
    : m_name(params.m_name.GetText() ? params.m_name.GetText() : ""),
      m_clientKeyCopy(params.m_clientKey.GetText() ? params.m_clientKey.GetText() : ""),
      m_applicationIdCopy(params.m_applicationId.GetText() ? params.m_applicationId.GetText() : ""),
      m_uBusy(0)
{
    KeLeaderboardManagerPlatform::Open(params);
}

KeLeaderboardManager::~KeLeaderboardManager()
{
    // Called here rather than left to the base destructor, because by then virtual calls would no
    // longer reach this class's handlers.
    Shutdown();
}

void KeLeaderboardManager::Open(const KeLeaderboardParams& params)
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    if (!g_pKeLeaderboardManager)
        g_pKeLeaderboardManager = new KeLeaderboardManager(params);
}

void KeLeaderboardManager::Close()
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    delete g_pKeLeaderboardManager;
    g_pKeLeaderboardManager = nullptr;
}

void KeLeaderboardManager::RemoveListener(KeLeaderboardListener* listener)
{
    for (size_t i = 0; i < m_listeners.size(); ++i)
    {
        if (m_listeners[i] == listener)
        {
            // Does not keep the order: removing A from A, B, C leaves C, B. A listener added twice
            // needs two removals, and an unknown one changes nothing. The listener itself is not
            // deleted.
            m_listeners[i] = m_listeners.back();
            m_listeners.pop_back();
            return;
        }
    }
}

// The template body can live in this source file because only the handlers below use it.
template <typename F>
void KeLeaderboardManager::FanOut(F f)
{
    m_uBusy = 0;
    // The size is read again on each pass and no iterator is held, so a callback may add a
    // listener even if the vector reallocates; the new one then gets this answer too.
    for (size_t i = 0; i < m_listeners.size(); ++i)
        f(*m_listeners[i]);
}

void KeLeaderboardManager::GetScoresForLeaderboard(const std::vector<std::string>& idTypes,
                                                   const std::vector<ScoreId>& scores, uint32_t count, uint32_t skip)
{
    // Set before the call: if the base answered from inside it, setting the flag afterwards would
    // undo FanOut's clearing and leave the manager busy for good.
    m_uBusy = 1;
    KeLeaderboardManagerPlatform::GetScoresForLeaderboard(idTypes, scores, count, skip);
}

// The same request for a single ScoreId; it shares the busy flag with the list form, so the two
// count as one slot.
void KeLeaderboardManager::GetScoresForLeaderboard(const std::vector<std::string>& idTypes, const ScoreId& score,
                                                   uint32_t count, uint32_t skip)
{
    m_uBusy = 1;
    KeLeaderboardManagerPlatform::GetScoresForLeaderboard(idTypes, score, count, skip);
}

void KeLeaderboardManager::GetLeaderboardScores(const std::string& idType, const std::vector<std::string>& userIds,
                                                const std::vector<ScoreId>& scores)
{
    m_uBusy = 1;
    KeLeaderboardManagerPlatform::GetLeaderboardScores(idType, userIds, scores);
}

void KeLeaderboardManager::SetLeaderboardScores(const std::string& userName, const std::string& idType,
                                                const std::string& userId, const std::vector<LeaderboardScore>& scores)
{
    m_uBusy = 1;
    KeLeaderboardManagerPlatform::SetLeaderboardScores(userName, idType, userId, scores);
}

void KeLeaderboardManager::GetLeaderboardAttachment(const std::string& idType, const std::string& userId,
                                                    const ScoreId& score)
{
    m_uBusy = 1;
    KeLeaderboardManagerPlatform::GetLeaderboardAttachment(idType, userId, score);
}

void KeLeaderboardManager::OnLeaderboardSetScoresSuccess(const std::string& idType, const std::string& userId,
                                                         const std::vector<ScoreId>& saved)
{
    // Capturing by reference is enough, since FanOut runs the lambda for the listeners before it
    // returns.
    FanOut([&](KeLeaderboardListener& l) { l.OnLeaderboardSetScoresSuccess(idType, userId, saved); });
}

void KeLeaderboardManager::OnLeaderboardSetScoresFailure(const std::string& idType, const std::string& userId)
{
    FanOut([&](KeLeaderboardListener& l) { l.OnLeaderboardSetScoresFailure(idType, userId); });
}

void KeLeaderboardManager::OnLeaderboardGetScoresSuccess(const std::string& idType,
                                                         const std::vector<UserLeaderboardData>& rows)
{
    FanOut([&](KeLeaderboardListener& l) { l.OnLeaderboardGetScoresSuccess(idType, rows); });
}

void KeLeaderboardManager::OnLeaderboardGetScoresFailure()
{
    FanOut([&](KeLeaderboardListener& l) { l.OnLeaderboardGetScoresFailure(); });
}

void KeLeaderboardManager::OnLeaderboardGetScoresForLeaderboardSuccess(const std::vector<UserLeaderboardData>& rows)
{
    FanOut([&](KeLeaderboardListener& l) { l.OnLeaderboardGetScoresForLeaderboardSuccess(rows); });
}

void KeLeaderboardManager::OnLeaderboardGetScoresForLeaderboardFailure()
{
    FanOut([&](KeLeaderboardListener& l) { l.OnLeaderboardGetScoresForLeaderboardFailure(); });
}

// The attachment is passed on as one non-const object, so a change made by one listener is seen by
// those called after it.
void KeLeaderboardManager::OnLeaderboardGetAttachmentSuccess(const std::string& idType, const std::string& userId,
                                                             const std::string& scoreName,
                                                             LeaderboardAttachment& attachment)
{
    FanOut([&](KeLeaderboardListener& l) { l.OnLeaderboardGetAttachmentSuccess(idType, userId, scoreName, attachment); });
}

// Unlike the two score-reading failures, this one carries the user and score name, so a listener
// can tell which attachment did not arrive.
void KeLeaderboardManager::OnLeaderboardGetAttachmentFailure(const std::string& idType, const std::string& userId,
                                                             const std::string& scoreName)
{
    FanOut([&](KeLeaderboardListener& l) { l.OnLeaderboardGetAttachmentFailure(idType, userId, scoreName); });
}
