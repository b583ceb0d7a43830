// Layouts of the game's panels with every property they read, and the format
// strings they fill, as fuzzed packs: built, touched, focused, updated and drawn.
#include "engine/ui/KeUIResourceLayout.h"
#include "engine/ui/KeUIResourceStringTable.h"
#include "fuzz/engine/ui/KeUIFuzzDriver.h"
#include "game/frontend/FrontEndUIControlTypes.h"

#include <string>
#include <utility>
#include <vector>

namespace
{
// Supplies the game's share of a common UI fuzz driver: a hook that registers the panel control
// types, a well-formed pack of those panels, and the entry point that hands each input to
// KeUIFuzz::Run. The hook is set during static initialisation, so it stands before the first input
// arrives. The pack is one layout chunk, a canvas whose children come from Panel and Leaderboard,
// followed by one string table chunk. The two are tied by id: nodes name "caption" as their text,
// and the table defines it.
typedef KeUIResourceLayout::SourceNode Node;

// Uses the type as the node's name as well, so two panels of one type share a name unless the
// caller renames one. "caption" must stay in step with the id in WriteSoundPack's table.
Node Panel(const char* type, std::vector<std::pair<std::string, std::string>> properties)
{
    Node node;
    node.m_type = type;
    node.m_name = type;
    node.m_fWidth = 600.0f;
    node.m_fHeight = 300.0f;
    node.m_texture = "entry";
    node.m_text = "caption";
    node.m_font = "fuzzfont";
    node.m_properties = std::move(properties);
    return node;
}

// A leaderboard with the two sign-in buttons it looks for among its children.
Node Leaderboard(std::vector<std::pair<std::string, std::string>> properties)
{
    Node node = Panel("kestaleaderboard", std::move(properties));
    Node facebook = Panel("kestasocialbutton", {{"isFacebook", "1"}, {"socialtexture", "entry"}});
    // Panel would leave both buttons named "kestasocialbutton", so each gets its own name here.
    facebook.m_name = "facebook";
    Node google = Panel("kestasocialbutton", {{"isGoogleplus", "1"}});
    google.m_name = "googleplus";
    // The list copies both nodes, so the renames have to come before it.
    node.m_children = {facebook, google};
    return node;
}

// Widens byte by byte without decoding UTF-8, and adds no terminating zero; an empty text gives an
// empty vector.
std::vector<unsigned short> Wide(const char* text)
{
    std::vector<unsigned short> units;
    // Going through unsigned char stops sign extension where char is signed: byte 0xE9 becomes
    // 0x00E9, not 0xFFE9.
    for (const char* p = text; *p; ++p)
        units.push_back((unsigned short)(unsigned char)*p);
    return units;
}

// Returns a value only so that the initialiser of s_registered can call it.
int RegisterGameTypes()
{
    KeUIFuzz::g_pAfterOpen = &FrontEndUIControlTypes::Register;
    return 0;
}
// Runs the registration before main. Initialisation order between source files is unspecified, so
// the hook must not itself need a dynamic initialiser, which could overwrite this value.
const int s_registered = RegisterGameTypes();
}  // namespace

