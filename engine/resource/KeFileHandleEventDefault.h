#pragma once

#include "engine/resource/KeFileHandleEvent.h"

#include <atomic>
#include <cstdint>

// A listener that only records whether a read or a write has finished (done,
// or ended with the handle's read or write error). Polled from any thread.
class KeFileHandleEventDefault : public KeFileHandleEvent
{
public:
    KeFileHandleEventDefault();
    void OnEvent(KeFileJob* job) override;
    void Reset();

    uint32_t GetReadFinished() const { return m_readFinished.load(); }
    uint32_t GetWriteFinished() const { return m_writeFinished.load(); }

private:
    std::atomic<uint32_t> m_readFinished;
    std::atomic<uint32_t> m_writeFinished;
};
