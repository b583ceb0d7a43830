#pragma once

#include <cstdint>

class KeFileHandle;

// One file operation of a KeFileHandle, run on the file thread. Created with
// the allocator hooks by the handle, owned by it until retired; a job that owns
// its buffer frees it when destroyed. Touched under the file lock (queueing,
// retiring) and otherwise only by the file thread.
class KeFileJob
{
public:
    enum eOperation : uint32_t
    {
        OP_NONE = 0,
        OP_OPEN = 1,
        OP_CLOSE = 2,
        OP_READ = 3,
        OP_WRITE = 4,
        OP_SEEK = 5,
        OP_CANCELLED = 6,
    };
    enum eState : uint32_t
    {
        STATE_NEW = 0,
        STATE_QUEUED = 1,
        STATE_PROCESSING = 2,
        STATE_DONE = 3,
        STATE_FAILED = 4,
        STATE_CANCELLED = 5,
    };

    KeFileJob();
    ~KeFileJob();

    uint32_t m_chunkSize;   // most bytes per step; 0 = the whole transfer at once
    uint32_t m_size;        // bytes to transfer; for a seek, the target position
    uint32_t m_remaining;   // bytes still to transfer
    uint8_t* m_pStepEnd;    // buffer plus the bytes of the latest step
    uint8_t* m_pBuffer;     // where a read stores and a write takes its bytes
    uint32_t m_operation;   // eOperation
    uint32_t m_state;       // eState
    KeFileHandle* m_pHandle;
    uint32_t m_cancel;
    uint32_t m_ownsBuffer;
};
