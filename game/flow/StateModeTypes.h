#pragma once

#include "engine/core/KeStringT.h"

// The fifteen game types a stage row can name, with their table names,
// race-mode states, skill flags and UI keys, and the helpers that read stage
// rows and title stages by type. Static and stateless; any thread (the
// display-name lookups go through the UI link, which its owner keeps alive
// while the game runs).
class StateModeTypes
{
public:
    enum eGameType : unsigned int
    {
        TIMETRIAL = 0,
        COLLECTCOINS = 1,
        SKILLGATES = 2,
        ROADWORKS = 3,
        SLALOM = 4,
        DRIFT = 5,
        TRAILER = 6,
        TURBO = 7,
        RACE = 8,
        OVERTAKE = 9,
        AIRSTRIKE = 10,
        GRAPHICSDETECT = 11,
        ATTRACTMODE = 12,
        TUTORIAL = 13,
        FREERUN = 14,
        GAME_TYPE_COUNT = 15,
    };

    // The type whose table name equals name with A to Z folded; TIMETRIAL for
    // a null, empty or unknown name.
    static eGameType GetGameTypeFromName(const char* name);
    // The table name ("timetrial" ... "freerun"); "" for a value past the table.
    static const char* GetGameTypeName(eGameType type);
    // The UTF-16 display name (the text of the type's display-name key, empty
    // when no string table holds it or the value is past the table).
    static KeStringT<unsigned short> GetGameTypeDisplayName(eGameType type);
    // The same for the description key.
    static KeStringT<unsigned short> GetGameTypeDescriptionName(eGameType type);
    static unsigned int GetGameTypeDisplayNameKey(eGameType type);
    static unsigned int GetGameTypeDescriptionKey(eGameType type);
    // The race-mode state that runs the type; 0 past the table.
    static unsigned int GetGameTypeStateID(eGameType type);
    // The type's UI icon key; 0 past the table.
    static unsigned int GetGameTypeIcon(eGameType type);
    // The icon key of a global game type 0 to 3; 0 otherwise.
    static unsigned int GetGlobalGameTypeIcon(unsigned int globalType);
    // 1 for the challenge types (1 to 7, 9 and 10), else 0.
    static unsigned int GetGameTypeIsSkillMode(eGameType type);
    // How a stage of the type is titled: 0 (its stage number) for timetrial
    // and race, else 1 (the type's name); outTemplated is 1 for types below
    // 11, whose name goes into a naming template with the stage's ordinal.
    static unsigned int GetStageNameBasedOnType(eGameType type, unsigned int& outTemplated);
};
