/*
 * Checks a sound chunk's payload before it is used in place, and writes such chunks from source
 * lists. Both sides share one layout: a 48-byte header pointing at an array of 56-byte records,
 * whose strings lie elsewhere in the payload.
 */
#include "engine/ui/KeUIResourceAudio.h"

#include "engine/core/KeNameHash.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "engine/ui/KeUIResourceCheck.h"

#include <cstddef>

uint32_t KeUIResourceAudio::Validate(const void* payload, uint32_t payloadSize, const void*, uint32_t)
{
    using namespace KeUIResourceCheck;
    const char* kind = k_TypeName;
    if (payloadSize < sizeof(KeUIResourceAudio))
        return Refuse(kind, payload, payloadSize, "payload too short");
    const KeUIResourceAudio* audio = static_cast<const KeUIResourceAudio*>(payload);
    if (!String(payload, payloadSize, audio->m_name))
        return Refuse(kind, payload, payloadSize, "name outside the chunk");
    if (!Array(payload, payloadSize, audio->m_pSounds, audio->m_uSoundCount, sizeof(Sound), 8))
        return Refuse(kind, payload, payloadSize, "sounds outside the chunk");
    // The records can be read only now that Array has placed all of them inside the payload.
    for (unsigned int i = 0; i < audio->m_uSoundCount; ++i)
    {
        if (!String(payload, payloadSize, audio->m_pSounds[i].m_name) ||
            !String(payload, payloadSize, audio->m_pSounds[i].m_file))
            return Refuse(kind, payload, payloadSize, "sound name or file outside the chunk");
    }
    return 1;
}

uint32_t KeUIResourceAudio::WriteChunk(KeResourceChunkWriter& writer, const char* name,
                                       const std::vector<SourceSound>& sounds, std::string& outError)
{
    writer.BeginObject(KeNameHash(k_TypeName), 0, name);
    // The 32 bytes left out are m_uUnread and m_name, so this adds 48 - 32 = 16 bytes for the
    // pointer, count and pad.
    writer.Alloc(sizeof(KeUIResourceAudio) - 32, 8);
    const uint32_t first = writer.Alloc(uint32_t(sounds.size() * sizeof(Sound)), 8);
    if (!sounds.empty())
        writer.PutPointer(offsetof(KeUIResourceAudio, m_pSounds), first);
    writer.PutU32(offsetof(KeUIResourceAudio, m_uSoundCount), uint32_t(sounds.size()));
    for (size_t i = 0; i < sounds.size(); ++i)
    {
        // The records form one block, so with two sounds the second starts at first + 56.
        const uint32_t at = first + uint32_t(i * sizeof(Sound));
        uint32_t literal = 0;
        // A name written as a literal hash is stored as that number at byte 8 of the record,
        // inside m_name, and no text is written for it.
        if (KeResourceChunkWriter::ParseLiteralHash(sounds[i].m_name.c_str(), literal))
            writer.PutU32(at + 8, literal);
        else
            writer.PutStoredString(at, sounds[i].m_name.c_str());
        writer.PutStoredString(at + offsetof(Sound, m_file), sounds[i].m_file.c_str());
        writer.PutU32(at + offsetof(Sound, m_uVoiceCount), sounds[i].m_uVoiceCount);
    }
    if (!writer.EndChunk())
    {
        outError = writer.GetError();
        return 0;
    }
    return 1;
}
