/*
 * Runs a framed debug connection as a state machine stepped by Update, one transition at a time,
 * from opening through listening to connected and back through closing. Received bytes collect in
 * m_receive, where ReadFrame finds the packet at the front; BeginGetReceivedPacket hands out
 * pointers into that buffer and EndGetReceivedPacket removes the packet. Sending is a begin, data,
 * end sequence whose byte count must match the announced length. The static parsers work only on
 * the bytes passed to them and use no connection state.
 */
#include "engine/app/KeExposedVarsSocket.h"

#include <cstring>
#include <strings.h>

namespace
{
const char k_MAGIC[4] = {'b', 'i', 'n', '.'};

// Payload words are read in the machine's own byte order, unlike the big-endian header. Copying
// through memcpy allows p to have any alignment.
unsigned int ReadU32Native(const unsigned char* p)
{
    unsigned int v;
    std::memcpy(&v, p, 4);
    return v;
}

// Bytes 00 00 01 2C give 1 * 256 + 44 = 300.
unsigned int ReadU32Big(const unsigned char* p)
{
    return ((unsigned int)p[0] << 24) | ((unsigned int)p[1] << 16) | ((unsigned int)p[2] << 8) | p[3];
}

unsigned long long ReadU64Big(const unsigned char* p)
{
    return ((unsigned long long)ReadU32Big(p) << 32) | ReadU32Big(p + 4);
}
}

KeExposedVarsSocket::KeExposedVarsSocket()
    : m_uState(eState_Idle), m_uStateAfterClose(eState_Idle), m_uReceived(0), m_uRetryFrames(0),
      m_uRetryAttempts(0), m_bPacketInHand(0), m_bSending(0), m_uAnnounced(0), m_uSent(0), m_bSendFailed(0),
      m_uPort(0)
{
}

KeExposedVarsSocket::~KeExposedVarsSocket()
{
    Stop();
}

void KeExposedVarsSocket::RequestOpen(unsigned short port)
{
    m_uPort = port;
    m_uState = eState_OpenRequested;
    // A tool that leaves (or breaks the protocol) is followed by listening again.
    m_uStateAfterClose = eState_OpenRequested;
}

void KeExposedVarsSocket::CloseSockets()
{
    m_connection.Close();
    m_listen.Close();
}

// Frees the receive buffer, so a payload pointer from BeginGetReceivedPacket is dead afterwards.
void KeExposedVarsSocket::Stop()
{
    m_receive.clear();
    m_receive.shrink_to_fit();
    m_uReceived = 0;
    m_bPacketInHand = 0;
    CloseSockets();
    m_uState = eState_Idle;
}

void KeExposedVarsSocket::Update()
{
    switch (m_uState)
    {
    case eState_OpenRequested:
        if (!m_listen.Open())
        {
            m_uRetryFrames = 0;
            m_uState = eState_WaitingToRetry;
            break;
        }
        m_uRetryFrames = 0;
        m_uRetryAttempts = 0;
        // Only a failed Open is retried; a failed Bind or Listen goes to failed, and the next
        // update closes the sockets and goes idle.
        m_uState = m_listen.Bind(m_uPort) && m_listen.Listen() ? eState_Listening : eState_Failed;
        break;
    case eState_Failed:
        CloseSockets();
        m_uState = eState_Idle;
        break;
    case eState_Closing:
        CloseSockets();
        m_uState = m_uStateAfterClose;
        break;
    case eState_Listening:
    {
        unsigned int readable = 0;
        if (!m_listen.PollRead(readable) || !readable)
            break;
        unsigned int address = 0;
        unsigned short port = 0;
        if (!m_listen.Accept(address, port, m_connection))
            break;
        // One tool at a time: listening ends here and starts again through closing and
        // m_uStateAfterClose once this tool is gone.
        m_listen.Close();
        m_receive.assign(k_RECEIVE_CAPACITY, 0);
        m_uReceived = 0;
        m_bPacketInHand = 0;
        m_bSending = 0;
        m_bSendFailed = 0;
        // Must come before the greeting, because BeginSendPacket refuses to send in any other
        // state.
        m_uState = eState_Connected;
        if (!BeginSendPacket("<HELLO>", 0, 0) || !EndSendPacket())
            m_uState = eState_Closing;
        break;
    }
    case eState_Connected:
    {
        unsigned int readable = 0;
        if (!m_connection.PollRead(readable))
        {
            m_uState = eState_Closing;
            break;
        }
        // With a full buffer nothing is read until EndGetReceivedPacket makes room.
        if (!readable || m_uReceived >= m_receive.size())
            break;
        unsigned int got = 0;
        // Readable with zero bytes received is taken as the end of the connection, just like an
        // error.
        if (!m_connection.Recv(m_receive.data() + m_uReceived, (unsigned int)m_receive.size() - m_uReceived, got) ||
            got == 0)
        {
            m_uState = eState_Closing;
            break;
        }
        m_uReceived += got;
        break;
    }
    case eState_WaitingToRetry:
        // Each failed open waits 30 updates. The first four then pass through closing, which leads
        // back to opening; the fifth without a successful Open between them gives up, after 150
        // waiting updates.
        if (++m_uRetryFrames >= 30)
        {
            m_uRetryFrames = 0;
            ++m_uRetryAttempts;
            m_uState = m_uRetryAttempts >= 5 ? eState_Failed : eState_Closing;
        }
        break;
    default:
        break;
    }
}

