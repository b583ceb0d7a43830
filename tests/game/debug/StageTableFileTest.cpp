/*
 * Checks the comma-separated text form of a rally's stages: writing it, reading it back over
 * existing stages, and saving and loading it as a file. The fixture builds a rally of four stages
 * in memory, and Format and Parse pass it through StageTableFile while collecting messages in one
 * shared list. That list grows over a whole test, so tests that count messages after earlier ones
 * were raised clear it first. Lines are matched to stages by position, which is why most checks
 * overwrite a stage with a marker value and then look at whether it survived.
 */
#include "game/debug/StageTableFile.h"

#include "game/flow/StateModeTypes.h"
#include "game/track/LightingDatabase.h"
#include "tests/engine/resource/KeResourceTestDir.h"
#include "tests/game/track/TrackTestPack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace
{
// The path built from this name keeps its capitals, but the file on disk is found under a
// lower-case path, as FilePath spells it.
const char k_APP[] = "KestaVuvaz2";

// Puts one message on each line, so a test can search for part of a message or print the whole
// list when a check fails.
std::string Joined(const StageTableFile::Messages& messages)
{
    std::string text;
    for (const KeStringT<char>& m : messages)
        text += std::string(m.GetText()) + "\n";
    return text;
}

// Lines of a text, each without its "\r\n".
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // Text after the last "\r\n" is dropped: "a\r\nb" gives just "a". An unfinished last line
    // therefore shows up as a wrong line count.
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// Splits at every comma without trimming, so n commas give n + 1 pieces. A line whose fields each
// end in a comma has an empty last piece, and an empty line gives one empty piece.
std::vector<std::string> Pieces(const std::string& line)
{
    std::vector<std::string> pieces(1);
    for (char c : line)
    {
        if (c == ',')
            pieces.emplace_back();
        else
            pieces.back() += c;
    }
    return pieces;
}

// A rally of four distinguishable stages over a lighting database of three
// definitions, with the file manager's bundle in a fresh folder.
class StageTableFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TrackTest::AddTable(m_pack, "database.excel.lighting.xls",
                            {TrackTest::Sheet("lighting", "name,dir_yaw:float", {"night,10", "dusk,20"})});
        ASSERT_EQ(1u, m_pack.Register());
        // The database has to be open and parsed before the stages below look up "dusk", because
        // each stage keeps a pointer to a definition inside it.
        LightingDatabase::Open();
        g_pLightingDatabase->ParseFile("database.excel.lighting.xls");
        m_rally.m_name = "Alps Rally";
        // Seeds run from 100 to 103, widths from 8 to 11 m and lengths from 1000 to 4000 m, so a
        // value found in the wrong stage tells which line it came from.
        for (unsigned int i = 0; i < 4; ++i)
        {
            TrackDatabase::Stage stage;
            stage.m_seed = 100 + i;
            stage.m_fWidth = 8.0f + float(i);
            stage.m_roadSet = "gravel";
            stage.m_pLighting = g_pLightingDatabase->GetLighting(KeStringT<char>("dusk"));
            stage.SetLength(1000.0f * float(i + 1), 0);
            m_rally.m_stages.Add(stage);
        }
    }
    void TearDown() override { LightingDatabase::Close(); }

    const TrackDatabase::Stage& StageAt(unsigned int i) const { return m_rally.m_stages[i]; }
    // A failed format is recorded without stopping the test, and the text is returned as it
    // stands.
    std::string Format(unsigned int perDifficulty)
    {
        KeStringT<char> text;
        EXPECT_EQ(1u, StageTableFile::FormatRally(m_rally, perDifficulty, text, m_messages)) << Joined(m_messages);
        return text.GetText();
    }
    // Returns the number of stages that were read. The text goes in with its size, and "test.txt"
    // is just the name given for it, as no file is opened here.
    unsigned int Parse(const std::string& text, unsigned int perDifficulty = 0)
    {
        return StageTableFile::ParseRally(text.data(), uint32_t(text.size()), m_rally, perDifficulty, "test.txt",
                                          m_messages);
    }
    std::string FilePath() const { return m_dir.Bundle() + "/kestavuvaz2/tracks32/alps rally.txt"; }

    // Members are destroyed in reverse order, so the resource scope outlives the pack declared
    // after it.
    TrackTest::ResourceScope m_resources;
    TrackTest::Pack m_pack;
    KeResourceTestDir m_dir;
    TrackDatabase::Zorav m_rally;
    StageTableFile::Messages m_messages;
};
}  // namespace

