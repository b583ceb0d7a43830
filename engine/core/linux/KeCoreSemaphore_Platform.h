#pragma once

#include "engine/core/KeStringT.h"

// A 32-bit identifier for naming a semaphore: the KeNameHash of a new
// process-wide unique string (0xFFFFFFFF if the system gave none). Any thread.
unsigned int KeSemaphoreGetUniqueID();

// A POSIX named semaphore ("KeSemaphore_%x" after KeSemaphoreGetUniqueID) used by
// the file manager and the render manager to wake their threads. It is opened
// exclusively (permissions 0700, count 0) and its name is unlinked at once: the
// name only exists to open it, so a crashed run leaves nothing behind that a later
// run could pair with, and a name that is already taken moves on to the next
// unique string. Create and Reset on the owner's thread; Wait and Post on any.
class KeCoreSemaphore_Platform
{
public:
    KeCoreSemaphore_Platform();
    ~KeCoreSemaphore_Platform() { Reset(); }
    KeCoreSemaphore_Platform(const KeCoreSemaphore_Platform&) = delete;
    KeCoreSemaphore_Platform& operator=(const KeCoreSemaphore_Platform&) = delete;

    // Opens a new semaphore named after pNextID (KeSemaphoreGetUniqueID unless a
    // caller supplies another source), asking it again after each name collision.
    // Returns 1, or 0 when none could be created (16 collisions in a row, or any
    // other system error); the object then stays closed and Wait and Post do nothing.
    unsigned int Create(unsigned int (*pNextID)() = &KeSemaphoreGetUniqueID);

    // Closes the semaphore (its name is already gone).
    void Reset();

    // Blocks until the count is above 0 and lowers it (restarts after signals).
    // Returns 1, or 0 when the semaphore is not open.
    unsigned int Wait();
    // Lowers the count when it is above 0 without blocking. Returns 1 when it
    // did, 0 when the count was 0 or the semaphore is not open.
    unsigned int TryWait();
    // Waits up to milliseconds for the count to rise above 0 and lowers it.
    // Returns 1 when it did, 0 on time-out or when the semaphore is not open.
    unsigned int TimedWait(unsigned int milliseconds);
    // Raises the count. Returns 1, or 0 when the semaphore is not open.
    unsigned int Post();

    bool IsOpen() const { return m_pSemaphore != nullptr; }
    // The name the semaphore was opened with ("" when closed).
    const char* GetName() const { return m_name.GetText(); }

    // Opens name with create-exclusive, 0700, count 0, then unlinks it. nullptr on
    // failure; outError gets errno (EEXIST for a name collision).
    static void* OpenExclusive(const char* name, int& outError);

private:
    void* m_pSemaphore;  // sem_t*
    KeStringT<char> m_name;
};
