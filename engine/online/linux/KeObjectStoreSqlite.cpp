/*
 * Keeps table rows and uploaded files in one SQLite database. Find, SaveRow, SaveFile and
 * FetchFile go through Connect, which on first use opens the database, creates its tables and
 * signs in the user named in the credentials file, or makes a user when none can be read. The
 * resulting m_userId is recorded as owner of new rows and files, and SaveRow compares it before
 * changing a row. A row is one record in objects plus one record in cells per column.
 */
#include "engine/online/KeObjectStore.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Accepts 1 to 128 ASCII letters, digits and underscores: "save_1" passes, "a.b" and "a/b" do not.
// Explicit ranges are used, so the locale has no say.
bool KeObjectStore::IsSafeName(const std::string& name)
{
    if (name.empty() || name.size() > 128)
        return false;
    for (char c : name)
    {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

namespace
{
// The round count is not stored with the user, so changing it, or the hash length, makes every
// existing user's sign-in fail. The salt length may change, since each salt is stored and read
// back at its own size.
const int k_HASH_ROUNDS = 20000;
const size_t k_SALT_BYTES = 16;
const size_t k_HASH_BYTES = 32;

// Gives two digits per byte, high half first: 0xA7 becomes "a7", and RandomHex(5) has 10
// characters. An empty string means the random source failed.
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

// Sizes out itself, so callers pass an empty vector. The same password, salt and round count give
// the same bytes, which is what lets Connect compare them with the stored hash.
bool HashPassword(const std::string& password, const std::vector<unsigned char>& salt, std::vector<unsigned char>& out)
{
    out.assign(k_HASH_BYTES, 0);
    return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                             static_cast<int>(salt.size()), k_HASH_ROUNDS, EVP_sha256(), static_cast<int>(out.size()),
                             out.data()) == 1;
}

// A prepared statement that finalises itself.
class Statement
{
public:
    // Failed SQL leaves m_pStmt null. SQLite answers binds and steps on a null statement with an
    // error code and finalises null as a no-op, so callers may bind first and test IsValid
    // afterwards.
    Statement(sqlite3* db, const std::string& sql) { sqlite3_prepare_v2(db, sql.c_str(), -1, &m_pStmt, nullptr); }
    ~Statement() { sqlite3_finalize(m_pStmt); }
    // A copy would finalise the same statement twice.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool IsValid() const { return m_pStmt != nullptr; }
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so a temporary may be bound. Bind positions
    // count from 1, while the column readers below count from 0.
    void Text(int i, const std::string& s) { sqlite3_bind_text(m_pStmt, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT); }
    // An empty vector's data() may be null, which would bind NULL and break the NOT NULL columns;
    // the "" stands in so that a zero-length blob is stored.
    void Blob(int i, const void* p, size_t n) { sqlite3_bind_blob(m_pStmt, i, n ? p : "", static_cast<int>(n), SQLITE_TRANSIENT); }
    void Int(int i, int64_t v) { sqlite3_bind_int64(m_pStmt, i, v); }
    void Real(int i, double v) { sqlite3_bind_double(m_pStmt, i, v); }
    int Step() { return sqlite3_step(m_pStmt); }
    std::string ColText(int i) const
    {
        const unsigned char* p = sqlite3_column_text(m_pStmt, i);
        // A NULL column reads as an empty string. The length comes from SQLite and is asked for
        // after the text, so embedded zero bytes survive.
        return p ? std::string(reinterpret_cast<const char*>(p), sqlite3_column_bytes(m_pStmt, i)) : std::string();
    }
    int64_t ColInt(int i) const { return sqlite3_column_int64(m_pStmt, i); }
    double ColReal(int i) const { return sqlite3_column_double(m_pStmt, i); }
    std::vector<unsigned char> ColBlob(int i) const
    {
        const unsigned char* p = static_cast<const unsigned char*>(sqlite3_column_blob(m_pStmt, i));
        const int n = sqlite3_column_bytes(m_pStmt, i);
        return p && n > 0 ? std::vector<unsigned char>(p, p + n) : std::vector<unsigned char>();
    }

private:
    sqlite3_stmt* m_pStmt = nullptr;
};

class SqliteObjectStore final : public KeObjectStore
{
public:
    SqliteObjectStore(const std::string& databasePath, const std::string& credentialsPath)
        : m_databasePath(databasePath), m_credentialsPath(credentialsPath)
    {
    }
    ~SqliteObjectStore() override
    {
        // Statements are locals of the methods and are finalised by now, which sqlite3_close needs
        // to succeed.
        if (m_pDb)
            sqlite3_close(m_pDb);
        // A plain memset on memory about to be freed may be optimised away; this call is not.
        OPENSSL_cleanse(&m_password[0], m_password.size());
    }

    bool Connect(std::string& outError) override
    {
        // m_userId is set only at the very end, so a non-empty one means signed in. After a
        // failure the next call tries again, reusing a database that is already open.
        if (!m_userId.empty())
            return true;
        if (!m_pDb)
        {
            if (sqlite3_open_v2(m_databasePath.c_str(), &m_pDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
                SQLITE_OK)
            {
                outError = "cannot open the table file " + m_databasePath;
                // SQLite usually hands back a handle even when opening fails, and it must still be
                // closed.
                if (m_pDb)
                    sqlite3_close(m_pDb);
                m_pDb = nullptr;
                return false;
            }
            chmod(m_databasePath.c_str(), 0600);
            // Waits up to 10 seconds for another connection's lock before a statement fails as
            // busy.
            sqlite3_busy_timeout(m_pDb, 10000);
            // IF NOT EXISTS lets this run at each opening. WAL keeps readers going while one
            // connection writes. seq records creation order, which Find sorts by, and the key of
            // cells allows one value per row and column.
            const char* schema =
                "PRAGMA journal_mode=WAL;"
                "CREATE TABLE IF NOT EXISTS users(userId TEXT PRIMARY KEY, salt BLOB NOT NULL, hash BLOB NOT NULL);"
                "CREATE TABLE IF NOT EXISTS objects(seq INTEGER PRIMARY KEY AUTOINCREMENT, objectId TEXT UNIQUE NOT NULL,"
                " tbl TEXT NOT NULL, owner TEXT NOT NULL);"
                "CREATE TABLE IF NOT EXISTS cells(objectId TEXT NOT NULL, key TEXT NOT NULL, kind INTEGER NOT NULL,"
                " text TEXT, number REAL, PRIMARY KEY(objectId, key));"
                "CREATE INDEX IF NOT EXISTS cells_key ON cells(key, text);"
                "CREATE TABLE IF NOT EXISTS files(fileId TEXT PRIMARY KEY, name TEXT NOT NULL, owner TEXT NOT NULL,"
                " bytes BLOB NOT NULL);";
            if (sqlite3_exec(m_pDb, schema, nullptr, nullptr, nullptr) != SQLITE_OK)
            {
                outError = std::string("cannot prepare the table file: ") + sqlite3_errmsg(m_pDb);
                return false;
            }
        }
        std::string userId, password;
        if (ReadCredentials(userId, password))
        {
            Statement s(m_pDb, "SELECT salt, hash FROM users WHERE userId=?");
            s.Text(1, userId);
            // Credentials the database does not know are refused rather than replaced by a new
            // user, who would not own the old rows.
            if (!s.IsValid() || s.Step() != SQLITE_ROW)
            {
                outError = "this installation's user is not known to the table";
                return false;
            }
            std::vector<unsigned char> hash;
            const std::vector<unsigned char> salt = s.ColBlob(0);
            const std::vector<unsigned char> stored = s.ColBlob(1);
            // The sizes must match first because the comparison reads hash.size() bytes from both.
            // CRYPTO_memcmp takes the same time wherever the bytes differ.
            if (!HashPassword(password, salt, hash) || hash.size() != stored.size() ||
                CRYPTO_memcmp(hash.data(), stored.data(), hash.size()) != 0)
            {
                outError = "sign-in refused for this installation's user";
                return false;
            }
        }
        else
        {
            // The id has 16 characters and the password 48, all hex digits, so both fit
            // ReadCredentials' buffers and hold no blank that would split them.
            userId = RandomHex(8);
            password = RandomHex(24);
            std::vector<unsigned char> salt(k_SALT_BYTES), hash;
            if (userId.empty() || password.empty() || RAND_bytes(salt.data(), int(salt.size())) != 1 ||
                !HashPassword(password, salt, hash))
            {
                outError = "cannot make this installation's user";
                return false;
            }
            // The table gets the user before the credentials file does: a file naming an unknown
            // user would be refused on every later run.
            Statement s(m_pDb, "INSERT INTO users(userId, salt, hash) VALUES(?,?,?)");
            s.Text(1, userId);
            s.Blob(2, salt.data(), salt.size());
            s.Blob(3, hash.data(), hash.size());
            if (!s.IsValid() || s.Step() != SQLITE_DONE)
            {
                outError = "cannot make this installation's user";
                return false;
            }
            if (!WriteCredentials(userId, password, outError))
                return false;
        }
        m_userId = userId;
        m_password = password;
        return true;
    }

    // Builds the SQL from fixed pieces with a placeholder for each value, binds in the same order,
    // collects the matching ids, then loads the cells of each row. Column names from the query are
    // bound too and never become part of the SQL text.
    bool Find(const KeStoreQuery& query, std::vector<KeStoreRow>& outRows, std::string& outError) override
    {
        outRows.clear();
        if (!Connect(outError))
            return false;
        // No value can be in an empty list, so this is a success with no rows.
        if (!query.m_inKey.empty() && query.m_inValues.empty())
            return true;
        std::string sql = "SELECT o.objectId FROM objects o";
        // The left join keeps rows that lack the order column; their number is NULL, which SQLite
        // sorts first. The key of cells allows one match at most, so no row appears twice.
        if (!query.m_orderKey.empty())
            sql += " LEFT JOIN cells s ON s.objectId=o.objectId AND s.key=?";
        sql += " WHERE o.tbl=?";
        const char* exists = "EXISTS(SELECT 1 FROM cells c WHERE c.objectId=o.objectId AND c.key=?)";
        if (!query.m_anyExists.empty())
        {
            // The brackets are needed because AND binds tighter than OR.
            sql += " AND (";
            for (size_t i = 0; i < query.m_anyExists.size(); ++i)
                sql += std::string(i ? " OR " : "") + exists;
            sql += ")";
        }
        for (size_t i = 0; i < query.m_exists.size(); ++i)
            sql += std::string(" AND ") + exists;
        if (!query.m_inKey.empty())
        {
            sql += " AND EXISTS(SELECT 1 FROM cells c WHERE c.objectId=o.objectId AND c.key=? AND c.kind=0 AND c.text IN (";
            for (size_t i = 0; i < query.m_inValues.size(); ++i)
                sql += i ? ",?" : "?";
            sql += "))";
        }
        // seq breaks ties between equal numbers, so paging with a skip sees a steady order.
        sql += query.m_orderKey.empty() ? " ORDER BY o.seq" : " ORDER BY s.number ASC, o.seq";
        sql += " LIMIT ? OFFSET ?";
        Statement s(m_pDb, sql);
        if (!s.IsValid())
        {
            outError = std::string("query refused: ") + sqlite3_errmsg(m_pDb);
            return false;
        }
        // Binding must follow the order of the placeholders in the text; the join's comes before
        // WHERE. Order key "score", table "T" and one exists key "a" take 1, 2 and 3, then limit 4
        // and offset 5.
        int at = 1;
        if (!query.m_orderKey.empty())
            s.Text(at++, query.m_orderKey);
        s.Text(at++, query.m_table);
        for (const std::string& k : query.m_anyExists)
            s.Text(at++, k);
        for (const std::string& k : query.m_exists)
            s.Text(at++, k);
        if (!query.m_inKey.empty())
        {
            s.Text(at++, query.m_inKey);
            for (const std::string& v : query.m_inValues)
                s.Text(at++, v);
        }
        // SQLite reads a negative LIMIT as no limit, so a negative value is replaced by the page
        // maximum, as is a larger one. Zero stays zero and returns no rows.
        const int32_t limit = query.m_limit < 0 || query.m_limit > k_MAX_PAGE ? k_MAX_PAGE : query.m_limit;
        s.Int(at++, limit);
        s.Int(at++, query.m_uSkip);
        int rc;
        while ((rc = s.Step()) == SQLITE_ROW)
        {
            KeStoreRow row;
            row.m_objectId = s.ColText(0);
            outRows.push_back(std::move(row));
        }
        // The loop also ends on an error, and only SQLITE_DONE means the result is complete.
        if (rc != SQLITE_DONE)
        {
            outError = std::string("query failed: ") + sqlite3_errmsg(m_pDb);
            return false;
        }
        for (KeStoreRow& row : outRows)
        {
            Statement c(m_pDb, "SELECT key, kind, text, number FROM cells WHERE objectId=?");
            c.Text(1, row.m_objectId);
            while (c.Step() == SQLITE_ROW)
            {
                KeStoreValue v;
                // SaveRow stores the enum as a number, so renumbering its values would change the
                // meaning of saved cells.
                v.m_eKind = static_cast<KeStoreValue::eKind>(c.ColInt(1));
                v.m_text = c.ColText(2);
                v.m_dNumber = c.ColReal(3);
                row.m_columns[c.ColText(0)] = v;
            }
        }
        return true;
    }

    // Makes a row when ioRow has no id and otherwise updates the caller's own row. Columns missing
    // from ioRow keep their stored values. It all runs in one transaction, so a failed column
    // undoes the earlier ones.
    bool SaveRow(const std::string& table, KeStoreRow& ioRow, std::string& outError) override
    {
        if (!Connect(outError))
            return false;
        // IMMEDIATE takes the write lock now, so no other connection can change the row between
        // the owner check and the writes.
        if (sqlite3_exec(m_pDb, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        {
            outError = std::string("the table is busy: ") + sqlite3_errmsg(m_pDb);
            return false;
        }
        std::string objectId = ioRow.m_objectId;
        bool ok = true;
        if (objectId.empty())
        {
            objectId = RandomHex(5);
            Statement s(m_pDb, "INSERT INTO objects(objectId, tbl, owner) VALUES(?,?,?)");
            s.Text(1, objectId);
            s.Text(2, table);
            s.Text(3, m_userId);
            ok = s.IsValid() && s.Step() == SQLITE_DONE;
            if (!ok)
                outError = "cannot make the row";
        }
        else
        {
            Statement s(m_pDb, "SELECT owner FROM objects WHERE objectId=? AND tbl=?");
            s.Text(1, objectId);
            s.Text(2, table);
            if (!s.IsValid() || s.Step() != SQLITE_ROW)
            {
                ok = false;
                outError = "the row does not exist";
            }
            else if (s.ColText(0) != m_userId)
            {
                ok = false;
                outError = "the row belongs to another user";
            }
        }
        // ok is part of the condition, so nothing is written after a failed check and the first
        // failed cell stops the loop.
        for (auto it = ioRow.m_columns.begin(); ok && it != ioRow.m_columns.end(); ++it)
        {
            Statement s(m_pDb, "INSERT OR REPLACE INTO cells(objectId, key, kind, text, number) VALUES(?,?,?,?,?)");
            s.Text(1, objectId);
            s.Text(2, it->first);
            s.Int(3, it->second.m_eKind);
            s.Text(4, it->second.m_text);
            s.Real(5, it->second.m_dNumber);
            ok = s.IsValid() && s.Step() == SQLITE_DONE;
            if (!ok)
                outError = "cannot write the row";
        }
        // The transaction has to end on failure as well, or the next BEGIN on this connection
        // would be refused.
        sqlite3_exec(m_pDb, ok ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
        // The caller sees the new id only on success; after a failure ioRow still counts as
        // unsaved.
        if (ok)
            ioRow.m_objectId = objectId;
        return ok;
    }

    bool SaveFile(const std::string& name, const std::vector<uint8_t>& bytes, std::string& outFileId,
                  std::string& outError) override
    {
        // Name and size are checked before Connect, so a refused file neither opens the database
        // nor creates a user.
        if (!IsSafeName(name))
        {
            outError = "file name refused";
            return false;
        }
        if (bytes.size() > k_MAX_FILE_BYTES)
        {
            outError = "file too large";
            return false;
        }
        if (!Connect(outError))
            return false;
        // The random prefix lets one name be stored many times. "save" becomes 16 hex digits, a
        // dash and "save"; names cannot contain a dash, so the first one ends the prefix.
        const std::string fileId = RandomHex(8) + "-" + name;
        Statement s(m_pDb, "INSERT INTO files(fileId, name, owner, bytes) VALUES(?,?,?,?)");
        s.Text(1, fileId);
        s.Text(2, name);
        s.Text(3, m_userId);
        s.Blob(4, bytes.data(), bytes.size());
        if (!s.IsValid() || s.Step() != SQLITE_DONE)
        {
            outError = "cannot store the file";
            return false;
        }
        outFileId = fileId;
        return true;
    }

    bool FetchFile(const std::string& fileId, std::vector<uint8_t>& outBytes, std::string& outError) override
    {
        outBytes.clear();
        if (!Connect(outError))
            return false;
        Statement s(m_pDb, "SELECT length(bytes), bytes FROM files WHERE fileId=?");
        s.Text(1, fileId);
        if (!s.IsValid() || s.Step() != SQLITE_ROW)
        {
            outError = "no such file";
            return false;
        }
        // The length is its own column so that an oversized blob is turned down before it is
        // copied out.
        if (s.ColInt(0) > int64_t(k_MAX_FILE_BYTES))
        {
            outError = "file too large";
            return false;
        }
        const std::vector<unsigned char> blob = s.ColBlob(1);
        outBytes.assign(blob.begin(), blob.end());
        return true;
    }

private:
    bool ReadCredentials(std::string& outUser, std::string& outPassword) const
    {
        FILE* f = std::fopen(m_credentialsPath.c_str(), "r");
        if (!f)
            return false;
        char user[128] = {0}, password[128] = {0};
        // 127 leaves room for the closing zero in each 128-byte buffer. A file with fewer than two
        // words counts as no credentials, and Connect then makes a new user.
        const bool ok = std::fscanf(f, "%127s %127s", user, password) == 2;
        std::fclose(f);
        outUser = user;
        outPassword = password;
        // Wipes the stack copy; the caller's string still holds the password.
        OPENSSL_cleanse(password, sizeof(password));
        return ok;
    }

    bool WriteCredentials(const std::string& user, const std::string& password, std::string& outError) const
    {
        const int fd = open(m_credentialsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
        {
            outError = "cannot write " + m_credentialsPath + ": " + std::strerror(errno);
            return false;
        }
        // The mode given to open applies only to a file it creates; this narrows one that already
        // existed.
        fchmod(fd, 0600);
        const std::string text = user + "\n" + password + "\n";
        // A short write counts as failure, since a cut password would not sign in.
        const bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
        close(fd);
        if (!ok)
            outError = "cannot write " + m_credentialsPath;
        return ok;
    }

    std::string m_databasePath;
    std::string m_credentialsPath;
    sqlite3* m_pDb = nullptr;
    std::string m_userId;
    std::string m_password;
};
}  // namespace

std::unique_ptr<KeObjectStore> KeCreateSqliteObjectStore(const std::string& databasePath,
                                                         const std::string& credentialsPath)
{
    // Nothing is opened here; a bad path shows up as an error from the first call that connects.
    return std::make_unique<SqliteObjectStore>(databasePath, credentialsPath);
}
