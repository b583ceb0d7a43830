/*
 * Gives the save-data code its surroundings: clock, audio levels, interface texts, textures and
 * values, and a queue for render work. Callers reach the current instance through Get. Lookups try
 * the instance's own tables first and then the live UI manager if there is one; audio and some
 * interface changes are passed on to the live managers too. Strings and textures share m_uiMutex,
 * and the task list and its counter share m_taskMutex. Without a render manager, queued tasks run
 * at once or wait for RunRenderTasks.
 */
#include "game/savedata/GameSaveDataServices.h"

#include "engine/app/KeAudioManager.h"
#include "engine/render/KeRenderManager.h"
#include "engine/ui/KeUIManager.h"
#include "game/savedata/GameSaveDataAchievements.h"
#include "game/savedata/GameSaveDataStats.h"

#include <ctime>

namespace
{
// Not owned: whoever calls SetCurrent keeps the object alive and sets another, or null, before
// destroying it.
GameSaveDataServices* g_pCurrentServices = nullptr;

// Built on the first Get that finds no current instance, then kept until the program ends.
GameSaveDataServices& DefaultServices()
{
    static GameSaveDataServices s_default;
    return s_default;
}
}  // namespace

GameSaveDataServices::GameSaveDataServices()
    : m_deviceModel("x86_64"),
      m_languageCode("en"),
      m_shortId("kr"),
      m_uAppUnits(1),
      m_uNotifications(0),
      m_uVideoSharing(0),
      m_uUILanguage(0),
      m_uSocialSupportedAndLoggedIn(0),
      m_pModalMessageList(nullptr),
      m_uShowMessagesCalls(0),
      m_uSynchroniseCalls(0),
      m_uUpdatedScoresCalls(0),
      m_uGameServiceSupported(0),
      m_uRunTasksInline(0),
      m_uQueuedTasks(0),
      m_uFixedTime(0),
      m_uTimeFixed(0)
{
    GameSaveDataTables::MakeDefault(m_tables);
    // Runs in the body, when the mutex and maps it uses are already constructed. It must work on
    // the object passed in and not through Get, which would re-enter the default instance's
    // initialisation while that is still running.
    MakeDefaultUI(*this);
    // Level and target start equal, so UpdateAudio has nothing to fade.
    for (uint32_t i = 0; i < k_CHANNEL_COUNT; ++i)
    {
        m_fChannel[i] = 1.0f;
        m_fTarget[i] = 1.0f;
    }
}

GameSaveDataServices& GameSaveDataServices::Get()
{
    return g_pCurrentServices ? *g_pCurrentServices : DefaultServices();
}

void GameSaveDataServices::SetCurrent(GameSaveDataServices* services)
{
    g_pCurrentServices = services;
}

// A separate flag marks the fixed time, so 0 is a usable fixed time too. Otherwise the result is
// the system clock.
uint64_t GameSaveDataServices::GetTimeNow() const
{
    if (m_uTimeFixed)
        return m_uFixedTime;
    return uint64_t(std::time(nullptr));
}

// Sets level and target together; with the old target left in place, the next UpdateAudio would
// fade back towards it. Channels out of range are ignored.
void GameSaveDataServices::SetChannel(uint32_t channel, float level)
{
    if (channel >= k_CHANNEL_COUNT)
        return;
    m_fChannel[channel] = level;
    m_fTarget[channel] = level;
    // The mix the player hears follows at once.
    if (g_pKeAudioManager)
    {
        std::lock_guard<std::recursive_mutex> lock(KeAudioManager::ms_safeMutex);
        // Tested again under the lock, since the manager may have gone between the first test and
        // getting the mutex. The mutex is static, so it can be locked without a manager.
        if (g_pKeAudioManager)
        {
            g_pKeAudioManager->m_fChannelVolumes[channel] = level;
            g_pKeAudioManager->m_fChannelTargets[channel] = level;
        }
    }
}

// Moves just the target. Our own level follows in UpdateAudio, while the audio manager is handed
// the target and not a level.
void GameSaveDataServices::FadeChannel(uint32_t channel, float level)
{
    if (channel >= k_CHANNEL_COUNT)
        return;
    m_fTarget[channel] = level;
    if (g_pKeAudioManager)
    {
        std::lock_guard<std::recursive_mutex> lock(KeAudioManager::ms_safeMutex);
        if (g_pKeAudioManager)
            g_pKeAudioManager->m_fChannelTargets[channel] = level;
    }
}

