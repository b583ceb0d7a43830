/*
 * Turns a string-table format and its arguments into HUD text, checking the format before it
 * reaches Sprintf. Each writer empties its output, asks Format for the table text that fits its
 * own argument kinds, and prints only when one comes back. A missing manager, an empty entry or a
 * mismatch therefore leaves the text empty. The kinds string must name the Sprintf arguments in
 * their order.
 */
#include "game/hud/HUDFormats.h"

#include "engine/ui/KeUIManager.h"
#include "game/savedata/GameSaveDataServices.h"

namespace
{
// The table's text of the id when it takes exactly kinds; null otherwise.
const unsigned short* Format(unsigned int formatId, const char* kinds)
{
    if (!g_pKeUIManager)
        return nullptr;
    const KeStringT<unsigned short>& format = g_pKeUIManager->GetTableString(formatId);
    if (format.IsEmpty() || !GameSaveDataServices::FormatTakes(format, kinds))
        return nullptr;
    return format.GetText();
}

// Reads the manager without a null test, so call it only after Format has returned a text, which
// proves the manager exists.
const unsigned short* Unit(unsigned int unitId)
{
    return g_pKeUIManager->GetString(unitId).GetText();
}
}  // namespace

void HUDFormats::FormatIntUnit(KeStringT<unsigned short>& out, unsigned int formatId, int value, unsigned int unitId)
{
    out.IntDeleteAll();
    if (const unsigned short* format = Format(formatId, "ds"))
        out.Sprintf(format, value, Unit(unitId));
}

void HUDFormats::FormatRealUnit(KeStringT<unsigned short>& out, unsigned int formatId, float value,
                                unsigned int unitId)
{
    out.IntDeleteAll();
    if (const unsigned short* format = Format(formatId, "fs"))
        out.Sprintf(format, double(value), Unit(unitId));
}

void HUDFormats::FormatLaps(KeStringT<unsigned short>& out, unsigned int formatId, unsigned int lap,
                            unsigned int laps)
{
    out.IntDeleteAll();
    if (const unsigned short* format = Format(formatId, "uu"))
        out.Sprintf(format, lap, laps);
}

void HUDFormats::FormatInt(KeStringT<unsigned short>& out, unsigned int formatId, int value)
{
    out.IntDeleteAll();
    if (const unsigned short* format = Format(formatId, "d"))
        out.Sprintf(format, value);
}

void HUDFormats::FormatUInt(KeStringT<unsigned short>& out, unsigned int formatId, unsigned int value)
{
    out.IntDeleteAll();
    if (const unsigned short* format = Format(formatId, "u"))
        out.Sprintf(format, value);
}

void HUDFormats::FormatText(KeStringT<unsigned short>& out, unsigned int formatId, const unsigned short* text)
{
    // Stands in for a null text, so Sprintf gets a valid empty string.
    static const unsigned short k_EMPTY[1] = {0};
    out.IntDeleteAll();
    if (const unsigned short* format = Format(formatId, "s"))
        out.Sprintf(format, text ? text : k_EMPTY);
}

unsigned int HUDFormats::GetFormatFits(unsigned int formatId, const char* kinds)
{
    // The same test the writers make, so 1 means a writer with these kinds would print.
    return Format(formatId, kinds) ? 1u : 0u;
}