void KeUIFuzz::WriteSoundPack(KeResourceChunkWriter& writer)
{
    Node root;
    root.m_type = "canvas";
    root.m_name = "root";
    root.m_fWidth = 1280.0f;
    root.m_fHeight = 720.0f;
    root.m_properties = {{"num_verts", "600"}};
    // An empty property list leaves a panel on its own defaults. kestaoptions and the leaderboard
    // come twice to cover differing settings: ingame 0 and 1, and a full property set beside a
    // sparse one.
    root.m_children = {
        Panel("kestaform", {{"bordersize", "3"}, {"titlesize", "40"}, {"forcetitle", "1"}, {"iconid", "entry"},
                            {"tile", "2"}, {"bga", "300"}, {"expandborder", "1"}, {"fontoverride", "fuzzfont"}}),
        Panel("kestafuel", {{"fueltexture", "entry"}}),
        Panel("kestadifficulty", {{"difftexture", "entry"}, {"touch_release", "tap"}, {"textshrink", "0.5"}}),
        Panel("kestabutton", {{"xtextoffset", "3"}, {"ytextoffset", "-2"}}),
        Panel("carclass", {}),
        Panel("kestasurface", {}),
        Panel("kestaprofile", {}),
        Panel("kestabackground", {}),
        Panel("kestastats", {{"row_height", "60"}, {"has_border", "1"}, {"is_achievement", "1"},
                             {"title_text", "caption"}, {"title_texture", "entry"}, {"title_font", "fuzzfont"}}),
        Panel("kestafriendinfo", {}),
        Panel("kestatuning", {{"showstats", "1"}, {"knobheld", "entry"}}),
        Panel("repaircar", {{"knobheld", "entry"}}),
        Panel("kestaoptions", {{"ingame", "0"}, {"knobheld", "entry"}}),
        Panel("kestaoptions", {{"ingame", "1"}}),
        Panel("kestamessagestack", {}),
        Panel("kestasocialbutton", {{"socialtexture", "entry"}, {"isGameCenter", "1"}}),
        Panel("globeviewport", {}),
        Leaderboard({{"rowheight", "44"}, {"center", "1"}, {"show_delta", "1"}, {"hasrally_title", "1"},
                     {"has_border", "1"}, {"rally_font", "fuzzfont"}, {"posfont", "fuzzfont"},
                     {"title_text", "caption"}, {"highlight", "255,60,20,190"}, {"row_alpha", "0.5"},
                     {"title_alpha", "0.8"}, {"title_size", "40"}, {"rally_desc_size", "20"}, {"no_bg", "0"},
                     {"tile", "2"}, {"bga", "128"}, {"rally_desc_0", "caption"}, {"rally_desc_align_0", "center"},
                     {"rally_desc_1", "caption"}, {"rally_desc_align_1", "left"}}),
        Leaderboard({{"rowheight", "1"}, {"no_bg", "1"}}),
    };
    std::string error;
    KeUIResourceLayout::WriteChunk(writer, "fuzz.layout.l", root, error);
    // The formats the tuning and repair panels fill, under their ids.
    const std::pair<const char*, const char*> formats[] = {
        {"0xACDA7ABB", "%i N/m"},       {"0xD6EF3432", "%i"},        {"0xBB9A1067", "%i deg"},
        {"0x8CD9CAF1", "%.1f"},         {"0xD999EC5C", "%.2f deg"},  {"0x86DC840A", "%.1f cm"},
        {"0x5737DFD1", "%.2f %i %s"},   {"0x564834C8", "%i (%.1f)"}, {"0xC2988F52", "%u %%"},
        {"caption", "Caption"},
        // The inbox's texts, the difficulty's label and the options' sections,
        // which the panels show as they stand.
        {"0x1C7DEE4D", "Today"},        {"0x3EB26314", "No messages"}, {"0x575E360A", "Selected"},
        {"0xE5C649E8", "Graphics"},     {"0x2651276A", "Game"},      {"0x2059C243", "Controls"},
        {"0xFAAAFFBB", "Sound"},        {"0x53272399", "General"},
    };
    // Each pair becomes an entry with a single text, under the hash of "en"; ids such as
    // "0xACDA7ABB" are passed on as text, not converted to numbers here.
    std::vector<KeUIResourceStringTable::SourceEntry> entries;
    for (const auto& format : formats)
    {
        KeUIResourceStringTable::SourceEntry entry;
        entry.m_id = format.first;
        entry.m_texts.emplace_back(KeNameHash("en"), Wide(format.second));
        entries.push_back(entry);
    }
    KeUIResourceStringTable::WriteChunk(writer, "fuzz.strings.s", entries, error);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return KeUIFuzz::Run(data, size);
}