// Send may take only part of the bytes, so this loops over the rest. Zero bytes sent counts as
// failure, otherwise the loop might never end.
unsigned int KeExposedVarsSocket::SendAll(const void* pBytes, unsigned int size)
{
    const unsigned char* p = static_cast<const unsigned char*>(pBytes);
    while (size > 0)
    {
        unsigned int sent = 0;
        if (!m_connection.Send(p, size, sent) || sent == 0)
            return 0;
        p += sent;
        size -= sent;
    }
    return 1;
}

// Bypasses the packet accounting: bytes sent here are not added to m_uSent, so a payload sent this
// way makes EndSendPacket fail.
unsigned int KeExposedVarsSocket::SendData(const void* pBytes, unsigned int size)
{
    if (m_uState != eState_Connected)
        return 0;
    return SendAll(pBytes, size);
}

unsigned int KeExposedVarsSocket::BeginSendPacket(const char* pIdentifier, unsigned long long value,
                                                  unsigned int length)
{
    if (m_uState != eState_Connected)
        return 0;
    unsigned char header[k_HEADER_BYTES];
    std::memset(header, 0, sizeof(header));
    std::memcpy(header, k_MAGIC, 4);
    // Most significant byte first: a length of 300 is written as 00 00 01 2C.
    for (int i = 0; i < 4; ++i)
        header[4 + i] = (unsigned char)(length >> (24 - 8 * i));
    // Stops at 8 characters without a terminator; a shorter identifier keeps the zeros from
    // memset, so "<HELLO>" fills 7 bytes and leaves one zero.
    for (unsigned int i = 0; i < 8 && pIdentifier && pIdentifier[i]; ++i)
        header[8 + i] = (unsigned char)pIdentifier[i];
    for (int i = 0; i < 8; ++i)
        header[16 + i] = (unsigned char)(value >> (56 - 8 * i));
    m_bSending = 1;
    m_uAnnounced = length;
    m_uSent = 0;
    // A failure may leave part of a header on the stream, so it is remembered and EndSendPacket
    // closes the connection.
    m_bSendFailed = SendAll(header, sizeof(header)) ? 0 : 1;
    return m_bSendFailed ? 0u : 1u;
}

unsigned int KeExposedVarsSocket::SendPacketData(const void* pBytes, unsigned int size)
{
    if (!m_bSending || m_bSendFailed)
        return 0;
    // Never send more than the header announced: the tool would read it as the next header.
    if (size > m_uAnnounced - m_uSent)
    {
        m_bSendFailed = 1;
        return 0;
    }
    if (!SendAll(pBytes, size))
    {
        m_bSendFailed = 1;
        return 0;
    }
    m_uSent += size;
    return 1;
}

// Sending too little is a failure too: with 100 bytes announced and 60 sent, the tool would take
// the next header as payload, so the connection is closed.
unsigned int KeExposedVarsSocket::EndSendPacket()
{
    unsigned int ok = m_bSending && !m_bSendFailed && m_uSent == m_uAnnounced;
    if (!ok)
        m_uState = eState_Closing;
    m_bSending = 0;
    return ok ? 1u : 0u;
}

unsigned int KeExposedVarsSocket::ReadFrame(const unsigned char* pBytes, unsigned int held, std::string& outIdentifier,
                                            unsigned long long& outValue, const unsigned char*& outData,
                                            unsigned int& outLength)
{
    if (!pBytes || held < k_HEADER_BYTES)
        return k_FRAME_INCOMPLETE;
    const unsigned int length = ReadU32Big(pBytes + 4);
    // A packet that cannot fit the buffer would never complete: the tool is broken.
    if (std::memcmp(pBytes, k_MAGIC, 4) != 0 || length > k_RECEIVE_CAPACITY - k_HEADER_BYTES)
        return k_FRAME_MALFORMED;
    // The limit above keeps this sum from overflowing. A length of 80 needs 104 bytes held, so 100
    // is still incomplete.
    if (held < length + k_HEADER_BYTES)
        return k_FRAME_INCOMPLETE;
    // The ninth byte terminates an identifier that uses all 8 characters.
    char identifier[9];
    std::memcpy(identifier, pBytes + 8, 8);
    identifier[8] = 0;
    outIdentifier = identifier;
    outValue = ReadU64Big(pBytes + 16);
    outData = pBytes + k_HEADER_BYTES;
    outLength = length;
    return k_FRAME_COMPLETE;
}

