#pragma once

#include "engine/core/KeStringT.h"

class KeResourceDataBaseEntry;

// How the resource manager loads one kind of resource, chosen by the name's
// extension ("*" matches any). Handlers are globals that live for the whole
// run. OnLoad, OnUnload and OnReload run on the game thread; OnLoaded runs on
// the thread that finishes the last file (normally the file thread).
class KeResourceHandler
{
public:
    explicit KeResourceHandler(const char* extension) : m_extension(extension) {}
    virtual ~KeResourceHandler() {}

    virtual void OnReload(KeResourceDataBaseEntry* entry) = 0;
    virtual void OnLoad(KeResourceDataBaseEntry* entry) = 0;
    virtual void OnUnload(KeResourceDataBaseEntry* entry) = 0;
    virtual uint32_t OnIsLoading(KeResourceDataBaseEntry* entry) = 0;
    // failed is 1 when a file could not be opened or read whole.
    virtual void OnLoaded(KeResourceDataBaseEntry* entry, uint32_t failed) = 0;

    KeStringT<char> m_extension;
};
