/*
 * Answers questions about a game type from one constant table, so adding or changing a type is
 * mostly a matter of editing its row. Lookups by type go through a bounds check that turns a value
 * past the table into an empty or zero answer, and text lookups then pass the row's key to the UI
 * link. The reverse lookup scans the names. Nothing here is written after start-up.
 */
#include "game/flow/StateModeTypes.h"

#include "game/track/TrackUILink.h"

namespace
{
struct GameTypeRow
{
    const char* m_name;
    unsigned int m_stateID;
    unsigned int m_skill;
    unsigned int m_displayKey;
    unsigned int m_descriptionKey;
    unsigned int m_iconKey;
};

// Indexed directly by eGameType, so the rows must stay in enum order. State numbers follow no such
// order: TRAILER is 6 but runs state 8. Icon keys repeat (timetrial and freerun share one), so an
// icon does not identify a type.
const GameTypeRow k_GAME_TYPES[StateModeTypes::GAME_TYPE_COUNT] = {
    {"timetrial", 4, 0, 0xD97A7442u, 0xBD2B1590u, 0x3C0E1955u},
    {"collectcoins", 5, 1, 0x57465045u, 0x43B7ACCFu, 0x90AB4FA0u},
    {"skillgates", 6, 1, 0xEE039F31u, 0x7B427277u, 0x65BC942Au},
    {"roadworks", 9, 1, 0x28775A07u, 0x6A78560Du, 0xB0E798D0u},
    {"slalom", 10, 1, 0xFB532927u, 0xB668C93Du, 0xB5AF919Au},
    {"drift", 11, 1, 0x1BA1D69Au, 0xC7096454u, 0x613A87C9u},
    {"trailer", 8, 1, 0x8DB742DEu, 0x4FB33EB8u, 0x8F4F7459u},
    {"turbo", 7, 1, 0xCB0C9C1Bu, 0x3258F861u, 0x62DA8C94u},
    {"race", 12, 0, 0xAD79D712u, 0x8FA32A70u, 0x81958A47u},
    {"overtake", 16, 1, 0x414A7F2Eu, 0x6E36B17Cu, 0xFDAC72FBu},
    {"airstrike", 17, 1, 0xA1FAD295u, 0x31F23A97u, 0xCF24F50Au},
    {"graphicsdetect", 13, 0, 0xBA599A7Cu, 0xEF8FE49Eu, 0x4985BA79u},
    {"attractmode", 14, 0, 0xBC48FE5Eu, 0x93C89BACu, 0x3C4671B9u},
    {"tutorial", 15, 0, 0x3ED077AFu, 0xEE95264Du, 0x3C4671B9u},
    {"freerun", 3, 0, 0x376238E9u, 0x2D78513Bu, 0x3C0E1955u},
};

const unsigned int k_GLOBAL_GAME_TYPE_ICONS[4] = {0x03D46DF7u, 0x24DB552Eu, 0xBB385712u, 0x76029A99u};

const GameTypeRow* Row(StateModeTypes::eGameType type)
{
    return unsigned(type) < StateModeTypes::GAME_TYPE_COUNT ? &k_GAME_TYPES[type] : nullptr;
}

KeStringT<unsigned short> UIText(unsigned int key)
{
    // Stays empty when no UI link exists, so callers get a blank string, not an error.
    KeStringT<unsigned short> text;
    if (TrackUILink* link = TrackUILink::Get())
        link->GetString(key, text);
    return text;
}
}  // namespace

StateModeTypes::eGameType StateModeTypes::GetGameTypeFromName(const char* name)
{
    if (!name)
        return TIMETRIAL;
    const KeStringT<char> text(name);
    for (unsigned int i = 0; i < GAME_TYPE_COUNT; ++i)
    {
        if (text.CompareCaseInsensitive(k_GAME_TYPES[i].m_name))
            return eGameType(i);
    }
    // An unknown name looks the same as a real "timetrial" to the caller.
    return TIMETRIAL;
}

const char* StateModeTypes::GetGameTypeName(eGameType type)
{
    const GameTypeRow* row = Row(type);
    return row ? row->m_name : "";
}

KeStringT<unsigned short> StateModeTypes::GetGameTypeDisplayName(eGameType type)
{
    const GameTypeRow* row = Row(type);
    return row ? UIText(row->m_displayKey) : KeStringT<unsigned short>();
}

KeStringT<unsigned short> StateModeTypes::GetGameTypeDescriptionName(eGameType type)
{
    const GameTypeRow* row = Row(type);
    return row ? UIText(row->m_descriptionKey) : KeStringT<unsigned short>();
}

unsigned int StateModeTypes::GetGameTypeDisplayNameKey(eGameType type)
{
    const GameTypeRow* row = Row(type);
    return row ? row->m_displayKey : 0u;
}

unsigned int StateModeTypes::GetGameTypeDescriptionKey(eGameType type)
{
    const GameTypeRow* row = Row(type);
    return row ? row->m_descriptionKey : 0u;
}

unsigned int StateModeTypes::GetGameTypeStateID(eGameType type)
{
    const GameTypeRow* row = Row(type);
    // No row uses state 0, so 0 can only mean a value past the table.
    return row ? row->m_stateID : 0u;
}

unsigned int StateModeTypes::GetGameTypeIcon(eGameType type)
{
    const GameTypeRow* row = Row(type);
    return row ? row->m_iconKey : 0u;
}

unsigned int StateModeTypes::GetGlobalGameTypeIcon(unsigned int globalType)
{
    return globalType < 4 ? k_GLOBAL_GAME_TYPE_ICONS[globalType] : 0u;
}

unsigned int StateModeTypes::GetGameTypeIsSkillMode(eGameType type)
{
    // The range alone does not decide: RACE is 8, inside it, yet its row holds 0.
    return (unsigned(type) >= 1 && unsigned(type) <= 10) ? k_GAME_TYPES[type].m_skill : 0u;
}

unsigned int StateModeTypes::GetStageNameBasedOnType(eGameType type, unsigned int& outTemplated)
{
    // Set whatever is returned: RACE gives 1 here but returns 0, while TUTORIAL (13) gives 0 and
    // returns 1.
    outTemplated = unsigned(type) < 11 ? 1u : 0u;
    return (type == TIMETRIAL || type == RACE) ? 0u : 1u;
}
