/*
 * Builds small packs from text manifests in a temporary folder and checks the result through the
 * dump's listing or the error text. A test writes sources and a manifest with Put, calls Build,
 * then either reads the listing from Dump or looks for the expected file, line and message in the
 * error. Refused manifests must also leave no pack file behind. The last tests feed pack bytes
 * straight to the dump and check names in rule documents against other packs' manifests.
 */
#include "tools/kepack/KePackBuilder.h"

#include "engine/core/KeNameHash.h"
#include "tools/kepack/KePackDump.h"
#include "engine/resource/KeResourceBinary.h"
#include "engine/resource/KeResourceChunkHeader.h"
#include "engine/resource/KeResourceChunkWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace
{
// Gives each test its own root with a source folder "demo" and an output folder "out". The folder
// name matters: it names the pack files and starts every full resource name, as in
// "demo.binary.a", so the expected strings and hashes depend on it.
class KePackBuilderTest : public ::testing::Test
{
protected:
    KePackBuilderTest()
    {
        // mkdtemp writes the finished name over the X's, so this must be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/kepackbuildXXXXXX";
        const char* made = ::mkdtemp(pattern);
        m_root = made ? made : "/tmp";
        std::filesystem::create_directories(m_root + "/demo");
        std::filesystem::create_directories(m_root + "/out");
        // Sources shared by several tests: a sheet of two data rows with a typed column, and a
        // text of 5 bytes, the size the listings are checked for.
        Put("table.csv", "name,value:int\nalpha,1\nbeta,2\n");
        Put("notes.txt", "hello");
    }
    ~KePackBuilderTest() override
    {
        // With an error_code, remove_all reports a failed removal there instead of throwing a
        // filesystem error out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    // Replaces a source file in the pack folder. The whole string is written in binary mode,
    // including zero bytes, which some tests rely on. Subfolders must exist already, because
    // ofstream creates none.
    void Put(const std::string& file, const std::string& text)
    {
        std::ofstream(m_root + "/demo/" + file, std::ios::binary) << text;
    }
    uint32_t Build(std::string& error) { return KePackBuilder::Build(m_root + "/demo", m_root + "/out", error); }
    // Lists the built pack as text. The dump takes a .res path, although the files Build writes
    // end in .cpu and .gpu. It writes to a stream, so the text goes through a temporary file.
    std::string Dump()
    {
        FILE* out = std::tmpfile();
        std::string error;
        EXPECT_EQ(1u, KePackDump::Dump(m_root + "/out/demo.res", out, error)) << error;
        // A stream that was written must be repositioned before it is read, and the reading has to
        // start at the top.
        std::rewind(out);
        std::string text;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), out)) > 0)
            text.append(buffer, n);
        std::fclose(out);
        return text;
    }
    std::string m_root;
};
}  // namespace

