/*
 * Builds the runtime's options from the embedded product configuration and from environment
 * variables that share the product's prefix. The configuration gives the token header, the app's
 * own origin and the default port; the variables give the data folder, which is required, and
 * settings that may be left out. An unset variable and an empty one mean the same. The first value
 * that cannot be read ends the reading with an error that names its variable, and no options are
 * returned.
 */
#include "runtime_options.h"

#include "common/json_parse.h"
#include "product/product_config.h"

#include <charconv>
#include <cstdlib>
#include <fmt/format.h>

namespace qm {

namespace {

    // With a technical prefix of "ABC", the suffix "RUNTIME_PORT" gives "ABC_RUNTIME_PORT".
    std::string environment_name(std::string_view suffix)
    {
        return fmt::format("{}_{}", PRODUCT_CONFIG->technicalPrefix, suffix);
    }

    std::string environment_value(std::string const& name)
    {
        // getenv gives null for an unset variable, from which no string may be made. The text is
        // copied, so later changes to the environment do not reach it.
        char const* value = std::getenv(name.c_str());
        return value ? value : "";
    }

    // The product configuration members that only the runtime reads.
    struct RuntimeIdentity {
        std::string token_header;
        std::string app_origin;
    };

    Result<RuntimeIdentity> read_runtime_identity()
    {
        // A configuration that cannot be parsed becomes a null value, so it ends in the same error
        // as one without the two members.
        auto config = parse_json(EMBEDDED_PRODUCT_CONFIG).value_or(Json());
        auto header
            = config.is_object() ? config.value(Json::json_pointer("/runtime/writeTokenHeader"), Json()) : Json();
        auto slug = config.is_object() ? config.value(Json::json_pointer("/slug"), Json()) : Json();
        if (!header.is_string() || header.get<std::string>().empty() || !slug.is_string()
            || slug.get<std::string>().empty())
            return error("product.config.json must name runtime.writeTokenHeader and slug");
        return RuntimeIdentity { header.get<std::string>(), slug.get<std::string>() + "://localhost" };
    }

    Result<std::uint16_t> read_port()
    {
        auto name = environment_name("RUNTIME_PORT");
        auto text = environment_value(name);
        if (text.empty())
            return PRODUCT_CONFIG->ports.installedRuntime;
        unsigned value = 0;
        auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The whole text must be the number: "80a" leaves characters over, and "-1" or " 80" does
        // not parse as an unsigned number at all. Port 0 is accepted.
        if (failure != std::errc() || end != text.data() + text.size() || value > 65535)
            return error(fmt::format("{} must be a port number from 0 to 65535, not \"{}\"", name, text));
        return static_cast<std::uint16_t>(value);
    }

    Result<std::optional<std::chrono::milliseconds>> read_milliseconds(std::string_view suffix)
    {
        auto name = environment_name(suffix);
        auto text = environment_value(name);
        if (text.empty())
            return std::nullopt;
        // Signed, so that the clock offset can be negative. The callers that need a positive time
        // test for it themselves.
        long long value = 0;
        auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (failure != std::errc() || end != text.data() + text.size())
            return error(fmt::format("{} must be a whole number of milliseconds, not \"{}\"", name, text));
        return std::chrono::milliseconds(value);
    }

    // A whole number of at least 1; none when the variable is not set.
    Result<std::optional<std::size_t>> read_count(std::string_view suffix)
    {
        auto name = environment_name(suffix);
        auto text = environment_value(name);
        if (text.empty())
            return std::nullopt;
        std::size_t value = 0;
        auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
        // Zero is an error here, not a way to say "no limit": for that the variable is left unset.
        if (failure != std::errc() || end != text.data() + text.size() || value == 0)
            return error(fmt::format("{} must be a whole number of at least 1, not \"{}\"", name, text));
        return value;
    }

    std::vector<std::string> split_list(std::string_view text)
    {
        std::vector<std::string> items;
        while (!text.empty()) {
            auto comma = text.find(',');
            // Without a comma the count is npos, so the item is all that remains. Blank items are
            // dropped: "a, ,b," gives "a" and "b".
            auto item = text.substr(0, comma);
            while (!item.empty() && item.front() == ' ')
                item.remove_prefix(1);
            while (!item.empty() && item.back() == ' ')
                item.remove_suffix(1);
            if (!item.empty())
                items.emplace_back(item);
            if (comma == std::string_view::npos)
                break;
            text.remove_prefix(comma + 1);
        }
        return items;
    }

}

Result<RuntimeOptions> read_runtime_options()
{
    auto identity = QM_TRY(read_runtime_identity());
    RuntimeOptions options;
    options.port = QM_TRY(read_port());
    options.token_header = identity.token_header;

    auto data_dir_name = environment_name("DATA_DIR");
    auto data_dir = environment_value(data_dir_name);
    // Only the form of the path is checked, not whether the folder exists. A relative path would
    // depend on the folder the process was started in.
    if (data_dir.empty() || !std::filesystem::path(data_dir).is_absolute())
        return error(fmt::format("{} must name the runtime's data folder as an absolute path", data_dir_name));
    options.data_dir = data_dir;

    // The app's own origin is always in the list; the variable adds others and cannot replace it.
    options.allowed_origins.push_back(identity.app_origin);
    for (auto& origin : split_list(environment_value(environment_name("RUNTIME_ALLOWED_ORIGINS"))))
        options.allowed_origins.push_back(std::move(origin));

    options.opener_program = environment_value(environment_name("RUNTIME_OPENER"));
    if (options.opener_program.empty())
        options.opener_program = "xdg-open";

    auto backend_name = environment_name("RUNTIME_EXECUTION_BACKEND");
    // Unset keeps the default of RuntimeOptions, while an unknown name is an error rather than a
    // silent return to that default.
    if (auto backend_text = environment_value(backend_name); !backend_text.empty()) {
        auto backend = parse_execution_backend(backend_text);
        if (!backend)
            return error(
                fmt::format("{} must be \"local_shell\" or \"filesystem\", not \"{}\"", backend_name, backend_text));
        options.execution_backend = *backend;
    }
    if (auto endpoints = environment_value(environment_name("RUNTIME_IM_ENDPOINTS")); !endpoints.empty())
        options.im_endpoints_file = endpoints;

    if (auto offset = QM_TRY(read_milliseconds("RUNTIME_CLOCK_OFFSET_MS")))
        options.clock_offset = *offset;
    // Zero or a negative time parses but is passed over, so the default timeout stays. The log
    // interval below is treated the same way.
    if (auto timeout = QM_TRY(read_milliseconds("RUNTIME_BODY_TIMEOUT_MS")); timeout && timeout->count() > 0)
        options.request_body_timeout = *timeout;
    // Assigned even when the variable is unset: the option then holds no value.
    options.max_started_runs = QM_TRY(read_count("RUNTIME_MAX_RUNS"));
    if (auto interval = QM_TRY(read_milliseconds("RUNTIME_LOG_INTERVAL_MS")); interval && interval->count() > 0)
        options.request_log_interval = *interval;
    return options;
}

}