// Moves each level towards its target by 2 per unit of dt, so a full fade from 0 to 1 takes half a
// unit. The step is clamped at the target: with dt 0.1, a level of 0.9 heading for 1 stops at 1
// instead of reaching 1.1. The audio manager's copies are not touched.
void GameSaveDataServices::UpdateAudio(float dt)
{
    const float step = 2.0f * dt;
    for (uint32_t i = 0; i < k_CHANNEL_COUNT; ++i)
    {
        if (m_fChannel[i] < m_fTarget[i])
            m_fChannel[i] = m_fChannel[i] + step < m_fTarget[i] ? m_fChannel[i] + step : m_fTarget[i];
        else if (m_fChannel[i] > m_fTarget[i])
            m_fChannel[i] = m_fChannel[i] - step > m_fTarget[i] ? m_fChannel[i] - step : m_fTarget[i];
    }
}

// Updates existing entries and never creates one. Our table and the UI manager's are tried
// independently, so an id known to one of them is enough.
void GameSaveDataServices::SetUIValueIfPresent(uint32_t id, float value)
{
    auto it = m_uiValues.find(id);
    if (it != m_uiValues.end())
        it->second = value;
    // The overlay registers the gauges' values with the UI manager; they show there.
    if (g_pKeUIManager)
    {
        if (auto* pSlot = g_pKeUIManager->m_valueTable.Find(id))
            pSlot->m_value = value;
    }
}

// Reads our own table alone, so a value known just to the UI manager is not found. On failure
// outValue keeps what it held.
bool GameSaveDataServices::GetUIValue(uint32_t id, float& outValue) const
{
    auto it = m_uiValues.find(id);
    if (it == m_uiValues.end())
        return false;
    outValue = it->second;
    return true;
}

// Dynamic strings hide table strings, and both hide the UI manager's. An empty dynamic string
// still counts as found and is returned as it is. The result is a copy, so it stays usable after
// the lock is released.
KeStringT<unsigned short> GameSaveDataServices::GetString(uint32_t id) const
{
    std::lock_guard<std::recursive_mutex> lock(m_uiMutex);
    auto dynamic = m_dynamicStrings.find(id);
    if (dynamic != m_dynamicStrings.end())
        return dynamic->second;
    auto it = m_strings.find(id);
    if (it != m_strings.end())
        return it->second;
    if (g_pKeUIManager)
        return g_pKeUIManager->GetString(id);
    return KeStringT<unsigned short>();
}

bool GameSaveDataServices::HasString(uint32_t id) const
{
    std::lock_guard<std::recursive_mutex> lock(m_uiMutex);
    return HasStringNoLock(id);
}

// The caller holds m_uiMutex. The order is that of GetString, and the first entry found decides:
// an empty dynamic string gives false even if the table has a text for the id.
bool GameSaveDataServices::HasStringNoLock(uint32_t id) const
{
    auto dynamic = m_dynamicStrings.find(id);
    if (dynamic != m_dynamicStrings.end())
        return !dynamic->second.IsEmpty();
    auto it = m_strings.find(id);
    if (it != m_strings.end())
        return !it->second.IsEmpty();
    if (g_pKeUIManager)
        return !g_pKeUIManager->GetString(id).IsEmpty();
    return false;
}

// Null text removes the table entry, after which lookups fall through to the UI manager. A dynamic
// string under the same id is unaffected. The conversion is done before locking to keep the lock
// short.
void GameSaveDataServices::SetString(uint32_t id, const char* text)
{
    KeStringT<unsigned short> wide;
    KeStringtoKeString16(text, wide);
    std::lock_guard<std::recursive_mutex> lock(m_uiMutex);
    if (text)
        m_strings[id] = wide;
    else
        m_strings.erase(id);
}

void GameSaveDataServices::AddDynamicString(uint32_t id, const KeStringT<unsigned short>& text)
{
    std::lock_guard<std::recursive_mutex> lock(m_uiMutex);
    m_dynamicStrings[id] = text;
}

