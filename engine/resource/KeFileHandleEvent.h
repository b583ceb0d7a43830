#pragma once

class KeFileJob;

// Listener of a KeFileHandle's jobs. OnEvent runs on the file thread (the
// open event on the thread that calls Open) and must not wait for work that
// the file thread itself has to do.
class KeFileHandleEvent
{
public:
    virtual ~KeFileHandleEvent() {}
    virtual void OnEvent(KeFileJob* job) = 0;
};
