#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// One value of a row: a text, a number or a stored file (its id).
struct KeStoreValue
{
    enum eKind : uint32_t
    {
        KIND_TEXT = 0,
        KIND_NUMBER,
        KIND_FILE,
    };
    eKind m_eKind = KIND_TEXT;
    std::string m_text;  // the text, or the file's id
    double m_dNumber = 0.0;

    static KeStoreValue Text(const std::string& text) { KeStoreValue v; v.m_text = text; return v; }
    static KeStoreValue Number(double number) { KeStoreValue v; v.m_eKind = KIND_NUMBER; v.m_dNumber = number; return v; }
    static KeStoreValue File(const std::string& id) { KeStoreValue v; v.m_eKind = KIND_FILE; v.m_text = id; return v; }
};

// One row of a table. An empty object id is a row not saved yet.
struct KeStoreRow
{
    std::string m_objectId;
    std::map<std::string, KeStoreValue> m_columns;

    const KeStoreValue* Find(const std::string& key) const
    {
        auto it = m_columns.find(key);
        return it == m_columns.end() ? nullptr : &it->second;
    }
};

// The conditions the leaderboard client asks for, all joined by AND: the OR of
// "key exists" over m_anyExists (when not empty), every key of m_exists, and
// the text of m_inKey being one of m_inValues (when m_inKey is set). Rows come
// in ascending order of m_orderKey's number when set, else in the order they
// were made; m_limit < 0 asks for the store's default page.
struct KeStoreQuery
{
    std::string m_table;
    std::vector<std::string> m_anyExists;
    std::vector<std::string> m_exists;
    std::string m_inKey;
    std::vector<std::string> m_inValues;
    std::string m_orderKey;
    int32_t m_limit = -1;
    uint32_t m_uSkip = 0;
};

// The hosted object store under the leaderboard client: tables of rows with
// text, number and file columns. Every row carries an access list: anyone
// reads it, only the user who made it writes it. Every call is synchronous
// and runs on the leaderboard service's worker thread; each failure returns
// false with a short error text (never a key or password).
class KeObjectStore
{
public:
    virtual ~KeObjectStore() = default;

    // The backend's application id and client key, given once before the
    // first call; stores that need none ignore them.
    virtual void SetApplicationKeys(const std::string& applicationId, const std::string& clientKey)
    {
        (void)applicationId;
        (void)clientKey;
    }
    // Signs in as this installation's own user, making it on first use.
    virtual bool Connect(std::string& outError) = 0;
    virtual bool Find(const KeStoreQuery& query, std::vector<KeStoreRow>& outRows, std::string& outError) = 0;
    // Makes the row (its id is filled in) or writes it; a row that another
    // user made is refused.
    virtual bool SaveRow(const std::string& table, KeStoreRow& ioRow, std::string& outError) = 0;
    // Stores bytes under a name (letters, digits and '_' only); the id goes
    // into the file column.
    virtual bool SaveFile(const std::string& name, const std::vector<uint8_t>& bytes, std::string& outFileId,
                          std::string& outError) = 0;
    virtual bool FetchFile(const std::string& fileId, std::vector<uint8_t>& outBytes, std::string& outError) = 0;

    // Largest page a query returns, and what m_limit < 0 asks for.
    static const int32_t k_MAX_PAGE = 1000;
    // Files (ghosts) above this are refused on save and on fetch.
    static const uint32_t k_MAX_FILE_BYTES = 4u << 20;

    // Letters, digits and '_', 1 to 128 characters.
    static bool IsSafeName(const std::string& name);
};

// The store on this machine: one SQLite file. user names the credentials file
// (made owner-only on first use) that identifies this installation.
std::unique_ptr<KeObjectStore> KeCreateSqliteObjectStore(const std::string& databasePath,
                                                         const std::string& credentialsPath);