// Unlike AddDynamicString this never adds an entry. The UI manager is told in either case; the
// result says just whether our own table had the id.
bool GameSaveDataServices::ChangeDynamicStringIfPresent(uint32_t id, const KeStringT<unsigned short>& text)
{
    // The overlay's registered strings (the statistics texts) show on screen.
    if (g_pKeUIManager)
        g_pKeUIManager->SetDynamicString(id, text.GetText());
    std::lock_guard<std::recursive_mutex> lock(m_uiMutex);
    auto it = m_dynamicStrings.find(id);
    if (it == m_dynamicStrings.end())
        return false;
    it->second = text;
    return true;
}

bool GameSaveDataServices::GetDynamicString(uint32_t id, KeStringT<unsigned short>& outText) const
{
    std::lock_guard<std::recursive_mutex> lock(m_uiMutex);
    auto it = m_dynamicStrings.find(id);
    if (it == m_dynamicStrings.end())
        return false;
    outText = it->second;
    return true;
}

// Tells whether a printf-style format takes exactly the arguments listed in kinds, one letter
// each: d, u, s or f. Texts are data, and a conversion that does not match its argument is
// undefined behaviour in printf. "%d of %d" passes for "uu" and fails for "ss" or "u"; an empty
// format fails for any list.
bool GameSaveDataServices::FormatTakes(const KeStringT<unsigned short>& format, const char* kinds)
{
    const unsigned short* f = format.GetText();
    if (!f || !f[0])
        return false;
    const char* want = kinds;
    for (uint32_t i = 0; f[i]; ++i)
    {
        if (f[i] != '%')
            continue;
        ++i;
        if (f[i] == '%')
            continue;
        // Skips flags, width and precision, so "%05.1f" is judged by its f. A '*' is not skipped
        // because it would take an argument of its own, and length letters are not either, so
        // "%*d" and "%ld" are refused.
        while (f[i] == '-' || f[i] == '+' || f[i] == ' ' || f[i] == '0' || f[i] == '#' || (f[i] >= '1' && f[i] <= '9') ||
               f[i] == '.')
            ++i;
        char kind = 0;
        if (f[i] == 'd' || f[i] == 'i')
            kind = 'd';
        else if (f[i] == 's')
            kind = 's';
        else if (f[i] == 'u')
            kind = 'u';
        else if (f[i] == 'f' || f[i] == 'F' || f[i] == 'e' || f[i] == 'E' || f[i] == 'g' || f[i] == 'G')
            kind = 'f';
        // An unsigned argument prints the same through %d or %i while it is below
        // 2^31, which every unsigned the panels pass is.
        const bool fits = kind == *want || (*want == 'u' && kind == 'd');
        // The test of kind is needed beside fits: once kinds is used up, *want is 0 and equals an
        // unknown kind, and want would step past its end. It also stops a format ending in a lone
        // '%' before the loop moves past the terminator.
        if (!kind || !fits)
            return false;
        ++want;
        if (!f[i])
            return false;
    }
    // Arguments left over fail as well: "%s won" does not take "ss".
    return *want == 0;
}

bool GameSaveDataServices::HasTexture(uint32_t id) const
{
    std::lock_guard<std::recursive_mutex> lock(m_uiMutex);
    return HasTextureNoLock(id);
}

// One lock spans the three checks, so they describe the same state and no other thread can remove
// an entry between them.
bool GameSaveDataServices::HasTextureAndStrings(uint32_t texture, uint32_t first, uint32_t second) const
{
    std::lock_guard<std::recursive_mutex> lock(m_uiMutex);
    return HasTextureNoLock(texture) && HasStringNoLock(first) && HasStringNoLock(second);
}

// The caller holds m_uiMutex.
bool GameSaveDataServices::HasTextureNoLock(uint32_t id) const
{
    if (m_dynamicTextures.count(id) != 0 || m_tableTextures.count(id) != 0)
        return true;
    return g_pKeUIManager && g_pKeUIManager->GetTexture(id);
}

// Clears the table strings and textures, including any set later through SetString, so those ids
// resolve through the UI manager. Dynamic entries stay.
void GameSaveDataServices::DropBuiltInUI()
{
    std::lock_guard<std::recursive_mutex> lock(m_uiMutex);
    m_strings.clear();
    m_tableTextures.clear();
}

void GameSaveDataServices::AddDynamicTexture(uint32_t id, const Texture& texture)
{
    std::lock_guard<std::recursive_mutex> lock(m_uiMutex);
    m_dynamicTextures[id] = texture;
}

