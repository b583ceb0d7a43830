/*
 * Performs one blocking HTTP exchange per Send with libcurl and gathers the reply in memory up to
 * the request's limit. The transport keeps one easy handle; Send resets it and sets its options
 * anew, and curl calls Write with each block of the body, which goes through a Sink into the
 * reply. A completed exchange returns true whatever its HTTP status, so callers must check
 * m_lStatus.
 */
#include "engine/online/KeObjectStoreServer.h"

#include <curl/curl.h>

#include <mutex>

namespace
{
// Seconds a whole exchange, and its connection, may take: well inside the
// leaderboard service's own time-out, so a dead server ends in a failure
// completion rather than a time-out.
const long k_TIMEOUT_S = 20;
const long k_CONNECT_TIMEOUT_S = 10;

struct Sink
{
    std::string* m_pBody;
    size_t m_uMax;
    bool m_bTooLarge = false;
};

size_t Write(char* data, size_t size, size_t count, void* user)
{
    Sink* sink = static_cast<Sink*>(user);
    const size_t n = size * count;
    // A body of exactly the limit passes: with a limit of 10 and 8 bytes held, 2 more fit and 3
    // are refused.
    if (sink->m_pBody->size() + n > sink->m_uMax)
    {
        sink->m_bTooLarge = true;
        return 0;  // ends the transfer
    }
    sink->m_pBody->append(data, n);
    return n;
}

class CurlTransport final : public KeHttpTransport
{
public:
    CurlTransport()
    {
        static std::once_flag s_init;
        // Global initialisation must happen once per process; transports made at the same moment
        // wait here for it.
        std::call_once(s_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        m_pCurl = curl_easy_init();
    }
    ~CurlTransport() override
    {
        if (m_pCurl)
            curl_easy_cleanup(m_pCurl);
    }

    bool Send(const KeHttpRequest& request, KeHttpReply& outReply, std::string& outError) override
    {
        outReply = KeHttpReply();
        if (!m_pCurl)
        {
            outError = "cannot start the HTTP client";
            return false;
        }
        CURL* c = m_pCurl;
        // Clears the last request's options, including its body pointer, but keeps live
        // connections for reuse.
        curl_easy_reset(c);
        Sink sink{&outReply.m_body, request.m_uMaxReplyBytes};
        curl_slist* headers = nullptr;
        for (const std::string& h : request.m_headers)
            headers = curl_slist_append(headers, h.c_str());
        // An empty Expect keeps curl from waiting on "100 Continue" for bodies.
        headers = curl_slist_append(headers, "Expect:");
        curl_easy_setopt(c, CURLOPT_URL, request.m_url.c_str());
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_TIMEOUT, k_TIMEOUT_S);
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, k_CONNECT_TIMEOUT_S);
        // Refuses a reply by its announced length; Write catches those that announce none.
        curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.m_uMaxReplyBytes));
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Write);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
        if (request.m_method == "POST" || request.m_method == "PUT")
        {
            // curl does not copy the body, so it must stay alive until perform returns. The
            // explicit size lets it hold zero bytes.
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.m_body.data());
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.m_body.size()));
            if (request.m_method == "PUT")
                curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "PUT");
        }
        const CURLcode rc = curl_easy_perform(c);
        curl_slist_free_all(headers);
        // Tested first, because a stop by Write reaches rc as a plain write error.
        if (sink.m_bTooLarge || rc == CURLE_FILESIZE_EXCEEDED)
        {
            outError = "the server's reply is too large";
            outReply.m_body.clear();
            return false;
        }
        if (rc != CURLE_OK)
        {
            outError = std::string("cannot reach the leaderboard server: ") + curl_easy_strerror(rc);
            outReply.m_body.clear();
            return false;
        }
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &outReply.m_lStatus);
        return true;
    }

private:
    CURL* m_pCurl = nullptr;
};
}  // namespace

std::unique_ptr<KeHttpTransport> KeCreateCurlTransport()
{
    return std::make_unique<CurlTransport>();
}
