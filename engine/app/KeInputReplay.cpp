/*
 * Turns script text into a list of events ordered by frame, and plays it back through the platform
 * half. Parse gathers entries in a temporary list and merges them only when the whole script is
 * good. ApplyFrame then walks the list with the cursor m_uNext, so each event is sent once.
 * Prepare has to follow Parse, because it searches the parsed events for pad use.
 */
#include "engine/app/KeInputReplay.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{
// A whole number 1..k_MAX_FRAME, the whole text.
unsigned int ParseFrame(const std::string& text, unsigned int& outFrame)
{
    // Nine digits at most keep the sum inside 32 bits: 999999999 still fits and is then refused by
    // the range check. Leading zeros count towards the nine.
    if (text.empty() || text.size() > 9)
        return 0;
    unsigned int frame = 0;
    for (char c : text)
    {
        if (c < '0' || c > '9')
            return 0;
        frame = frame * 10u + unsigned(c - '0');
    }
    if (frame == 0 || frame > KeInputReplay::k_MAX_FRAME)
        return 0;
    outFrame = frame;
    return 1;
}

unsigned int ParseFloat(const std::string& text, float& outValue)
{
    if (text.empty())
        return 0;
    char* pEnd = nullptr;
    const float value = std::strtof(text.c_str(), &pEnd);
    // strtof stops at the first character it can't use, so reaching the terminator proves the
    // whole text was a number. "0.5x" fails here, and so do "inf", "nan" and a value too large for
    // a float.
    if (!pEnd || *pEnd != '\0' || !std::isfinite(value))
        return 0;
    outValue = value;
    return 1;
}

// "X/Y" with each inside [min, max].
unsigned int ParsePair(const std::string& text, float minX, float maxX, float minY, float maxY, float& outX,
                       float& outY)
{
    // "0.5/-1" splits into 0.5 and -1. A second slash stays in the Y text and makes ParseFloat
    // refuse it.
    const size_t split = text.find('/');
    if (split == std::string::npos)
        return 0;
    float x = 0.0f, y = 0.0f;
    if (!ParseFloat(text.substr(0, split), x) || !ParseFloat(text.substr(split + 1), y))
        return 0;
    if (x < minX || x > maxX || y < minY || y > maxY)
        return 0;
    outX = x;
    outY = y;
    return 1;
}
}

KeInputReplay::KeInputReplay() : m_uNext(0), m_fFingerX(0.0f), m_fFingerY(0.0f)
{
}

const char* KeInputReplay::Syntax()
{
    return "FRAME:INPUT,... where INPUT is a key name (Return, Escape, Up ...), pad.BUTTON (a b x y back\n"
           "start up down left right lb rb), either with + (hold) or - (release), stick=X/Y (-1..1, y up),\n"
           "tap=X/Y, touch=X/Y, drag=X/Y (canvas units, 1280 by 720) or lift\n";
}

unsigned int KeInputReplay::ParseEntry(const std::string& entry, std::vector<Event>& ioEvents,
                                       std::string& outError) const
{
    const size_t colon = entry.find(':');
    unsigned int frame = 0;
    if (colon == std::string::npos || !ParseFrame(entry.substr(0, colon), frame))
    {
        outError = "'" + entry + "' does not start with a frame from 1 to 100000000 and a colon";
        return 0;
    }
    std::string input = entry.substr(colon + 1);
    Event event{frame, DEVICE_KEY, ACTION_DOWN, 0, 0.0f, 0.0f};

    auto valueOf = [&](const char* pPrefix, std::string& outValue) {
        const size_t length = std::strlen(pPrefix);
        // An input shorter than the prefix simply compares unequal, so no length check is needed.
        if (input.compare(0, length, pPrefix) != 0)
            return false;
        outValue = input.substr(length);
        return true;
    };
    std::string value;
    if (valueOf("stick=", value))
    {
        if (!ParsePair(value, -1.0f, 1.0f, -1.0f, 1.0f, event.m_fX, event.m_fY))
        {
            outError = "'" + entry + "': the stick wants X/Y from -1 to 1";
            return 0;
        }
        event.m_eDevice = DEVICE_STICK;
        event.m_eAction = ACTION_MOVE;
        ioEvents.push_back(event);
        return 1;
    }
    const bool tap = valueOf("tap=", value);
    // Each prefix is tried only if the ones before it failed, so value holds the text behind the
    // one that matched.
    const bool touch = !tap && valueOf("touch=", value);
    const bool drag = !tap && !touch && valueOf("drag=", value);
    if (tap || touch || drag)
    {
        if (!ParsePair(value, 0.0f, k_CANVAS_WIDTH, 0.0f, k_CANVAS_HEIGHT, event.m_fX, event.m_fY))
        {
            outError = "'" + entry + "': a finger wants X/Y inside the 1280 by 720 canvas";
            return 0;
        }
        event.m_eDevice = DEVICE_FINGER;
        event.m_eAction = drag ? ACTION_MOVE : ACTION_DOWN;
        ioEvents.push_back(event);
        // A tap becomes two events at one point: "10:tap=640/360" gives a down at 10 and an up at
        // 11. On the last permitted frame the up is left out, as it would fall beyond k_MAX_FRAME.
        if (tap && frame < k_MAX_FRAME)
        {
            event.m_eAction = ACTION_UP;
            ++event.m_uFrame;
            ioEvents.push_back(event);
        }
        return 1;
    }
    if (input == "lift")
    {
        event.m_eDevice = DEVICE_FINGER;
        event.m_eAction = ACTION_UP;
        // Parsed finger positions are never below 0, so a negative X can mark "no position given"
        // for ApplyFrame.
        event.m_fX = -1.0f;   // where the finger last was
        ioEvents.push_back(event);
        return 1;
    }

    // Keys and pad buttons: a tap, or one edge with + or -.
    int edge = 0;
    // The sign is cut off only when a name remains before it: "Return+" becomes "Return" with edge
    // 1, while a lone "+" is looked up as a key name.
    if (!input.empty() && input.size() > 1 && (input.back() == '+' || input.back() == '-'))
    {
        edge = input.back() == '+' ? 1 : -1;
        input.pop_back();
    }
    if (input.compare(0, 4, "pad.") == 0)
    {
        if (!KeInputReplay_Platform::PadButtonFromName(input.c_str() + 4, event.m_uCode))
        {
            outError = "'" + entry + "': no pad button is called '" + input.substr(4) + "'";
            return 0;
        }
        event.m_eDevice = DEVICE_PAD_BUTTON;
    }
    else if (!KeInputReplay_Platform::KeyFromName(input.c_str(), event.m_uCode))
    {
        outError = "'" + entry + "': no key is called '" + input + "'";
        return 0;
    }
    // Edge 0 and edge 1 both start with a down; only edge 0 also gets the up one frame later.
    event.m_eAction = edge < 0 ? ACTION_UP : ACTION_DOWN;
    ioEvents.push_back(event);
    if (edge == 0 && frame < k_MAX_FRAME)
    {
        event.m_eAction = ACTION_UP;
        ++event.m_uFrame;
        ioEvents.push_back(event);
    }
    return 1;
}

