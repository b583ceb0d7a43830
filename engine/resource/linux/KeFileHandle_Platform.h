#pragma once

#include <cstdint>

class KeFileJob;

// POSIX half of KeFileHandle: the descriptor and the executors of the single
// operations. The executors run on the file thread; each sets the job's state
// and the handle's error code. Only regular files open: a directory, FIFO or
// device fails with the open error.
class KeFileHandle_Platform
{
public:
    KeFileHandle_Platform();

    void JobOpen(KeFileJob* job);
    void JobClose(KeFileJob* job);
    void JobRead(KeFileJob* job);
    void JobWrite(KeFileJob* job);
    void JobSeek(KeFileJob* job);

    int32_t m_descriptor;  // -1 when closed
};
