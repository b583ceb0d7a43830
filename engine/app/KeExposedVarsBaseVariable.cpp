#include "engine/app/KeExposedVarsBaseVariable.h"

#include "engine/app/KeExposedVarsManager.h"

KeExposedVarsBaseVariable::KeExposedVarsBaseVariable(void* valueAddress, eType type, const char* path, float minimum,
                                                     float maximum, float step, void* functionContext,
                                                     Callback callback, void* callbackContext,
                                                     const char* const* optionNames, unsigned int option)
{
    Init(valueAddress, type, path, minimum, maximum, step, functionContext, optionNames, option, 0, 32);
    SetCallback(callback, callbackContext);
    KeExposedVarsManager::GetInstance()->AddVariable(this);
}

KeExposedVarsBaseVariable::~KeExposedVarsBaseVariable()
{
    // The manager outlives every stand-alone variable (it is built before the
    // first of them finishes constructing); the test only guards against a
    // variable that was itself built after process exit began.
    if (g_pExposedVarsManager != nullptr) g_pExposedVarsManager->RemoveVariable(this);
}

void KeExposedVarsBaseVariable::MakeDirty() { KeExposedVarsManager::GetInstance()->MakeDirty(); }
