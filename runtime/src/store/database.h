#pragma once

#include "common/result.h"
#include "store/kept_texts.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

struct sqlite3;
struct sqlite3_stmt;

namespace qm {

/// One prepared statement. Values only ever reach SQL through `bind`, never through the text.
class Statement {
public:
    explicit Statement(sqlite3_stmt* statement)
        : m_statement(statement)
    {
    }
    /// A kept statement (see `Database::cached`): reset when this is gone rather than finalized,
    /// and `in_use` cleared.
    Statement(sqlite3_stmt* statement, bool& in_use)
        : m_statement(statement)
        , m_in_use(&in_use)
    {
    }
    Statement(Statement&& other) noexcept
        : m_statement(std::exchange(other.m_statement, nullptr))
        , m_in_use(std::exchange(other.m_in_use, nullptr))
        , m_next_parameter(other.m_next_parameter)
        , m_bind_error(std::move(other.m_bind_error))
    {
    }
    Statement& operator=(Statement&&) = delete;
    ~Statement();

    /// Binds the next parameter (1, 2, … in call order).
    Statement& bind(std::string_view value);
    Statement& bind(char const* value) { return bind(std::string_view(value)); }
    Statement& bind(std::string const& value) { return bind(std::string_view(value)); }
    Statement& bind(std::int64_t value);
    Statement& bind(int value) { return bind(static_cast<std::int64_t>(value)); }
    Statement& bind(bool value) { return bind(static_cast<std::int64_t>(value ? 1 : 0)); }
    Statement& bind(std::nullptr_t);
    Statement& bind(std::optional<std::string> const& value);
    Statement& bind(std::optional<std::int64_t> const& value);

    /// Advances to the next row: true when a row is ready, false when done.
    Result<bool> step();
    /// Runs a statement that returns no rows.
    Result<void> run();

    std::string text(int column) const;
    std::optional<std::string> optional_text(int column) const;
    /// The column's text without a copy: valid until the next `step`.
    std::string_view text_view(int column) const;
    std::optional<std::string_view> optional_text_view(int column) const;
    std::int64_t integer(int column) const;
    std::optional<std::int64_t> optional_integer(int column) const;
    bool boolean(int column) const { return integer(column) != 0; }

private:
    void note_bind(int code);

    sqlite3_stmt* m_statement { nullptr };
    bool* m_in_use { nullptr };
    int m_next_parameter { 1 };
    std::string m_bind_error;
};

/// An open SQLite connection. Not thread-safe by itself: `Store` serialises its use.
class Database {
public:
    static Result<Database> open(std::filesystem::path const& file);

    Database(Database&& other) noexcept
        : m_db(std::exchange(other.m_db, nullptr))
        , m_cache(std::move(other.m_cache))
        , m_kept_texts(std::move(other.m_kept_texts))
    {
    }
    Database& operator=(Database&&) = delete;
    ~Database();

    Result<Statement> prepare(std::string_view sql);
    /// The same for fixed SQL text that runs on every request of some kind: prepared once and
    /// kept, and reset with its parameters cleared each time the Statement is gone. While one
    /// is in use, a second use of the same text gets a statement of its own.
    Result<Statement> cached(std::string_view sql);
    /// Runs fixed SQL text (schema scripts); never pass text that holds outside input.
    Result<void> execute_script(char const* sql);
    /// Prepares, binds every argument in order and runs a statement without rows.
    template <typename... Args> Result<void> execute(std::string_view sql, Args const&... args)
    {
        Statement statement = QM_TRY(prepare(sql));
        (statement.bind(args), ...);
        return statement.run();
    }

    Result<std::int64_t> user_version();

    /// The most the connection keeps of the database's pages in memory.
    static constexpr std::int64_t PAGE_CACHE_BYTES = 1024 * 1024;
    /// What its page cache holds now.
    std::int64_t page_cache_bytes() const;

    /// Where the stored data stands now; none within a transaction, whose changes may yet be
    /// rolled back.
    Result<std::optional<DataMark>> data_mark();
    /// The text that `write` appends to an empty one for `key`, kept and answered again until the
    /// data changes. `write` may only read, and its text must follow from the stored data and
    /// `key` alone: nothing it writes may come from memory or the clock.
    using TextWriter = std::function<Result<void>(std::string&)>;
    Result<std::shared_ptr<std::string const>> kept_text(std::string_view key, TextWriter const& write);

private:
    explicit Database(sqlite3* db)
        : m_db(db)
    {
    }

    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view> {}(text); }
    };
    struct Kept {
        sqlite3_stmt* statement;
        bool in_use;
    };
    using Cache = std::unordered_map<std::string, Kept, TextHash, std::equal_to<>>;

    sqlite3* m_db { nullptr };
    // NB: on the heap, so that the flags which statements in use point to stay put when the
    // Database is moved.
    std::unique_ptr<Cache> m_cache { std::make_unique<Cache>() };
    // NB: a few lists of a project, of at most 1 MiB in all.
    std::unique_ptr<KeptTexts> m_kept_texts { std::make_unique<KeptTexts>(4, 1024 * 1024) };
};

/// Begins a transaction and rolls it back unless `commit` succeeded.
class Transaction {
public:
    static Result<Transaction> begin(Database&);
    Transaction(Transaction&& other) noexcept
        : m_db(std::exchange(other.m_db, nullptr))
    {
    }
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction();

    Result<void> commit();

private:
    explicit Transaction(Database& db)
        : m_db(&db)
    {
    }

    Database* m_db;
};

}
