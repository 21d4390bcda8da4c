/*
 * Wraps one SQLite connection: it opens the file, prepares or lends out statements, binds and
 * steps them, and brackets changes in a transaction. A statement is bound from left to right,
 * stepped, then read by column, and a failed bind surfaces at the step. Cached statements belong
 * to the connection and are lent out under an in-use flag, while prepared ones belong to their
 * Statement. Texts built from stored data are kept with a mark of the data's state.
 */
#include "store/database.h"

#include "base/reply_buffers.h"

#include <fmt/format.h>
#include <sqlite3.h>

namespace qm {

namespace {

    std::string sqlite_error(std::string_view call, sqlite3* db)
    {
        return fmt::format("{}: {}", call, db ? sqlite3_errmsg(db) : "out of memory");
    }

}

// A statement without a flag is owned here and finalized; finalizing null does nothing, so a
// moved-from object is harmless. A lent one goes back to the connection, so the Database has to
// outlive it.
Statement::~Statement()
{
    if (!m_in_use) {
        sqlite3_finalize(m_statement);
        return;
    }
    // NB: a kept statement left mid-way would hold its read snapshot, and refuse new parameters.
    sqlite3_reset(m_statement);
    // A reset alone keeps the bound values, which the next borrower would otherwise inherit.
    sqlite3_clear_bindings(m_statement);
    *m_in_use = false;
}

// A failed bind is reported by the next `step`, so that binding reads as one chain.
void Statement::note_bind(int code)
{
    // The first failure is the one reported. The position advances even after a failure, so later
    // values still match their own placeholders.
    if (code != SQLITE_OK && m_bind_error.empty())
        m_bind_error = sqlite_error("sqlite3_bind", sqlite3_db_handle(m_statement));
    ++m_next_parameter;
}

Statement& Statement::bind(std::string_view value)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the view may point into a
    // temporary.
    note_bind(sqlite3_bind_text(
        m_statement, m_next_parameter, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT));
    return *this;
}

Statement& Statement::bind(std::int64_t value)
{
    note_bind(sqlite3_bind_int64(m_statement, m_next_parameter, value));
    return *this;
}

Statement& Statement::bind(std::nullptr_t)
{
    note_bind(sqlite3_bind_null(m_statement, m_next_parameter));
    return *this;
}

// An absent value is bound as NULL and still takes up its position.
Statement& Statement::bind(std::optional<std::string> const& value) { return value ? bind(*value) : bind(nullptr); }

Statement& Statement::bind(std::optional<std::int64_t> const& value) { return value ? bind(*value) : bind(nullptr); }

Result<bool> Statement::step()
{
    // The error stays set, so a statement with a failed bind is never run, however often it is
    // stepped.
    if (!m_bind_error.empty())
        return error(m_bind_error);
    int code = sqlite3_step(m_statement);
    if (code == SQLITE_ROW)
        return true;
    if (code == SQLITE_DONE)
        return false;
    return error(sqlite_error("sqlite3_step", sqlite3_db_handle(m_statement)));
}

Result<void> Statement::run()
{
    while (QM_TRY(step())) { }
    return {};
}

std::string Statement::text(int column) const { return std::string(text_view(column)); }

std::optional<std::string> Statement::optional_text(int column) const
{
    if (sqlite3_column_type(m_statement, column) == SQLITE_NULL)
        return std::nullopt;
    return text(column);
}

std::string_view Statement::text_view(int column) const
{
    // The text call comes first because it may convert the value, and the byte count then refers
    // to the converted form. NULL gives an empty view here; the optional readers tell it apart
    // from empty text.
    auto const* bytes = sqlite3_column_text(m_statement, column);
    if (!bytes)
        return {};
    return { reinterpret_cast<char const*>(bytes),
        static_cast<std::size_t>(sqlite3_column_bytes(m_statement, column)) };
}

std::optional<std::string_view> Statement::optional_text_view(int column) const
{
    if (sqlite3_column_type(m_statement, column) == SQLITE_NULL)
        return std::nullopt;
    return text_view(column);
}

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(m_statement, column); }

std::optional<std::int64_t> Statement::optional_integer(int column) const
{
    if (sqlite3_column_type(m_statement, column) == SQLITE_NULL)
        return std::nullopt;
    return integer(column);
}

