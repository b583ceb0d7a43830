#pragma once

// What a thread runs: filled by the owner and passed to KeCoreThread_Platform::Run.
// Callers write {entry, argument, 0, -1, name}.
struct KeCoreThreadParams
{
    void (*m_pEntry)(void* pArgument);
    void* m_pArgument;
    unsigned long long m_reserved64;  // every caller sets 0; unused
    int m_reserved32;                  // every caller sets -1; unused
    const char* m_pName;               // the thread's name; may be nullptr
};