TEST_F(KePackBuilderTest, BuildsEveryKindAndDumpsIt)
{
    // Each line gives a kind, a name, a source and options; "generate" in place of a source has
    // the builder make the data itself. The entry 0x9bf2d443 gives a name hash instead of a name,
    // so the listing can show only the number.
    Put("pack.txt",
        "# demo\n"
        "excel      Table.xls   table.csv\n"
        "binary     notes.txt   notes.txt\n"
        "heightmap  hills       generate   width=8 height=4 seed=3 lower=-2 upper=6\n"
        "binary     0x9bf2d443  notes.txt\n"
        "spline     bend        bend.txt\n"
        "aitrack    ring        ring.txt\n"
        "texture    grass       generate   width=8 height=8 pattern=noise cell=4 second=Grass\n");
    // 3 points of degree 1 need 3 + 1 + 1 = 5 knots. Both ends are repeated, which gives 0 0 0.5 1
    // 1.
    Put("bend.txt", "degree 1\npoint 0 0 0\npoint 1 0 0\npoint 2 0 1\n");
    // Points before any "track" line form the first track, which is open. "track closed" starts a
    // second one, hence the 2 points and 3 points closed in the listing.
    Put("ring.txt", "point 0 0 0 8 0.5\npoint 10 0 0 8 0.25\ntrack closed\npoint 0 0 0 6 1\npoint 0 0 9 6 0\n"
                    "point 9 0 9 6 0.5\n");
    std::string error;
    ASSERT_EQ(1u, Build(error)) << error;
    EXPECT_TRUE(std::filesystem::exists(m_root + "/out/demo.cpu"));
    EXPECT_TRUE(std::filesystem::exists(m_root + "/out/demo.gpu"));
    const std::string dump = Dump();
    // The manifest spells it Table.xls, but the listing shows the name in lower case.
    EXPECT_NE(std::string::npos, dump.find("name \"demo.excel.table.xls\"")) << dump;
    EXPECT_NE(std::string::npos, dump.find("sheet \"table\": 2 rows, 2 columns")) << dump;
    // Rows count from 0 and leave out the header, so row 1 is the second data row.
    EXPECT_NE(std::string::npos, dump.find("row 1: \"beta\", 2")) << dump;
    EXPECT_NE(std::string::npos, dump.find("binary \"demo.binary.notes.txt\": 5 bytes")) << dump;
    EXPECT_NE(std::string::npos, dump.find("heightmap \"demo.heightmap.hills\": 8 x 4, heights -2 to 6")) << dump;
    EXPECT_NE(std::string::npos, dump.find("(0x9bf2d443)")) << dump;
    EXPECT_NE(std::string::npos, dump.find("spline \"demo.spline.bend\": 3 points, degree 1, knots 0 0 0.5 1 1")) << dump;
    EXPECT_NE(std::string::npos, dump.find("aitrack \"demo.aitrack.ring\": 2 tracks, 2 points, 3 points closed"))
        << dump;
    EXPECT_NE(std::string::npos, dump.find("texture \"demo.texture.grass\": 8 x 8, format 1, 1 levels, second name "
                                           "\"Grass\"")) << dump;
}

TEST_F(KePackBuilderTest, MalformedManifestOrSourceIsAnErrorWithFileAndLine)
{
    struct Case
    {
        const char* m_manifest;
        const char* m_where;
    };
    // Errors in the manifest are reported at the manifest's line, errors inside a source at the
    // source's own line. The text is matched as a substring, so a case needs to give only the
    // telling part.
    const Case cases[] = {
        {"binary a notes.txt\nhorn h horn.wav\n", "pack.txt:2: unknown kind \"horn\""},
        {"binary a\n", "pack.txt:1: expected"},
        {"binary a missing.txt\n", "pack.txt:1: cannot read missing.txt"},
        {"excel t.xls broken.csv\n", "broken.csv:3: cell \"x\""},
        {"heightmap h generate width=0\n", "pack.txt:1: width="},
        {"heightmap h missing.png\n", "pack.txt:1:"},
        {"spline s broken.spline\n", "broken.spline:2: expected"},
        {"spline s short.spline\n", "short.spline:2: a spline of degree 3 needs at least 4 points"},
        {"aitrack a nan.txt\n", "nan.txt:1: \"nan\" is not a number"},
        {"aitrack a wide.txt\n", "wide.txt:2: the width must be above 0 and the fraction 0 to 1"},
        {"aitrack a lone.txt\n", "lone.txt:1: a track needs at least two points"},
        {"aitrack a empty.txt\n", "empty.txt:1: no track"},
        {"aitrack a word.txt\n", "word.txt:1: expected"},
        {"texture t generate second=\n", "pack.txt:1: second= takes a name"},
    };
    Put("nan.txt", "point nan 0 0 4 0.5\n");
    Put("wide.txt", "point 0 0 0 4 0.5\npoint 1 0 0 4 1.5\n");
    Put("lone.txt", "point 0 0 0 4 0.5\ntrack closed\npoint 1 0 0 4 0.5\n");
    Put("empty.txt", "# nothing\n");
    Put("word.txt", "closed\n");
    Put("broken.csv", "n:int\n1\nx\n");
    Put("broken.spline", "degree 2\npoint 1 2\n");
    // Without a degree line the spline has degree 3, which needs 3 + 1 = 4 points. Only two are
    // given, and the error names the last line.
    Put("short.spline", "point 0 0 0\npoint 1 1 1\n");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_manifest);
        Put("pack.txt", c.m_manifest);
        std::string error;
        EXPECT_EQ(0u, Build(error));
        EXPECT_NE(std::string::npos, error.find(c.m_where)) << error;
    }
    // The output folder is not emptied between the cases, so one check at the end covers them all.
    EXPECT_FALSE(std::filesystem::exists(m_root + "/out/demo.cpu")) << "no broken pack is written";
}

