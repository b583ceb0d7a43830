#pragma once

#include "engine/core/KeStringT.h"

#include <cstdint>
#include <string>
#include <vector>

class KeResourceChunkWriter;

// A UI sound chunk: sounds by name, each naming the binary resource that holds
// its WAV file and how many copies may play at once. The payload is this
// object's image, used in place while registered. Game thread.
struct KeUIResourceAudio
{
    static constexpr const char* k_TypeName = "KeUIResourceAudio";

    struct Sound
    {
        KeStringT<char> m_name;
        KeStringT<char> m_file;   // resource name of the KeResourceBinary
        unsigned int m_uVoiceCount;
        unsigned int m_uPad;
    };

    struct SourceSound
    {
        std::string m_name;       // a name, or "0x" and eight hex digits
        std::string m_file;
        unsigned int m_uVoiceCount = 1;
    };

    static uint32_t Validate(const void* payload, uint32_t payloadSize, const void* gpu, uint32_t gpuSize);
    static uint32_t WriteChunk(KeResourceChunkWriter& writer, const char* name, const std::vector<SourceSound>& sounds,
                               std::string& outError);

    uint64_t m_uUnread;
    KeStringT<char> m_name;
    Sound* m_pSounds;
    unsigned int m_uSoundCount;
    unsigned int m_uPad;
};
static_assert(sizeof(KeUIResourceAudio::Sound) == 56, "sound records are 56 bytes in packs");
static_assert(sizeof(KeUIResourceAudio) == 48, "the UI sound header is 48 bytes in packs");