TEST_F(StageTableFileTest, LinesCarryEveryFieldInBothLayouts)
{
    // The top bit is set: 0x80000005 is 2147483653, and taken as a signed 32-bit number it is
    // 2147483653 - 4294967296 = -2147483643, the text expected below.
    m_rally.m_stages[0].m_seed = 0x80000005u;
    m_rally.m_stages[0].m_roadSet2 = "";
    m_rally.m_stages[0].m_fLength = 5000.0f;
    m_rally.m_stages[0].m_gameType = StateModeTypes::SKILLGATES;
    m_rally.m_stages[0].m_weather = StyleDatabase::WEATHER_SNOW;
    // Two goal times are set, the first and the fourth, because the layouts differ in whether the
    // fourth is written.
    m_rally.m_stages[0].m_fGoalTimes[0] = 61.5f;
    m_rally.m_stages[0].m_fGoalTimes[3] = 55.25f;
    for (unsigned int perDifficulty : {0u, 1u})
    {
        SCOPED_TRACE(perDifficulty);
        const std::string text = Format(perDifficulty);
        const std::vector<std::string> lines = Lines(text);
        ASSERT_EQ(4u, lines.size());
        // The last ",\r\n" must end exactly where the text ends, which rules out both a missing
        // line end and anything after it.
        EXPECT_EQ(text.size(), text.rfind(",\r\n") + 3) << "the last line ends \",\\r\\n\" too";
        const std::vector<std::string> first = Pieces(lines[0]);
        const unsigned int count = perDifficulty ? 83u : 74u;
        // The comma after the final field makes Pieces return one empty piece more than there are
        // fields: 75 for 74, or 84 for 83.
        ASSERT_EQ(count + 1, first.size());
        EXPECT_EQ(count, StageTableFile::GetFieldCount(perDifficulty));
        EXPECT_EQ("", first.back()) << "every field is followed by a comma";
        EXPECT_EQ("skillgates", first[0]);
        EXPECT_EQ("", first[1]);
        EXPECT_EQ("", first[2]);
        EXPECT_EQ("5.000000", first[3]) << "5000 m is written in km";
        EXPECT_EQ("dusk", first[4]);
        EXPECT_EQ("snow", first[7]);
        EXPECT_EQ("-2147483643", first[8]) << "a top-bit seed is written negative";
        EXPECT_EQ("8.000000", first[16]) << "the first stage is 8 m wide";
        EXPECT_NE(std::string::npos, lines[0].find(",gravel,,")) << "an empty second road style is \",,\"";
        EXPECT_EQ("61.500000", first[64]);
        // In the per-difficulty layout the fourth goal time is three pieces after the first. In
        // the other layout a different field, here 3, follows the first goal time directly.
        EXPECT_EQ(perDifficulty ? "55.250000" : "3", first[perDifficulty ? 67 : 65]);
        // Counted from the end, laps has the same place in both layouts: piece 68 of 74 and piece
        // 77 of 83.
        EXPECT_EQ("3", first[count - 6]) << "laps";
    }
}

TEST_F(StageTableFileTest, ReadingBackGivesTheSameStagesAndBytes)
{
    // Values that a sign mistake would spoil: this seed is written as -16 and must come back as
    // 0xFFFFFFF0, and the next line uses a plain negative number.
    m_rally.m_stages[1].m_seed = 0xFFFFFFF0u;
    m_rally.m_stages[2].m_falloffDropNum = -7;
    m_rally.m_stages[3].m_weather = StyleDatabase::WEATHER_RAIN;
    for (unsigned int perDifficulty : {0u, 1u})
    {
        SCOPED_TRACE(perDifficulty);
        const std::string text = Format(perDifficulty);
        // The loop below wipes the stages, so the copy is put back at the end of the pass for the
        // second layout to start from the same rally.
        TrackDatabase::Zorav saved = m_rally;
        for (TrackDatabase::Stage& stage : m_rally.m_stages)
        {
            // Fresh stages make sure that whatever matches afterwards came from the text. The
            // marker in the second road style shows that an empty piece overwrites the old name
            // instead of leaving it.
            stage = TrackDatabase::Stage();
            stage.m_roadSet2 = "not from the file";
        }
        EXPECT_EQ(4u, Parse(text, perDifficulty)) << Joined(m_messages);
        EXPECT_EQ(text, Format(perDifficulty));
        EXPECT_EQ(0xFFFFFFF0u, StageAt(1).m_seed);
        EXPECT_EQ(-7, StageAt(2).m_falloffDropNum);
        EXPECT_EQ(1u, StageAt(3).m_weather);
        EXPECT_FLOAT_EQ(4000.0f, StageAt(3).m_fLength);
        // The stages were reset, so the split can only be right if reading the length also works
        // out the splits: for 4000 m, the one at index 2 lies 3000 m after the pre-start stretch.
        EXPECT_FLOAT_EQ(StageAt(3).m_fLengthPreStart + 3000.0f, StageAt(3).m_fSplitDistances[2])
            << "the splits follow the length read";
        EXPECT_TRUE(StageAt(0).m_roadSet2.IsEmpty());
        EXPECT_EQ(KeStringT<char>("dusk"), StageAt(0).m_pLighting->m_name);
        EXPECT_TRUE(m_messages.GetCount() == 0) << Joined(m_messages);
        m_rally = saved;
    }
}