// Values no game reads sensibly, and sources that would be read as something
// else than they say: a NaN or infinite number, a zero byte (which ends the
// name or number at it unseen) and a name given twice (where one of the two
// is never found) are errors with the file and line.
TEST_F(KePackBuilderTest, RefusesNonFiniteNumbersZeroBytesAndNamesGivenTwice)
{
    using namespace std::string_literals;
    struct Case
    {
        // A std::string rather than a char pointer, because a manifest with a zero byte would be
        // cut short there. The s suffix on such literals keeps their full length.
        std::string m_manifest;
        const char* m_where;
    };
    // The clash cases show that names are compared by hash and without regard to case: "a" and "A"
    // collide, and 0x9fc72259 is the hash of "demo.binary.x", so it collides with that name. That
    // number is tied to the folder name "demo" and would have to change with it.
    const Case cases[] = {
        {"heightmap h generate lower=nan\n", "pack.txt:1: lower= and upper= take numbers"},
        {"heightmap h generate upper=inf\n", "pack.txt:1: lower= and upper= take numbers"},
        {"light l generate type=ambient intensity=inf\n", "pack.txt:1: expected: light"},
        {"node n transform position=1,nan,0\n", "pack.txt:1: position= takes X,Y,Z"},
        {"node n transform pitch=-inf\n", "pack.txt:1: pitch= takes an angle"},
        {"texture t generate pattern=skyglow sun=nan\n", "pack.txt:1: skyglow takes"},
        {"binary r generate sound=rain seconds=nan\n", "pack.txt:1: seconds= takes"},
        {"collision c box half=1,inf,1\n", "pack.txt:1: half= takes three positive numbers"},
        {"entity e nan.ent\n", "nan.ent:1: position= takes X,Y,Z"},
        {"layout l nan.txt\n", "nan.txt:2: pos= takes two numbers"},
        {"binary a note\0s.txt\n"s, "pack.txt:1: a zero byte in the manifest"},
        {"spline s nul.spline\n", "nul.spline:2: a zero byte in a text source"},
        {"excel t.xls nul.csv\n", "nul.csv:2: a zero byte in a text source"},
        {"binary a notes.txt\nbinary A notes.txt\n", "pack.txt:2: \"demo.binary.A\" is given twice (first on line 1)"},
        {"binary x notes.txt\nbinary 0x9fc72259 notes.txt\n",
         "pack.txt:2: \"0x9fc72259\" has the name hash of \"demo.binary.x\" (line 1)"},
        {"heightmap h generate lower=1 lower=2\n", "pack.txt:1: lower= given twice"},
        {"excel t.xls table.csv table.csv\n", "pack.txt:1: two sheets named \"table\""},
        {"node a transform\nscenefile s a,a\n", "pack.txt:2: node \"a\" listed twice"},
        {"entity e twice.ent\n", "twice.ent:2: a record named \"body\" is listed earlier"},
        {"layout l twice.txt\n", "twice.txt:3: a sibling is already named \"a\""},
        {"layout l key.txt\n", "key.txt:2: pos= given twice"},
    };
    Put("nan.ent", "record body position=nan,0,0\n");
    // The indentation makes the text a child of the canvas. Names need to differ only among
    // siblings, so twice.txt repeats "a" under one parent to get its error.
    Put("nan.txt", "canvas name=root size=1280,720\n  text name=a pos=nan,1 size=5,5\n");
    // The space after \0 is needed: an octal escape takes up to three digits, so a digit right
    // behind it could become part of the escape.
    Put("nul.spline", "degree 1\npoint 0 0 0\0 9\npoint 1 0 0\n"s);
    Put("nul.csv", "name,value:float\nab\0cd,1.5\n"s);
    Put("twice.ent", "record body\nrecord body\n");
    Put("twice.txt", "canvas name=root size=1280,720\n  text name=a pos=1,1 size=5,5\n  text name=a pos=2,2 size=5,5\n");
    Put("key.txt", "canvas name=root size=1280,720\n  text name=a pos=1,1 pos=2,2 size=5,5\n");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_manifest);
        Put("pack.txt", c.m_manifest);
        std::string error;
        EXPECT_EQ(0u, Build(error));
        EXPECT_NE(std::string::npos, error.find(c.m_where)) << error;
    }
    EXPECT_FALSE(std::filesystem::exists(m_root + "/out/demo.cpu")) << "no refused pack is written";
}

