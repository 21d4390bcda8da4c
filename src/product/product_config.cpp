/*
 * Turns JSON text into a ProductConfig: the text is parsed strictly, then the top record and its
 * four sub-records are opened in turn and their fields copied out. The first failure ends the
 * parse with its error, so a partly filled result never reaches the caller. Callers that cannot go
 * on without a configuration get a fatal stop instead, and the process-wide copy is built on that
 * path.
 */
#include "product/product_config.h"

#include "common/fatal.h"
#include "common/strict_json.h"

#include <array>

namespace qm {

namespace {

    constexpr std::array<std::string_view, 6> CONFIG_FIELDS { "productName", "technicalPrefix", "paths", "runtime",
        "ports", "migration" };
    constexpr std::array<std::string_view, 2> PATHS_FIELDS { "dataDirName", "logFileName" };
    constexpr std::array<std::string_view, 1> RUNTIME_FIELDS { "sidecarName" };
    constexpr std::array<std::string_view, 1> PORTS_FIELDS { "installedRuntime" };
    constexpr std::array<std::string_view, 1> MIGRATION_FIELDS { "legacyDataDirName" };

    // The new reader gets the field's pointer as derived by its parent, so a nested record keeps
    // its place within the whole document.
    Result<JsonStructReader> open_record(StrictJsonDocument const& document, JsonStructReader const& parent,
        std::string_view field, std::string_view struct_name, std::span<std::string_view const> fields)
    {
        Json const* value = QM_TRY(parent.field(field));
        return JsonStructReader::open(document, *value, parent.pointer_of(field), struct_name, fields);
    }

}

Result<ProductConfig> parse_product_config(std::string_view text)
{
    StrictJsonDocument document = QM_TRY(parse_strict_json(text));
    // Only the four sub-records may also be given as arrays.
    if (!document.value.is_object())
        return error(invalid_type(document.value, "a map of struct ProductConfig"));
    auto config = QM_TRY(JsonStructReader::open(document, document.value, "", "struct ProductConfig", CONFIG_FIELDS));

    ProductConfig result;
    result.productName = QM_TRY(config.string_field("productName"));
    result.technicalPrefix = QM_TRY(config.string_field("technicalPrefix"));

    auto paths = QM_TRY(open_record(document, config, "paths", "struct ProductPaths", PATHS_FIELDS));
    result.paths.dataDirName = QM_TRY(paths.string_field("dataDirName"));
    result.paths.logFileName = QM_TRY(paths.string_field("logFileName"));

    auto runtime = QM_TRY(open_record(document, config, "runtime", "struct ProductRuntime", RUNTIME_FIELDS));
    result.runtime.sidecarName = QM_TRY(runtime.string_field("sidecarName"));

    auto ports = QM_TRY(open_record(document, config, "ports", "struct ProductPorts", PORTS_FIELDS));
    // Two steps can fail here: the inner QM_TRY stops when the field cannot be had, the outer one
    // when read_json_u16 refuses its value.
    result.ports.installedRuntime = QM_TRY(read_json_u16(*QM_TRY(ports.field("installedRuntime"))));

    auto migration = QM_TRY(open_record(document, config, "migration", "struct ProductMigration", MIGRATION_FIELDS));
    result.migration.legacyDataDirName = QM_TRY(migration.string_field("legacyDataDirName"));
    return result;
}

ProductConfig product_config_or_exit(std::string_view text)
{
    auto config = parse_product_config(text);
    if (!config)
        fatal("product.config.json must be valid JSON: " + config.error());
    return std::move(*config);
}

ProductConfig load_product_config() { return product_config_or_exit(EMBEDDED_PRODUCT_CONFIG); }

ProductConfig const& init_product_config()
{
    // The language initialises a function-local static once, even when several threads make the
    // first call together; the others wait for it. A broken configuration therefore ends the
    // program at first use, which need not be at start.
    static ProductConfig const config = load_product_config();
    return config;
}

// Reads through PRODUCT_CONFIG, so this may be the call that triggers the parse. A sidecarName of
// "core" gives "core-keeper".
std::string runtime_keeper_name() { return PRODUCT_CONFIG->runtime.sidecarName + "-keeper"; }

}
