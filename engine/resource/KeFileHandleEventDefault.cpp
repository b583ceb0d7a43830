/*
 * Turns job events into two atomic flags that other threads can poll, until Reset clears both.
 */
#include "engine/resource/KeFileHandleEventDefault.h"

#include "engine/resource/KeFileHandle.h"
#include "engine/resource/KeFileJob.h"

KeFileHandleEventDefault::KeFileHandleEventDefault() : m_readFinished(0), m_writeFinished(0)
{
}

void KeFileHandleEventDefault::OnEvent(KeFileJob* job)
{
    const uint32_t error = job->m_pHandle ? job->m_pHandle->GetErrorCode() : 0;
    // A chunked read also reports after each step, still in STATE_PROCESSING, so only its last
    // report counts as finished.
    if ((job->m_operation == KeFileJob::OP_READ && job->m_state == KeFileJob::STATE_DONE) ||
        error == KeFileHandle::ERROR_READ)
    {
        m_readFinished.store(1);
    }
    if ((job->m_operation == KeFileJob::OP_WRITE && job->m_state == KeFileJob::STATE_DONE) ||
        error == KeFileHandle::ERROR_WRITE)
    {
        m_writeFinished.store(1);
    }
}

void KeFileHandleEventDefault::Reset()
{
    m_readFinished.store(0);
    m_writeFinished.store(0);
}
