#pragma once

// One TCP socket of the exposed-variables debug connection (Linux, POSIX sockets).
// Only the game thread uses it, inside the exposed-variables update. Every call
// returns 1 on success and 0 on failure; failures are written to standard error as
// "ERR:  <operation>: <call>: socket error <reason>".
class KeExposedVarsSocket_Platform
{
public:
    KeExposedVarsSocket_Platform() : m_iSocket(-1) {}
    ~KeExposedVarsSocket_Platform() { Close(); }

    // A TCP socket over IPv4 with address reuse on.
    unsigned int Open();
    unsigned int Close();
    // Binds to the loopback address only: the connection is a developer's tool on the
    // same machine and must not be reachable from the network. Port 0 picks a free port.
    unsigned int Bind(unsigned short port);
    unsigned int Listen();
    // Accepts one peer. Peers that are not IPv4 are refused.
    unsigned int Accept(unsigned int& outAddress, unsigned short& outPort, KeExposedVarsSocket_Platform& outConnection);
    // Whether data (or a peer) is waiting, without blocking.
    unsigned int PollRead(unsigned int& outReadable);
    unsigned int Recv(void* pBuffer, unsigned int size, unsigned int& outReceived);
    // A send that cannot finish within a second fails instead of stalling the game.
    unsigned int Send(const void* pBuffer, unsigned int size, unsigned int& outSent);
    // The local port (after Bind), 0 when unknown.
    unsigned short GetLocalPort() const;
    // The local IPv4 address, most significant byte first (after Bind), 0 when unknown.
    unsigned int GetLocalAddress() const;

    int m_iSocket;   // -1 when closed
};
