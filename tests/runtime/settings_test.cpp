/*
 * Exercises the runtime's settings over HTTP: web search, environment variables, application,
 * context and publication settings, and the profiles of models and services. The usual path is to
 * write a value, check the ordinary reply, which gives at most a secret's presence and length, and
 * then read the secret back with the write token. One test goes past the API and searches the data
 * folder, the process output and the database rows for secrets that belong in the .env file alone.
 * Steps within a test build on the values saved before them, so their order matters.
 */
#include "runtime_harness.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace qm::test {

namespace {

    // GoogleTest builds a new fixture for each test, so each one starts its own runtime on an
    // empty temporary folder and can rely on the default settings.
    class Settings : public ::testing::Test {
    protected:
        void SetUp() override { runtime.start(); }

        /// A read that reveals a secret, sent with the write token as the page does.
        HttpReply reveal(std::string const& path) const
        {
            return runtime.request("GET", path, std::nullopt, { { TOKEN_HEADER, runtime.token() } });
        }

        /// Every byte the runtime keeps outside the secrets file: the database files and its output.
        std::string everything_but_secrets() const
        {
            std::string bytes = runtime.output();
            for (auto const& entry : fs::directory_iterator(runtime.data_dir())) {
                // Taking whatever regular file lies beside .env, rather than a list of names, also
                // covers files that SQLite may keep next to its database, such as a journal.
                if (entry.is_regular_file() && entry.path().filename() != ".env")
                    bytes += read_file(entry.path());
            }
            return bytes;
        }

        /// Every value of every row of the database, as SQLite reads it back.
        std::string every_stored_value() const
        {
            // Complements the search of the raw files: SQLite may split a long value over several
            // pages, where a search for the whole text would miss it, while a row read back gives
            // the value in one piece.
            sqlite3* db = nullptr;
            EXPECT_EQ(sqlite3_open_v2(
                          (runtime.data_dir() / "foundation.sqlite3").c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
                SQLITE_OK);
            std::vector<std::string> tables;
            std::string values;
            // Runs one statement and hands each row to take. The column pointers SQLite gives out
            // are valid only until the next step or the finalize, so take has to copy what it
            // wants to keep, as both callers do.
            auto each_row = [&](std::string const& sql, auto&& take) {
                sqlite3_stmt* statement = nullptr;
                EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
                while (sqlite3_step(statement) == SQLITE_ROW)
                    take(statement);
                sqlite3_finalize(statement);
            };
            // The table names are collected first and the tables read afterwards, so a table added
            // to the schema later is searched without a change here.
            each_row("SELECT name FROM sqlite_master WHERE type = 'table'", [&](sqlite3_stmt* row) {
                tables.emplace_back(reinterpret_cast<char const*>(sqlite3_column_text(row, 0)));
            });
            for (auto const& table : tables) {
                // The double quotes make SQLite read the name as an identifier even if it is also
                // a keyword.
                each_row("SELECT * FROM \"" + table + "\"", [&](sqlite3_stmt* row) {
                    for (int column = 0; column < sqlite3_column_count(row); ++column) {
                        // SQLite returns a null pointer for NULL and for an empty blob, hence the
                        // "" below with a length of 0. Numbers are converted to text by this call,
                        // so the byte count has to be asked for after it.
                        auto const* bytes = static_cast<char const*>(sqlite3_column_blob(row, column));
                        values.append(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(row, column)));
                        // The separator keeps the end of one value and the start of the next from
                        // forming a match that no single value holds.
                        values += '\n';
                    }
                });
            }
            sqlite3_close(db);
            // Guards the callers that expect to find nothing: a database that couldn't be read
            // would give an empty string, and their searches would pass without having looked at a
            // row.
            EXPECT_GT(tables.size(), 5u);
            return values;
        }

        TemporaryFolder folder;
        RuntimeProcess runtime { folder.path() / "data" };
    };

}