TEST_F(KePackBuilderTest, UnknownKindMessageListsEveryAcceptedKind)
{
    Put("pack.txt", "horn h horn.wav\n");
    std::string error;
    EXPECT_EQ(0u, Build(error));
    // The kinds are listed by hand, so one added to the builder is checked here only when it is
    // added to this list as well.
    for (const char* kind : {"binary", "excel", "heightmap", "spline", "collision", "shader", "material", "vertexdecl",
                             "vertexstream", "indexstream", "texture", "model", "light", "node", "scenefile", "stringtable",
                             "sound", "speech"})
        EXPECT_NE(std::string::npos, error.find(kind)) << kind << " in: " << error;
}

namespace
{
// A PNG of 68 bytes whose header declares 65535 x 65535 pixels.
const uint8_t k_HugeDeclaredPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00,
    0x00, 0xff, 0xff, 0x00, 0x00, 0xff, 0xff, 0x08, 0x00, 0x00, 0x00, 0x00, 0x93, 0x6e, 0x86, 0x8c, 0x00,
    0x00, 0x00, 0x0b, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x60, 0x40, 0x05, 0x00, 0x00, 0x10, 0x00,
    0x01, 0x39, 0xbd, 0x8f, 0x65, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
}  // namespace

// Inputs that once aborted kepack, packed files from outside the pack folder,
// asked for gigabytes or wrote an empty pack and said yes: each is refused with
// the manifest line, and no pack file is written.
TEST_F(KePackBuilderTest, RefusesInputsThatAreNotRegularFilesInsideThePackFolder)
{
    // The line and the message are looked for separately, so the case does not depend on what
    // stands between them in the error.
    struct Case
    {
        const char* m_manifest;
        const char* m_line;
        const char* m_message;
    };
    // "folder/../../out/x" begins inside the pack folder but goes one step down and two up, so the
    // whole path has to be followed, not just its start. Symbolic links are judged by where they
    // lead. A manifest without entries is reported at its last line: 2 for a comment and a blank
    // line, 0 for an empty file.
    const Case cases[] = {
        {"binary a folder\n", "pack.txt:1:", "\"folder\" is not a regular file"},
        {"excel t.xls folder\n", "pack.txt:1:", "\"folder\" is not a regular file"},
        {"heightmap h folder lower=0 upper=1\n", "pack.txt:1:", "\"folder\" is not a regular file"},
        {"spline s folder\n", "pack.txt:1:", "\"folder\" is not a regular file"},
        {"collision c folder\n", "pack.txt:1:", "\"folder\" is not a regular file"},
        {"collision c box half=1,2\n", "pack.txt:1:", "half= takes three positive numbers"},
        {"collision c box half=1,-2,3\n", "pack.txt:1:", "half= takes three positive numbers"},
        {"texture t folder\n", "pack.txt:1:", "\"folder\" is not a regular file"},
        {"shader s folder\n", "pack.txt:1:", "\"folder\" is not a regular file"},
        {"material m folder\n", "pack.txt:1:", "\"folder\" is not a regular file"},
        {"vertexdecl d folder\n", "pack.txt:1:", "\"folder\" is not a regular file"},
        {"vertexstream v folder stride=12\n", "pack.txt:1:", "\"folder\" is not a regular file"},
        {"indexstream i folder\n", "pack.txt:1:", "\"folder\" is not a regular file"},
        {"binary a notes.txt\nbinary b fifo\n", "pack.txt:2:", "\"fifo\" is not a regular file"},
        {"binary a zero\n", "pack.txt:1:", "\"zero\" leads out of the pack folder"},
        {"binary a ../../etc/hostname\n", "pack.txt:1:", "\"../../etc/hostname\" leaves the pack folder"},
        {"binary a folder/../../out/x\n", "pack.txt:1:", "\"folder/../../out/x\" leaves the pack folder"},
        {"binary a /etc/hostname\n", "pack.txt:1:", "\"/etc/hostname\" is an absolute path"},
        {"binary a outside\n", "pack.txt:1:", "\"outside\" leads out of the pack folder"},
        {"heightmap h huge.png lower=0 upper=1\n", "pack.txt:1:", "declares 65535 x 65535"},
        {"texture t huge.png\n", "pack.txt:1:", "declares 65535 x 65535"},
        {"# nothing but a comment\n\n", "pack.txt:2:", "the manifest lists no entries"},
        {"", "pack.txt:0:", "the manifest lists no entries"},
        {"binary a notes.txt\nhorn s notes.txt\n", "pack.txt:2:", "unknown kind \"horn\""},
    };
    std::filesystem::create_directories(m_root + "/demo/folder");
    // Opening a FIFO for reading normally waits for a writer, and there is none here, so the
    // builder has to look at the file type before it opens the source.
    ASSERT_EQ(0, ::mkfifo((m_root + "/demo/fifo").c_str(), 0600));
    // /dev/zero never reaches an end of file, so reading it to the end would not finish.
    std::filesystem::create_symlink("/dev/zero", m_root + "/demo/zero");
    std::filesystem::create_symlink("/etc/hostname", m_root + "/demo/outside");
    std::ofstream(m_root + "/demo/huge.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(k_HugeDeclaredPng), sizeof(k_HugeDeclaredPng));
    // Nothing may block on the FIFO: a hang ends the binary instead of the run.
    ::alarm(60);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_manifest);
        Put("pack.txt", c.m_manifest);
        std::string error;
        EXPECT_EQ(0u, Build(error));
        EXPECT_NE(std::string::npos, error.find(c.m_line)) << error;
        EXPECT_NE(std::string::npos, error.find(c.m_message)) << error;
        // Checked for every case, so a file left behind is reported with the manifest that caused
        // it.
        EXPECT_TRUE(std::filesystem::is_empty(m_root + "/out")) << "nothing is written";
    }
    ::alarm(0);
}

