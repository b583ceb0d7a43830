// The table client's and the pictures' HTTP transport over https: a server
// whose certificate no known authority signed is refused, never talked to.
#include "engine/online/KeObjectStoreServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
// A loopback port nothing listens on at the moment of asking.
int FreePort()
{
    // Port 0 in the zeroed address makes the system choose a free port, which getsockname then
    // reads back.
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(a);
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) != 0)
    {
        // The socket itself may be what failed, and then there is nothing to close.
        if (s >= 0)
            close(s);
        return -1;
    }
    // Closed before the port is handed out, because the server started later has to bind it
    // itself.
    close(s);
    return ntohs(a.sin_port);
}

// Makes a real connection and drops it at once; success shows that something is listening.
bool Accepts(int port)
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    const bool ok = s >= 0 && connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    if (s >= 0)
        close(s);
    return ok;
}

// openssl's own test server with a fresh self-signed certificate for 127.0.0.1,
// answering every request with a page.
class SelfSignedServer
{
public:
    // Makes the folder, the certificate and the process in that order, since each needs the one
    // before. On failure it fills outError and returns false, and the destructor clears up
    // whatever exists by then.
    bool Start(std::string& outError)
    {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable
        // array.
        char pattern[] = "/tmp/kv2-tls-XXXXXX";
        if (!mkdtemp(pattern))
            return outError = "cannot make a folder", false;
        m_dir = pattern;
        // The key is stored without a passphrase, so the server can start without asking for one.
        const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout " +
                                 m_dir + "/key.pem -out " + m_dir + "/cert.pem >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0)
            return outError = "openssl could not make a certificate", false;
        m_port = FreePort();
        if (m_port <= 0)
            return outError = "no free port", false;
        const std::string accept = "127.0.0.1:" + std::to_string(m_port);
        const std::string cert = m_dir + "/cert.pem", key = m_dir + "/key.pem";
        m_pid = fork();
        if (m_pid == 0)
        {
            execlp("openssl", "openssl", "s_server", "-quiet", "-www", "-accept", accept.c_str(), "-cert",
                   cert.c_str(), "-key", key.c_str(), static_cast<char*>(nullptr));
            // Reached only when openssl could not be run. Leaving at once keeps the child from
            // going on as a second copy of the test program.
            _exit(127);
        }
        // Up to 200 tries 50 ms apart give the server about 10 seconds. The loop is skipped when
        // fork failed.
        for (int i = 0; i < 200 && m_pid > 0; ++i)
        {
            if (Accepts(m_port))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return outError = "openssl s_server did not start", false;
    }
    ~SelfSignedServer()
    {
        if (m_pid > 0)
        {
            kill(m_pid, SIGTERM);
            // Collects the ended child so that no zombie stays behind, and makes sure the server
            // is gone before its files are deleted.
            waitpid(m_pid, nullptr, 0);
        }
        if (!m_dir.empty())
            std::system(("rm -rf " + m_dir).c_str());
    }
    int Port() const { return m_port; }

private:
    std::string m_dir;
    int m_port = 0;
    // Stays at -1 until fork. The destructor tests for a positive value because kill with -1 would
    // signal every process it may reach.
    pid_t m_pid = -1;
};
}  // namespace

TEST(KeHttpTransportCurlTest, AServerWhoseCertificateNoAuthoritySignedIsRefused)
{
    SelfSignedServer server;
    std::string error;
    ASSERT_TRUE(server.Start(error)) << error;

    // The server does answer: openssl's client, which only reports a bad
    // certificate and goes on, gets its page.
    const std::string probe = "printf 'GET / HTTP/1.0\\r\\n\\r\\n' | openssl s_client -quiet -connect 127.0.0.1:" +
                              std::to_string(server.Port()) + " 2>/dev/null | grep -q HTTP/1.0";
    // The status is that of grep, the last command in the pipe. A page here means that the failure
    // below cannot come from a dead server.
    ASSERT_EQ(0, std::system(probe.c_str())) << "the test server serves no page";

    KeHttpRequest request;
    request.m_method = "GET";
    request.m_url = "https://127.0.0.1:" + std::to_string(server.Port()) + "/";
    request.m_uMaxReplyBytes = 1 << 16;
    KeHttpReply reply;
    EXPECT_FALSE(KeCreateCurlTransport()->Send(request, reply, error)) << "status " << reply.m_lStatus;
    // Start writes to error only when it fails, so the text found here comes from Send.
    EXPECT_NE(std::string::npos, error.find("cannot reach the leaderboard server")) << error;
    EXPECT_TRUE(reply.m_body.empty());
}