TEST_F(Settings, WebKeysAreKeptSecretRevealedWithTheTokenAndClearedOnRequest)
{
    auto defaults = runtime.get("/web-settings");
    ASSERT_EQ(defaults.status, 200) << defaults.body;
    // The whole object is compared, so a member added to the reply, or a changed default, fails
    // here.
    EXPECT_EQ(defaults.json,
        (Json { { "provider", "duckduckgo" }, { "max_search_calls_per_run", 8 }, { "tavily_api_key_configured", false },
            { "tavily_api_key_length", 0 }, { "deepseek_api_key_configured", false },
            { "deepseek_api_key_length", 0 } }));

    std::string const key = "tvly-secret-0123456789";
    // The key is sent with two spaces before it and one after it, 25 characters in all. The length
    // of 22 expected below shows that it is trimmed before it is stored.
    auto saved = runtime.write("PUT", "/web-settings",
        Json { { "provider", "tavily" }, { "max_search_calls_per_run", 12 }, { "tavily_api_key", "  " + key + " " } });
    ASSERT_EQ(saved.status, 200) << saved.body;
    EXPECT_EQ(saved.json["tavily_api_key_configured"], true);
    EXPECT_EQ(saved.json["tavily_api_key_length"], key.size());
    // Searches the raw reply rather than one member, so the key would be found wherever it
    // appeared.
    EXPECT_EQ(saved.body.find(key), std::string::npos);
    EXPECT_EQ(runtime.get("/web-settings").body.find(key), std::string::npos);
    // The limit on searches is one setting shown by two routes, under a different member name in
    // each.
    EXPECT_EQ(runtime.get("/application-settings").json["web_search_max_calls_per_run"], 12);

    // Without the token the read is refused even though a key is stored. With the token, a key
    // that was never saved gives 404, so the two cases can be told apart.
    EXPECT_EQ(runtime.get("/web-settings/tavily-api-key").status, 403);
    auto revealed = reveal("/web-settings/tavily-api-key");
    EXPECT_EQ(revealed.json, (Json { { "api_key", key } }));
    EXPECT_EQ(reveal("/web-settings/deepseek-api-key").status, 404);

    // Neither the mask of the stored key nor a save without a key member changes it.
    runtime.write("PUT", "/web-settings",
        Json { { "provider", "tavily" }, { "max_search_calls_per_run", 12 },
            { "tavily_api_key", std::string(key.size(), '*') } });
    runtime.write("PUT", "/web-settings", Json { { "provider", "tavily" }, { "max_search_calls_per_run", 12 } });
    EXPECT_EQ(reveal("/web-settings/tavily-api-key").json["api_key"], key);

    // A body that must be refused, and the member that the error has to name.
    struct Refused {
        Json body;
        char const* field;
    };
    // Each body breaks one rule: an unknown provider, a limit of 51 where 12 was accepted above,
    // and a new key sent together with the request to clear it.
    for (auto const& refused : { Refused { { { "provider", "bing" }, { "max_search_calls_per_run", 5 } }, "provider" },
             Refused { { { "provider", "tavily" }, { "max_search_calls_per_run", 51 } }, "max_search_calls_per_run" },
             Refused { { { "provider", "tavily" }, { "max_search_calls_per_run", 5 }, { "tavily_api_key", "x" },
                           { "clear_tavily_api_key", true } },
                 "tavily_api_key" } }) {
        auto reply = runtime.write("PUT", "/web-settings", refused.body);
        EXPECT_EQ(reply.status, 422) << reply.body;
        // The second element of the first error's location is the member's name, by which a client
        // can tell the field at fault.
        EXPECT_EQ(reply.detail()[0]["loc"][1], refused.field);
    }

    // Since leaving the key out keeps it, removal needs a flag of its own. Afterwards the reveal
    // answers 404, as for a key that was never set.
    auto cleared = runtime.write("PUT", "/web-settings",
        Json { { "provider", "duckduckgo" }, { "max_search_calls_per_run", 5 }, { "clear_tavily_api_key", true } });
    EXPECT_EQ(cleared.json["tavily_api_key_configured"], false);
    EXPECT_EQ(reveal("/web-settings/tavily-api-key").status, 404);
}

