/*
 * Checks model profiles over HTTP against a running runtime: saving and editing them, choosing the
 * default, keeping their API keys, recording what each model can do, and undoing a change whose
 * key cannot be written. Tests build a body with profile_write, store it through save, and use the
 * returned id in the paths that follow. Keys are compared through reveal, which sends the token.
 * Each test starts its own runtime on a new data folder, so the first profile saved is also the
 * first in the list.
 */
#include "runtime_harness.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace qm::test {

namespace {

    class ModelProfiles : public ::testing::Test {
    protected:
        void SetUp() override { runtime.start(); }

        // The base body is valid as it stands, and extra replaces or adds members. A refused case
        // can thus differ in a single member, such as model set to a blank.
        static Json profile_write(std::string const& name, Json extra = Json::object())
        {
            Json write { { "name", name }, { "provider", "openai_compatible" }, { "model", "chat-large" },
                { "base_url", "https://gateway.test/v1" }, { "temperature", 0.2 },
                { "request_protocol", "chat_completions" }, { "transport_mode", "system" }, { "proxy_url", "" } };
            write.update(extra);
            return write;
        }

        Json save(Json const& write)
        {
            auto reply = runtime.write("POST", "/model-profiles", write);
            // EXPECT is used because ASSERT needs a function that returns void. After a failure
            // the error body is returned, and the caller goes on with that.
            EXPECT_EQ(reply.status, 200) << reply.body;
            return reply.json;
        }

        // The flags come in the order of the list, so comparing the vector checks the number of
        // profiles, which one is the default, and that there is only one.
        std::vector<bool> defaults()
        {
            std::vector<bool> flags;
            for (auto const& profile : runtime.get("/model-profiles").json)
                flags.push_back(profile["is_default"]);
            return flags;
        }

        HttpReply reveal(std::string const& path) const
        {
            return runtime.request("GET", path, std::nullopt, { { TOKEN_HEADER, runtime.token() } });
        }

        // Must stay before runtime, whose data path is built from it; the folder is then also
        // destroyed last.
        TemporaryFolder folder;
        RuntimeProcess runtime { folder.path() / "data" };
    };

}

TEST_F(ModelProfiles, SaveDefaultAndDeleteKeepOneDefaultAndTheStoredKey)
{
    // The first profile becomes the default even though it asks not to be, and its empty name is
    // filled in from the provider. The key "sk-first" is reported only by its length, 8.
    auto first = save(profile_write("", { { "api_key", "sk-first" }, { "is_default", false } }));
    EXPECT_EQ(first,
        (Json { { "id", first["id"] }, { "name", "OpenAI-compatible" }, { "provider", "openai_compatible" },
            { "model", "chat-large" }, { "base_url", "https://gateway.test/v1" }, { "api_key_configured", true },
            { "api_key_length", 8 }, { "request_protocol", "chat_completions" }, { "transport_mode", "system" },
            { "proxy_url", "" }, { "is_default", true } }));
    // An anthropic profile may leave base_url empty, which the refused cases below show is not
    // allowed for openai_compatible. The spaces around the proxy's address are trimmed.
    auto second = save(profile_write("Claude",
        { { "provider", "anthropic" }, { "base_url", "" }, { "request_protocol", "provider_native" },
            { "transport_mode", "proxy" }, { "proxy_url", " http://proxy.test:3128 " }, { "is_default", false } }));
    EXPECT_EQ(second["is_default"], false);
    EXPECT_EQ(second["api_key_configured"], false);
    EXPECT_EQ(second["proxy_url"], "http://proxy.test:3128");
    EXPECT_EQ(defaults(), (std::vector<bool> { true, false }));

    // An edit without a key member keeps the key.
    auto id = first["id"].get<std::string>();
    auto edited = save(profile_write("Renamed", { { "id", id }, { "is_default", true } }));
    EXPECT_EQ(edited["name"], "Renamed");
    EXPECT_EQ(runtime.get("/model-profiles/" + id + "/api-key").status, 403);
    EXPECT_EQ(reveal("/model-profiles/" + id + "/api-key").json["api_key"], "sk-first");
    // Nor does the mask of the stored key replace it.
    save(profile_write("Renamed", { { "id", id }, { "is_default", true }, { "api_key", "********" } }));
    EXPECT_EQ(reveal("/model-profiles/" + id + "/api-key").json["api_key"], "sk-first");

    EXPECT_EQ(runtime.write("POST", "/model-profiles/" + second["id"].get<std::string>() + "/default").status, 200);
    EXPECT_EQ(defaults(), (std::vector<bool> { false, true }));
    // The second profile is the default when it is deleted, so the flag must pass to the one that
    // remains.
    EXPECT_EQ(runtime.write("DELETE", "/model-profiles/" + second["id"].get<std::string>()).status, 200);
    EXPECT_EQ(defaults(), (std::vector<bool> { true }));

    // New conversations take the default profile and its model.
    auto project_folder = folder.path() / "project";
    std::filesystem::create_directories(project_folder);
    auto project_id = runtime.write("POST", "/projects/open", Json { { "path", project_folder.string() } })
                          .json["project"]["id"]
                          .get<std::string>();
    auto conversation = runtime.write("POST", "/projects/" + project_id + "/conversations", Json::object()).json;
    // The edits above sent no other model, so the profile that took over as default still has
    // "chat-large".
    EXPECT_EQ(conversation["model_profile_id"], id);
    EXPECT_EQ(conversation["model_id"], "chat-large");

    struct Refused {
        Json extra;
        char const* field;
    };
    // Each case breaks one rule, and the reply must name the member to mend. With transport_mode
    // "proxy" that is proxy_url, left empty by the base body, and not the mode itself.
    for (auto const& refused :
        { Refused { { { "provider", "local" } }, "provider" }, Refused { { { "base_url", "" } }, "base_url" },
            Refused { { { "request_protocol", "provider_native" } }, "request_protocol" },
            Refused { { { "transport_mode", "proxy" } }, "proxy_url" }, Refused { { { "model", " " } }, "model" } }) {
        auto reply = runtime.write("POST", "/model-profiles", profile_write("x", refused.extra));
        EXPECT_EQ(reply.status, 422) << reply.body;
        EXPECT_EQ(reply.detail()[0]["loc"][1], refused.field) << reply.body;
    }
    // A given id means an edit, so an unknown one is answered 404 and does not create a profile
    // under that id.
    EXPECT_EQ(runtime.write("POST", "/model-profiles", profile_write("x", { { "id", "missing" } })).status, 404);
}