void GameSaveDataServices::RemoveDynamicTexture(uint32_t id)
{
    std::lock_guard<std::recursive_mutex> lock(m_uiMutex);
    m_dynamicTextures.erase(id);
}

bool GameSaveDataServices::GetDynamicTexture(uint32_t id, Texture& outTexture) const
{
    std::lock_guard<std::recursive_mutex> lock(m_uiMutex);
    auto it = m_dynamicTextures.find(id);
    if (it == m_dynamicTextures.end())
        return false;
    outTexture = it->second;
    return true;
}

uint32_t GameSaveDataServices::GetDynamicTextureCount() const
{
    std::lock_guard<std::recursive_mutex> lock(m_uiMutex);
    return uint32_t(m_dynamicTextures.size());
}

namespace
{
// A queued task owns its callable through a plain pointer, the only kind of
// value the render manager's byte ring may copy.
void RunHeapTask(KeRenderContext&, std::function<void()>** task)
{
    (**task)();
    // Reached when the manager took the task. If it refused, QueueRenderTask deletes the callable,
    // so it is freed once either way.
    delete *task;
}
}  // namespace

// Takes one of three routes: to the render manager if there is one, at once on the calling thread
// if m_uRunTasksInline is set, or into m_tasks until RunRenderTasks. The counter goes up on all
// three.
void GameSaveDataServices::QueueRenderTask(std::function<void()> task)
{
    if (g_pRenderManager)
    {
        {
            std::lock_guard<std::mutex> lock(m_taskMutex);
            ++m_uQueuedTasks;
        }
        std::function<void()>* heap = new std::function<void()>(std::move(task));
        // A refused task is freed without being run, though it has already been counted.
        if (!g_pRenderManager->AddTaskStatic(&RunHeapTask, heap))
            delete heap;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_taskMutex);
        ++m_uQueuedTasks;
        if (!m_uRunTasksInline)
        {
            m_tasks.push_back(std::move(task));
            return;
        }
    }
    // Called after the lock's scope has ended. m_taskMutex is not recursive, so a task that queues
    // another one would otherwise deadlock.
    task();
}

// Flushes the render manager first, then runs the tasks held here in the order they were queued.
// These may include tasks from before the manager existed.
void GameSaveDataServices::RunRenderTasks()
{
    if (g_pRenderManager)
        g_pRenderManager->Flush();
    std::vector<std::function<void()>> tasks;
    {
        std::lock_guard<std::mutex> lock(m_taskMutex);
        // Swapping the list out lets the tasks run without the lock. A task they add to m_tasks
        // waits for the next call.
        tasks.swap(m_tasks);
    }
    for (std::function<void()>& task : tasks)
        task();
}

// A running total that does not go down when tasks finish; GetPendingRenderTaskCount gives those
// still waiting in m_tasks, without any handed to the render manager.
uint32_t GameSaveDataServices::GetQueuedRenderTaskCount() const
{
    std::lock_guard<std::mutex> lock(m_taskMutex);
    return m_uQueuedTasks;
}

uint32_t GameSaveDataServices::GetPendingRenderTaskCount() const
{
    std::lock_guard<std::mutex> lock(m_taskMutex);
    return uint32_t(m_tasks.size());
}