TEST_F(KePackBuilderTest, AManifestThatIsNotARegularFileIsRefused)
{
    std::filesystem::create_directories(m_root + "/demo/pack.txt");
    std::string error;
    EXPECT_EQ(0u, Build(error));
    EXPECT_NE(std::string::npos, error.find("pack.txt:0: cannot open the manifest")) << error;
    EXPECT_TRUE(std::filesystem::is_empty(m_root + "/out"));
}

TEST_F(KePackBuilderTest, SourcesInSubfoldersOfThePackAreAccepted)
{
    std::filesystem::create_directories(m_root + "/demo/sub/deeper");
    Put("sub/deeper/n.txt", "abc");
    // ".." is allowed as long as the path stays inside the pack folder: this one climbs from
    // deeper to sub and goes down again. A leading "./" is accepted too.
    Put("pack.txt", "binary a sub/deeper/../deeper/n.txt\nbinary b ./sub/deeper/n.txt\n");
    std::string error;
    ASSERT_EQ(1u, Build(error)) << error;
    EXPECT_NE(std::string::npos, Dump().find("binary \"demo.binary.a\": 3 bytes"));
}

// A folder's second manifest makes a second pack over the same sources,
// named after the manifest, its entries named as the folder's own pack names
// them; a manifest named with a path is refused before anything is read.
TEST_F(KePackBuilderTest, ASecondManifestOfTheFolderMakesAPackNamedAfterIt)
{
    Put("pack.txt", "binary a notes.txt\n");
    Put("extra.txt", "binary b notes.txt\n");
    std::string error;
    ASSERT_EQ(1u, KePackBuilder::Build(m_root + "/demo", m_root + "/out", error, "extra.txt")) << error;
    // The pack takes its file name from the manifest, so extra.txt gives extra.cpu and the
    // folder's own pack is not written. Its entries still begin with the folder's name, as
    // "demo.binary.b" below shows.
    EXPECT_FALSE(std::filesystem::exists(m_root + "/out/demo.cpu"));
    FILE* out = std::tmpfile();
    ASSERT_EQ(1u, KePackDump::Dump(m_root + "/out/extra.res", out, error)) << error;
    std::rewind(out);
    char buffer[4096] = {};
    // One read is enough for a listing of a single entry, and only the n bytes read are searched.
    const size_t n = std::fread(buffer, 1, sizeof(buffer) - 1, out);
    std::fclose(out);
    EXPECT_NE(std::string::npos, std::string(buffer, n).find("binary \"demo.binary.b\": 5 bytes"));
    // Two names with a path, one with nothing before the extension, the parent folder, and a plain
    // name for which no file exists.
    for (const char* bad : {"../demo/extra.txt", "sub/extra.txt", ".txt", "..", "missing.txt"})
    {
        SCOPED_TRACE(bad);
        // The folder still holds the extra pack built above, so it is made anew for each case;
        // otherwise the check for emptiness would fail on old files.
        std::filesystem::remove_all(m_root + "/out");
        std::filesystem::create_directories(m_root + "/out");
        // Cleared so that the message of the case before cannot pass for this one's.
        error.clear();
        EXPECT_EQ(0u, KePackBuilder::Build(m_root + "/demo", m_root + "/out", error, bad));
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(std::filesystem::is_empty(m_root + "/out"));
    }
}

