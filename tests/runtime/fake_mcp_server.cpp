// A minimal MCP server over standard input and output for the runtime's tests: it lists two
// tools whose descriptions tell the test its environment and working folder, and answers their
// calls; the tools "deep" and "wide", which it does not list, answer with a message nested too deeply
// or with too many keys. With FAKE_MCP_PID_DIR set it leaves a file named after its process id there, so that a
// test can tell whether it still runs.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <unistd.h>

int main()
{
    using Json = nlohmann::json;
    if (char const* pid_dir = std::getenv("FAKE_MCP_PID_DIR"))
        std::ofstream(std::string(pid_dir) + "/" + std::to_string(getpid())) << "started\n";
    char folder[4096] = "";
    if (!getcwd(folder, sizeof folder))
        folder[0] = '\0';
    for (std::string line; std::getline(std::cin, line);) {
        auto request = Json::parse(line, nullptr, false);
        if (!request.is_object() || !request.contains("id"))
            continue;
        auto method = request.value("method", "");
        auto params = request.value("params", Json::object());
        Json result;
        if (method == "initialize") {
            result = { { "protocolVersion", "2025-03-26" },
                { "capabilities", { { "tools", Json::object() }, { "prompts", Json::object() } } },
                { "serverInfo", { { "name", "fake" }, { "version", "1" } } } };
        } else if (method == "tools/list") {
            char const* greeting = std::getenv("FAKE_GREETING");
            result = { { "tools",
                { { { "name", "greeting" }, { "description", greeting ? greeting : "" } },
                    { { "name", "folder" }, { "description", folder } } } } };
        } else if (method == "tools/call" && params.value("name", "") == "greeting") {
            auto name = params.value("arguments", Json::object()).value("name", "world");
            result = { { "content",
                { { { "type", "text" }, { "text", "Hello, " + name + " (" + std::to_string(getpid()) + ")" } } } } };
        } else if (method == "tools/call" && params.value("name", "") == "folder") {
            result = { { "content", { { { "type", "text" }, { "text", folder } } } } };
        } else if (method == "tools/call"
            && (params.value("name", "") == "deep" || params.value("name", "") == "wide")) {
            // An answer beyond what a client should take in: arrays nested 20,000 deep, or 20,000 keys.
            std::string members;
            if (params["name"] == "deep") {
                members = "\"nested\":" + std::string(20'000, '[') + std::string(20'000, ']');
            } else {
                for (int index = 0; index < 20'000; ++index)
                    members += (index == 0 ? "\"k" : ",\"k") + std::to_string(index) + "\":0";
            }
            std::cout << "{\"jsonrpc\":\"2.0\",\"id\":" << request["id"].dump() << ",\"result\":{\"content\":[],"
                      << members << ",\"after\":1}}" << std::endl;
            continue;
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
