#pragma once

#include "engine/core/KeStringT.h"

#include <cstdint>

// One on-demand resource request, created by KeFileManager::LoadOnDemand and
// kept until the file manager closes. On this platform every tag is already
// present, so a request is available (progress 1.0) as soon as it is made.
// Readers on other threads bracket their reads with LockOnDemandMutux.
struct KeFileOnDemand
{
    KeStringT<char> m_tag;
    float m_progress = 0.0f;
    uint32_t m_failed = 0;
    KeStringT<char> m_description;
    KeStringT<char> m_additionalDescription;
    KeStringT<char> m_errorText;
};