TEST_F(StageTableFileTest, DamagedLinesAreSkippedOrIgnoredByPosition)
{
    const std::string good = Format(0);
    const std::vector<std::string> lines = Lines(good);
    // Puts the line ends back. With finalEnd false the last line stays without its "\r\n", as in a
    // file that was cut off.
    auto join = [](const std::vector<std::string>& ls, bool finalEnd) {
        std::string text;
        for (size_t i = 0; i < ls.size(); ++i)
            text += ls[i] + (i + 1 < ls.size() || finalEnd ? "\r\n" : "");
        return text;
    };
    struct Case
    {
        const char* m_name;
        std::vector<std::string> m_lines;
        bool m_finalEnd;
        unsigned int m_applied;
        const char* m_changed;  // per stage: Y read from the text, N unchanged
        const char* m_message;
    };
    std::vector<std::string> shortThird = lines;
    // The search starts at the second to last character, so it passes over the closing comma and
    // finds the one before it. Cutting after that comma removes exactly the last field, leaving 73
    // with the line still ending properly.
    shortThird[2] = shortThird[2].substr(0, shortThird[2].rfind(',', shortThird[2].size() - 2) + 1);
    std::vector<std::string> extra = lines;
    // Lines five and six have no stage to go to. They must be ignored without a message, even the
    // one that is not a stage line.
    extra.push_back(lines[0]);
    extra.push_back("garbage");
    std::vector<std::string> otherLayout = Lines(Format(1));
    const Case cases[] = {
        {"a short third line", shortThird, true, 3, "YYNY", "line 3: 73 fields, a stage has 74"},
        {"extra lines", extra, true, 4, "YYYY", nullptr},
        {"no final line end", lines, false, 3, "YYYN", "line 4: no \"\\r\\n\""},
        {"the other layout", otherLayout, true, 0, "NNNN", "line 1: 83 fields"},
        {"nothing but a line end", {""}, true, 0, "NNNN", "line 1: 0 fields"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        // No line holds a width of 77, so a stage that still has it was not touched.
        for (TrackDatabase::Stage& stage : m_rally.m_stages)
            stage.m_fWidth = 77.0f;
        m_messages.RemoveAll();
        EXPECT_EQ(c.m_applied, Parse(join(c.m_lines, c.m_finalEnd)));
        for (unsigned int s = 0; s < 4; ++s)
            EXPECT_FLOAT_EQ(c.m_changed[s] == 'Y' ? 8.0f + float(s) : 77.0f, StageAt(s).m_fWidth) << "stage " << s + 1;
        if (c.m_message)
            EXPECT_NE(std::string::npos, Joined(m_messages).find(c.m_message)) << Joined(m_messages);
        else
            EXPECT_EQ(0u, m_messages.GetCount()) << Joined(m_messages);
    }
}

TEST_F(StageTableFileTest, NamesReadLenientlyAndNumbersWithRangeChecks)
{
    std::vector<std::string> pieces = Pieces(Lines(Format(0))[0]);
    // Builds a one-line text from a good line with some pieces replaced. It works on a copy, so
    // changes do not carry over between calls, and it clears the messages so that counts belong to
    // this line alone.
    auto parseWith = [&](std::vector<std::pair<unsigned int, std::string> > changes) {
        std::vector<std::string> p = pieces;
        for (const auto& change : changes)
            p[change.first] = change.second;
        std::string line;
        // Stops before the empty piece behind the last comma. Writing that one too would add a
        // comma and make 75 fields.
        for (size_t i = 0; i + 1 < p.size(); ++i)
            line += p[i] + ",";
        m_messages.RemoveAll();
        return Parse(line + "\r\n");
    };
    // Names: weather by name in any case, else sun; type and lighting fall back.
    ASSERT_EQ(1u, parseWith({{7, "Rain"}, {0, "SLALOM"}, {4, "NIGHT"}}));
    EXPECT_EQ(1u, StageAt(0).m_weather);
    EXPECT_EQ(unsigned(StateModeTypes::SLALOM), StageAt(0).m_gameType);
    EXPECT_EQ(KeStringT<char>("night"), StageAt(0).m_pLighting->m_name);
    // The previous call left rain, slalom and "night" in the stage, so each fallback has to change
    // a value to pass.
    ASSERT_EQ(1u, parseWith({{7, "fog"}, {0, "bobsleigh"}, {4, "noon"}}));
    EXPECT_EQ(0u, StageAt(0).m_weather);
    EXPECT_EQ(unsigned(StateModeTypes::TIMETRIAL), StageAt(0).m_gameType);
    EXPECT_EQ(&g_pLightingDatabase->GetDefinition(0), StageAt(0).m_pLighting) << "the first definition";

    // Numbers: each bad piece leaves its own field and is reported by name.
    using Stage = TrackDatabase::Stage;
    // Lambdas without captures convert to the plain function pointer kept in the table, and a
    // double holds each of these float and 32-bit values exactly.
    const auto width = [](const Stage& s) { return double(s.m_fWidth); };
    const auto length = [](const Stage& s) { return double(s.m_fLength); };
    const auto gap = [](const Stage& s) { return double(s.m_fCPMin); };
    const auto seed = [](const Stage& s) { return double(s.m_seed); };
    const auto changes = [](const Stage& s) { return double(s.m_falloffDropNum); };
    // Covers text that is no number, trailing characters, an empty piece and values out of range.
    // For instance 4294967296 is 2^32, one more than a 32-bit seed can hold.
    const struct
    {
        unsigned int m_piece;
        const char* m_text;
        const char* m_field;
        double (*m_read)(const Stage&);
    } bad[] = {
        {16, "nan", "Width", width},     {16, "inf", "Width", width},      {16, "-1", "Width", width},
        {16, "9x", "Width", width},      {16, "", "Width", width},         {3, "1e30", "Length", length},
        {3, "-2", "Length", length},     {9, "0.001", "CP Min Gap", gap},  {8, "4294967296", "Seed", seed},
        {8, "1.5", "Seed", seed},        {60, "99999", "FallOffNumChanges", changes},
    };
    for (const auto& b : bad)
    {
        SCOPED_TRACE(std::string(b.m_field) + " " + b.m_text);
        Stage& stage = m_rally.m_stages[0];
        // Reset for each row, because the parse before it applied the line's other fields. 31 also
        // differs from the 9 that reading just the start of "9x" would give.
        stage.m_fWidth = 31.0f;
        stage.m_fLength = 4321.0f;
        stage.m_seed = 17;
        stage.m_fCPMin = 60.0f;
        stage.m_falloffDropNum = 2;
        const double before = b.m_read(stage);
        ASSERT_EQ(1u, parseWith({{b.m_piece, b.m_text}})) << "the line still applies";
        EXPECT_EQ(before, b.m_read(StageAt(0)));
        // Exactly one message means that the other 73 fields were accepted without complaint.
        ASSERT_EQ(1u, m_messages.GetCount());
        EXPECT_NE(std::string::npos, Joined(m_messages).find(std::string("line 1: ") + b.m_field)) << Joined(m_messages);
    }
    // A seed may be written signed, so -1 stands for 0xFFFFFFFF, and spaces around a number are
    // allowed.
    ASSERT_EQ(1u, parseWith({{8, "-1"}, {16, " 12.5 "}}));
    EXPECT_EQ(0xFFFFFFFFu, StageAt(0).m_seed);
    EXPECT_FLOAT_EQ(12.5f, StageAt(0).m_fWidth);
}

TEST_F(StageTableFileTest, TextsTheLayoutCannotCarryStopTheRally)
{
    // A comma inside a name would move every later field along by one, and a newline would break
    // up the line. The missing lighting set below is allowed and must not add a message.
    m_rally.m_stages[1].m_roadSet = "gravel,wet";
    m_rally.m_stages[3].m_skyDome = "sky\n";
    m_rally.m_stages[0].m_pLighting = nullptr;
    // Starts with old content to show that a refused rally leaves the text empty, not stale or
    // half written.
    KeStringT<char> text("old");
    EXPECT_EQ(0u, StageTableFile::FormatRally(m_rally, 0, text, m_messages));
    EXPECT_TRUE(text.IsEmpty());
    const std::string messages = Joined(m_messages);
    // Stages are numbered from 1 in messages, so index 1 is reported as stage 2. Stage 4 is
    // reported too, so the check goes on after the first bad name.
    EXPECT_NE(std::string::npos, messages.find("rally \"Alps Rally\" stage 2: RoadDef \"gravel,wet\"")) << messages;
    EXPECT_NE(std::string::npos, messages.find("rally \"Alps Rally\" stage 4: SkyDome")) << messages;
    EXPECT_EQ(2u, m_messages.GetCount());

    m_rally.m_stages[1].m_roadSet = "gravel";
    m_rally.m_stages[3].m_skyDome = "";
    EXPECT_EQ("", Pieces(Lines(Format(0))[0])[4]) << "a stage without lighting writes an empty name";
}

TEST_F(StageTableFileTest, FilesAreWrittenWholeUnderTheBundle)
{
    KeStringT<char> path;
    ASSERT_EQ(1u, StageTableFile::GetRallyFilePath(k_APP, m_rally, path, m_messages));
    EXPECT_STREQ("KestaVuvaz2/tracks32/Alps Rally.txt", path.GetText());

    // An older, longer file loses its tail.
    KeResourceTestDir::WriteFile(FilePath(), std::string(100000, 'x'));
    ASSERT_EQ(1u, StageTableFile::SaveRally(k_APP, m_rally, 0, m_messages)) << Joined(m_messages);
    const std::string written = KeResourceTestDir::ReadFile(FilePath());
    EXPECT_EQ(Format(0), written);
    // The new content goes through a ".temp" file beside the target, which must be gone after a
    // successful save.
    EXPECT_FALSE(std::filesystem::exists(FilePath() + ".temp"));

    // Edited in memory, then read back from the file.
    m_rally.m_stages[2].m_fWidth = 40.0f;
    ASSERT_EQ(1u, StageTableFile::LoadRally(k_APP, m_rally, 0, m_messages));
    EXPECT_FLOAT_EQ(10.0f, StageAt(2).m_fWidth);

    // A temporary that cannot be created: reported by name, the old file kept.
    std::filesystem::create_directories(FilePath() + ".temp");
    m_rally.m_stages[2].m_fWidth = 40.0f;
    EXPECT_EQ(0u, StageTableFile::SaveRally(k_APP, m_rally, 0, m_messages));
    EXPECT_NE(std::string::npos, Joined(m_messages).find("alps rally.txt.temp: cannot create")) << Joined(m_messages);
    EXPECT_EQ(written, KeResourceTestDir::ReadFile(FilePath()));
}

TEST_F(StageTableFileTest, RefusedNamesMissingAndOversizedFiles)
{
    // Empty and dot names, path separators of both kinds and control characters are refused by
    // saving and loading alike, one message each, hence the two expected per name.
    for (const char* name : {"", ".", "..", "Alps/../../etc", "back\\slash", "tab\tname"})
    {
        SCOPED_TRACE(name);
        m_rally.m_name = name;
        m_messages.RemoveAll();
        EXPECT_EQ(0u, StageTableFile::SaveRally(k_APP, m_rally, 0, m_messages));
        EXPECT_EQ(0u, StageTableFile::LoadRally(k_APP, m_rally, 0, m_messages));
        EXPECT_EQ(2u, m_messages.GetCount());
        EXPECT_NE(std::string::npos, Joined(m_messages).find("cannot be a stage file's name"));
    }
    // Not even the application's folder may appear, so the name has to be checked before any
    // folder is made.
    EXPECT_TRUE(std::filesystem::is_empty(m_dir.Bundle())) << "nothing was written anywhere";

    m_rally.m_name = "Alps Rally";
    m_messages.RemoveAll();
    // The result tells success, not the number of stages: a missing file and an empty one both
    // give 1, add no message and leave the stages alone.
    EXPECT_EQ(1u, StageTableFile::LoadRally(k_APP, m_rally, 0, m_messages)) << "a missing file is no error";
    KeResourceTestDir::WriteFile(FilePath(), "");
    EXPECT_EQ(1u, StageTableFile::LoadRally(k_APP, m_rally, 0, m_messages));
    EXPECT_EQ(0u, m_messages.GetCount());
    EXPECT_FLOAT_EQ(8.0f, StageAt(0).m_fWidth);

    std::string big = Format(0);
    // One byte over the limit. The text still begins with four good lines, so a width that stays
    // at 50 shows that the file was refused as a whole.
    big.resize(StageTableFile::k_MAX_FILE_SIZE + 1, ' ');
    KeResourceTestDir::WriteFile(FilePath(), big);
    m_rally.m_stages[0].m_fWidth = 50.0f;
    EXPECT_EQ(0u, StageTableFile::LoadRally(k_APP, m_rally, 0, m_messages));
    EXPECT_NE(std::string::npos, Joined(m_messages).find("more than a stage file's")) << Joined(m_messages);
    EXPECT_FLOAT_EQ(50.0f, StageAt(0).m_fWidth);
}
