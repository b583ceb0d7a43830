/*
 * Builds the streams from loaded WAV resources once, then lets one volume decide what sounds.
 * FadeIn and a plain FadeOut only move the target; Update eases the volume there and takes its
 * leaving or reaching 0 as the signal to start, resume or pause. When the intro stops playing,
 * Update hands over to the loop and records it in m_uLoopStarted, so a later fade-in resumes the
 * loop and not the intro. Update must therefore run every frame.
 */
#include "game/flow/MusicManager.h"

#include "engine/app/KeAudioStream_WavFile.h"
#include "engine/app/KeExposedVarsF32Variable.h"
#include "engine/core/KeNameHash.h"
#include "engine/resource/KeResourceBinary.h"
#include "engine/resource/KeResourceManager.h"

#include <chrono>

// Null before Open and again after Close.
MusicManager* g_pMusicManager = nullptr;
std::recursive_mutex MusicManager::ms_safeMutex;
KeExposedVarsF32Variable MusicManager::ms_effectMinTime("Game/Music/Effect Min Time", 5.0f, 0.0f, 100.0f, 0.01f);
KeExposedVarsF32Variable MusicManager::ms_effectMaxTime("Game/Music/Effect Max Time", 10.0f, 0.0f, 100.0f, 0.01f);

const unsigned int MusicManager::k_EFFECT_HASHES[k_EFFECT_COUNT] = {0xC7E01B0Bu, 0xCA61345Cu, 0x1F73D1CDu,
                                                                    0x59A161B6u, 0x744AAD4Cu};

namespace
{
const char k_INTRO[] = "database.binary.menu_intro_short.wav";
const char k_LOOP[] = "database.binary.menu_loop.wav";
const char* const k_PARTS[MusicManager::k_PART_COUNT] = {
    "database.binary.part1.wav", "database.binary.part2.wav", "database.binary.part3.wav",
    "database.binary.part4.wav", "database.binary.part5.wav",
};
// Where each part may go when it ends (parts numbered from 1): never straight
// back to itself, and never from 5 to 3.
const unsigned int k_PART_LINKS[MusicManager::k_PART_COUNT][3] = {
    {2, 3, 4}, {5, 3, 4}, {5, 4, 2}, {5, 3, 2}, {4, 2, 0},
};

const KeResourceBinary* FindBinary(const char* name)
{
    if (!g_pKeResourceManager)
        return nullptr;
    // The type hash is part of the search because static_cast checks nothing at run time.
    return static_cast<const KeResourceBinary*>(g_pKeResourceManager->GetDatabase().FindResourceByHash(
        KeNameHashFolded(name), KeNameHash(KeResourceBinary::k_TypeName)));
}

const KeResourceBinary* FindBinary(unsigned int hash)
{
    if (!g_pKeResourceManager)
        return nullptr;
    return static_cast<const KeResourceBinary*>(
        g_pKeResourceManager->GetDatabase().FindResourceByHash(hash, KeNameHash(KeResourceBinary::k_TypeName)));
}

// A reader of the resource's WAV bytes in place; null for a missing resource.
KeAudioStream_WavFile* CreateDataStream(const KeResourceBinary* resource)
{
    if (!resource)
        return nullptr;
    // The caller owns the reader. It reads the resource's own memory, so the resource has to
    // outlive it.
    KeAudioStream_WavFile* reader = new KeAudioStream_WavFile();
    reader->OpenFromMemory(resource->GetData(), resource->GetSize());
    return reader;
}
}  // namespace

void MusicManager::Open()
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    if (!g_pMusicManager)
        g_pMusicManager = new MusicManager();
}

void MusicManager::Close()
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    delete g_pMusicManager;
    g_pMusicManager = nullptr;
}

MusicManager::MusicManager()
    : m_uJumpToTarget(0), m_pParts{}, m_uLoopStarted(0), m_uHasIntro(0), m_fVolume(0.0f), m_fTargetVolume(0.0f),
      m_fEffectTimer(0.0f)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    m_random.init_genrand(static_cast<unsigned int>(ms.count()));

    const KeResourceBinary* intro = FindBinary(k_INTRO);
    const KeResourceBinary* loop = FindBinary(k_LOOP);
    // Decided before part 1 takes the place of a missing loop file; afterwards the two cases could
    // not be told apart.
    const unsigned int inParts = loop ? 0u : 1u;
    if (!loop)
        loop = FindBinary(k_PARTS[0]);
    m_uHasIntro = intro ? 1u : 0u;
    if (intro)
    {
        m_intro.SetFileData(intro->GetSize(), intro->GetData());
        m_intro.m_uChannel = k_MUSIC_CHANNEL;
    }
    if (loop)
    {
        m_loop.SetFileData(loop->GetSize(), loop->GetData());
        if (inParts)
        {
            // Part 1 is the loop stream's own source and stays with it; the other four are
            // allocated here and deleted by the destructor. Entry 0 is part 1.
            KeAudioStream_Base* sources[k_PART_COUNT] = {m_loop.GetDataSource()};
            for (unsigned int i = 1; i < k_PART_COUNT; ++i)
                sources[i] = m_pParts[i - 1] = CreateDataStream(FindBinary(k_PARTS[i]));
            // A missing part is never linked, and a part in another format is
            // refused by the link itself, so it is never heard.
            for (unsigned int from = 0; from < k_PART_COUNT; ++from)
            {
                // Part numbers count from 1 and 0 fills the short row, so it is skipped before the
                // subtraction: from = 0 links sources[1], [2] and [3], which are parts 2, 3 and 4.
                // No row names part 1, so nothing links back to it.
                for (unsigned int to : k_PART_LINKS[from])
                {
                    if (sources[from] && to != 0 && sources[to - 1])
                        sources[from]->AddLinkedStream(sources[to - 1]);
                }
            }
        }
        m_loop.m_uChannel = k_MUSIC_CHANNEL;
        m_loop.m_params.m_uLoop = 1;
    }

    const KeResourceBinary* effects[k_EFFECT_COUNT];
    unsigned int count = 0;
    for (unsigned int hash : k_EFFECT_HASHES)
    {
        // Found effects are packed together: if the second is missing, the third becomes stream 1.
        // Only the first count entries are ever set or read.
        if (const KeResourceBinary* effect = FindBinary(hash))
            effects[count++] = effect;
    }
    m_effects.CreateStreams(count);
    for (unsigned int i = 0; i < count; ++i)
    {
        KeAudioStream* stream = m_effects.GetStream(i);
        stream->SetFileData(effects[i]->GetSize(), effects[i]->GetData());
        stream->m_uChannel = k_MUSIC_CHANNEL;
    }
}

