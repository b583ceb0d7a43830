#pragma once

#include "engine/app/KeEventPair.h"
#include "engine/core/KeCoreArrayFixedSize.h"
#include "engine/core/KeStringT.h"

// A named analytics event with up to eight key/value details, built by game code on
// the game thread and handed to KeEventTracker::TrackEvent.
class KeAnalyticEvent
{
public:
    explicit KeAnalyticEvent(const KeStringT<char>& name);

    // Appends a copy of the pair while fewer than 8 are present; a ninth is dropped.
    void AddDetail(const KeStringT<char>& key, const KeStringT<char>& value);

    const KeStringT<char>& GetName() const { return m_name; }
    unsigned int GetDetailCount() const { return m_details.GetCount(); }
    const KeEventPair& GetDetail(unsigned int index) const { return m_details[index]; }

private:
    KeStringT<char> m_name;
    KeCoreArrayFixedSize<KeEventPair, 8u> m_details;
};
