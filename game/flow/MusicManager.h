#pragma once

#include "engine/app/KeAudioGroup.h"
#include "engine/app/KeAudioStream.h"
#include "engine/core/KeCoreRandom.h"

#include <mutex>

class KeAudioStream_WavFile;
class KeExposedVarsF32Variable;
class KeResourceBinary;

// The menu music: a short intro, then an endless loop (one file, or five parts
// that wander from one to another along fixed links), with effect sounds laid
// over it now and then, all faded by one volume that eases toward a target at
// 1 per second. Every stream plays on the audio manager's music channel (2).
//
// A singleton, g_pMusicManager, opened by the game at its creation and closed
// at its end; Open and Close under ms_safeMutex, everything else on the game
// thread. The sounds are WAV resources of the base packs, which must stay
// loaded while the manager lives; what is missing is simply not played.
class MusicManager
{
public:
    static constexpr unsigned int k_MUSIC_CHANNEL = 2;
    static constexpr unsigned int k_PART_COUNT = 5;
    static constexpr unsigned int k_EFFECT_COUNT = 5;
    // The effect sounds, by resource name hash, in the group's order.
    static const unsigned int k_EFFECT_HASHES[k_EFFECT_COUNT];

    static void Open();
    static void Close();

    MusicManager();
    ~MusicManager();
    MusicManager(const MusicManager&) = delete;
    MusicManager& operator=(const MusicManager&) = delete;

    // dt in seconds: the fade, starting and pausing the streams, the effects.
    void Update(float dt);
    void FadeIn() { m_fTargetVolume = 1.0f; }
    // Fades to silence and pauses where it is (the next fade-in resumes);
    // immediate also stops at once and rewinds to the intro.
    void FadeOut(unsigned int immediate);

    // The next start without an intro takes the target volume at once.
    unsigned int m_uJumpToTarget;

    float GetVolume() const { return m_fVolume; }
    float GetTargetVolume() const { return m_fTargetVolume; }
    float GetEffectTimer() const { return m_fEffectTimer; }
    unsigned int GetHasIntro() const { return m_uHasIntro; }
    unsigned int GetLoopStarted() const { return m_uLoopStarted; }
    KeAudioStream& GetIntro() { return m_intro; }
    KeAudioStream& GetLoop() { return m_loop; }
    KeAudioGroup& GetEffects() { return m_effects; }
    // The data source of loop part 2 to 5 (null when the loop is one file or
    // the part is missing).
    KeAudioStream_Base* GetPart(unsigned int part) const;

    // Shortest and longest wait before an effect sound, seconds.
    static KeExposedVarsF32Variable ms_effectMinTime;
    static KeExposedVarsF32Variable ms_effectMaxTime;
    static std::recursive_mutex ms_safeMutex;

private:
    void StartLoop();
    void ArmEffectTimer();

    KeAudioStream m_intro;
    KeAudioStream m_loop;
    KeAudioGroup m_effects;
    KeAudioStream_WavFile* m_pParts[k_PART_COUNT - 1];  // parts 2 to 5, owned
    unsigned int m_uLoopStarted;
    unsigned int m_uHasIntro;
    float m_fVolume;
    float m_fTargetVolume;
    KeCoreRandom m_random;
    float m_fEffectTimer;
};

extern MusicManager* g_pMusicManager;
