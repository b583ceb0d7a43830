/*
 * Feeds PCM from whichever source of a chain is current and moves along the links when that one
 * runs out. The source being read from outside keeps the chain's state, m_pCurrent and the random
 * generator, while the others supply data and their own links.
 */
#include "engine/app/KeAudioStream_Base.h"

#include <chrono>
#include <cstring>

KeAudioStream_Base::KeAudioStream_Base() : m_pCurrent(nullptr)
{
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    m_random.init_genrand((unsigned int)ms.count());
}

KeAudioStream_Base::~KeAudioStream_Base()
{
}

unsigned int KeAudioStream_Base::ReadData(void* pDestination, unsigned int bytes, unsigned int& outEnded)
{
    KeAudioStream_Base* pCurrent = m_pCurrent ? m_pCurrent : this;
    outEnded = 0;
    unsigned int read = pCurrent->OnReadData(pDestination, bytes, outEnded);
    // The source that ran out picks what follows it, so a chain of parts
    // wanders along each part's own links, not the first part's.
    const std::vector<KeAudioStream_Base*>& next = pCurrent->m_linked;
    // outEnded stays set after the switch, and the follower's first bytes come only with the next
    // ReadData, so a caller must not take it as the end of a linked chain.
    if (outEnded && !next.empty())
    {
        unsigned int index = next.size() == 1 ? 0u : m_random.genrand_u32() % (unsigned int)next.size();
        m_pCurrent = next[index] == this ? nullptr : next[index];
        if (m_pCurrent)
            m_pCurrent->Reset(1);
        else
            OnReset();
    }
    return read;
}

void KeAudioStream_Base::Reset(unsigned int full)
{
    KeAudioStream_Base* pCurrent = m_pCurrent ? m_pCurrent : this;
    pCurrent->OnReset();
    if (full)
    {
        OnReset();
        m_pCurrent = nullptr;
    }
}

unsigned int KeAudioStream_Base::AddLinkedStream(KeAudioStream_Base* pOther)
{
    // Compares all 20 bytes, the four extra ones included, so both sources should be opened before
    // they are linked. Adding one source twice doubles its odds.
    if (!pOther || std::memcmp(&pOther->m_format, &m_format, sizeof(Format)) != 0)
        return 0;
    m_linked.push_back(pOther);
    return 1;
}