// The same size and seed must give the same bytes, and another seed different ones. The output is
// one byte per sample, 33 * 17 = 561 in all.
TEST(KePackBuilderHeightsTest, GeneratorIsDeterministicPerSeed)
{
    std::vector<uint8_t> a, b, c;
    KePackBuilder::GenerateHeights(33, 17, 5, a);
    KePackBuilder::GenerateHeights(33, 17, 5, b);
    KePackBuilder::GenerateHeights(33, 17, 6, c);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(33u * 17u, a.size());
}

// Found by fuzzing: the listing printed a chunk's name through its raw name slot
// before the pack was relocated, and a slot pointing past the chunk read outside
// the pack. The same bytes must list or be refused without a stray read.
TEST(KePackDumpTest, RawNameSlotOutsideItsChunkIsNotRead)
{
    const std::string path =
        std::string(KE_TEST_SOURCE_DIR) + "/fuzz/seeds/fuzz_kepack_dump/name-slot-outside-payload";
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in.good()) << path;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 4u);
    // Split as the fuzz target does: the first word says where the .cpu half ends.
    uint32_t split = 0;
    std::memcpy(&split, bytes.data(), 4);
    const uint32_t rest = uint32_t(bytes.size() - 4);
    // The remainder by rest + 1 keeps the split between 0 and rest, so either half may be empty.
    // With 10 bytes left and a first word of 25, 25 % 11 = 3 gives 3 bytes to the first half and 7
    // to the second.
    split = split % (rest + 1);
    std::vector<uint8_t> cpu(bytes.begin() + 4, bytes.begin() + 4 + split);
    std::vector<uint8_t> gpu(bytes.begin() + 4 + split, bytes.end());
    FILE* sink = std::tmpfile();
    std::string error;
    // The result is deliberately not checked, since listing and refusing are both allowed. The
    // test fails only if the call crashes or a memory checker stops it.
    KePackDump::DumpBytes("fuzzed", cpu.data(), split, gpu.data(), rest - split, sink, error);
    std::fclose(sink);
}

// Found by fuzzing: a chunk of a known type but another version is skipped by
// the reader, so its slots still hold file words; the listing printed it as an
// object and read through its raw name pointer.
TEST(KePackDumpTest, ChunkOfAnotherVersionIsListedButNotReadAsAnObject)
{
    KeResourceChunkWriter writer;
    // Both chunks hold the same bytes, so the version changed below is what sets them apart apart
    // from their names.
    const uint8_t bytes[3] = {1, 2, 3};
    ASSERT_EQ(1u, KeResourceBinary::WriteChunk(writer, "dump.binary.kept", bytes, sizeof(bytes)));
    ASSERT_EQ(1u, KeResourceBinary::WriteChunk(writer, "dump.binary.skipped", bytes, sizeof(bytes)));
    std::vector<uint8_t> cpu = writer.GetCpu();
    KeResourceChunkHeader first;
    // Headers are copied out with memcpy, which needs no alignment of the byte buffer.
    std::memcpy(&first, cpu.data(), sizeof(first));
    KeResourceChunkHeader reloc;
    std::memcpy(&reloc, cpu.data() + first.m_next, sizeof(reloc));
    KeResourceChunkHeader second;
    // m_next is the distance from a chunk to the one after it. The first binary chunk is followed
    // by its relocation chunk, so the second binary chunk starts at the sum of the two distances.
    uint8_t* at = cpu.data() + first.m_next + reloc.m_next;
    std::memcpy(&second, at, sizeof(second));
    // One above the version just written is sure to differ from the one the reader expects,
    // whatever that number is.
    second.m_version += 1;
    std::memcpy(at, &second, sizeof(second));

    char* text = nullptr;
    size_t length = 0;
    FILE* out = open_memstream(&text, &length);
    std::string error;
    EXPECT_EQ(1u, KePackDump::DumpBytes("versions", cpu.data(), uint32_t(cpu.size()), nullptr, 0, out, error))
        << error;
    // The text pointer and length of open_memstream are dependable only after a flush or close, so
    // the stream is closed before they are used. The buffer then belongs to the caller, who copies
    // and frees it.
    std::fclose(out);
    const std::string listing(text, length);
    std::free(text);
    EXPECT_NE(std::string::npos, listing.find("binary \"dump.binary.kept\": 3 bytes")) << listing;
    // The name in this form appears only when the chunk is printed as a binary object, which must
    // not happen for the changed version.
    EXPECT_EQ(std::string::npos, listing.find("binary \"dump.binary.skipped\"")) << listing;
    EXPECT_NE(std::string::npos, listing.find("chunk 1 at")) << "the skipped chunk is still listed";
}

