/*
 * Lets screen tests run on content built in memory and on a link whose input they control. Layouts
 * go straight into a chunk writer, while strings are collected and written as one table by
 * Register, which then wraps the writer in a pack; content therefore has to be added before that
 * call. The link replaces the input queries with fields the test sets and turns the rate-us action
 * into a log entry.
 */
#pragma once

#include "engine/core/KeNameHash.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "engine/ui/KeUIResourceLayout.h"
#include "engine/ui/KeUIResourceStringTable.h"
#include "game/hud/GlobalUILink.h"
#include "game/hud/GlobalUIScreenNames.h"
#include "tests/engine/ui/KeUITestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

// Builds the overlay's layouts and a string table in memory, the way the
// frontend and fonts packs carry them, for the screens' tests.
class GlobalUITestContent
{
public:
    typedef KeUIResourceLayout::SourceNode Node;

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
    static Node Button(const char* name, const char* event, float x, float y)
    {
        Node node = MakeNode(name, "button", x, y, 200.0f, 60.0f);
        node.m_properties.push_back({"touch_release", event});
        return node;
    }

    // A layout under the overlay's prefix.
    void AddLayout(const char* screen, const Node& root)
    {
        const std::string name = std::string(GlobalUIScreenNames::k_LAYOUT_PREFIX) + screen;
        std::string error;
        EXPECT_TRUE(KeUIResourceLayout::WriteChunk(m_writer, name.c_str(), root, error)) << error;
    }
    // An English text (and optionally a Russian one).
    void AddString(const char* id, const char* en, const char* ru = nullptr)
    {
        KeUIResourceStringTable::SourceEntry entry;
        entry.m_id = id;
        entry.m_texts.push_back({KeUIManager::LanguageHashFromCode("en"), Utf16(en)});
        if (ru)
            entry.m_texts.push_back({KeUIManager::LanguageHashFromCode("ru"), Utf16(ru)});
        m_strings.push_back(entry);
    }
    // Writes the string table and registers everything; keep the result alive.
    std::unique_ptr<KeUITestPack> Register()
    {
        std::string error;
        // Content without strings gets no table chunk. The checks are EXPECTs, so a failed write
        // or registration is reported and the pack is still returned.
        if (!m_strings.empty())
        {
            EXPECT_TRUE(KeUIResourceStringTable::WriteChunk(m_writer, "test.stringtable.texts", m_strings, error))
                << error;
        }
        auto pack = std::make_unique<KeUITestPack>(m_writer);
        EXPECT_TRUE(pack->Register()) << pack->GetError();
        return pack;
    }

    // Decodes UTF-8 of one or two bytes per character, which reaches U+07FF and so covers
    // Cyrillic. The result has no terminating zero.
    static std::vector<unsigned short> Utf16(const char* text)
    {
        std::vector<unsigned short> out;
        for (const unsigned char* p = (const unsigned char*)text; *p;)
        {
            unsigned int c = *p++;
            // For bytes D0 9C: D0 & 1F = 10, shifted by 6 gives 400, and 9C & 3F = 1C makes 41C.
            // Testing *p first keeps a lead byte at the very end from stepping over the
            // terminator.
            if (c >= 0xC0 && *p)
                c = ((c & 0x1F) << 6) | (*p++ & 0x3F);
            out.push_back((unsigned short)c);
        }
        return out;
    }
    static KeStringT<unsigned short> Wide(const char* text)
    {
        std::vector<unsigned short> units = Utf16(text);
        // The string is built from a bare pointer, so it needs the terminator that Utf16 leaves
        // out.
        units.push_back(0);
        return KeStringT<unsigned short>(units.data());
    }
    // Keeps only the low byte of each unit, so it suits ASCII text.
    static std::string Narrow(const KeStringT<unsigned short>& text)
    {
        std::string out;
        for (unsigned int i = 0; i < text.GetLength(); ++i)
            out += (char)text[i];
        return out;
    }

private:
    KeResourceChunkWriter m_writer;
    std::vector<KeUIResourceStringTable::SourceEntry> m_strings;
};

// A link whose presses the test sets frame by frame, and which logs the
// race world's actions.
class GlobalUITestLink : public GlobalUILink
{
public:
    unsigned int GetHasJustPressedOK() override { return m_uOK; }
    unsigned int GetHasJustPressedBack() override { return m_uBack; }
    // Shares m_uBack with the guarded query, so a test sees one Back state through both. Reading
    // doesn't clear it; the test has to.
    unsigned int GetHasJustPressedBackUnguarded() override { return m_uBack; }
    void StartRateUs() override { m_log.push_back("rate us"); }

    unsigned int m_uOK = 0;
    unsigned int m_uBack = 0;
    std::vector<std::string> m_log;
};