TEST_F(ModelProfiles, CatalogueRecordsDiscoveredAndManualCapabilities)
{
    // The second model reports nothing about itself, and its id holds a slash and a question mark,
    // so it can go into a query only when encoded.
    auto profile = save(profile_write("Gateway",
        { { "api_key", "sk-1" }, { "model", "vision-1" }, { "is_default", true },
            { "discovered_models",
                { { { "model_id", "vision-1" }, { "context_window", 128000 }, { "vision_input", true } },
                    { { "model_id", "org/plain?beta" }, { "context_window", nullptr },
                        { "vision_input", nullptr } } } } }));
    auto id = profile["id"].get<std::string>();
    auto catalog = runtime.get("/model-profiles/" + id + "/models").json;
    EXPECT_EQ(catalog["base_url"], "https://gateway.test/v1");
    EXPECT_EQ(catalog["models"], (Json { "vision-1", "org/plain?beta" }));
    EXPECT_EQ(catalog["capabilities"][0]["context_window"], 128000);
    // vision_input true becomes "supported" with the provider as source. For the null of the
    // second model the source stays "unknown".
    EXPECT_EQ(catalog["capabilities"][0]["vision_state"], "supported");
    EXPECT_EQ(catalog["capabilities"][0]["source"], "provider");
    EXPECT_EQ(catalog["capabilities"][1]["vision_source"], "unknown");

    // A manual entry overrides what was discovered for the same model: 128000 becomes 8000, and
    // both sources change to "manual".
    auto manual = runtime.write("PUT", "/model-profiles/" + id + "/model-capabilities",
        Json { { "model_id", "vision-1" }, { "context_window", 8000 }, { "vision_state", "unsupported" } });
    ASSERT_EQ(manual.status, 200) << manual.body;
    EXPECT_EQ(manual.json["source"], "manual");
    EXPECT_EQ(manual.json["vision_source"], "manual");
    EXPECT_FALSE(manual.json["updated_at"].get<std::string>().empty());
    // An id that is not yet in the catalogue is added at its end. A null context window means not
    // known and is accepted, while 0 is refused below.
    auto added = runtime.write("PUT", "/model-profiles/" + id + "/model-capabilities",
        Json { { "model_id", "added" }, { "context_window", nullptr }, { "vision_state", "unknown" } });
    EXPECT_EQ(added.json["context_window"], nullptr);
    EXPECT_EQ(runtime.get("/model-profiles/" + id + "/models").json["models"],
        (Json { "vision-1", "org/plain?beta", "added" }));
    EXPECT_EQ(runtime
                  .write("PUT", "/model-profiles/" + id + "/model-capabilities",
                      Json { { "model_id", "added" }, { "context_window", 0 }, { "vision_state", "unknown" } })
                  .status,
        422);

    // %2F and %3F stand for the slash and the question mark of org/plain?beta. The second
    // identical request finds nothing left to delete and is answered 404.
    auto remaining
        = runtime.write("DELETE", "/model-profiles/" + id + "/model-capabilities?model_id=org%2Fplain%3Fbeta");
    ASSERT_EQ(remaining.status, 200) << remaining.body;
    EXPECT_EQ(remaining.json["models"], (Json { "vision-1", "added" }));
    EXPECT_EQ(
        runtime.write("DELETE", "/model-profiles/" + id + "/model-capabilities?model_id=org%2Fplain%3Fbeta").status,
        404);
}

