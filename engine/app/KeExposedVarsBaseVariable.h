#pragma once

#include "engine/app/KeExposedVarsVariable.h"

// Base of the stand-alone exposed variables: global objects that hold their
// own value right after this record, register it when constructed (usually by
// a static initialiser, before the entry point) and unregister it when
// destroyed at process exit. Owners read the derived class's m_value directly,
// from any thread, without a lock.
//
// A second stand-alone variable with the path of an earlier one takes over its
// lookup entry (see KeExposedVarsManager::AddVariable).
class KeExposedVarsBaseVariable : public KeExposedVarsVariable
{
public:
    // Fills the record (Init and SetCallback) and registers it.
    KeExposedVarsBaseVariable(void* valueAddress, eType type, const char* path, float minimum, float maximum,
                              float step, void* functionContext, Callback callback, void* callbackContext,
                              const char* const* optionNames, unsigned int option);
    ~KeExposedVarsBaseVariable() override;
    KeExposedVarsBaseVariable(const KeExposedVarsBaseVariable&) = delete;
    KeExposedVarsBaseVariable& operator=(const KeExposedVarsBaseVariable&) = delete;

    // Owners call this after changing exposed storage from code, so that a
    // connected tool reloads the whole list. Without a tool nothing observable changes.
    static void MakeDirty();
};
