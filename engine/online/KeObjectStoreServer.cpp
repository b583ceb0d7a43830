/*
 * Keeps leaderboard rows and files on a remote table server by turning store calls into HTTP
 * requests with a JSON or raw body. Names and values are checked first; then a shared request
 * routine signs in if there is no session, sends through the transport and sorts the reply into
 * success or an error text. Signing in uses the user in the credentials file, or registers a new
 * one and writes it there. Session token, user id and last error code live between calls without a
 * lock, so one thread at a time may use a store, and the application keys must be set before the
 * first sign-in.
 */
#include "engine/online/KeObjectStoreServer.h"

#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using Json = nlohmann::json;

// Reply texts of the server end up in the log: short and printable only.
std::string Printable(const std::string& text)
{
    std::string out;
    for (char c : text)
    {
        if (out.size() >= 120)
            break;
        out += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return out;
}

// Walks one character at a time: the lead byte gives the number n of continuation bytes, whose low
// six bits are shifted into the code point. The bytes C3 A9 have n = 1 and give (0x03 << 6) | 0x29
// = 0xE9. An empty string is valid.
bool IsValidUtf8(const std::string& s)
{
    size_t i = 0;
    while (i < s.size())
    {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // 99 marks a byte that cannot start a character: a stray continuation byte such as 0x80,
        // or 0xF8 and above.
        const size_t n = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : 99;
        // i + n is the last byte this character needs, so a text cut in mid-character is refused
        // before anything past its end is read.
        if (n == 99 || i + n >= s.size())
            return false;
        uint32_t code = n == 0 ? c : n == 1 ? (c & 0x1F) : n == 2 ? (c & 0x0F) : (c & 0x07);
        for (size_t k = 1; k <= n; ++k)
        {
            const unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d >> 6) != 0x2)
                return false;
            code = (code << 6) | (d & 0x3F);
        }
        // Indexed by n: the smallest code that needs that length. C0 80 decodes to 0, below 0x80,
        // and is refused as overlong; surrogates D800 to DFFF and codes past 10FFFF are refused
        // too.
        static const uint32_t k_MIN[] = {0, 0x80, 0x800, 0x10000};
        if (code < k_MIN[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

// Each random byte gives two digits, so 12 bytes make 24 characters. An empty string means the
// generator failed, and callers must check for it.
std::string RandomHex(size_t bytes)
{
    std::vector<unsigned char> raw(bytes);
    if (RAND_bytes(raw.data(), static_cast<int>(bytes)) != 1)
        return std::string();
    static const char* k_HEX = "0123456789abcdef";
    std::string out;
    for (unsigned char b : raw)
    {
        out += k_HEX[b >> 4];
        out += k_HEX[b & 15];
    }
    return out;
}

// Object ids the server makes: letters and digits.
bool IsObjectId(const std::string& id)
{
    if (id.empty() || id.size() > 64)
        return false;
    for (char c : id)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

// Stored file names: the server's random prefix, our name, its extension.
bool IsFileId(const std::string& id)
{
    // No slash passes below and a leading dot is refused here, so an id stays a single path
    // segment and cannot be "..".
    if (id.empty() || id.size() > 200 || id[0] == '.' || id[0] == '-')
        return false;
    for (char c : id)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
              c == '-'))
            return false;
    return true;
}

// A column the server takes: a safe name starting with a letter, none of
// the server's own.
bool IsColumnName(const std::string& key)
{
    // The first character is tested apart because a safe name may also start with a digit or '_':
    // "_score" is refused here.
    if (!KeObjectStore::IsSafeName(key) || !((key[0] >= 'a' && key[0] <= 'z') || (key[0] >= 'A' && key[0] <= 'Z')))
        return false;
    // This works in both directions: a save or query naming one of these fails, while ReadRows
    // quietly skips them.
    return key != "objectId" && key != "createdAt" && key != "updatedAt" && key != "ACL";
}

// Percent-encodes bytes outside the URL unreserved set, so a space (0x20) becomes %20. The loop
// variable is unsigned because a negative char would give a negative index at c >> 4.
std::string Escape(const std::string& s)
{
    static const char* k_HEX = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s)
    {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~')
            out += static_cast<char>(c);
        else
        {
            out += '%';
            out += k_HEX[c >> 4];
            out += k_HEX[c & 15];
        }
    }
    return out;
}

// The replace handler also keeps dump from throwing on bad UTF-8, which the library's default
// handler does.
std::string Dump(const Json& j)
{
    // Every text was checked to be UTF-8 before it went in, so nothing is replaced.
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// An empty m_sessionToken means signed out. Connect is the only place that fills it, and Exchange
// empties it when the server has ended the session, so the next Connect signs in again.
class ServerObjectStore final : public KeObjectStore
{
public:
    ServerObjectStore(const std::string& baseUrl, const std::string& credentialsPath,
                      std::unique_ptr<KeHttpTransport> transport)
        : m_baseUrl(baseUrl), m_credentialsPath(credentialsPath), m_pTransport(std::move(transport))
    {
        // Request paths begin with '/', so an address ending in "/parse//" is cut to "/parse" to
        // avoid doubled slashes.
        while (!m_baseUrl.empty() && m_baseUrl.back() == '/')
            m_baseUrl.pop_back();
    }
    ~ServerObjectStore() override
    {
        // OPENSSL_cleanse is used since a plain memset just before the memory is freed may be
        // optimised away.
        if (!m_sessionToken.empty())
            OPENSSL_cleanse(&m_sessionToken[0], m_sessionToken.size());
        if (!m_clientKey.empty())
            OPENSSL_cleanse(&m_clientKey[0], m_clientKey.size());
    }

    // Only stores copies; Connect checks their form. A session that is already open is not renewed
    // by new keys.
    void SetApplicationKeys(const std::string& applicationId, const std::string& clientKey) override
    {
        m_applicationId = applicationId;
        m_clientKey = clientKey;
    }

    // Returns at once when a session exists, so other methods can call it before their work.
    // Otherwise it checks the settings, logs in with the stored user or registers a new one, and
    // keeps the token and user id only if everything succeeded. A failure leaves the store signed
    // out, and the next call tries again.
    bool Connect(std::string& outError) override
    {
        if (!m_sessionToken.empty())
            return true;
        // rfind with position 0 can match only at the start, so this is a case-sensitive prefix
        // test.
        if (m_baseUrl.rfind("http://", 0) != 0 && m_baseUrl.rfind("https://", 0) != 0)
        {
            outError = "the leaderboard server address must start with http:// or https://";
            return false;
        }
        if (!m_pTransport)
        {
            outError = "no transport to the leaderboard server";
            return false;
        }
        if (!IsKey(m_applicationId) || !IsKey(m_clientKey))
        {
            outError = "the leaderboard server's application id and client key are not set";
            return false;
        }
        std::string appId, user, password;
        // Credentials made for another application id count as unknown, which leads to a new user
        // and, once the server accepts it, to the file being overwritten.
        const bool known = ReadCredentials(appId, user, password) && appId == m_applicationId;
        if (!known)
        {
            // A new server (or the first use): a new user of our own there.
            user = "kv2-" + RandomHex(12);
            password = RandomHex(24);
            // "kv2-" alone is four characters, so a name shorter than five means RandomHex failed.
            if (user.size() < 5 || password.empty())
            {
                outError = "cannot make this installation's user";
                return false;
            }
        }
        std::string text = Dump(Json{{"username", user}, {"password", password}});
        Json reply;
        // signedIn must be false here: with true, Exchange would call Connect, which would come
        // back here without end.
        const bool ok = Exchange("POST", known ? "/login" : "/users", text, reply, outError, false);
        OPENSSL_cleanse(&text[0], text.size());
        // Both point into reply and may be null, so they are read only after the checks below and
        // while reply is alive.
        const Json* token = Member(reply, "sessionToken");
        const Json* userId = Member(reply, "objectId");
        // A new user goes to disk only after the server accepted it; a known one skips the write.
        // If the write fails no session is kept, since a later run could not sign in as that user.
        bool done = false;
        if (!ok)
        {
            if (known)
                outError = "sign-in refused for this installation's user (" + outError + ")";
        }
        else if (!token || !token->is_string() || !userId || !userId->is_string() ||
                 !IsObjectId(userId->get<std::string>()))
            outError = "the server's sign-in reply is not understood";
        else
            done = known || WriteCredentials(m_applicationId, user, password, outError);
        OPENSSL_cleanse(&password[0], password.size());
        if (!done)
            return false;
        m_sessionToken = token->get<std::string>();
        m_userId = userId->get<std::string>();
        return true;
    }

    // Builds the server's where object, in which separate keys are joined by AND, and lets
    // ReadRows turn the reply into rows. outRows is emptied first, so a failure leaves no rows of
    // an earlier query.
    bool Find(const KeStoreQuery& query, std::vector<KeStoreRow>& outRows, std::string& outError) override
    {
        outRows.clear();
        if (!IsSafeName(query.m_table))
        {
            outError = "table name refused";
            return false;
        }
        // Nothing can match an empty list, so the answer is zero rows without a query. When there
        // is no session yet, signing in still reports bad settings or an unreachable server.
        if (!query.m_inKey.empty() && query.m_inValues.empty())
            return Connect(outError);
        Json where = Json::object();
        if (!query.m_anyExists.empty())
        {
            // Each key gets an object of its own: "score" and "ghost" give [{score: {$exists:
            // true}}, {ghost: {$exists: true}}].
            Json any = Json::array();
            for (const std::string& key : query.m_anyExists)
            {
                if (!IsColumnName(key))
                    return Refuse(key, outError);
                any.push_back({{key, {{"$exists", true}}}});
            }
            where["$or"] = any;
        }
        // Indexing by key lets conditions add up: a key that is also m_inKey ends with both
        // $exists and $in in one object.
        for (const std::string& key : query.m_exists)
        {
            if (!IsColumnName(key))
                return Refuse(key, outError);
            where[key]["$exists"] = true;
        }
        if (!query.m_inKey.empty())
        {
            if (!IsColumnName(query.m_inKey))
                return Refuse(query.m_inKey, outError);
            // Dump would replace bad bytes, and the query would then look for a different text.
            for (const std::string& v : query.m_inValues)
                if (!IsValidUtf8(v))
                {
                    outError = "a value is not UTF-8 text";
                    return false;
                }
            where[query.m_inKey]["$in"] = query.m_inValues;
        }
        if (!query.m_orderKey.empty() && !IsColumnName(query.m_orderKey))
            return Refuse(query.m_orderKey, outError);
        // Both -1 and 5000 become 1000. A limit of 0 stays 0, and ReadRows then accepts only an
        // empty list.
        const int32_t limit = query.m_limit < 0 || query.m_limit > k_MAX_PAGE ? k_MAX_PAGE : query.m_limit;
        // Creation order breaks ties, as the file store does, so "the first
        // row" of duplicates is the same row through every server.
        const std::string order = query.m_orderKey.empty() ? "createdAt,objectId" : query.m_orderKey + ",createdAt,objectId";
        // The query travels in the body (the server's "_method" form): a
        // long list of friends' ids would not fit in an address.
        const Json body = {{"_method", "GET"},
                           {"where", where},
                           {"order", order},
                           {"limit", limit},
                           {"skip", query.m_uSkip}};
        Json reply;
        if (!Exchange("POST", "/classes/" + query.m_table, Dump(body), reply, outError, true))
            return false;
        return ReadRows(reply, limit, outRows, outError);
    }

    // The object id picks the request: when empty, POST makes a row and its id is filled in;
    // otherwise PUT writes the existing row. The columns are all checked before the first request,
    // so a refused one leaves the server untouched.
    bool SaveRow(const std::string& table, KeStoreRow& ioRow, std::string& outError) override
    {
        if (!IsSafeName(table))
        {
            outError = "table name refused";
            return false;
        }
        if (!ioRow.m_objectId.empty() && !IsObjectId(ioRow.m_objectId))
        {
            outError = "the row does not exist";
            return false;
        }
        Json body = Json::object();
        for (const auto& [key, value] : ioRow.m_columns)
        {
            if (!IsColumnName(key))
                return Refuse(key, outError);
            switch (value.m_eKind)
            {
            case KeStoreValue::KIND_NUMBER:
                // JSON has no form for NaN or infinity; the library would write null in their
                // place.
                if (!std::isfinite(value.m_dNumber))
                {
                    outError = "a number that is not finite cannot be stored";
                    return false;
                }
                body[key] = value.m_dNumber;
                break;
            case KeStoreValue::KIND_FILE:
                if (!IsFileId(value.m_text))
                {
                    outError = "file id refused";
                    return false;
                }
                // ReadRows looks for the same two members when the row comes back.
                body[key] = {{"__type", "File"}, {"name", value.m_text}};
                break;
            default:
                if (!IsValidUtf8(value.m_text))
                {
                    outError = "a text is not UTF-8";
                    return false;
                }
                body[key] = value.m_text;
                break;
            }
        }
        // Must come before the access list is built, because m_userId is empty until the first
        // sign-in.
        if (!Connect(outError))
            return false;
        Json reply;
        if (ioRow.m_objectId.empty())
        {
            // Anyone reads the row; only we write it (the server insists too).
            body["ACL"] = {{"*", {{"read", true}}}, {m_userId, {{"read", true}, {"write", true}}}};
            if (!Exchange("POST", "/classes/" + table, Dump(body), reply, outError, true))
                return false;
            // The id is checked because a later save puts it into the request path.
            const Json* id = Member(reply, "objectId");
            if (!id || !id->is_string() || !IsObjectId(id->get<std::string>()))
            {
                outError = "the server's reply to a new row is not understood";
                return false;
            }
            ioRow.m_objectId = id->get<std::string>();
            return true;
        }
        // An update sends the columns without an access list; that is set only when the row is
        // made.
        if (!Exchange("PUT", "/classes/" + table + "/" + ioRow.m_objectId, Dump(body), reply, outError, true))
        {
            // One code covers a missing row and one this user may not write, so the text names
            // both.
            if (m_lastCode == 101)
                outError = "the row does not exist or belongs to another user";
            return false;
        }
        return true;
    }

    // The bytes travel as the raw body, while the reply is still JSON. The id handed back is the
    // name the server replied with, which may differ from the one passed in, and it is what a
    // KIND_FILE column must hold.
    bool SaveFile(const std::string& name, const std::vector<uint8_t>& bytes, std::string& outFileId,
                  std::string& outError) override
    {
        if (!IsSafeName(name))
        {
            outError = "file name refused";
            return false;
        }
        // The limit is 4u << 20 = 4194304 bytes; a file of exactly that size passes.
        if (bytes.size() > k_MAX_FILE_BYTES)
        {
            outError = "file too large";
            return false;
        }
        if (!Connect(outError))
            return false;
        Json reply;
        if (!Exchange("POST", "/files/" + name, std::string(bytes.begin(), bytes.end()), reply, outError, true,
                      "application/octet-stream"))
            return false;
        const Json* stored = Member(reply, "name");
        if (!stored || !stored->is_string() || !IsFileId(stored->get<std::string>()))
        {
            outError = "the server's reply to a file is not understood";
            return false;
        }
        outFileId = stored->get<std::string>();
        return true;
    }

    // Uses the transport directly, since the reply is raw bytes that Exchange would parse as JSON.
    // Connect must succeed first, yet the request carries no key or session headers and is not
    // repeated on failure.
    bool FetchFile(const std::string& fileId, std::vector<uint8_t>& outBytes, std::string& outError) override
    {
        outBytes.clear();
        if (!IsFileId(fileId))
        {
            outError = "no such file";
            return false;
        }
        if (!Connect(outError))
            return false;
        // The address is made from our own server, never taken from a row.
        KeHttpRequest request;
        request.m_method = "GET";
        request.m_url = m_baseUrl + "/files/" + Escape(m_applicationId) + "/" + Escape(fileId);
        request.m_uMaxReplyBytes = k_MAX_FILE_BYTES;
        KeHttpReply reply;
        if (!m_pTransport->Send(request, reply, outError))
            return false;
        if (reply.m_lStatus == 404)
        {
            outError = "no such file";
            return false;
        }
        if (reply.m_lStatus != 200)
        {
            outError = "the server refused the file (HTTP " + std::to_string(reply.m_lStatus) + ")";
            return false;
        }
        // Checked here as well, so the limit holds whichever transport is plugged in.
        if (reply.m_body.size() > k_MAX_FILE_BYTES)
        {
            outError = "file too large";
            return false;
        }
        outBytes.assign(reply.m_body.begin(), reply.m_body.end());
        return true;
    }

private:
    // The allowed set has no blanks or line breaks, so a key fits on one header line and reads
    // back as one word of the credentials file.
    static bool IsKey(const std::string& key)
    {
        if (key.empty() || key.size() > 128)
            return false;
        for (char c : key)
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
                return false;
        return true;
    }

    // Always returns false, so callers can set the error and leave in one statement.
    static bool Refuse(const std::string& key, std::string& outError)
    {
        outError = "column name refused: " + Printable(key);
        return false;
    }

    // Lets callers look into a reply of unknown shape: anything but an object, a failed parse
    // included, gives null. The pointer holds only while the object is alive and unchanged.
    static const Json* Member(const Json& object, const char* key)
    {
        if (!object.is_object())
            return nullptr;
        auto it = object.find(key);
        return it == object.end() ? nullptr : &*it;
    }

    // One request to the REST interface; its JSON reply in outReply. With
    // signedIn, the session goes along, and a session the server no longer
    // knows is made again once.
    bool Exchange(const std::string& method, const std::string& path, const std::string& body, Json& outReply,
                  std::string& outError, bool signedIn, const char* contentType = "application/json")
    {
        // A second pass happens only after code 209 on a signed-in request: the first pass clears
        // the ended session, Connect signs in again at the top of the second, and the same body is
        // sent once more.
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            if (signedIn && !Connect(outError))
                return false;
            // Built anew on each pass, since the second one carries a different session token.
            KeHttpRequest request;
            request.m_method = method;
            request.m_url = m_baseUrl + path;
            request.m_headers = {"X-Parse-Application-Id: " + m_applicationId, "X-Parse-REST-API-Key: " + m_clientKey,
                                 std::string("Content-Type: ") + contentType};
            if (signedIn)
                request.m_headers.push_back("X-Parse-Session-Token: " + m_sessionToken);
            request.m_body = body;
            request.m_uMaxReplyBytes = k_SERVER_MAX_REPLY_BYTES;
            KeHttpReply reply;
            const bool sent = m_pTransport->Send(request, reply, outError);
            // Done before the result is looked at, so the key and token in these headers are wiped
            // whether or not the send worked.
            for (std::string& h : request.m_headers)
                OPENSSL_cleanse(&h[0], h.size());
            if (!sent)
                return false;
            m_lastCode = 0;
            // With exceptions off, bad JSON gives a discarded value, on which Member returns null.
            // An HTML error page therefore still ends as a plain HTTP error text.
            outReply = Json::parse(reply.m_body, nullptr, false);
            if (reply.m_lStatus >= 200 && reply.m_lStatus < 300)
            {
                // Callers look up members in the reply, so a 2xx status with a list or a bare
                // value counts as a failure.
                if (outReply.is_discarded() || !outReply.is_object())
                {
                    outError = "the server's reply is not understood";
                    return false;
                }
                return true;
            }
            const Json* code = Member(outReply, "code");
            const Json* error = Member(outReply, "error");
            // 0 stands for no code and drops that part of the text; status 400 with code 101 gives
            // "(HTTP 400, code 101)".
            m_lastCode = code && code->is_number_integer() ? code->get<int64_t>() : 0;
            outError = "the server refused the request (HTTP " + std::to_string(reply.m_lStatus) +
                       (m_lastCode ? ", code " + std::to_string(m_lastCode) : std::string()) + ")";
            if (error && error->is_string())
                outError += ": " + Printable(error->get<std::string>());
            // 209: the session ended on the server; sign in again, once.
            if (!(signedIn && m_lastCode == 209 && attempt == 0))
                return false;
            // Connect returns at once while a token is set, so it has to be emptied to force a new
            // sign-in.
            OPENSSL_cleanse(&m_sessionToken[0], m_sessionToken.size());
            m_sessionToken.clear();
        }
        return false;
    }

    // All or nothing: one row without a proper id drops the rows gathered so far. limit must not
    // be negative, which Find sees to; cast to size_t, a negative one would become huge and the
    // size check would pass.
    static bool ReadRows(const Json& reply, int32_t limit, std::vector<KeStoreRow>& outRows, std::string& outError)
    {
        const Json* results = Member(reply, "results");
        if (!results || !results->is_array())
        {
            outError = "the server's rows are not understood";
            return false;
        }
        if (results->size() > size_t(limit))
        {
            outError = "more rows than asked for";
            return false;
        }
        outRows.reserve(results->size());
        for (const Json& item : *results)
        {
            const Json* id = Member(item, "objectId");
            if (!id || !id->is_string() || !IsObjectId(id->get<std::string>()))
            {
                outRows.clear();
                outError = "the server's rows are not understood";
                return false;
            }
            KeStoreRow row;
            row.m_objectId = id->get<std::string>();
            for (auto it = item.begin(); it != item.end(); ++it)
            {
                const std::string& key = it.key();
                if (!IsColumnName(key))
                    continue;
                // The JSON type decides the kind, so whole numbers become double as well: 7 is
                // read as 7.0.
                const Json& v = it.value();
                if (v.is_string())
                    row.m_columns[key] = KeStoreValue::Text(v.get<std::string>());
                else if (v.is_number())
                    row.m_columns[key] = KeStoreValue::Number(v.get<double>());
                else if (const Json* type = Member(v, "__type"); type && type->is_string() && *type == "File")
                {
                    // A file we could not fetch safely is no file at all.
                    const Json* name = Member(v, "name");
                    // With a refused name the column is left out, and the row's Find returns null
                    // for it.
                    if (name && name->is_string() && IsFileId(name->get<std::string>()))
                        row.m_columns[key] = KeStoreValue::File(name->get<std::string>());
                }
                // Other kinds (true/false, dates, lists, pointers) are none of the game's.
            }
            outRows.push_back(std::move(row));
        }
        return true;
    }

    // False when the file cannot be opened or holds fewer than three words; Connect then makes a
    // new user.
    bool ReadCredentials(std::string& outAppId, std::string& outUser, std::string& outPassword) const
    {
        FILE* f = std::fopen(m_credentialsPath.c_str(), "r");
        if (!f)
            return false;
        char app[130] = {0}, user[130] = {0}, password[130] = {0};
        // 129 characters and the closing zero fill each 130-byte buffer. What Connect stores fits:
        // an application id of at most 128, a user of 4 + 24 = 28 and a password of 48.
        const bool ok = std::fscanf(f, "%129s %129s %129s", app, user, password) == 3;
        std::fclose(f);
        outAppId = app;
        outUser = user;
        outPassword = password;
        OPENSSL_cleanse(password, sizeof(password));
        return ok;
    }

    // Replaces the file with three lines in the order ReadCredentials scans them.
    bool WriteCredentials(const std::string& appId, const std::string& user, const std::string& password,
                          std::string& outError) const
    {
        const int fd = open(m_credentialsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
        {
            outError = "cannot write " + m_credentialsPath + ": " + std::strerror(errno);
            return false;
        }
        // The mode given to open counts only when the file is created; this narrows one that was
        // already there.
        fchmod(fd, 0600);
        std::string text = appId + "\n" + user + "\n" + password + "\n";
        const bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
        OPENSSL_cleanse(&text[0], text.size());
        close(fd);
        if (!ok)
            outError = "cannot write " + m_credentialsPath;
        return ok;
    }

    std::string m_baseUrl;
    std::string m_credentialsPath;
    std::unique_ptr<KeHttpTransport> m_pTransport;
    std::string m_applicationId;
    std::string m_clientKey;
    std::string m_sessionToken;
    // The server's id for our user, named as the writer in the access list of new rows.
    std::string m_userId;
    // Set by Exchange whenever a reply arrives: 0 on success or when the reply has no integer
    // code. SaveRow reads it to word its error.
    int64_t m_lastCode = 0;
};
}  // namespace

// Takes over the transport, and the store then owns it. No request is made here; signing in waits
// for the first call that needs it.
std::unique_ptr<KeObjectStore> KeCreateServerObjectStore(const std::string& baseUrl,
                                                         const std::string& credentialsPath,
                                                         std::unique_ptr<KeHttpTransport> transport)
{
    if (!transport)
        transport = KeCreateCurlTransport();
    return std::make_unique<ServerObjectStore>(baseUrl, credentialsPath, std::move(transport));
}
