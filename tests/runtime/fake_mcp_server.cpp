// A minimal MCP server over standard input and output for the runtime's tests: it lists two
// tools whose descriptions tell the test its environment and working folder.
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <unistd.h>

int main()
{
    using Json = nlohmann::json;
    for (std::string line; std::getline(std::cin, line);) {
        auto request = Json::parse(line, nullptr, false);
        if (!request.is_object() || !request.contains("id"))
            continue;
        auto method = request.value("method", "");
        Json result;
        if (method == "initialize") {
            result = { { "protocolVersion", "2025-03-26" },
                { "capabilities", { { "tools", Json::object() }, { "prompts", Json::object() } } },
                { "serverInfo", { { "name", "fake" }, { "version", "1" } } } };
        } else if (method == "tools/list") {
            char const* greeting = std::getenv("FAKE_GREETING");
            char folder[4096] = "";
            if (!getcwd(folder, sizeof folder))
                folder[0] = '\0';
            result = { { "tools",
                { { { "name", "greeting" }, { "description", greeting ? greeting : "" } },
                    { { "name", "folder" }, { "description", folder } } } } };
        } else if (method == "prompts/list") {
            result = { { "prompts", { { { "name", "summarise" } } } } };
        } else {
            std::cout << Json {
                { "jsonrpc", "2.0" }, { "id", request["id"] },
                { "error", { { "code", -32601 }, { "message", "unknown method" } } }
            }.dump() << std::endl;
            continue;
        }
        // A notification first, which the client must pass over.
        std::cout << Json {
            { "jsonrpc", "2.0" }, { "method", "notifications/message" }, { "params", Json::object() }
        }.dump() << "\n";
        std::cout << Json { { "jsonrpc", "2.0" }, { "id", request["id"] }, { "result", result } }.dump() << std::endl;
    }
    return 0;
}