unsigned int KeInputReplay::Parse(const char* pScript, std::string& outError)
{
    if (!pScript || !pScript[0])
    {
        outError = "the input script is empty";
        return 0;
    }
    std::vector<Event> parsed;
    const std::string script(pScript);
    size_t start = 0;
    // The comparison includes the script's size so that a trailing comma is caught: "5:A," leaves
    // start at 4, equal to the size, and the empty last entry is refused. Without a trailing
    // comma, start ends one past the size and the loop stops.
    while (start <= script.size())
    {
        size_t end = script.find(',', start);
        if (end == std::string::npos)
            end = script.size();
        const std::string entry = script.substr(start, end - start);
        if (entry.empty())
        {
            outError = "the input script has an empty entry";
            return 0;
        }
        if (!ParseEntry(entry, parsed, outError))
            return 0;
        start = end + 1;
    }
    m_events.insert(m_events.end(), parsed.begin(), parsed.end());
    // Sorting starts at the cursor, so events already sent keep their places and are not replayed
    // when another script is added during play. The sort must be stable, or a touch and a drag on
    // the same frame could swap.
    std::stable_sort(m_events.begin() + (std::ptrdiff_t)m_uNext, m_events.end(),
                     [](const Event& a, const Event& b) { return a.m_uFrame < b.m_uFrame; });
    return 1;
}

unsigned int KeInputReplay::GetUsesPad() const
{
    for (const Event& event : m_events)
    {
        if (event.m_eDevice == DEVICE_PAD_BUTTON || event.m_eDevice == DEVICE_STICK)
            return 1;
    }
    return 0;
}

unsigned int KeInputReplay::Prepare()
{
    // A script without pad events counts as success, with no pad attached.
    return GetUsesPad() ? m_platform.AttachPad() : 1u;
}

void KeInputReplay::Release()
{
    m_platform.DetachPad();
}

void KeInputReplay::ApplyFrame(unsigned int frame)
{
    unsigned int padChanged = 0;
    // Events of skipped frames are caught up: if the first call is for frame 12, those of 10 and
    // 11 go out before those of 12.
    while (m_uNext < m_events.size() && m_events[m_uNext].m_uFrame <= frame)
    {
        const Event& event = m_events[m_uNext++];
        switch (event.m_eDevice)
        {
        case DEVICE_KEY:
            m_platform.SendKey(event.m_uCode, event.m_eAction == ACTION_DOWN);
            break;
        case DEVICE_PAD_BUTTON:
            m_platform.SendPadButton(event.m_uCode, event.m_eAction == ACTION_DOWN);
            padChanged = 1;
            break;
        case DEVICE_STICK:
            m_platform.SendStick(event.m_fX, event.m_fY);
            padChanged = 1;
            break;
        case DEVICE_FINGER:
            // A lift keeps the stored position, which is 0, 0 if no finger event came before.
            // Other events store fractions: 640, 360 becomes 0.5, 0.5.
            if (event.m_fX >= 0.0f)
            {
                m_fFingerX = event.m_fX / k_CANVAS_WIDTH;
                m_fFingerY = event.m_fY / k_CANVAS_HEIGHT;
            }
            m_platform.SendFinger((unsigned int)event.m_eAction, m_fFingerX, m_fFingerY);
            break;
        }
    }
    // Pad changes are flushed once after the whole batch, so buttons and stick of one frame share
    // a single FlushPad.
    if (padChanged)
        m_platform.FlushPad();
}
