#pragma once

// Told when the cloud key-value store was changed from outside. Runs on the
// thread that delivers the notification; the listener hands the news over to
// its own thread.
class KeFileManagerCloudListener
{
public:
    virtual void OnCloudDataSynced() = 0;

protected:
    ~KeFileManagerCloudListener() {}
};
