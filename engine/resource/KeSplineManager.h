#pragma once

#include "engine/core/KeCoreMutex.h"

class KeResourceDatabase;

// Makes spline resources ("KeSplineResource" chunks) loadable: while the
// manager is open, the resource database registers them by name, and callers
// find them with KeResourceDatabase::FindResourceByName<KeSplineResource> and
// copy them into a KeSplineNURBS. The spline itself is used where it was
// loaded, so the handlers do nothing; the resource manager installs the
// check that runs before them.
//
// Singleton held in g_pKeSplineManager, created by Open and destroyed by
// Close, both under ms_safeMutex (any thread). Open it after the resource
// manager and close it before; opened without a resource manager it installs
// nothing and splines stay unregistered.
class KeSplineManager
{
public:
    // Creates the manager when there is none; a second Open does nothing.
    static void Open();
    // Destroys the manager (removing its handlers) and clears the global.
    static void Close();

    static KeCoreMutex ms_safeMutex;

private:
    KeSplineManager();
    ~KeSplineManager();
    KeSplineManager(const KeSplineManager&) = delete;
    KeSplineManager& operator=(const KeSplineManager&) = delete;

    // The database the handlers went into (null when none was open), so they
    // are only ever removed from that one.
    KeResourceDatabase* m_pDatabase;
};

extern KeSplineManager* g_pKeSplineManager;
