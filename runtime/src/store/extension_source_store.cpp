/*
 * Keeps one source text for each combination of kind, scope, project and name, with a lookup, an
 * upsert and a delete that all use the full key.
 */
#include "store/extension_source_store.h"

namespace qm {

Result<std::optional<std::string>> find_extension_source(
    Database& db, std::string_view kind, std::string_view scope, std::string_view project_id, std::string_view name)
{
    auto statement = QM_TRY(db.prepare(
        "SELECT source FROM extension_sources WHERE kind = ? AND scope = ? AND project_id = ? AND name = ?"));
    statement.bind(kind).bind(scope).bind(project_id).bind(name);
    if (!QM_TRY(statement.step()))
        return std::optional<std::string>();
    return std::optional(statement.text(0));
}

Result<void> record_extension_source(Database& db, std::string_view kind, std::string_view scope,
    std::string_view project_id, std::string_view name, std::string_view source)
{
    // The conflict clause relies on a unique index over the four key columns. Recording a key as
    // "local" and then again with another source leaves one row holding the later text.
    return db.execute("INSERT INTO extension_sources (kind, scope, project_id, name, source) VALUES (?, ?, ?, ?, ?) "
                      "ON CONFLICT (kind, scope, project_id, name) DO UPDATE SET source = excluded.source",
        kind, scope, project_id, name, source);
}

Result<void> forget_extension_source(
    Database& db, std::string_view kind, std::string_view scope, std::string_view project_id, std::string_view name)
{
    return db.execute("DELETE FROM extension_sources WHERE kind = ? AND scope = ? AND project_id = ? AND name = ?",
        kind, scope, project_id, name);
}

}
