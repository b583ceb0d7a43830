#include "engine/resource/KeResourceLoadEvent.h"

#include "engine/resource/KeFileJob.h"
#include "engine/resource/KeResourceDataBaseEntry.h"
#include "engine/resource/KeResourceHandler.h"

KeResourceLoadEvent::KeResourceLoadEvent(KeResourceDataBaseEntry* entry, uint32_t expected)
    : m_expected(expected), m_finished(0), m_failed(0), m_pEntry(entry)
{
}

void KeResourceLoadEvent::Reset()
{
    m_finished.store(0);
    m_failed.store(0);
}

void KeResourceLoadEvent::CountFailedFile()
{
    CountFile(1);
}

void KeResourceLoadEvent::CountEmptyFile()
{
    CountFile(0);
}

void KeResourceLoadEvent::OnEvent(KeFileJob* job)
{
    if (job->m_operation != KeFileJob::OP_READ)
    {
        return;
    }
    // A read that fails (short, or an error) still finishes its file, so the
    // entry ends as failed instead of loading for ever.
    if (job->m_state == KeFileJob::STATE_DONE)
    {
        CountFile(0);
    }
    else if (job->m_state == KeFileJob::STATE_FAILED)
    {
        CountFile(1);
    }
}

void KeResourceLoadEvent::CountFile(uint32_t failed)
{
    if (failed)
    {
        m_failed.store(1);
    }
    if (m_finished.fetch_add(1) + 1 == m_expected)
    {
        m_pEntry->m_pHandler->OnLoaded(m_pEntry, m_failed.load());
    }
}
