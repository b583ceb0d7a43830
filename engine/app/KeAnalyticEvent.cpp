/*
 * Builds an event from copies: each detail is assembled in a local pair, then appended.
 */
#include "engine/app/KeAnalyticEvent.h"

KeAnalyticEvent::KeAnalyticEvent(const KeStringT<char>& name) : m_name(name)
{
}

void KeAnalyticEvent::AddDetail(const KeStringT<char>& key, const KeStringT<char>& value)
{
    KeEventPair pair;
    pair.m_key = key;
    pair.m_value = value;
    m_details.Add(pair);
}
