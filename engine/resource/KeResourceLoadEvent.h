#pragma once

#include "engine/resource/KeFileHandleEvent.h"

#include <atomic>
#include <cstdint>

class KeResourceDataBaseEntry;

// Counts the finished files of one resource entry and tells the entry's
// handler once the last one is in. A file is finished when its whole read is
// done or failed (reported by its read job), or when it opened empty or could
// not be opened (counted by the handler). Counting is
// atomic: the open of a later file (game thread) and the read of an earlier
// one (file thread) may report at the same time.
class KeResourceLoadEvent : public KeFileHandleEvent
{
public:
    KeResourceLoadEvent(KeResourceDataBaseEntry* entry, uint32_t expected);
    void OnEvent(KeFileJob* job) override;
    // Files that finish without a read to report them: opened empty, or
    // failed to open or to get a buffer.
    void CountEmptyFile();
    void CountFailedFile();
    void Reset();

    uint32_t m_expected;
    std::atomic<uint32_t> m_finished;
    std::atomic<uint32_t> m_failed;
    KeResourceDataBaseEntry* m_pEntry;

private:
    void CountFile(uint32_t failed);
};
