/*
 * Starts a job empty and, on destruction, frees its buffer only if the job was given ownership of
 * it.
 */
#include "engine/resource/KeFileJob.h"

#include "engine/core/KeCoreAllocator.h"

KeFileJob::KeFileJob()
    : m_chunkSize(0), m_size(0), m_remaining(0), m_pStepEnd(nullptr), m_pBuffer(nullptr), m_operation(OP_NONE),
      m_state(STATE_NEW), m_pHandle(nullptr), m_cancel(0), m_ownsBuffer(0)
{
}

KeFileJob::~KeFileJob()
{
    if (m_ownsBuffer && m_pBuffer)
    {
        KeCoreAllocator::ms_pFreeFunc(m_pBuffer);
    }
}
