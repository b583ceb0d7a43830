// The manager's side of the debug connection, opened by the test the way a
// developer build would: a tool on loopback is greeted, told the whole list,
// told each addition, and can push a value and a file; files stay inside the
// documents folder and a payload whose counts overrun it ends the connection.
#include "engine/app/KeExposedVarsManager.h"
#include "engine/app/KeExposedVarsSocket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
// Appends the word in the machine's own byte order, the way U32 below reads it back. The length in
// a packet header is different: it is sent high byte first.
void PutU32(std::vector<unsigned char>& out, unsigned int v)
{
    unsigned char b[4];
    std::memcpy(b, &v, 4);
    out.insert(out.end(), b, b + 4);
}

// Frames a payload behind a 24-byte header: the mark "bin.", the length in bytes 4 to 7, then the
// identifier from byte 8 with zeros after it. The length counts the payload alone, not the header.
std::vector<unsigned char> Packet(const char* identifier, const std::vector<unsigned char>& payload)
{
    std::vector<unsigned char> bytes(24, 0);
    std::memcpy(bytes.data(), "bin.", 4);
    const unsigned int length = (unsigned int)payload.size();
    // High byte first: a payload of 300 bytes (0x12C) is written as 00 00 01 2C.
    for (int i = 0; i < 4; ++i)
        bytes[4 + i] = (unsigned char)(length >> (24 - 8 * i));
    std::memcpy(bytes.data() + 8, identifier, std::strlen(identifier));
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

// Lays out a file push: the name with its terminator, zeros up to a multiple of 8, two words, then
// the file's bytes. "tuning/pushed.txt" has 17 characters, 18 with the terminator, so it is padded
// to 24 and the data starts at offset 32.
std::vector<unsigned char> FilePush(const std::string& name, const std::string& data)
{
    std::vector<unsigned char> payload(name.begin(), name.end());
    payload.push_back(0);
    while (payload.size() % 8)
        payload.push_back(0);
    PutU32(payload, 1);
    PutU32(payload, 2);
    payload.insert(payload.end(), data.begin(), data.end());
    return Packet("<FSF>", payload);
}

struct Received
{
    std::string identifier;
    std::vector<unsigned char> payload;
};

class KeExposedVarsConnectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/keexposedvarsXXXXXX";
        const char* made = ::mkdtemp(pattern);
        ASSERT_NE(nullptr, made);
        m_root = made;
        std::filesystem::create_directories(m_root + "/documents");
        // Port 0 lets the system pick a free port, so parallel test processes do not collide; the
        // tool asks for the real number below.
        ASSERT_EQ(1u, m.OpenToolConnection(0, (m_root + "/documents").c_str()));
        m.Update();
        ASSERT_EQ((unsigned int)KeExposedVarsSocket::eState_Listening, m.GetConnection()->GetState());
        EXPECT_EQ(0x7F000001u, m.GetConnection()->GetListeningAddress());

        m_tool = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(m.GetConnection()->GetListeningPort());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(0, ::connect(m_tool, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
        // Without a receive timeout, a packet that does not come would hang the test; with it,
        // recv gives up after ten seconds and ToolReceives reports an empty identifier.
        timeval wait = {10, 0};
        ::setsockopt(m_tool, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
        // The manager does its socket work in Update, so the test has to run frames until it
        // notices the tool. The bound of 2000 frames, about two seconds or more, turns a lost
        // connection into a failure.
        for (int i = 0; i < 2000 && m.GetConnection()->GetState() != KeExposedVarsSocket::eState_Connected; ++i)
        {
            m.Update();
            ::usleep(1000);
        }
        ASSERT_EQ((unsigned int)KeExposedVarsSocket::eState_Connected, m.GetConnection()->GetState());
    }
    void TearDown() override
    {
        // The manager outlives the fixture, so the connection must be closed here or the next test
        // would start with it still open.
        m.CloseConnection();
        if (m_tool >= 0)
            ::close(m_tool);
        // The error code overload keeps a failed clean-up from throwing out of TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    // The next packet the tool gets (empty identifier when none came).
    Received ToolReceives()
    {
        Received r;
        unsigned char header[24];
        if (::recv(m_tool, header, sizeof(header), MSG_WAITALL) != 24 || std::memcmp(header, "bin.", 4) != 0)
            return r;
        const unsigned int length = (unsigned(header[4]) << 24) | (unsigned(header[5]) << 16) |
                                    (unsigned(header[6]) << 8) | unsigned(header[7]);
        // An identifier that fills its eight bytes has no terminator, so the search for one is
        // limited to eight.
        r.identifier.assign(reinterpret_cast<const char*>(header + 8), strnlen(reinterpret_cast<const char*>(header + 8), 8));
        r.payload.resize(length);
        // A payload cut short is reported like a missing packet, by an empty identifier.
        if (length && ::recv(m_tool, r.payload.data(), length, MSG_WAITALL) != (ssize_t)length)
            r.identifier.clear();
        return r;
    }
    void ToolSends(const std::vector<unsigned char>& bytes)
    {
        ASSERT_EQ((ssize_t)bytes.size(), ::send(m_tool, bytes.data(), bytes.size(), 0));
    }
    // Frames until the tool's bytes have arrived and been handled.
    void RunFrames(int frames)
    {
        for (int i = 0; i < frames; ++i)
        {
            m.Update();
            ::usleep(1000);
        }
    }
    static unsigned int U32(const std::vector<unsigned char>& bytes, size_t offset)
    {
        unsigned int v = 0;
        // Copied bytewise because the offset need not be aligned; callers check the payload size
        // first.
        std::memcpy(&v, bytes.data() + offset, 4);
        return v;
    }

    KeExposedVarsManager& m = *KeExposedVarsManager::GetInstance();
    std::string m_root;
    int m_tool = -1;
};
}  // namespace

TEST_F(KeExposedVarsConnectionTest, ToolIsToldTheListAndEachAdditionAndCanPushAValueAndAFile)
{
    Received hello = ToolReceives();
    EXPECT_EQ("<HELLO>", hello.identifier);
    m.Update();
    Received list = ToolReceives();
    ASSERT_EQ("<EXPR>", list.identifier);
    ASSERT_GE(list.payload.size(), 4u);
    // The first word of the list is the number of variables. With three of them the payload would
    // be 4 + 4 * 3 = 16 bytes.
    EXPECT_EQ(m.GetVariableCount(), U32(list.payload, 0));
    EXPECT_EQ(4u + 4u * U32(list.payload, 0), list.payload.size()) << "each variable: a size and its empty packet";

    // A variable added while the tool listens reaches it as one addition.
    float tunable = 1.5f;
    m.ExposeF32("Test/Connection/", "Tunable", &tunable, 0.0f, 10.0f, 0.5f, 0, nullptr, nullptr, nullptr);
    m.Update();
    Received delta = ToolReceives();
    ASSERT_EQ("<EXPD>", delta.identifier);
    // Three words: the number of changes, the size of the variable's packet, and the added flag.
    ASSERT_EQ(12u, delta.payload.size());
    EXPECT_EQ(1u, U32(delta.payload, 0)) << "one change";
    EXPECT_EQ(0u, U32(delta.payload, 4)) << "its packet is empty";
    EXPECT_EQ(1u, U32(delta.payload, 8)) << "an addition";

    // A new value for it and a file: the value packet is taken (the registry never
    // writes a value), the file lands in the documents folder.
    std::vector<unsigned char> values;
    PutU32(values, 1);
    PutU32(values, m.FindVariable("Test/Connection/Tunable")->m_nameHash);
    PutU32(values, 1);
    float newValue = 4.0f;
    unsigned int word;
    // Sends the bits of the float unchanged; 4.0f travels as the word 0x40800000.
    std::memcpy(&word, &newValue, 4);
    PutU32(values, word);
    ToolSends(Packet("<exp>", values));
    ToolSends(FilePush("tuning/pushed.txt", "pushed bytes"));
    // No frame has run since the sends, so the push is still waiting in the socket and the folder
    // exists by the time it is handled.
    std::filesystem::create_directories(m_root + "/documents/tuning");
    RunFrames(200);
    EXPECT_EQ((unsigned int)KeExposedVarsSocket::eState_Connected, m.GetConnection()->GetState());
    EXPECT_EQ(1.5f, tunable);
    std::ifstream pushed(m_root + "/documents/tuning/pushed.txt", std::ios::binary);
    EXPECT_EQ("pushed bytes", std::string(std::istreambuf_iterator<char>(pushed), std::istreambuf_iterator<char>()));
    // The record points at a local, so it has to leave the registry before this function returns.
    m.RemoveExposed("Test/Connection/", "Tunable");
}

TEST_F(KeExposedVarsConnectionTest, FilesStayInTheDocumentsFolderAndOverrunningCountsEndTheConnection)
{
    EXPECT_EQ("<HELLO>", ToolReceives().identifier);
    // Two names climb out of the folder, one directly and one by way of a subfolder, and one is
    // absolute. The last would resolve inside the folder but is turned down as well.
    for (const char* name : {"../escaped.txt", "/tmp/escaped.txt", "a/../../escaped.txt", "./escaped.txt"})
        ToolSends(FilePush(name, "outside"));
    RunFrames(200);
    EXPECT_FALSE(std::filesystem::exists(m_root + "/escaped.txt"));
    EXPECT_FALSE(std::filesystem::exists(m_root + "/documents/escaped.txt"));
    // A refused file is dropped without ending the connection, which the next step needs.
    EXPECT_EQ((unsigned int)KeExposedVarsSocket::eState_Connected, m.GetConnection()->GetState());

    std::vector<unsigned char> values;
    PutU32(values, 1000);  // a thousand variables announced, none sent
    PutU32(values, 1);
    // The payload is only 8 bytes long, so the announced count cannot be met from it.
    ToolSends(Packet("<EXP>", values));
    RunFrames(200);
    EXPECT_NE((unsigned int)KeExposedVarsSocket::eState_Connected, m.GetConnection()->GetState());
}