Result<Database> Database::open(std::filesystem::path const& file)
{
    sqlite3* db = nullptr;
    int code
        = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // SQLite usually hands back a handle even when opening fails, so it gets its owner before the
    // code is checked and is closed on each return.
    Database database(db);
    if (code != SQLITE_OK)
        return error(sqlite_error(fmt::format("sqlite3_open_v2({})", file.string()), db));
    sqlite3_busy_timeout(db, 5000);
    QM_TRY(
        database.execute_script("PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"));
    // NB: SQLite's default of 2 MiB fills as the database grows, and stays resident; pages read
    // beyond the smaller bound come from the system's file cache.
    QM_TRY(database.execute_script(fmt::format("PRAGMA cache_size = -{}", PAGE_CACHE_BYTES / 1024).c_str()));
    return database;
}

Database::~Database()
{
    // Null after a move. Kept statements are finalized first, since they would hold the connection
    // open past its close.
    if (m_cache) {
        for (auto& [sql, kept] : *m_cache)
            sqlite3_finalize(kept.statement);
    }
    sqlite3_close_v2(m_db);
}

Result<Statement> Database::prepare(std::string_view sql)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.data(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK)
        return error(sqlite_error("sqlite3_prepare_v2", m_db));
    return Statement(statement);
}

Result<Statement> Database::cached(std::string_view sql)
{
    auto found = m_cache->find(sql);
    if (found == m_cache->end()) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v3(
                m_db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &statement, nullptr)
            != SQLITE_OK)
            return error(sqlite_error("sqlite3_prepare_v3", m_db));
        // Entered only after a successful prepare, so a failure leaves no entry behind. Map nodes
        // stay put as the map grows, which keeps the lent flag's address valid.
        found = m_cache->emplace(std::string(sql), Kept { statement, false }).first;
    }
    if (found->second.in_use)
        return prepare(sql);
    found->second.in_use = true;
    return Statement(found->second.statement, found->second.in_use);
}

Result<void> Database::execute_script(char const* sql)
{
    char* message = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = fmt::format("sqlite3_exec: {}", message ? message : "unknown error");
        sqlite3_free(message);
        return error(std::move(text));
    }
    return {};
}

Result<std::int64_t> Database::user_version()
{
    Statement statement = QM_TRY(prepare("PRAGMA user_version"));
    QM_TRY(statement.step());
    return statement.integer(0);
}

std::int64_t Database::page_cache_bytes() const
{
    int used = 0;
    int highest = 0;
    sqlite3_db_status(m_db, SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0);
    return used;
}

Result<std::optional<DataMark>> Database::data_mark()
{
    if (!sqlite3_get_autocommit(m_db))
        return std::optional<DataMark>();
    // NB: the connection's own count covers its writes, which the data version leaves out; the
    // data version covers the commits of every other connection to the file.
    auto version = QM_TRY(cached("PRAGMA data_version"));
    if (!QM_TRY(version.step()))
        return error("PRAGMA data_version answered no row");
    return std::optional(DataMark { sqlite3_total_changes64(m_db), version.integer(0) });
}

Result<std::shared_ptr<std::string const>> Database::kept_text(std::string_view key, TextWriter const& write)
{
    // Taken before writing: if another connection commits meanwhile, the text is filed under the
    // older mark and not under the newer state.
    auto mark = QM_TRY(data_mark());
    if (mark) {
        if (auto kept = m_kept_texts->find(key, *mark))
            return kept;
    }
    // NB: written into a reply buffer, whose memory is already mapped; what is kept is a copy of
    // its own length, so that the bound counts what stays resident.
    auto written = reply_buffers().take();
    QM_TRY(write(*written));
    if (!mark)
        return written;
    auto text = std::make_shared<std::string const>(*written);
    m_kept_texts->keep(std::string(key), *mark, text);
    return text;
}

Result<Transaction> Transaction::begin(Database& db)
{
    // IMMEDIATE takes the write lock at once, so what is checked inside the transaction cannot be
    // changed by another connection before the commit.
    QM_TRY(db.execute_script("BEGIN IMMEDIATE"));
    return Transaction(db);
}

Transaction::~Transaction()
{
    if (m_db)
        (void)m_db->execute_script("ROLLBACK");
}

Result<void> Transaction::commit()
{
    QM_TRY(m_db->execute_script("COMMIT"));
    // Cleared only after COMMIT succeeded; after a failed one the destructor still rolls back.
    m_db = nullptr;
    return {};
}

}
