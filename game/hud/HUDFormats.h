#pragma once

#include "engine/core/KeStringT.h"

// The race HUD's texts made from string-table formats. A format comes from the
// packs, which are outside bytes: it is used only when its conversions are
// exactly the arguments given (checked each time, as the save data checks
// its own); otherwise the text is empty. The formats are read from the string
// tables directly, so a dynamic string of the same id does not hide them.
// Game thread.
class HUDFormats
{
public:
    // An integer and a unit text (the speed).
    static void FormatIntUnit(KeStringT<unsigned short>& out, unsigned int formatId, int value, unsigned int unitId);
    // A real number and a unit text (the distance to go).
    static void FormatRealUnit(KeStringT<unsigned short>& out, unsigned int formatId, float value, unsigned int unitId);
    // Two unsigned integers, lap then laps.
    static void FormatLaps(KeStringT<unsigned short>& out, unsigned int formatId, unsigned int lap, unsigned int laps);
    // One integer (the drift distance).
    static void FormatInt(KeStringT<unsigned short>& out, unsigned int formatId, int value);
    // One unsigned integer (a stage count).
    static void FormatUInt(KeStringT<unsigned short>& out, unsigned int formatId, unsigned int value);
    // One text (a formatted time).
    static void FormatText(KeStringT<unsigned short>& out, unsigned int formatId, const unsigned short* text);
    // 1 when the table's text of formatId takes exactly kinds (see
    // GameSaveDataServices::FormatTakes); 0 without one or a UI manager.
    static unsigned int GetFormatFits(unsigned int formatId, const char* kinds);
};