// Does not remove the packet: until EndGetReceivedPacket is called, another call returns the same
// one. outData points into the receive buffer, so finish with it before that call.
unsigned int KeExposedVarsSocket::BeginGetReceivedPacket(std::string& outIdentifier, unsigned long long& outValue,
                                                         const unsigned char*& outData, unsigned int& outLength)
{
    if (m_uState != eState_Connected)
        return 0;
    const unsigned int frame = ReadFrame(m_receive.data(), m_uReceived, outIdentifier, outValue, outData, outLength);
    if (frame == k_FRAME_MALFORMED)
    {
        m_uState = eState_Closing;
        return 0;
    }
    if (frame != k_FRAME_COMPLETE)
        return 0;
    m_bPacketInHand = 1;
    return 1;
}

void KeExposedVarsSocket::EndGetReceivedPacket()
{
    if (!m_bPacketInHand)
        return;
    // The size is read again from the header at the front, which Update leaves alone because it
    // only appends. With 60 bytes held and a 16-byte payload, 40 are dropped and 20 move to the
    // front.
    unsigned int size = ReadU32Big(m_receive.data() + 4) + k_HEADER_BYTES;
    std::memmove(m_receive.data(), m_receive.data() + size, m_uReceived - size);
    m_uReceived -= size;
    m_bPacketInHand = 0;
}

unsigned int KeExposedVarsSocket::ParseValues(const unsigned char* pData, unsigned int length,
                                              std::vector<Value>& outValues)
{
    outValues.clear();
    if (!pData || length < 4)
        return 0;
    unsigned long long offset = 0;
    unsigned int count = ReadU32Native(pData);
    offset += 4;
    // Each variable takes at least 8 bytes: a count larger than that cannot be true.
    if ((unsigned long long)count * 8 > length - offset)
        return 0;
    std::vector<Value> values;
    values.reserve(count);
    for (unsigned int i = 0; i < count; ++i)
    {
        if (offset + 8 > length)
            return 0;
        Value value;
        value.m_uNameHash = ReadU32Native(pData + offset);
        unsigned int n = ReadU32Native(pData + offset + 4);
        offset += 8;
        // Multiplied in 64 bits, because an n of 0x40000000 times 4 would wrap to 0 in 32 bits and
        // pass.
        if ((unsigned long long)n * 4 > length - offset)
            return 0;
        value.m_values.resize(n);
        if (n)
            std::memcpy(value.m_values.data(), pData + offset, (size_t)n * 4);
        offset += (unsigned long long)n * 4;
        values.push_back(std::move(value));
    }
    // Values are handed over only after all have parsed, so a failure midway leaves outValues
    // empty.
    outValues.swap(values);
    return 1;
}

unsigned int KeExposedVarsSocket::ParseFile(const unsigned char* pData, unsigned int length, std::string& outName,
                                            unsigned int& outWord1, unsigned int& outWord2,
                                            const unsigned char*& outBytes, unsigned int& outSize)
{
    if (!pData)
        return 0;
    const void* pZero = std::memchr(pData, 0, length);
    if (!pZero)
        return 0;
    unsigned int nameLength = (unsigned int)(static_cast<const unsigned char*>(pZero) - pData);
    // Rounds the name and its terminator up to a multiple of 8: 7 characters take 8 bytes, 8
    // characters take 16.
    unsigned long long padded = ((unsigned long long)nameLength + 1 + 7) / 8 * 8;
    if (padded + 8 > length)
        return 0;
    outName.assign(reinterpret_cast<const char*>(pData), nameLength);
    outWord1 = ReadU32Native(pData + padded);
    outWord2 = ReadU32Native(pData + padded + 4);
    // Points into pData without copying, so it lives only as long as the payload.
    outBytes = pData + padded + 8;
    outSize = length - (unsigned int)(padded + 8);
    return 1;
}

unsigned int KeExposedVarsSocket::ResolveFilePath(const char* pDocumentsDir, const std::string& name,
                                                  std::string& outPath)
{
    if (!pDocumentsDir || !*pDocumentsDir || name.empty() || name[0] == '/')
        return 0;
    size_t start = 0;
    // The <= lets a trailing slash yield one last empty part, so "dir/" is refused like "a//b".
    while (start <= name.size())
    {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        std::string part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == ".." || part.find('\\') != std::string::npos)
            return 0;
        start = end + 1;
    }
    std::string documents = pDocumentsDir;
    if (documents.back() != '/')
        documents += '/';
    outPath = documents + name;
    return 1;
}
