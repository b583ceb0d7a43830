#pragma once

#include "engine/online/KeObjectStore.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// One HTTP exchange as the server store asks it. The reply body is refused
// (the exchange fails) once it grows past m_uMaxReplyBytes.
struct KeHttpRequest
{
    std::string m_method;  // "GET", "POST" or "PUT"
    std::string m_url;
    std::vector<std::string> m_headers;  // "Name: value"
    std::string m_body;
    size_t m_uMaxReplyBytes = 0;
};

struct KeHttpReply
{
    long m_lStatus = 0;
    std::string m_body;
};

// Carries the server store's exchanges: libcurl on this platform, a fake in
// the fuzz targets. Called on the leaderboard worker thread only.
class KeHttpTransport
{
public:
    virtual ~KeHttpTransport() = default;
    // false with a short reason when no reply came (refused, timed out, too
    // large, certificate not trusted); an HTTP error status is a reply.
    virtual bool Send(const KeHttpRequest& request, KeHttpReply& outReply, std::string& outError) = 0;
};

// libcurl, https verified, http and https only, no redirects, bounded times.
std::unique_ptr<KeHttpTransport> KeCreateCurlTransport();

// The hosted table server at baseUrl (http:// or https://, its mount path
// included, e.g. "http://127.0.0.1:1337/parse"), spoken to over its REST
// interface. credentialsPath names this installation's owner-only file of
// its user on that server (made at first use, and again when the server's
// application id changes). Without a transport, libcurl is used.
std::unique_ptr<KeObjectStore> KeCreateServerObjectStore(const std::string& baseUrl,
                                                         const std::string& credentialsPath,
                                                         std::unique_ptr<KeHttpTransport> transport = nullptr);

// Largest JSON reply the server store reads: a full page of wide rows.
static const size_t k_SERVER_MAX_REPLY_BYTES = 32u << 20;
