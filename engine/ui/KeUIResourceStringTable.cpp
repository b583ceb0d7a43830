/*
 * Looks up localized UTF-16 text inside a string table payload, checks such a payload, and writes
 * one from source entries. Each entry has two parallel arrays, language hashes and text records,
 * where the same index means the same language. WriteChunk sorts the hashes, Validate insists on
 * that order, and GetString bisects on the strength of it, so the three must agree on the
 * ordering.
 */
#include "engine/ui/KeUIResourceStringTable.h"

#include "engine/core/KeNameHash.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "engine/ui/KeUIResourceCheck.h"

#include <algorithm>
#include <cstddef>

// Finds the first hash not below the requested one. With hashes 10, 20, 30 and language 20, the
// range shrinks from [0,3) to [0,1) to [1,1), and index 1 matches. Language 25 ends at index 2,
// where 30 differs, so text 0 is returned: the one with the lowest hash, not a chosen default
// language.
const KeStringT<unsigned short>& KeUIResourceStringTable::StringEntry::GetString(unsigned int language) const
{
    // Static because the function returns a reference, which must outlive the call.
    static const KeStringT<unsigned short> s_empty;
    if (m_uLanguageCount == 0 || !m_pTexts)
        return s_empty;
    unsigned int lo = 0;
    unsigned int hi = m_uLanguageCount;
    while (lo < hi)
    {
        const unsigned int mid = lo + (hi - lo) / 2;
        if (m_pLanguages[mid] < language)
            lo = mid + 1;
        else
            hi = mid;
    }
    // The bound is tested first, since lo equals the count when the language is above every stored
    // hash.
    if (lo < m_uLanguageCount && m_pLanguages[lo] == language)
        return m_pTexts[lo];
    return m_pTexts[0];
}

// Checks run from the outside in: the header size before its fields, the entry array before the
// entries, and both parallel arrays before their elements are read.
uint32_t KeUIResourceStringTable::Validate(const void* payload, uint32_t payloadSize, const void*, uint32_t)
{
    using namespace KeUIResourceCheck;
    const char* kind = k_TypeName;
    if (payloadSize < sizeof(KeUIResourceStringTable))
        return Refuse(kind, payload, payloadSize, "payload too short");
    const KeUIResourceStringTable* table = static_cast<const KeUIResourceStringTable*>(payload);
    if (!String(payload, payloadSize, table->m_name))
        return Refuse(kind, payload, payloadSize, "name outside the chunk");
    if (!Array(payload, payloadSize, table->m_pEntries, table->m_uEntryCount, sizeof(StringEntry), 8))
        return Refuse(kind, payload, payloadSize, "entries outside the chunk");
    for (unsigned int i = 0; i < table->m_uEntryCount; ++i)
    {
        const StringEntry& entry = table->m_pEntries[i];
        if (!String(payload, payloadSize, entry.m_id))
            return Refuse(kind, payload, payloadSize, "string id outside the chunk");
        // Both arrays are checked against the single stored count, as GetString uses one index for
        // both.
        if (!Array(payload, payloadSize, entry.m_pLanguages, entry.m_uLanguageCount, 4, 4) ||
            !Array(payload, payloadSize, entry.m_pTexts, entry.m_uLanguageCount, sizeof(KeStringT<unsigned short>), 8))
            return Refuse(kind, payload, payloadSize, "languages or texts outside the chunk");
        for (unsigned int l = 0; l < entry.m_uLanguageCount; ++l)
        {
            // Comparing with >= refuses equal neighbours as well as descending ones: 5, 9, 9 fails
            // at l = 2.
            if (l > 0 && entry.m_pLanguages[l - 1] >= entry.m_pLanguages[l])
                return Refuse(kind, payload, payloadSize, "language hashes not sorted and unique");
            if (!Text(payload, payloadSize, entry.m_pTexts[l]))
                return Refuse(kind, payload, payloadSize, "text outside the chunk or not terminated");
        }
    }
    return 1;
}

uint32_t KeUIResourceStringTable::WriteChunk(KeResourceChunkWriter& writer, const char* name,
                                             const std::vector<SourceEntry>& entries, std::string& outError)
{
    writer.BeginObject(KeNameHash(k_TypeName), 0, name);
    // BeginObject laid out the count and the name (32 bytes); the rest follows.
    writer.Alloc(sizeof(KeUIResourceStringTable) - 32, 8);
    const uint32_t base = 0;
    const uint32_t first = writer.Alloc(uint32_t(entries.size() * sizeof(StringEntry)), 8);
    // An empty table gets no entry pointer, only a count of 0.
    if (!entries.empty())
        writer.PutPointer(base + offsetof(KeUIResourceStringTable, m_pEntries), first);
    writer.PutU32(base + offsetof(KeUIResourceStringTable, m_uEntryCount), uint32_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const uint32_t at = first + uint32_t(i * sizeof(StringEntry));
        // A copy, because the source is const and the texts need sorting.
        auto texts = entries[i].m_texts;
        std::sort(texts.begin(), texts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        // After the sort, equal hashes are neighbours, so one pass over adjacent pairs finds every
        // duplicate.
        for (size_t t = 1; t < texts.size(); ++t)
        {
            if (texts[t - 1].first == texts[t].first)
            {
                outError = "string \"" + entries[i].m_id + "\" has two texts for one language";
                return 0;
            }
        }
        uint32_t literal = 0;
        // An id given as a literal hash stores only the hash, 8 bytes into the string record; its
        // text stays unwritten.
        if (KeResourceChunkWriter::ParseLiteralHash(entries[i].m_id.c_str(), literal))
            writer.PutU32(at + offsetof(StringEntry, m_id) + 8, literal);
        else
            writer.PutStoredString(at + offsetof(StringEntry, m_id), entries[i].m_id.c_str());
        writer.PutU32(at + offsetof(StringEntry, m_uLanguageCount), uint32_t(texts.size()));
        // The entry is still written with a count of 0, for which GetString returns its empty
        // string.
        if (texts.empty())
            continue;
        // Both arrays are reserved in full before any text units, so that each stays contiguous
        // while the loop below allocates the units.
        const uint32_t languages = writer.Alloc(uint32_t(texts.size() * 4), 4);
        const uint32_t textRecords = writer.Alloc(uint32_t(texts.size() * sizeof(KeStringT<unsigned short>)), 8);
        writer.PutPointer(at + offsetof(StringEntry, m_pLanguages), languages);
        writer.PutPointer(at + offsetof(StringEntry, m_pTexts), textRecords);
        for (size_t t = 0; t < texts.size(); ++t)
        {
            writer.PutU32(languages + uint32_t(t * 4), texts[t].first);
            std::vector<unsigned short> units = texts[t].second;
            // The terminator is stored but not counted: three units take 8 bytes in the chunk,
            // while the length written below is 3.
            units.push_back(0);
            const uint32_t unitsAt = writer.Alloc(uint32_t(units.size() * 2), 2);
            writer.PutBytes(unitsAt, units.data(), uint32_t(units.size() * 2));
            // The probe lets the string class compute the hash, so the stored value matches what
            // that class produces at run time. It receives only a pointer, so the terminator has
            // to be in place first.
            KeStringT<unsigned short> probe(units.data());
            const uint32_t record = textRecords + uint32_t(t * sizeof(KeStringT<unsigned short>));
            writer.PutPointer(record, unitsAt);
            writer.PutU32(record + 8, probe.GetHash());
            writer.PutU32(record + 12, uint32_t(units.size() - 1));
        }
    }
    if (!writer.EndChunk())
    {
        outError = writer.GetError();
        return 0;
    }
    return 1;
}
