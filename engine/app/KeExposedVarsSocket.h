#pragma once

#include "engine/app/linux/KeExposedVarsSocket_Platform.h"

#include <string>
#include <vector>

// The exposed-variables debug connection: listens on a port of the loopback address,
// accepts one developer tool, and exchanges framed packets with it (a 24-byte header:
// "bin.", payload length big-endian, an 8-character identifier, a 64-bit value
// big-endian, then the payload). The running game never opens it; a development
// build would create one and call Update once per frame from the exposed-variables
// update on the game thread. Nothing here is thread-safe.
//
// Everything a tool sends is checked before use: a packet must start with the magic
// and fit the receive buffer (else the connection closes), every count inside a
// payload is checked against the payload's length (ParseValues, ParseFile), and a
// pushed file may only land inside the documents directory (ResolveFilePath).
class KeExposedVarsSocket
{
public:
    enum eState : unsigned int
    {
        eState_Idle = 0,
        eState_OpenRequested = 1,
        eState_Failed = 2,
        eState_Closing = 3,
        eState_Listening = 4,
        eState_Connected = 5,
        eState_WaitingToRetry = 6,
    };

    static const unsigned int k_HEADER_BYTES = 24;
    static const unsigned int k_RECEIVE_CAPACITY = 256 * 1024;

    KeExposedVarsSocket();
    ~KeExposedVarsSocket();

    // Asks for listening on the port (0: any free port) from the next Update.
    void RequestOpen(unsigned short port);
    // Once per frame: opens, accepts, receives and closes as the state asks.
    void Update();
    // Frees the buffer, closes both sockets and returns to idle.
    void Stop();

    // Sending works only while connected. Each returns 1 on success, 0 on failure (a
    // failed send closes the connection at EndSendPacket).
    unsigned int BeginSendPacket(const char* pIdentifier, unsigned long long value, unsigned int length);
    unsigned int SendPacketData(const void* pBytes, unsigned int size);
    unsigned int EndSendPacket();
    unsigned int SendData(const void* pBytes, unsigned int size);

    // Gives the first complete packet held: identifier (up to 8 characters), value,
    // payload and length. Returns 0 when none is complete (or not connected); a buffer
    // that does not start with the magic closes the connection.
    unsigned int BeginGetReceivedPacket(std::string& outIdentifier, unsigned long long& outValue,
                                        const unsigned char*& outData, unsigned int& outLength);
    void EndGetReceivedPacket();

    // The framing itself, over the bytes held so far: k_FRAME_COMPLETE with the
    // packet's parts, k_FRAME_INCOMPLETE while more bytes are needed, or
    // k_FRAME_MALFORMED when the bytes do not start with the magic or announce
    // more than the receive buffer holds.
    static const unsigned int k_FRAME_INCOMPLETE = 0;
    static const unsigned int k_FRAME_COMPLETE = 1;
    static const unsigned int k_FRAME_MALFORMED = 2;
    static unsigned int ReadFrame(const unsigned char* pBytes, unsigned int held, std::string& outIdentifier,
                                  unsigned long long& outValue, const unsigned char*& outData,
                                  unsigned int& outLength);

    unsigned int GetState() const { return m_uState; }
    unsigned short GetListeningPort() const { return m_listen.GetLocalPort(); }
    unsigned int GetListeningAddress() const { return m_listen.GetLocalAddress(); }

    // One received value of an "<EXP>" payload.
    struct Value
    {
        unsigned int m_uNameHash;
        std::vector<float> m_values;
    };
    // Reads an "<EXP>" payload: count, then per variable a name hash, a value count n
    // and n 32-bit words. Returns 1 with every variable in outValues, or 0 (outValues
    // empty) when any count or size runs past the payload.
    static unsigned int ParseValues(const unsigned char* pData, unsigned int length, std::vector<Value>& outValues);
    // Reads an "<FSF>" payload: a zero-terminated name padded with zeros to a multiple
    // of 8 bytes, two 32-bit words, then the file's bytes. Returns 1, or 0 when the
    // name is unterminated or the payload too short.
    static unsigned int ParseFile(const unsigned char* pData, unsigned int length, std::string& outName,
                                  unsigned int& outWord1, unsigned int& outWord2, const unsigned char*& outBytes,
                                  unsigned int& outSize);
    // The path a pushed file may be written to: documents directory + name, when the
    // name is relative and none of its parts is empty, "." or "..". Returns 0 (nothing
    // written to outPath) for any other name.
    static unsigned int ResolveFilePath(const char* pDocumentsDir, const std::string& name, std::string& outPath);

private:
    void CloseSockets();
    unsigned int SendAll(const void* pBytes, unsigned int size);

    unsigned int m_uState;
    unsigned int m_uStateAfterClose;
    std::vector<unsigned char> m_receive;
    unsigned int m_uReceived;
    unsigned int m_uRetryFrames;
    unsigned int m_uRetryAttempts;
    KeExposedVarsSocket_Platform m_listen;
    KeExposedVarsSocket_Platform m_connection;
    unsigned char m_bPacketInHand;
    unsigned char m_bSending;
    unsigned int m_uAnnounced;
    unsigned int m_uSent;
    unsigned char m_bSendFailed;
    unsigned short m_uPort;
};
