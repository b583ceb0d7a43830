#pragma once

// Stands in for the platform's notification observer: on this platform the
// cloud key-value store is a directory, and a change made from outside is
// announced by calling NotifyExternalChange (tests and tools do). Owned by
// KeFileManager_Platform.
class KeFileManager_Internal
{
public:
    // Forwards to KeFileManager::OnCloudDataSynced of the open instance. Any thread.
    void NotifyExternalChange();
};