TEST_F(ModelProfiles, AutomaticReadNeedsAnApiUrlAndAStoredKey)
{
    // This profile has a key but no address, and the next has the address from the base body but
    // no key. Each lacks exactly one thing, so the code in the reply can be tied to it.
    auto without_url = save(profile_write("Claude",
        { { "provider", "anthropic" }, { "base_url", "" }, { "request_protocol", "provider_native" },
            { "api_key", "k" } }));
    auto without_key = save(profile_write("No key"));

    struct Case {
        Json profile;
        char const* model;
        char const* code;
    };
    for (auto const& [profile, model, code] : { Case { without_url, "chat-large", "capability_url_missing" },
             Case { without_key, "chat-large", "capability_key_missing" } }) {
        auto path = "/model-profiles/" + profile["id"].get<std::string>() + "/model-capabilities/auto";
        auto reply = runtime.write("POST", path, Json { { "model_id", model } });
        EXPECT_EQ(reply.status, 409) << reply.body;
        // Here detail is an object with a code and a text, unlike the list of locations that a 422
        // carries.
        EXPECT_EQ(reply.detail()["code"], code);
        EXPECT_FALSE(reply.detail()["detail"].get<std::string>().empty());
    }
}

TEST_F(ModelProfiles, AKeyThatCannotBeWrittenLeavesNoRecordSavedWithIt)
{
    auto kept = save(profile_write("Kept", { { "api_key", "sk-kept" } }));
    auto id = kept["id"].get<std::string>();
    // Taken before the writes are blocked; after each failed change the list must equal it again.
    auto listing = runtime.get("/model-profiles").json;

    // The secrets file is replaced through the data folder's temporary folder: with a plain file
    // in its place, every write of a key fails after the record's own statements have run.
    auto temporaries = runtime.data_dir() / "tmp";
    std::filesystem::remove_all(temporaries);
    {
        // Opening the stream creates the file, and the inner block closes it before any request is
        // sent.
        std::ofstream blocker(temporaries);
    }

    struct Change {
        char const* what;
        char const* method;
        std::string path;
        std::optional<Json> body;
    };
    // The order matters for the second round, where all three succeed: "New" is added, "Kept" is
    // renamed, and then the renamed profile is deleted, leaving "New" alone.
    std::vector<Change> changes {
        { "a new profile with a key", "POST", "/model-profiles", profile_write("New", { { "api_key", "sk-new" } }) },
        { "an edit with a new key", "POST", "/model-profiles",
            profile_write("Renamed", { { "id", id }, { "api_key", "sk-replaced" } }) },
        { "a deletion", "DELETE", "/model-profiles/" + id, std::nullopt },
    };
    for (auto const& change : changes) {
        auto reply = runtime.write(change.method, change.path, change.body);
        EXPECT_GE(reply.status, 500) << change.what << ": " << reply.body;
        // The records and the key are checked separately, because the records live outside the
        // secrets file and could change while the key does not.
        EXPECT_EQ(runtime.get("/model-profiles").json, listing) << change.what;
        EXPECT_EQ(reveal("/model-profiles/" + id + "/api-key").json["api_key"], "sk-kept") << change.what;
    }

    std::filesystem::remove(temporaries);
    // The folder was removed with its contents above, so it is made again together with the
    // "saves" folder inside it.
    std::filesystem::create_directories(temporaries / "saves");
    // The same requests now succeed, which shows that the blocked folder alone made them fail.
    for (auto const& change : changes)
        EXPECT_EQ(runtime.write(change.method, change.path, change.body).status, 200) << change.what;
    auto names = runtime.get("/model-profiles").json;
    // A record left by the failed first attempt would show up here as a second "New".
    ASSERT_EQ(names.size(), 1u) << names;
    EXPECT_EQ(names[0]["name"], "New");
    EXPECT_EQ(reveal("/model-profiles/" + names[0]["id"].get<std::string>() + "/api-key").json["api_key"], "sk-new");
    // Nothing of the failed attempts survives a restart either.
    runtime.stop();
    // The new process has to read its state from disk, so a leftover that the earlier one kept out
    // of its replies would appear now.
    runtime.start();
    EXPECT_EQ(runtime.get("/model-profiles").json, names);
}

}