void GameSaveDataServices::MakeDefaultUI(GameSaveDataServices& out)
{
    // Rows are matched by position with k_NAMES, k_DESCS and k_ICONS, so a new achievement needs
    // its row at the same index. A missing row would hold null pointers, and SetString would then
    // remove the text instead of setting it.
    static const char* const k_ACHIEVEMENT_TEXTS[GameSaveDataAchievements::k_COUNT][2] = {
        {"Socialite", "Sign in to the social network"},
        {"Clean Sheet", "Finish a stage of the current rally without failing"},
        {"Podium Run", "Finish a rally run on the podium"},
        {"Globetrotter", "Race in six different rallies"},
        {"Photo Finish", "Win a stage by less than a tenth of a second"},
        {"Flat Out", "Finish a stage without braking"},
        {"Comeback", "Win a race from last place"},
        {"Gold Standard", "Beat a stage goal at the highest difficulty"},
        {"Iron Car", "Win a championship without repairs"},
        {"Under Fire", "Finish the air strike challenge"},
        {"Star Gazer", "Collect every star of a star challenge"},
        {"Gatekeeper", "Finish the skill gates challenge"},
        {"Boosted", "Finish the turbo challenge"},
        {"Road Crew", "Finish the road works challenge"},
        {"Heavy Load", "Finish the trailer challenge"},
        {"Spin Doctor", "Do five donuts in one race"},
        {"Sideways", "Drift 50 miles"},
        {"Hard Mode", "Finish with the hardest difficulty"},
        {"Curious", "Read every info screen"},
        {"Road Trip", "Drive 100 miles"},
        {"Star Collector", "Collect 250 stars"},
        {"Bumper Cars", "Have 100 collisions"},
        {"Turbo Fan", "Use 50 turbos"},
        {"Long Haul", "Drive 500 miles"},
        {"Star Hoarder", "Collect 1000 stars"},
        {"Demolition", "Have 1000 collisions"},
        {"Turbo Addict", "Use 200 turbos"},
        {"Marathon", "Drive 1000 miles"},
        {"Constellation", "Collect 2000 stars"},
        {"Wrecking Ball", "Have 5000 collisions"},
        {"Turbo Legend", "Use 500 turbos"},
    };
    for (uint32_t i = 0; i < GameSaveDataAchievements::k_COUNT; ++i)
    {
        out.SetString(GameSaveDataAchievements::k_NAMES[i], k_ACHIEVEMENT_TEXTS[i][0]);
        out.SetString(GameSaveDataAchievements::k_DESCS[i], k_ACHIEVEMENT_TEXTS[i][1]);
        out.AddTableTexture(GameSaveDataAchievements::k_ICONS[i]);
    }
    // Metric forms of the distance texts above: 100 and 1000 miles are about 160 and 1600 km, and
    // 500 miles about 800 km.
    out.SetString(0x444622A6u, "Drive 160 km or 1600 km");
    out.SetString(0x66AC758Fu, "Drive 800 km");
    out.SetString(0xCE320247u, "Achievement unlocked");

    // Matched by position as well; the "Unused" row keeps the names after it at their indexes.
    static const char* const k_STAT_NAMES[GameSaveDataStats::k_COUNT] = {
        "Overall completion", "Achievements", "Championships", "Play time", "Driving time", "Favourite rally",
        "Favourite stage", "Fuel spent", "Distance driven", "Distance drifted", "Turbos used",
        "Stages completed", "Time on the road", "Time off the road", "Average speed", "Donuts", "Collisions",
        "Stars collected", "Unused", "Stages passed", "Stages failed",
    };
    for (uint32_t i = 0; i < GameSaveDataStats::k_COUNT; ++i)
    {
        out.SetString(GameSaveDataStats::k_NAMES[i], k_STAT_NAMES[i]);
        // Shown statistics also get an icon and an empty value text. The entry has to exist
        // beforehand, because ChangeDynamicStringIfPresent does not create it; until it is filled,
        // HasString gives false for it.
        if (i < GameSaveDataStats::k_SHOWN_COUNT)
        {
            out.AddTableTexture(GameSaveDataStats::k_ICONS[i]);
            out.AddDynamicString(GameSaveDataStats::k_VALUES[i], KeStringT<unsigned short>());
        }
    }
    out.SetString(0xCE09B8C1u, "km");
    out.SetString(0xB5060441u, "miles");
    out.SetString(0x26EB5046u, "km/h");
    out.SetString(0x22DC3F70u, "mph");
    // The placeholders in this and the following texts are a contract with the code that formats
    // them. In FormatTakes terms this one takes "dd" or "uu", and the beaten-time text below takes
    // "sss".
    out.SetString(0x6FFCDB0Bu, "%d of %d");

    out.SetString(0x185B8B7Fu, "%s beat your time on %s in %s");
    out.SetString(0x9E3614A3u, "%s beat your total in %s");
    out.SetString(0x13E45541u, "New cross and skill events unlocked in %s");
    out.SetString(0x7F370383u, "New skill event unlocked in %s");
    out.SetString(0xA1DC8D50u, "New rally unlocked: %s");
    out.SetString(0x131511B1u, "Welcome! Your messages show up here.");
    out.SetString(0x7C175BDBu, "First stage completed. Keep going!");
    out.AddTableTexture(0x9709E163u);
    out.AddTableTexture(0x2DA9D593u);
    out.AddTableTexture(0x460633FDu);
}