// Side-object rule documents are checked against the names this pack wrote
// above and those of the packs listed: a name that resolves neither as
// written nor behind the rules' prefix stops the build at its file and line.
TEST_F(KePackBuilderTest, RuleNamesMustBeEntitiesOrTexturesOfTheListedPacks)
{
    // The other pack lies beside demo under the same root, where the packs= option looks for it.
    // Only its manifests are written: tree.ent and pine.ent do not exist, so the check has to work
    // from the names in the manifests without building the entries.
    std::filesystem::create_directories(m_root + "/props");
    std::ofstream(m_root + "/props/pack.txt") << "# props\ntexture bark generate pattern=solid width=4 height=4\n"
                                                "entity tree tree.ent\n";
    // A pack made by the folder's second manifest is listed by that manifest.
    std::ofstream(m_root + "/props/woods.txt") << "entity pine pine.ent\n";
    // The texture comes before checknames, because only names this pack has already written count.
    // The packs= list takes a folder, meaning its pack.txt, or a folder with a manifest's name.
    const std::string manifest = "texture dot generate pattern=solid width=4 height=4\n"
                                 "binary rules.xml rules.xml\n"
                                 "checknames rules rules.xml packs=props,props/woods.txt\n";
    // "texture.dot" resolves only behind the prefix, as "demo.texture.dot", while
    // "props.entity.tree" resolves as written. Numbered attributes such as entity2 and texture2_1
    // are checked as well; an empty texture and the name attribute pass. The pine is accepted
    // under "woods", the name of its manifest, but the tree is not, because props/pack.txt lists
    // it.
    const struct
    {
        const char* m_rules;
        const char* m_error;  // empty: builds
    } cases[] = {
        {"<TSO>\n<object decal=\"texture.dot\" entity=\"props.entity.tree\" billtexture2=\"props.texture.bark\"/>\n"
         "<object shadowextscalex=\"1\" texture=\"\" name=\"no name to check\"/>\n</TSO>\n",
         ""},
        {"<TSO>\n<object decal=\"texture.dot\"/>\n<object entity2=\"props.entity.bush\"/>\n</TSO>\n",
         "rules.xml:3: entity2=\"props.entity.bush\" names no entity or texture"},
        {"<TSO>\n<object entity=\"woods.entity.pine\"/>\n</TSO>\n", ""},
        {"<TSO>\n<object entity=\"woods.entity.tree\"/>\n</TSO>\n",
         "rules.xml:2: entity=\"woods.entity.tree\" names no entity or texture"},
        {"<TSO>\n<sideadverts replacetexture=\"face\" texture2_1=\"texture.nothing\"/>\n</TSO>\n",
         "rules.xml:2: texture2_1=\"texture.nothing\""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_rules);
        // Written again for each case along with the rules, so every build starts from the same
        // manifest.
        Put("pack.txt", manifest);
        Put("rules.xml", c.m_rules);
        std::string error;
        const uint32_t built = Build(error);
        if (!c.m_error[0])
        {
            EXPECT_EQ(1u, built) << error;
            continue;
        }
        EXPECT_EQ(0u, built);
        EXPECT_NE(std::string::npos, error.find(c.m_error)) << error;
    }
    // A listed pack without a manifest beside this one is an error too.
    Put("pack.txt", "binary rules.xml rules.xml\nchecknames rules rules.xml packs=missing\n");
    std::string error;
    EXPECT_EQ(0u, Build(error));
    EXPECT_NE(std::string::npos, error.find("pack.txt:2: no manifest of the pack \"missing\"")) << error;
}