MusicManager::~MusicManager()
{
    m_intro.Stop();
    m_loop.Stop();
    m_effects.StopAll();
    // The loop stream's source still points at the parts: it goes first.
    m_loop.Destroy();
    for (KeAudioStream_WavFile*& part : m_pParts)
    {
        delete part;
        part = nullptr;
    }
    m_effects.FreeAll();
}

KeAudioStream_Base* MusicManager::GetPart(unsigned int part) const
{
    // Part 2 is at index 0 and part 5 at index 3. Part 1 also gives null, since it belongs to
    // m_loop.
    return part >= 2 && part <= k_PART_COUNT ? m_pParts[part - 2] : nullptr;
}

void MusicManager::Update(float dt)
{
    // The fade: 1 per second toward the target, landing on it exactly.
    const float old = m_fVolume;
    // At 0.98 with target 1 and dt 0.05 the gap of 0.02 is not above dt, so the volume becomes 1.
    // Without the exact landing the tests against 0 below could miss the end of a fade.
    if (m_fVolume < m_fTargetVolume)
        m_fVolume = m_fTargetVolume - m_fVolume > dt ? m_fVolume + dt : m_fTargetVolume;
    else if (m_fVolume > m_fTargetVolume)
        m_fVolume = m_fVolume - m_fTargetVolume > dt ? m_fVolume - dt : m_fTargetVolume;
    // The jump is used up by one start, and a later start fades again unless the flag is set anew.
    if (old == 0.0f && !m_uHasIntro && m_fTargetVolume > 0.0f && m_uJumpToTarget)
    {
        m_uJumpToTarget = 0;
        m_fVolume = m_fTargetVolume;
    }

    m_intro.m_fVolume = m_fVolume;
    m_loop.m_fVolume = m_fVolume;
    m_intro.UpdateAudioParams();
    m_loop.UpdateAudioParams();

    if (old == 0.0f && m_fVolume != 0.0f)
    {
        // Silence during the intro leaves m_uLoopStarted at 0, so the intro itself is played again
        // here.
        if (m_uLoopStarted || !m_uHasIntro)
        {
            StartLoop();
            ArmEffectTimer();
        }
        else
        {
            m_intro.Play();
        }
    }
    else if (old != 0.0f && m_fVolume == 0.0f)
    {
        m_intro.Pause();
        m_loop.Pause();
        m_effects.SetEnabled(0);
    }

    if (m_fVolume == 0.0f)
        return;
    // The wait runs only between effects, so the next one comes a whole
    // wait after the last has finished.
    if (!m_effects.GetAnyPlaying())
    {
        m_fEffectTimer -= dt;
        if (m_fEffectTimer < 0.0f)
        {
            m_effects.TriggerRandom(1.0f);
            ArmEffectTimer();
        }
    }
    // Without an intro this also holds in the first audible update, which is where m_uLoopStarted
    // gets set.
    if (!m_uLoopStarted && !m_intro.GetIsPlaying())
    {
        m_uLoopStarted = 1;
        StartLoop();
    }
}

void MusicManager::StartLoop()
{
    m_loop.UpdateAudioParams();
    m_loop.Play();
    m_effects.SetEnabled(1);
}

void MusicManager::FadeOut(unsigned int immediate)
{
    m_fTargetVolume = 0.0f;
    if (!immediate)
        return;
    // The volume is zeroed here, so Update will see no change from sound to silence; the streams
    // must be stopped in this call.
    m_uLoopStarted = 0;
    m_fVolume = 0.0f;
    m_intro.Stop();
    m_loop.Stop();
    m_effects.SetEnabled(0);
    ArmEffectTimer();
}

void MusicManager::ArmEffectTimer()
{
    // The factor is about 1/2^32, which brings the 32-bit number into 0 to 1. With waits of 5 and
    // 10 seconds, u = 0.5 gives 7.5.
    const float u = float(m_random.genrand_u32()) * 2.3283064e-10f;
    m_fEffectTimer = ms_effectMinTime.m_value + (ms_effectMaxTime.m_value - ms_effectMinTime.m_value) * u;
}