TEST_F(Settings, SecretsLiveOnlyInThePrivateEnvFileOfTheDataFolder)
{
    std::string const api_key = "sk-model-profile-secret";
    // The spaces, double quotes and dollar sign make this a value that can't stand unquoted in the
    // file, which tests both the writing and the reading back.
    std::string const env_value = "env value \"quoted\" $HOME";
    runtime.write("PUT", "/web-settings",
        Json {
            { "provider", "deepseek" }, { "max_search_calls_per_run", 3 }, { "deepseek_api_key", "deepseek-secret" } });
    runtime.write("PUT", "/environment-settings", Json { { "name", "SERVICE_TOKEN" }, { "value", env_value } });
    auto profile = runtime.write("POST", "/model-profiles",
        Json { { "name", "Gateway" }, { "provider", "openai_compatible" }, { "model", "m1" },
            { "base_url", "https://gateway.test/v1" }, { "api_key", api_key }, { "temperature", 0.2 },
            { "request_protocol", "chat_completions" }, { "transport_mode", "system" }, { "proxy_url", "" },
            { "is_default", true } });
    // Stops here on failure because the profile's id is needed below for the name in the file and
    // for the reveal.
    ASSERT_EQ(profile.status, 200) << profile.body;

    // The keyword struct is needed because the type shares its name with the function called on
    // the next line.
    struct stat info { };
    ASSERT_EQ(stat((runtime.data_dir() / ".env").c_str(), &info), 0);
    // The mask drops the file type and keeps the permission bits. 0600 lets the owner read and
    // write and gives group and others nothing.
    EXPECT_EQ(info.st_mode & 0777, 0600);
    EXPECT_FALSE(fs::exists(runtime.data_dir() / "secrets.json"));
    // One NAME=value line each: a managed variable under its own name, quoted where it needs it.
    std::string model_key_name = "QUILLMERE_model_2Dprofile_3A";
    // The id is made by the runtime, so its part of the name is built here, with each "-" written
    // as "_2D".
    for (char c : profile.json["id"].get<std::string>())
        model_key_name += c == '-' ? std::string("_2D") : std::string(1, c);
    // In the order they were saved: each save adds its own line.
    EXPECT_EQ(env_file_entries(runtime.data_dir() / ".env"),
        (Json { { "QUILLMERE_web_3Adeepseek__api__key", "deepseek-secret" },
            { "SERVICE_TOKEN", R"("env value \"quoted\" \$HOME")" }, { model_key_name, api_key } }));

    // A control for the loop below: the profile's address is no secret and must turn up in the
    // rows, otherwise not finding the secrets there would prove nothing.
    ASSERT_NE(every_stored_value().find("https://gateway.test/v1"), std::string::npos) << "the rows are read";
    for (auto const& secret : { api_key, env_value, std::string("deepseek-secret") }) {
        EXPECT_EQ(everything_but_secrets().find(secret), std::string::npos) << secret;
        EXPECT_EQ(every_stored_value().find(secret), std::string::npos) << secret;
    }

    // They survive a restart.
    runtime.stop();
    // The new process has only what is on disk. The environment value must come back as typed,
    // without the quotes and backslashes it has in the file.
    runtime.start();
    EXPECT_EQ(reveal("/model-profiles/" + profile.json["id"].get<std::string>() + "/api-key").json["api_key"], api_key);
    EXPECT_EQ(reveal("/environment-settings/SERVICE_TOKEN/value").json["value"], env_value);
    EXPECT_EQ(reveal("/web-settings/deepseek-api-key").json["api_key"], "deepseek-secret");
}

// Covers partial updates: the second write sends only persist_im_bindings, and the address saved
// by the first must still be there, trimmed of its spaces.
TEST_F(Settings, ApplicationContextAndPublicationChangeOnlyWhatIsSent)
{
    EXPECT_EQ(runtime.get("/application-settings").json,
        (Json { { "default_web_url", "" }, { "web_search_max_calls_per_run", 8 }, { "persist_im_bindings", false },
            { "enable_general_purpose_subagent", true } }));
    runtime.write("PUT", "/application-settings", Json { { "default_web_url", " https://start.test/ " } });
    auto changed = runtime.write("PUT", "/application-settings", Json { { "persist_im_bindings", true } });
    EXPECT_EQ(changed.json["default_web_url"], "https://start.test/");
    EXPECT_EQ(changed.json["persist_im_bindings"], true);
    EXPECT_EQ(changed.json["enable_general_purpose_subagent"], true);
    // An address with the file scheme is refused, where the https one above was accepted.
    EXPECT_EQ(
        runtime.write("PUT", "/application-settings", Json { { "default_web_url", "file:///etc/passwd" } }).status,
        422);
    // A string isn't converted to a boolean, whatever it says.
    EXPECT_EQ(runtime.write("PUT", "/application-settings", Json { { "persist_im_bindings", "yes" } }).status, 422);

    EXPECT_EQ(runtime.get("/context-settings").json["auto_compact_threshold"], 0.85);
    EXPECT_EQ(runtime.write("PUT", "/context-settings", Json { { "auto_compact_threshold", 0.6 } })
                  .json["auto_compact_threshold"],
        0.6);
    // The threshold is a fraction strictly between 0 and 1. Both ends are refused, and so is 85.0,
    // which is what someone thinking in percent would send for 0.85.
    for (double refused : { 0.0, 1.0, 85.0 })
        EXPECT_EQ(runtime.write("PUT", "/context-settings", Json { { "auto_compact_threshold", refused } }).status, 422)
            << refused;
    // The three refused writes must have left the last accepted value in place.
    EXPECT_EQ(runtime.get("/context-settings").json["auto_compact_threshold"], 0.6);

    // The extra member is half a mebibyte long, so the request must be accepted at that size and
    // the member dropped. The stored address also loses its trailing slash.
    auto publication = runtime.write("PUT", "/publication-settings",
        Json {
            { "mode", "ip" }, { "base_url", "http://192.168.1.20:9000/" }, { "note", std::string(512 * 1024, 'x') } });
    EXPECT_EQ(publication.json, (Json { { "mode", "ip" }, { "base_url", "http://192.168.1.20:9000" } }))
        << "only the known members are stored, whatever else the page sends back";
    EXPECT_EQ(runtime.get("/publication-settings").json, publication.json);
    // The port is the one in the address just saved, reported even while the service is stopped.
    EXPECT_EQ(runtime.get("/publication-settings/service").json, (Json { { "state", "stopped" }, { "port", 9000 } }));
    auto restart = runtime.write("POST", "/publication-settings/service/restart");
    EXPECT_EQ(restart.status, 200) << "a restart answers the publisher's status";
    EXPECT_EQ(restart.json, (Json { { "state", "stopped" }, { "port", 9000 } }));
    // The same mode with an https address and a host name in place of the IP address is refused.
    EXPECT_EQ(
        runtime.write("PUT", "/publication-settings", Json { { "mode", "ip" }, { "base_url", "https://host.test" } })
            .status,
        422);
    // The addresses depend on the machine that runs the test, so only the shape of the reply is
    // checked.
    EXPECT_TRUE(runtime.get("/publication-settings/addresses").json["addresses"].is_array());
}

TEST_F(Settings, EnvironmentVariablesListNamesAndLengthsOnly)
{
    runtime.write("PUT", "/environment-settings", Json { { "name", "ZED_TOKEN" }, { "value", "abc" } });
    auto listed = runtime.write(
        "PUT", "/environment-settings", Json { { "name", "API_KEY_2" }, { "value", "  spaced value  " } });
    // The reply to a write is the whole list, ordered by name: API_KEY_2 comes first although it
    // was saved second. Its length of 16 counts the two spaces at each end around 12 characters,
    // because these values, unlike the web keys, aren't trimmed.
    EXPECT_EQ(listed.json,
        (Json { { "variables",
            { { { "name", "API_KEY_2" }, { "value_length", 16 } },
                { { "name", "ZED_TOKEN" }, { "value_length", 3 } } } } }));
    EXPECT_EQ(runtime.get("/environment-settings").json, listed.json);
    EXPECT_EQ(runtime.get("/environment-settings/API_KEY_2/value").status, 403);
    EXPECT_EQ(reveal("/environment-settings/API_KEY_2/value").json["value"], "  spaced value  ");
    // %2F is an encoded slash, so the name asked for is "A/B". It must give a plain 404, not an
    // error or another route's reply.
    EXPECT_EQ(reveal("/environment-settings/A%2FB/value").status, 404);

    // Refused are a leading digit, a hyphen, an empty name and a slash.
    for (auto name : { "2FAST", "WITH-DASH", "", "A/B" })
        EXPECT_EQ(
            runtime.write("PUT", "/environment-settings", Json { { "name", name }, { "value", "v" } }).status, 422)
            << name;
    // A value of "*" alone is a value (NO_PROXY=*), stored as typed: for a new variable, and for one whose
    // stored value the page draws with as many.
    for (auto const& [name, value] : { std::pair { "NO_PROXY", "*" }, std::pair { "ALLOW", "**" },
             std::pair { "ZED_TOKEN", "***" }, std::pair { "NEW_TOKEN", "****" } }) {
        // ZED_TOKEN is the telling case: it holds "abc", so "***" is as long as its mask. The web
        // settings would take that as unchanged, but here it has to replace the value.
        auto saved = runtime.write("PUT", "/environment-settings", Json { { "name", name }, { "value", value } });
        EXPECT_EQ(saved.status, 200) << name << ": " << saved.body;
        EXPECT_EQ(reveal(fmt::format("/environment-settings/{}/value", name)).json["value"], value) << name;
    }

    auto after_delete = runtime.write("DELETE", "/environment-settings/ZED_TOKEN");
    // API_KEY_2, NO_PROXY, ALLOW and NEW_TOKEN remain. The refused names added nothing, and
    // deleting the same name again gives 404.
    EXPECT_EQ(after_delete.json["variables"].size(), 4u);
    EXPECT_EQ(runtime.write("DELETE", "/environment-settings/ZED_TOKEN").status, 404);
}

TEST_F(Settings, ServiceProfilesOfferTheBuiltInsAndKeepKeysInTheirVariable)
{
    // A route and the ids of the profiles it must list on a fresh runtime, in that order.
    struct Kind {
        char const* path;
        std::vector<std::string> ids;
    };
    for (auto const& kind : { Kind { "/audio-transcription-profiles", { "audio-siliconflow", "audio-qianwen" } },
             Kind { "/video-understanding-profiles", { "video-qianwen-omni" } },
             Kind { "/ocr-profiles", { "ocr-qwen-35" } } }) {
        auto listed = runtime.get(kind.path);
        ASSERT_EQ(listed.status, 200) << listed.body;
        std::vector<std::string> ids;
        for (auto const& profile : listed.json) {
            ids.push_back(profile["id"]);
            EXPECT_EQ(profile["api_key_configured"], false);
            // The language member must be present for audio profiles and absent for the other two
            // kinds.
            EXPECT_EQ(profile.contains("language"), std::string(kind.path) == "/audio-transcription-profiles");
        }
        EXPECT_EQ(ids, kind.ids) << kind.path;
    }

    auto audio = runtime.get("/audio-transcription-profiles").json;
    // The second entry is audio-qianwen, as the order checked above guarantees. This copy is
    // edited and sent again several times below, so each save carries the earlier edits along.
    auto qianwen = audio[1];
    qianwen["language"] = "zh";
    qianwen["api_key"] = "qc-key-1234";
    qianwen["is_active"] = true;
    // These two only report on the stored key; the body sends the key itself instead.
    for (auto field : { "api_key_configured", "api_key_length" })
        qianwen.erase(field);
    auto saved = runtime.write("POST", "/audio-transcription-profiles", qianwen);
    ASSERT_EQ(saved.status, 200) << saved.body;
    EXPECT_EQ(saved.json["language"], "zh");
    EXPECT_EQ(saved.json["api_key_length"], 11);
    EXPECT_EQ(saved.body.find("qc-key-1234"), std::string::npos);

    // The key lives in the profile's variable, which the other profiles of that provider share.
    EXPECT_EQ(reveal("/environment-settings/QWENCLOUD_API_KEY/value").json["value"], "qc-key-1234");
    // No key was ever saved through the OCR profile. It counts as configured because it reads the
    // same variable, and the reveal through its own route gives the same key.
    EXPECT_EQ(runtime.get("/ocr-profiles").json[0]["api_key_configured"], true);
    EXPECT_EQ(runtime.get("/ocr-profiles/ocr-qwen-35/api-key").status, 403);
    EXPECT_EQ(reveal("/ocr-profiles/ocr-qwen-35/api-key").json["api_key"], "qc-key-1234");

    // Activating one profile has to deactivate the one that was active: audio-qianwen was saved as
    // active above, and the list must now read true, false.
    auto activated = runtime.write("POST", "/audio-transcription-profiles/audio-siliconflow/activate");
    EXPECT_EQ(activated.json["is_active"], true);
    std::vector<bool> active;
    for (auto const& profile : runtime.get("/audio-transcription-profiles").json)
        active.push_back(profile["is_active"]);
    EXPECT_EQ(active, (std::vector<bool> { true, false }));

    // A save without a key keeps it; a mask is not a key.
    qianwen.erase("api_key");
    // Sent as inactive so that these saves don't take the activation back from audio-siliconflow,
    // which is checked once they are done.
    qianwen["is_active"] = false;
    runtime.write("POST", "/audio-transcription-profiles", qianwen);
    // Eleven asterisks, as many as the stored key has characters.
    qianwen["api_key"] = "***********";
    runtime.write("POST", "/audio-transcription-profiles", qianwen);
    EXPECT_EQ(reveal("/audio-transcription-profiles/audio-qianwen/api-key").json["api_key"], "qc-key-1234");
    EXPECT_EQ(runtime.get("/audio-transcription-profiles").json[0]["is_active"], true);

    qianwen["protocol"] = "websocket";
    EXPECT_EQ(runtime.write("POST", "/audio-transcription-profiles", qianwen).status, 422);
    // A listed profile that may not be deleted gives a conflict, while an id that doesn't exist
    // gives 404.
    EXPECT_EQ(runtime.write("DELETE", "/ocr-profiles/ocr-qwen-35").status, 409);
    EXPECT_EQ(runtime.write("POST", "/ocr-profiles/missing/activate").status, 404);
}

}
