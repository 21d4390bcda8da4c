/*
 * Has the main page ask the local runtime to open an address. The script first fetches a token,
 * then posts the address with that token in the configured header. Either step throws on a failed
 * status, and the error comes back to the callback for logging.
 */
#include "lib/page_policy/external_open.h"

#include "platform/log/log.h"
#include "product/product_config.h"

namespace qm {

namespace {

    // The page's own road to the runtime's external open.
    constexpr std::string_view EXTERNAL_OPEN_SCRIPT = R"(
        const tokenAnswer = await fetch(`${runtime}/runtime/request-token`);
        if (!tokenAnswer.ok) throw new Error(`the runtime gave no token (status ${tokenAnswer.status})`);
        const { token } = await tokenAnswer.json();
        const opened = await fetch(`${runtime}/external/open`, {
            method: "POST",
            headers: { "Content-Type": "application/json", [tokenHeader]: token },
            body: JSON.stringify({ url }),
        });
        if (!opened.ok) throw new Error(`the runtime answered status ${opened.status}`);)";

    /// The runtime's address and the header its writes need, as the page's own client has them.
    Json runtime_access()
    {
        // Built on the first call only. Parsing without exceptions yields a value that is no
        // object when the configuration is malformed, which the next line checks for.
        static Json const access = [] {
            auto config = Json::parse(EMBEDDED_PRODUCT_CONFIG, nullptr, false);
            auto header = config.is_object() ? config.value(Json::json_pointer("/runtime/writeTokenHeader"), "") : "";
            return Json { { "runtime", "http://127.0.0.1:" + std::to_string(PRODUCT_CONFIG->ports.installedRuntime) },
                { "tokenHeader", header } };
        }();
        return access;
    }

}

void open_externally(Shell& shell, std::string const& url)
{
    // A copy, so adding the address leaves the cached object unchanged. Its keys must match the
    // names the script uses.
    auto arguments = runtime_access();
    arguments["url"] = url;
    // The callback keeps its own copy of `url`, as the caller's string may be gone when the answer
    // arrives.
    shell.call_in_main_view(EXTERNAL_OPEN_SCRIPT, std::move(arguments), [url](Result<std::optional<std::string>> done) {
        if (!done)
            log::error("Unable to open {} in the browser: {}", url, done.error());
    });
}

}
