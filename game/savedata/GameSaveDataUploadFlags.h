#pragma once

#include <cstdint>
#include <vector>

// The upload flags of one stage or rally record: id-kind hash -> 0 (our
// result must be uploaded for that kind) or 1 (uploaded, or nothing to
// upload). Kinds stay in ascending hash order, as a map's keys would.
//
// Every record holds the two kinds it writes and seldom any other, and a save
// makes one record per stage: the first k_INLINE kinds live in the record
// itself instead of a tree node each, so making, restoring and dropping a
// record allocates nothing for them. A fifth kind moves them all to the heap.
// Owned by its record; no lock of its own.
class GameSaveDataUploadFlags
{
public:
    // Named as a map's pairs are, so a walk over the flags reads like one.
    struct Flag
    {
        uint32_t first;   // id-kind hash
        uint32_t second;  // flag
    };

    // The flag of kind, added as 0 when missing.
    uint32_t& operator[](uint32_t kind)
    {
        Flag* flags = Data();
        uint32_t i = 0;
        while (i < m_uCount && flags[i].first < kind)
            ++i;
        if (i < m_uCount && flags[i].first == kind)
            return flags[i].second;
        return Add(i, kind);
    }
    // The flag of kind, or null when there is none.
    const Flag* Find(uint32_t kind) const
    {
        const Flag* flags = Data();
        for (uint32_t i = 0; i < m_uCount && flags[i].first <= kind; ++i)
        {
            if (flags[i].first == kind)
                return &flags[i];
        }
        return nullptr;
    }
    // The flag of kind, or missing when there is none.
    uint32_t Get(uint32_t kind, uint32_t missing) const
    {
        const Flag* flag = Find(kind);
        return flag ? flag->second : missing;
    }
    uint32_t GetCount() const { return m_uCount; }

    const Flag* begin() const { return Data(); }
    const Flag* end() const { return Data() + m_uCount; }

private:
    static constexpr uint32_t k_INLINE = 4;

    Flag* Data() { return m_uCount > k_INLINE ? m_more.data() : m_inline; }
    const Flag* Data() const { return m_uCount > k_INLINE ? m_more.data() : m_inline; }

    uint32_t& Add(uint32_t at, uint32_t kind)
    {
        if (m_uCount < k_INLINE)
        {
            for (uint32_t i = m_uCount; i > at; --i)
                m_inline[i] = m_inline[i - 1];
            m_inline[at] = Flag{kind, 0};
            ++m_uCount;
            return m_inline[at].second;
        }
        if (m_uCount == k_INLINE)
            m_more.assign(m_inline, m_inline + k_INLINE);
        m_more.insert(m_more.begin() + at, Flag{kind, 0});
        ++m_uCount;
        return m_more[at].second;
    }

    Flag m_inline[k_INLINE] = {};
    uint32_t m_uCount = 0;
    std::vector<Flag> m_more;  // every flag once there are more than k_INLINE
};
