#pragma once

#include "engine/core/KeStringT.h"

#include <cstdint>
#include <string>
#include <vector>

class KeResourceChunkWriter;

// A string table chunk: texts by string id, one per language. The payload is
// this object's image, used in place from its register handler to its
// unregister handler (the UI manager files every entry by the hash of its id).
// Read on the game thread under the UI manager's resource mutex.
struct KeUIResourceStringTable
{
    static constexpr const char* k_TypeName = "KeUIResourceStringTable";

    struct StringEntry
    {
        // The text of that language (language hashes are sorted, found by
        // bisection); the first text when the language is missing; an empty text
        // when the entry has none.
        const KeStringT<unsigned short>& GetString(unsigned int language) const;

        KeStringT<char> m_id;
        const unsigned int* m_pLanguages;
        const KeStringT<unsigned short>* m_pTexts;
        unsigned int m_uLanguageCount;
        unsigned int m_uPad;
    };

    // What the pack compiler gives for one entry: its id (a name, or the literal
    // "0x" and eight hex digits for an id known only by its hash) and its texts
    // as UTF-16, keyed by language hash. Empty texts are left out.
    struct SourceEntry
    {
        std::string m_id;
        std::vector<std::pair<unsigned int, std::vector<unsigned short>>> m_texts;
    };

    // 1 when every pointer, count and text lies inside the payload and every
    // entry's language hashes are sorted and unique; otherwise 0 with a message.
    static uint32_t Validate(const void* payload, uint32_t payloadSize, const void* gpu, uint32_t gpuSize);
    // Writes one chunk; the texts of an entry are sorted by language hash here.
    // Returns 0 on a duplicate language within an entry or a writer error.
    static uint32_t WriteChunk(KeResourceChunkWriter& writer, const char* name, const std::vector<SourceEntry>& entries,
                               std::string& outError);

    uint64_t m_uUnread;
    KeStringT<char> m_name;
    StringEntry* m_pEntries;
    unsigned int m_uEntryCount;
    unsigned int m_uPad;
};
static_assert(sizeof(KeUIResourceStringTable::StringEntry) == 48, "string entries are 48 bytes in packs");
static_assert(sizeof(KeUIResourceStringTable) == 48, "the string table header is 48 bytes in packs");
