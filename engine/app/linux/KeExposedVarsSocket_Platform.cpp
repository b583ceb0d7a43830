/*
 * Wraps the POSIX calls for a small TCP server and reports errors through Fail. The listening
 * object goes through Open, Bind and Listen in that order; PollRead then tells when a peer waits,
 * and Accept moves the new descriptor into a second object of the same class. That second object
 * carries the data with PollRead, Recv and Send. Each object owns its descriptor until Close.
 */
#include "engine/app/linux/KeExposedVarsSocket_Platform.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// Reads errno, so it must run directly after the failed call, before another call can change it.
// The constant 0 lets callers report and fail in one statement.
unsigned int Fail(const char* pOperation, const char* pCall)
{
    std::fprintf(stderr, "ERR:  %s: %s: socket error %s\n", pOperation, pCall, std::strerror(errno));
    return 0;
}
}

unsigned int KeExposedVarsSocket_Platform::Open()
{
    // Reopening an object that still holds a socket would otherwise leak the old descriptor.
    Close();
    m_iSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_iSocket < 0)
        return Fail("Open", "socket");
    int on = 1;
    // Without address reuse, binding the same port soon after a restart can fail while old
    // connections are still in TIME_WAIT.
    if (setsockopt(m_iSocket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0)
    {
        Fail("Open", "setsockopt failed");
        Close();
        return 0;
    }
    return 1;
}

// May be called repeatedly: a closed object returns 1 at once. Resetting to -1 stops a later
// Close, such as the destructor's, from closing a number the system has since given to something
// else.
unsigned int KeExposedVarsSocket_Platform::Close()
{
    if (m_iSocket < 0)
        return 1;
    shutdown(m_iSocket, SHUT_RDWR);
    close(m_iSocket);
    m_iSocket = -1;
    return 1;
}

unsigned int KeExposedVarsSocket_Platform::Bind(unsigned short port)
{
    sockaddr_in address;
    std::memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    // Port and address go into the structure in network byte order, hence htons and htonl here and
    // the reverse conversions in Accept and the getters.
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(m_iSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        return Fail("Bind", "bind");
    return 1;
}

unsigned int KeExposedVarsSocket_Platform::Listen()
{
    if (listen(m_iSocket, 1) != 0)
        return Fail("Listen", "listen");
    return 1;
}

// Blocks when no peer is waiting, so PollRead should report one first. The output values and
// outConnection change only on success.
unsigned int KeExposedVarsSocket_Platform::Accept(unsigned int& outAddress, unsigned short& outPort,
                                                  KeExposedVarsSocket_Platform& outConnection)
{
    sockaddr_storage peer;
    socklen_t length = sizeof(peer);
    int fd = accept4(m_iSocket, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (fd < 0)
        return Fail("Accept", "accept");
    if (peer.ss_family != AF_INET || length != sizeof(sockaddr_in))
    {
        close(fd);
        std::fprintf(stderr, "ERR:  %s: %s: socket error \n", "Accept", "Not accepting unknown connection type, sorry.\n");
        return 0;
    }
    const sockaddr_in& in = reinterpret_cast<const sockaddr_in&>(peer);
    outAddress = ntohl(in.sin_addr.s_addr);
    outPort = ntohs(in.sin_port);
    // The limit belongs to the accepted socket, where Send runs, and not to the listening one.
    timeval timeout = {1, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    // A connection still held by outConnection is closed before the new descriptor replaces it.
    outConnection.Close();
    outConnection.m_iSocket = fd;
    return 1;
}

unsigned int KeExposedVarsSocket_Platform::PollRead(unsigned int& outReadable)
{
    outReadable = 0;
    // FD_SET with a descriptor of FD_SETSIZE or more would write outside the set. This case
    // returns 0 without an error line.
    if (m_iSocket < 0 || m_iSocket >= FD_SETSIZE)
        return 0;
    fd_set set;
    FD_ZERO(&set);
    FD_SET(m_iSocket, &set);
    timeval zero = {0, 0};
    // select counts a peer's closing as readable too; the Recv that follows then yields zero
    // bytes.
    int ready = select(m_iSocket + 1, &set, nullptr, nullptr, &zero);
    if (ready < 0)
        return Fail("PollRead", "select");
    outReadable = ready > 0 ? 1u : 0u;
    return 1;
}

// Returning 1 with outReceived at 0 means the peer closed the connection, provided size was not 0.
// With nothing waiting the call blocks.
unsigned int KeExposedVarsSocket_Platform::Recv(void* pBuffer, unsigned int size, unsigned int& outReceived)
{
    outReceived = 0;
    ssize_t got = recv(m_iSocket, pBuffer, size, 0);
    if (got < 0)
        return Fail("Recv", "recv");
    outReceived = (unsigned int)got;
    return 1;
}

unsigned int KeExposedVarsSocket_Platform::Send(const void* pBuffer, unsigned int size, unsigned int& outSent)
{
    outSent = 0;
    // MSG_NOSIGNAL makes a vanished peer an ordinary error instead of a SIGPIPE that would end the
    // process. A partial send also returns 1, so outSent has to be compared with size.
    ssize_t sent = send(m_iSocket, pBuffer, size, MSG_NOSIGNAL);
    if (sent < 0)
        return Fail("Send", "send");
    outSent = (unsigned int)sent;
    return 1;
}

unsigned short KeExposedVarsSocket_Platform::GetLocalPort() const
{
    sockaddr_in address;
    socklen_t length = sizeof(address);
    // The system is asked rather than the caller's value remembered, so a port picked by Bind(0)
    // is reported correctly.
    if (m_iSocket < 0 || getsockname(m_iSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

unsigned int KeExposedVarsSocket_Platform::GetLocalAddress() const
{
    sockaddr_in address;
    socklen_t length = sizeof(address);
    if (m_iSocket < 0 || getsockname(m_iSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohl(address.sin_addr.s_addr);
}
