/*
 * Loads the compiled fonts pack from the build directory, registers it and looks up interface
 * texts by hashed id in several languages. The data has to be built first, as nothing here is made
 * in memory.
 */
#include "engine/core/KeNameHash.h"
#include "engine/ui/KeUIManager.h"
#include "tests/engine/ui/KeUITestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace
{
// A file that cannot be opened gives an empty vector and no error, so the caller has to check the
// result.
std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The game's own fonts pack, as the build compiles it.
TEST(KeUIFontsPackTest, InterfaceTextsInEveryLanguageWithEnglishFallback)
{
    KeUITestManagers managers;
    const std::string base = std::string(KE_TEST_BUILD_DIR) + "/data/database/fonts";
    const std::vector<uint8_t> cpu = ReadFile(base + ".cpu");
    ASSERT_FALSE(cpu.empty());
    KeUITestPack pack(cpu, ReadFile(base + ".gpu"));
    ASSERT_TRUE(pack.Register()) << pack.GetError();

    struct Case
    {
        const char* language;
        const char* id;
        const char* expected;
    };
    const Case cases[] = {
        {"en", "ui_cancel", "Cancel"},
        {"ru", "ui_cancel", "Отмена"},
        {"fr", "ui_back", "Retour"},
        {"eu", "demo_title", "Interface demonstration"},
        {"de", "ui_lap_count", "Runde %i von %i"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.id);
        // The language is state of the manager, so it is set before each lookup. "eu" expects the
        // English text, which covers the fallback.
        g_pKeUIManager->SetCurrentLanguage(KeNameHash(c.language));
        const std::vector<unsigned short> expected = KeUITestText(c.expected);
        const KeStringT<unsigned short>& text = g_pKeUIManager->GetString(KeNameHash(c.id));
        // Compares 16-bit units, so the Russian text is checked exactly. The "%i" marks must come
        // back unfilled.
        EXPECT_EQ(expected, std::vector<unsigned short>(text.GetText(), text.GetText() + text.GetLength()));
    }
}
} // namespace
