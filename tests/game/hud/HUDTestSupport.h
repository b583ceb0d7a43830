/*
 * Collects layouts and strings for a test and turns them into one registered resource pack.
 * Layouts go to the writer as they are added, while strings are held back and written as a single
 * table by Register. Register works through g_pKeUIManager, so the UI managers must exist by then,
 * and everything must be added before it is called. Text and SetText read and write the manager's
 * strings once it exists.
 */
#pragma once

#include "engine/core/KeNameHash.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "engine/ui/KeUIControlBase.h"
#include "engine/ui/KeUIResourceLayout.h"
#include "engine/ui/KeUIResourceStringTable.h"
#include "game/hud/HUDMessageStack.h"
#include "tests/engine/ui/KeUITestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

// Builds race HUD layouts and string tables in memory, the way the hud pack
// carries them, and registers the message stack's type as the game does.
class HUDTestContent
{
public:
    typedef KeUIResourceLayout::SourceNode Node;
    // AddLayout puts this before the short name, so "info" is stored as "hud.hud.ui.layout.info";
    // objects under test need the same prefix to find it.
    static constexpr const char* k_PREFIX = "hud.hud.ui.layout.";

    static Node MakeNode(const char* name, const char* type, float x = 0.0f, float y = 0.0f, float w = 100.0f,
                         float h = 50.0f)
    {
        Node node;
        node.m_name = name;
        node.m_type = type;
        node.m_fX = x;
        node.m_fY = y;
        node.m_fWidth = w;
        node.m_fHeight = h;
        return node;
    }
    static Node Canvas(const char* name) { return MakeNode(name, "canvas", 0.0f, 0.0f, 1280.0f, 720.0f); }
    // A button whose held event is event (levels, as the driving buttons report).
    static Node Held(const char* name, const char* event, float x, float y, float w = 100.0f, float h = 100.0f)
    {
        Node node = MakeNode(name, "button", x, y, w, h);
        node.m_properties.push_back({"touch_held", event});
        return node;
    }
    // The type here must match the name that Register gives the message stack, or the node would
    // have no creator.
    static Node Stack(const char* name, std::vector<std::pair<std::string, std::string>> properties = {},
                      unsigned char alignH = 0)
    {
        Node node = MakeNode(name, "kestamessagestack", 100.0f, 200.0f, 400.0f, 52.0f);
        node.m_properties = std::move(properties);
        node.m_uAlignH = alignH;
        return node;
    }

    void AddLayout(const char* name, const Node& root)
    {
        const std::string full = std::string(k_PREFIX) + name;
        std::string error;
        EXPECT_TRUE(KeUIResourceLayout::WriteChunk(m_writer, full.c_str(), root, error)) << error;
    }
    // Without a Russian text the entry carries English alone, which lets a test cover a string
    // with one language.
    void AddString(const char* id, const char* en, const char* ru = nullptr)
    {
        KeUIResourceStringTable::SourceEntry entry;
        entry.m_id = id;
        entry.m_texts.push_back({KeUIManager::LanguageHashFromCode("en"), KeUITestText(en)});
        if (ru)
            entry.m_texts.push_back({KeUIManager::LanguageHashFromCode("ru"), KeUITestText(ru)});
        m_strings.push_back(entry);
    }
    // Writes the string table, registers everything and the stack's type; keep
    // the result alive.
    std::unique_ptr<KeUITestPack> Register()
    {
        std::string error;
        // With no strings added, no table chunk is written at all.
        if (!m_strings.empty())
        {
            EXPECT_TRUE(KeUIResourceStringTable::WriteChunk(m_writer, "hud.stringtable.test", m_strings, error))
                << error;
        }
        // The type is added before the pack is registered and before a test builds a layout that
        // uses it.
        g_pKeUIManager->AddControlCreation<HUDMessageStack>(KeStringT<char>("kestamessagestack"));
        auto pack = std::make_unique<KeUITestPack>(m_writer);
        EXPECT_TRUE(pack->Register()) << pack->GetError();
        return pack;
    }

    static std::string Text(unsigned int id) { return KeUITestNarrow(g_pKeUIManager->GetString(id)); }
    static void SetText(unsigned int id, const char* text)
    {
        // The manager gets a bare pointer with no length, so a closing 0 is appended; the vector
        // lives until both calls are done.
        const std::vector<unsigned short> units = [&] {
            std::vector<unsigned short> u = KeUITestText(text);
            u.push_back(0);
            return u;
        }();
        g_pKeUIManager->AddDynamicString(id, units.data());
        g_pKeUIManager->SetDynamicString(id, units.data());
    }

private:
    // Filled by each AddLayout and, for the strings, by Register, which then builds the pack from
    // it.
    KeResourceChunkWriter m_writer;
    std::vector<KeUIResourceStringTable::SourceEntry> m_strings;
};
