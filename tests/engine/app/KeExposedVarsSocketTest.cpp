/*
 * Drives the listening socket from the tool's side over a real loopback connection, and checks its
 * two payload parsers and its path resolver directly on byte arrays. The connection tests open the
 * socket with Listen, join a client with ConnectTool, push raw bytes with ToolSends, then call
 * Update in a loop until the state or a received packet shows the result. That order matters,
 * because the client needs the port the listening socket was given. The parser tests need no
 * connection and call static functions.
 */
#include "engine/app/KeExposedVarsSocket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace
{
// Builds a 24-byte header followed by the payload. The length at offset 4 counts the payload
// alone, and the identifier starts at offset 8 with zeros filling the rest, so it must be at most
// 16 characters to stay inside the header.
std::vector<unsigned char> Packet(const char* pIdentifier, const std::vector<unsigned char>& payload)
{
    std::vector<unsigned char> bytes(24, 0);
    std::memcpy(bytes.data(), "bin.", 4);
    unsigned int length = (unsigned int)payload.size();
    // The length goes out highest byte first: a 16-byte payload gives 0, 0, 0, 16.
    for (int i = 0; i < 4; ++i)
        bytes[4 + i] = (unsigned char)(length >> (24 - 8 * i));
    std::memcpy(bytes.data() + 8, pIdentifier, std::strlen(pIdentifier));
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

// Appends the word in the machine's own byte order, unlike the big-endian length in the packet
// header.
void PutU32(std::vector<unsigned char>& out, unsigned int v)
{
    unsigned char b[4];
    std::memcpy(b, &v, 4);
    out.insert(out.end(), b, b + 4);
}

// A listening connection and a tool connected to it over loopback.
class KeExposedVarsSocketTest : public ::testing::Test
{
protected:
    KeExposedVarsSocket socket;
    // Negative means no tool is open, so TearDown has nothing to close.
    int m_iTool = -1;

    void TearDown() override
    {
        if (m_iTool >= 0)
            close(m_iTool);
    }
    void Listen()
    {
        // Port 0 lets the system pick a free port, so test runs don't collide over a fixed one.
        // ConnectTool asks the socket which port it got.
        socket.RequestOpen(0);
        socket.Update();
        ASSERT_EQ((unsigned int)KeExposedVarsSocket::eState_Listening, socket.GetState());
    }
    void ConnectTool()
    {
        m_iTool = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address;
        std::memset(&address, 0, sizeof(address));
        address.sin_family = AF_INET;
        address.sin_port = htons(socket.GetListeningPort());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The kernel completes a connection to a listening socket before accept is called, so this
        // blocking call can return although Update runs only afterwards, on the same thread.
        ASSERT_EQ(0, connect(m_iTool, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
        for (int i = 0; i < 1000 && socket.GetState() != KeExposedVarsSocket::eState_Connected; ++i)
        {
            socket.Update();
            usleep(1000);
        }
        ASSERT_EQ((unsigned int)KeExposedVarsSocket::eState_Connected, socket.GetState());
    }
    void ToolSends(const std::vector<unsigned char>& bytes)
    {
        ASSERT_EQ((ssize_t)bytes.size(), send(m_iTool, bytes.data(), bytes.size(), 0));
    }
};
}

TEST_F(KeExposedVarsSocketTest, ListensOnLoopbackOnlyAndGreetsTheTool)
{
    Listen();
    EXPECT_EQ(0x7F000001u, socket.GetListeningAddress());
    EXPECT_NE(0u, socket.GetListeningPort());
    ConnectTool();
    unsigned char hello[24];
    // MSG_WAITALL waits for all 24 bytes, even if they arrive in pieces. The test calls no Update
    // while it blocks, so the greeting has to come from the updates made in ConnectTool.
    ASSERT_EQ(24, recv(m_iTool, hello, sizeof(hello), MSG_WAITALL));
    EXPECT_EQ(0, std::memcmp(hello, "bin.", 4));
    EXPECT_EQ(0, std::memcmp(hello + 8, "<HELLO>", 7));
    EXPECT_EQ(0u, (unsigned int)hello[4] | hello[5] | hello[6] | hello[7]);
}

TEST_F(KeExposedVarsSocketTest, ReceivesWholePacketsOnly)
{
    Listen();
    ConnectTool();
    std::vector<unsigned char> payload;
    PutU32(payload, 1);
    PutU32(payload, 0xABCDEF01u);
    PutU32(payload, 1);
    float value = 2.5f;
    unsigned int word;
    // Copies the float's bits, 0x40200000 for 2.5; a plain conversion would store the integer 2.
    std::memcpy(&word, &value, 4);
    PutU32(payload, word);
    // The packet is 40 bytes: 24 of header and four payload words. Cutting it at 30 delivers the
    // whole header but only 6 of the 16 payload bytes.
    std::vector<unsigned char> packet = Packet("<EXP>", payload);

    // Half a packet gives nothing yet.
    ToolSends(std::vector<unsigned char>(packet.begin(), packet.begin() + 30));
    std::string identifier;
    unsigned long long v = 0;
    const unsigned char* pData = nullptr;
    unsigned int length = 0;
    for (int i = 0; i < 50; ++i)
        socket.Update();
    EXPECT_EQ(0u, socket.BeginGetReceivedPacket(identifier, v, pData, length));
    ToolSends(std::vector<unsigned char>(packet.begin() + 30, packet.end()));
    unsigned int got = 0;
    for (int i = 0; i < 1000 && !got; ++i)
    {
        socket.Update();
        got = socket.BeginGetReceivedPacket(identifier, v, pData, length);
        if (!got)
            usleep(1000);
    }
    ASSERT_EQ(1u, got);
    EXPECT_EQ("<EXP>", identifier);
    ASSERT_EQ(16u, length);
    std::vector<KeExposedVarsSocket::Value> values;
    ASSERT_EQ(1u, KeExposedVarsSocket::ParseValues(pData, length, values));
    ASSERT_EQ(1u, values.size());
    EXPECT_EQ(0xABCDEF01u, values[0].m_uNameHash);
    EXPECT_EQ(std::vector<float>{2.5f}, values[0].m_values);
    // pData is read only before this call, which gives the packet up. Nothing else was sent, so
    // the next request finds none.
    socket.EndGetReceivedPacket();
    EXPECT_EQ(0u, socket.BeginGetReceivedPacket(identifier, v, pData, length));
}

TEST_F(KeExposedVarsSocketTest, MalformedStreamClosesAndListensAgain)
{
    struct Case
    {
        const char* name;
        std::vector<unsigned char> bytes;
    };
    std::vector<unsigned char> badMagic = Packet("<EXP>", {1, 2, 3, 4});
    badMagic[0] = 'X';
    std::vector<unsigned char> huge = Packet("<EXP>", {});
    // Raises the top length byte, announcing 0x7F000000 bytes. Only the 24-byte header is sent, so
    // the announced length alone must cause the refusal.
    huge[4] = 0x7F;
    const Case cases[] = {{"bad magic", badMagic}, {"length beyond the buffer", huge}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Only the first case has to open the socket; the next one reuses the listening state that
        // the previous case ended in.
        if (socket.GetState() != KeExposedVarsSocket::eState_Listening)
            Listen();
        ConnectTool();
        ToolSends(c.bytes);
        std::string identifier;
        unsigned long long v = 0;
        const unsigned char* pData = nullptr;
        unsigned int length = 0;
        for (int i = 0; i < 1000 && socket.GetState() == KeExposedVarsSocket::eState_Connected; ++i)
        {
            socket.Update();
            EXPECT_EQ(0u, socket.BeginGetReceivedPacket(identifier, v, pData, length));
            usleep(500);
        }
        EXPECT_EQ((unsigned int)KeExposedVarsSocket::eState_Closing, socket.GetState());
        // Two updates take the socket from closing back to listening, with no new RequestOpen.
        socket.Update();
        socket.Update();
        EXPECT_EQ((unsigned int)KeExposedVarsSocket::eState_Listening, socket.GetState());
        close(m_iTool);
        // Keeps TearDown from closing the same descriptor a second time.
        m_iTool = -1;
    }
}

TEST(KeExposedVarsSocketParseTest, ValueCountsAreCheckedAgainstTheLength)
{
    struct Case
    {
        const char* name;
        std::vector<unsigned int> words;
        unsigned int ok;
    };
    // The words are a variable count, then a hash, a value count and the values for each variable.
    // Two rows target 32-bit overflow: 0x40000000 values of 4 bytes wrap to 0, and 0x20000001
    // variables of at least 8 bytes wrap to 8, exactly what follows the count there.
    const Case cases[] = {
        {"empty list", {0}, 1},
        {"two variables", {2, 7, 1, 0, 8, 2, 0, 0}, 1},
        {"count larger than the payload", {1000000, 7, 0}, 0},
        {"value count runs past the end", {1, 7, 0x40000000, 0}, 0},
        {"second variable cut short", {2, 7, 0, 8}, 0},
        {"huge count that wraps when multiplied", {0x20000001, 1, 0}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> payload;
        for (unsigned int w : c.words)
            PutU32(payload, w);
        std::vector<KeExposedVarsSocket::Value> values;
        EXPECT_EQ(c.ok, KeExposedVarsSocket::ParseValues(payload.data(), (unsigned int)payload.size(), values));
        if (!c.ok)
        {
            // A refusal must leave no partial result, even when the first variable was complete,
            // as in the row cut short.
            EXPECT_TRUE(values.empty());
        }
    }
    std::vector<KeExposedVarsSocket::Value> values;
    EXPECT_EQ(0u, KeExposedVarsSocket::ParseValues(nullptr, 0, values));
}

TEST(KeExposedVarsSocketParseTest, FilePushesStayInsideTheDocumentsDirectory)
{
    // The name and its zeros fill 16 bytes, the two words sit at 16 and 20, and the file's content
    // is the single byte at 24.
    std::vector<unsigned char> payload = {'s', 'a', 'v', 'e', '.', 'x', 'm', 'l', 0, 0, 0, 0, 0, 0, 0, 0};
    PutU32(payload, 5);
    PutU32(payload, 6);
    payload.push_back('X');
    std::string name;
    unsigned int w1 = 0, w2 = 0, size = 0;
    const unsigned char* pBytes = nullptr;
    ASSERT_EQ(1u, KeExposedVarsSocket::ParseFile(payload.data(), (unsigned int)payload.size(), name, w1, w2, pBytes,
                                                 size));
    EXPECT_EQ("save.xml", name);
    EXPECT_EQ(5u, w1);
    EXPECT_EQ(6u, w2);
    ASSERT_EQ(1u, size);
    EXPECT_EQ('X', pBytes[0]);

    std::vector<unsigned char> unterminated = {'a', 'b', 'c'};
    EXPECT_EQ(0u, KeExposedVarsSocket::ParseFile(unterminated.data(), 3, name, w1, w2, pBytes, size));
    // Only two bytes follow the name and its zeros, too few for the two words.
    std::vector<unsigned char> noWords = {'a', 0, 0, 0, 0, 0, 0, 0, 1, 2};
    EXPECT_EQ(0u, KeExposedVarsSocket::ParseFile(noWords.data(), 10, name, w1, w2, pBytes, size));

    struct Case
    {
        const char* name;
        const char* expected;   // null: refused
    };
    const Case cases[] = {
        {"save.xml", "/docs/save.xml"},     {"cars/setup.xml", "/docs/cars/setup.xml"},
        {"../escape", nullptr},             {"cars/../../x", nullptr},
        {"/etc/passwd", nullptr},           {"./x", nullptr},
        {"a//b", nullptr},                  {"", nullptr},
        {"dir/", nullptr},                  {"..\\x", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The marker shows that a refused name leaves the output path as it was.
        std::string path = "untouched";
        unsigned int ok = KeExposedVarsSocket::ResolveFilePath("/docs", c.name, path);
        EXPECT_EQ(c.expected ? 1u : 0u, ok);
        EXPECT_EQ(c.expected ? std::string(c.expected) : std::string("untouched"), path);
    }
    std::string path;
    EXPECT_EQ(0u, KeExposedVarsSocket::ResolveFilePath("", "x", path));
}
