/*
 * Drives a runtime process over HTTP to check its chat channels, the endpoints found for them, the
 * bindings of endpoints to conversations and the delivery records of runs. A channel comes first,
 * because endpoints name its generated id. A JSON file, whose path the process gets in an
 * environment variable, then supplies the endpoints, and a binding is made with the key under
 * which the runtime lists one. The runtime does not connect to the chat service, so joins and
 * deliveries are expected to end as failed while the records around them stay correct. Restarts
 * reuse the same data folder, which shows what is kept.
 */
#include "runtime_harness.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace qm::test {

namespace {

    // Leaves out the verification token and the encrypt key, so a test that needs one adds it to
    // the returned object. The app id is fixed, which leaves the secret as the one credential that
    // varies.
    Json channel_write(std::string const& name, std::string const& secret, bool enabled)
    {
        return { { "name", name }, { "app_id", "cli_app" }, { "app_secret", secret }, { "enabled", enabled } };
    }

    // A test calls `start` itself, since some need the endpoints file written first, and may call
    // it again to restart on the same data.
    class Im : public ::testing::Test {
    protected:
        // The new process object is built before the assignment destroys the old one, so a test
        // that restarts calls `runtime->stop()` first. Otherwise two processes could meet on one
        // data folder.
        void start(std::map<std::string, std::string> environment = {})
        {
            runtime = std::make_unique<RuntimeProcess>(folder.path() / "data", std::move(environment));
            runtime->start();
        }

        HttpReply reveal(std::string const& path) const
        {
            return runtime->request("GET", path, std::nullopt, { { TOKEN_HEADER, runtime->token() } });
        }

        // Declared before `runtime` so that it is destroyed after it: the process goes before the
        // folder that holds its data.
        TemporaryFolder folder;
        std::unique_ptr<RuntimeProcess> runtime;
    };

}

// One channel goes through its whole life here: refused, created disabled, refused twice more,
// given a secret, renamed, disabled and deleted. The later steps rely on the id from the first
// successful write.
TEST_F(Im, ChannelsNeedAnAppSecretToBeEnabledAndNeverShowIt)
{
    start();
    // Enabling is what needs the secret. The same body with `enabled` false is accepted below, so
    // the 409 is about the state asked for, not about a malformed request.
    auto refused = runtime->write("POST", "/im/channels/feishu", channel_write("Bot", "", true));
    EXPECT_EQ(refused.status, 409);
    EXPECT_EQ(refused.detail()["code"], "im_credentials_required");
    auto created = runtime->write("POST", "/im/channels/feishu", channel_write("  Bot  ", "", false));
    ASSERT_EQ(created.status, 200) << created.body;
    auto id = created.json["channel_id"].get<std::string>();
    // The name was sent with two spaces on each side and comes back trimmed.
    EXPECT_EQ(created.json["name"], "Bot");
    EXPECT_EQ(created.json["status"], "disabled");
    EXPECT_EQ(created.json["app_secret_configured"], false);
    // The rule must hold on each way to enable a channel: creating it, this switch, and the full
    // update that follows.
    auto toggle = runtime->write("PATCH", "/im/channels/feishu/" + id + "/enabled", Json { { "enabled", true } });
    EXPECT_EQ(toggle.status, 409);
    EXPECT_EQ(toggle.detail()["code"], "im_credentials_required");
    EXPECT_EQ(runtime->write("PATCH", "/im/channels/feishu/" + id, channel_write("Bot", "", true)).detail()["code"],
        "im_credentials_required");

    // This is a recognisable value, so that the searches below can look for it in replies and in
    // files on disk.
    auto body = channel_write("Bot", "app-secret-value", true);
    body["verification_token"] = " token ";
    auto saved = runtime->write("PATCH", "/im/channels/feishu/" + id, body);
    ASSERT_EQ(saved.status, 200) << saved.body;
    EXPECT_EQ(saved.json["app_secret_configured"], true);
    EXPECT_EQ(saved.json["verification_token_configured"], true);
    EXPECT_EQ(saved.json["encrypt_key_configured"], false);
    // The update succeeds with 200 although the channel cannot work: the missing connection shows
    // in the channel's status, not as a failed request.
    EXPECT_EQ(saved.json["status"], "error");
    EXPECT_NE(saved.json["status_error"].get<std::string>().find("does not connect"), std::string::npos);

    // An empty secret keeps the stored one, and no reply or list carries it.
    auto kept = runtime->write("PATCH", "/im/channels/feishu/" + id, channel_write("Renamed", "", true));
    EXPECT_EQ(kept.json["app_secret_configured"], true);
    // One entry also shows that the refused creation at the start left no channel behind.
    auto listed = runtime->get("/im/channels");
    ASSERT_EQ(listed.json["channels"].size(), 1u);
    auto const& channel = listed.json["channels"][0];
    for (auto field : { "provider", "channel_id", "name", "app_id", "updated_at" })
        EXPECT_TRUE(channel[field].is_string() && !channel[field].get<std::string>().empty()) << field;
    // The process was started without an endpoints file, so the count is zero.
    EXPECT_EQ(channel["discovered_endpoint_count"], 0);
    // The raw body is searched rather than known fields, so the secret would be noticed under
    // whatever name it appeared.
    EXPECT_EQ(listed.body.find("app-secret-value"), std::string::npos);
    // Both files are searched as plain bytes. The secret must be missing from the database and
    // present in `.env`; the second check proves that it was stored at all, without which the
    // first would say little.
    EXPECT_EQ(read_file(runtime->data_dir() / "foundation.sqlite3").find("app-secret-value"), std::string::npos);
    EXPECT_NE(read_file(runtime->data_dir() / ".env").find("app-secret-value"), std::string::npos);

    auto off = runtime->write("PATCH", "/im/channels/feishu/" + id + "/enabled", Json { { "enabled", false } });
    EXPECT_EQ(off.json["status"], "disabled");
    // Both bodies ask for a disabled channel, so the secret rule does not come into play: the
    // first fails for its empty name, the second for a secret made of asterisks.
    EXPECT_EQ(runtime->write("POST", "/im/channels/feishu", channel_write("", "s", false)).status, 422);
    EXPECT_EQ(runtime->write("POST", "/im/channels/feishu", channel_write("Bot", "****", false)).status, 422);
    EXPECT_EQ(runtime->write("DELETE", "/im/channels/feishu/" + id).status, 200);
    EXPECT_EQ(runtime->get("/im/channels").json["channels"], Json::array());
    // Deleting the channel must take its secret out of `.env` too, not just its entry out of the
    // list.
    EXPECT_EQ(read_file(runtime->data_dir() / ".env").find("app-secret-value"), std::string::npos);
}

// Follows one binding from its making through a run and a restart to its removal, with the setting
// that keeps bindings switched on.
TEST_F(Im, BindingsAreAnnouncedOnTheStreamAndResyncAfterARestart)
{
    start();
    fs::create_directories(folder.path() / "project");
    auto workspace = open_workspace(*runtime, folder.path() / "project");
    auto channel_id = runtime->write("POST", "/im/channels/feishu", channel_write("Bot", "secret", true))
                          .json["channel_id"]
                          .get<std::string>();
    // Must be set before the restart further down. The next test leaves it out and finds its
    // binding gone.
    runtime->write("PUT", "/application-settings", Json { { "persist_im_bindings", true } });

    // The endpoints a connected bot would have discovered.
    auto endpoints_file = folder.path() / "endpoints.json";
    // The group's id holds a non-ASCII letter, a slash and an ampersand on purpose: it has to
    // survive the key's JSON escaping, a URL path and a query string.
    write_file(endpoints_file,
        Json { { "endpoints",
                   { { { "provider", "feishu" }, { "channel_id", channel_id }, { "subject_type", "group" },
                         { "subject_id", "oc_\xC3\xA9/&" }, { "display_name", "Release team" } },
                       { { "provider", "feishu" }, { "channel_id", channel_id }, { "subject_type", "direct" },
                           { "subject_id", "ou_1" }, { "display_name", "Ada" } } } } }
            .dump());
    // The endpoints file needs the channel's id, which exists only once a runtime has created the
    // channel. Hence the first process ends here and a second one starts with the file's path.
    runtime->stop();
    start({ { "QUILLMERE_RUNTIME_IM_ENDPOINTS", endpoints_file.string() } });

    auto discovered = runtime->get("/im/endpoints").json["endpoints"];
    ASSERT_EQ(discovered.size(), 2u);
    auto group_key = discovered[0]["endpoint_key"].get<std::string>();
    EXPECT_EQ(group_key, "[\"feishu\",\"" + channel_id + "\",\"group\",\"oc_\\u00e9/&\"]");
    // The file gives no channel name, so this one comes from the stored channel with that id.
    EXPECT_EQ(discovered[0]["endpoint"]["channel_name"], "Bot");
    EXPECT_EQ(discovered[0]["binding"], nullptr);
    EXPECT_EQ(runtime->get("/im/channels").json["channels"][0]["discovered_endpoint_count"], 2);
    // The query is in lower case and the name is "Ada", so the match ignores case. The group entry
    // is ruled out by its type as well as by its name.
    auto recipients
        = runtime->get("/im/channels/feishu/" + channel_id + "/recipients?query=ada&subject_type=direct").json;
    ASSERT_EQ(recipients["recipients"].size(), 1u);
    EXPECT_EQ(recipients["recipients"][0]["subject_id"], "ou_1");
    // The file says nothing of departments, and the reply still carries an empty array rather than
    // leaving the field out.
    EXPECT_EQ(recipients["recipients"][0]["department_ids"], Json::array());

    // Declared outside the callback, because the callback fills it during the stream read and the
    // checks after that compare it with the event.
    Json bound;
    // The binding is made from inside the read, so the read itself sets off the change it waits
    // for. The predicate accepts whatever has arrived, and the size check below then asks for
    // exactly one event.
    auto events = runtime->read_stream_until(
        "/im/events", [](std::vector<StreamEvent> const&) { return true; },
        [&] {
            bound = runtime
                        ->write("POST", "/im/conversations/" + workspace.conversation_id + "/bindings",
                            Json { { "endpoint_key", group_key } })
                        .json;
        });
    // A failed join does not undo the binding: it stays in the snapshot, in state "joining".
    EXPECT_EQ(bound["join_status"], "failed");
    EXPECT_NE(bound["error"].get<std::string>().find("does not connect"), std::string::npos);
    ASSERT_EQ(events.size(), 1u);
    auto const& event = events[0].data;
    EXPECT_EQ(event["kind"], "im.bindings.changed");
    EXPECT_TRUE(event["sequence"].is_number());
    EXPECT_EQ(event["conversation_id"], workspace.conversation_id);
    // The event carries the full snapshot, equal to the one in the write's reply, so a listener
    // needs no second request.
    EXPECT_EQ(event["snapshot"], bound["snapshot"]);
    EXPECT_EQ(event["snapshot"]["revision"], 1);
    EXPECT_EQ(event["snapshot"]["bindings"][0]["state"], "joining");
    EXPECT_EQ(event["snapshot"]["bindings"][0]["endpoint"]["subject_id"], "oc_\xC3\xA9/&");
    // Kept for the comparison after the restart.
    auto first_instance = event["instance_id"].get<std::string>();

    EXPECT_EQ(runtime->get("/im/bindings?").json, Json::array());
    // The reply follows the order of the ids asked for, and an unknown conversation gets an empty
    // snapshot instead of being dropped, so the entries can be matched by position.
    auto many
        = runtime->get("/im/bindings?conversation_ids=" + workspace.conversation_id + "&conversation_ids=unknown").json;
    ASSERT_EQ(many.size(), 2u);
    EXPECT_EQ(many[0], bound["snapshot"]);
    EXPECT_EQ(many[1]["bindings"], Json::array());
    EXPECT_EQ(
        runtime->get("/im/endpoints").json["endpoints"][0]["binding"]["conversation_id"], workspace.conversation_id);

    // The key contains quotes, brackets and a slash. Left unencoded, the slash would split the
    // path into one segment too many.
    auto retried = runtime->write("POST",
        "/im/conversations/" + workspace.conversation_id + "/bindings/" + httplib::detail::encode_query_param(group_key)
            + "/retry-join");
    // The request itself succeeds; that the join failed again is told in `join_status`.
    ASSERT_EQ(retried.status, 200) << retried.body;
    EXPECT_EQ(retried.json["join_status"], "failed");
    EXPECT_EQ(retried.json["endpoint_key"], group_key);
    auto proactive = runtime->write("POST", "/im/conversations/" + workspace.conversation_id + "/im/proactive-bind",
        Json { { "provider", "feishu" }, { "channel_id", channel_id }, { "subject_type", "direct" },
            { "subject_id", "ou_1" }, { "display_name", "Ada" }, { "text", "Hello" } });
    // Binding by writing to someone first is answered as not implemented, and the count that
    // follows shows that it left no binding behind.
    EXPECT_EQ(proactive.status, 501);
    EXPECT_EQ(runtime->get("/im/conversations/" + workspace.conversation_id + "/bindings").json["bindings"].size(), 1u);

    // The run's reply and end notice are recorded as not delivered, already when the run's end goes out:
    // the page reads them once, as soon as it sees the end.
    auto run_id = send_message(*runtime, workspace.conversation_id, "Hello there");
    runtime->read_stream("/runs/" + run_id + "/events", "completed");
    // Fetched once, without polling: a record that arrived only after the run's end was announced
    // would fail the size check.
    auto deliveries = runtime->get("/im/runs/" + run_id + "/deliveries").json["deliveries"];
    ASSERT_EQ(deliveries.size(), 2u) << deliveries;
    EXPECT_EQ(deliveries[0]["kind"], "assistant_delta");
    EXPECT_EQ(deliveries[1]["kind"], "completed");
    EXPECT_EQ(deliveries[1]["status"], "failed");
    EXPECT_EQ(deliveries[1]["endpoint_key"], group_key);

    // A new process keeps the binding (as asked) and announces with a new instance id.
    runtime->stop();
    start({ { "QUILLMERE_RUNTIME_IM_ENDPOINTS", endpoints_file.string() } });
    // The revision is stored with the binding and does not start over: it is still 1, and the
    // removal below makes it 2.
    EXPECT_EQ(runtime->get("/im/conversations/" + workspace.conversation_id + "/bindings").json["revision"], 1);
    Json unbound;
    events = runtime->read_stream_until(
        "/im/events", [](std::vector<StreamEvent> const&) { return true; },
        [&] {
            // Here the key travels in the query string, where its ampersand would otherwise end
            // the parameter early.
            unbound = runtime
                          ->write("DELETE",
                              "/im/conversations/" + workspace.conversation_id
                                  + "/bindings?endpoint_key=" + httplib::detail::encode_query_param(group_key))
                          .json;
        });
    EXPECT_EQ(unbound["removed"], 1);
    ASSERT_EQ(events.size(), 1u);
    // Differs from the first process's id, so a listener can tell that the runtime has been
    // restarted between two events.
    EXPECT_NE(events[0].data["instance_id"], first_instance);
    EXPECT_EQ(events[0].data["snapshot"]["revision"], 2);
    EXPECT_EQ(events[0].data["snapshot"]["bindings"], Json::array());
    // Without an `endpoint_key` the request is not tied to one endpoint. With nothing left to
    // remove it still succeeds and reports zero.
    EXPECT_EQ(
        runtime->write("DELETE", "/im/conversations/" + workspace.conversation_id + "/bindings").json["removed"], 0);
}

// Shows two ways in which bindings are dropped without being deleted by request: their channel is
// disabled, or the runtime restarts while bindings are not set to persist.
TEST_F(Im, DisablingAChannelClearsItsBindings)
{
    start();
    fs::create_directories(folder.path() / "project");
    auto workspace = open_workspace(*runtime, folder.path() / "project");
    auto channel_id = runtime->write("POST", "/im/channels/feishu", channel_write("Bot", "secret", true))
                          .json["channel_id"]
                          .get<std::string>();
    auto endpoints_file = folder.path() / "endpoints.json";
    // This endpoint has no display name, and it is still listed and can be bound.
    write_file(endpoints_file,
        Json { { "endpoints",
                   { { { "provider", "feishu" }, { "channel_id", channel_id }, { "subject_type", "direct" },
                       { "subject_id", "ou_2" } } } } }
            .dump());
    runtime->stop();
    start({ { "QUILLMERE_RUNTIME_IM_ENDPOINTS", endpoints_file.string() } });
    auto key = runtime->get("/im/endpoints").json["endpoints"][0]["endpoint_key"].get<std::string>();
    ASSERT_EQ(runtime
                  ->write("POST", "/im/conversations/" + workspace.conversation_id + "/bindings",
                      Json { { "endpoint_key", key } })
                  .status,
        200);
    // The key is well formed but names no known endpoint, hence 404. Binding a known endpoint of a
    // disabled channel gives 409 further down.
    EXPECT_EQ(runtime
                  ->write("POST", "/im/conversations/" + workspace.conversation_id + "/bindings",
                      Json { { "endpoint_key", "[\"feishu\",\"x\",\"direct\",\"y\"]" } })
                  .status,
        404);

    // Disabling the channel is itself announced to listeners of bindings, as one event whose
    // snapshot is already empty.
    auto events = runtime->read_stream_until(
        "/im/events", [](std::vector<StreamEvent> const&) { return true; },
        [&] {
            runtime->write("PATCH", "/im/channels/feishu/" + channel_id + "/enabled", Json { { "enabled", false } });
        });
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].data["snapshot"]["bindings"], Json::array());
    EXPECT_EQ(runtime
                  ->write("POST", "/im/conversations/" + workspace.conversation_id + "/bindings",
                      Json { { "endpoint_key", key } })
                  .status,
        409);

    // Without the persistence setting, a restart starts without bindings.
    runtime->write("PATCH", "/im/channels/feishu/" + channel_id + "/enabled", Json { { "enabled", true } });
    // The reply is not checked here; the final revision shows that this binding was made.
    runtime->write(
        "POST", "/im/conversations/" + workspace.conversation_id + "/bindings", Json { { "endpoint_key", key } });
    runtime->stop();
    start({ { "QUILLMERE_RUNTIME_IM_ENDPOINTS", endpoints_file.string() } });
    auto snapshot = runtime->get("/im/conversations/" + workspace.conversation_id + "/bindings").json;
    EXPECT_EQ(snapshot["bindings"], Json::array());
    // The first binding makes revision 1, disabling the channel 2, binding again 3, and dropping
    // the binding at the restart 4. The refused attempts do not count, and the number survives
    // although the bindings do not.
    EXPECT_EQ(snapshot["revision"], 4);
}

// Runs on a single process throughout, so each change to the endpoints has to come from reading
// the file again.
TEST_F(Im, EndpointsFileIsReadAgainAndRepliesShowAsDeliveringWhileTheyStream)
{
    auto endpoints_file = folder.path() / "endpoints.json";
    // The list starts empty because no channel id exists yet to put into it.
    write_file(endpoints_file, R"({"endpoints": []})");
    start({ { "QUILLMERE_RUNTIME_IM_ENDPOINTS", endpoints_file.string() } });
    fs::create_directories(folder.path() / "project");
    auto workspace = open_workspace(*runtime, folder.path() / "project");
    EXPECT_EQ(runtime->get("/im/endpoints").json["endpoints"], Json::array());

    // The channel made after the start is named in the file, which the running process reads again.
    auto channel_id = runtime->write("POST", "/im/channels/feishu", channel_write("Bot", "secret", true))
                          .json["channel_id"]
                          .get<std::string>();
    auto endpoint = [&](std::string const& subject, std::string const& name) {
        return Json { { "provider", "feishu" }, { "channel_id", channel_id }, { "subject_type", "group" },
            { "subject_id", subject }, { "display_name", name } };
    };
    write_file(endpoints_file, Json { { "endpoints", { endpoint("oc_1", "Release team") } } }.dump());
    // The later writes are stamped one and two seconds past this time. Writes in quick succession
    // could otherwise share a modification time and look like the same file.
    auto modified = fs::last_write_time(endpoints_file);
    auto discovered = runtime->get("/im/endpoints").json["endpoints"];
    ASSERT_EQ(discovered.size(), 1u);
    EXPECT_EQ(discovered[0]["endpoint"]["display_name"], "Release team");
    EXPECT_EQ(runtime->get("/im/channels/feishu/" + channel_id + "/recipients").json["recipients"].size(), 1u);

    // A file caught half written leaves the earlier endpoints until it reads well.
    write_file(endpoints_file, R"({"endpoints": [)");
    fs::last_write_time(endpoints_file, modified + std::chrono::seconds(1));
    // Still the one earlier endpoint: text that does not parse neither clears the list nor makes
    // the request fail.
    EXPECT_EQ(runtime->get("/im/endpoints").json["endpoints"].size(), 1u);
    write_file(
        endpoints_file, Json { { "endpoints", { endpoint("oc_1", "Release team"), endpoint("oc_2", "Ops") } } }.dump());
    fs::last_write_time(endpoints_file, modified + std::chrono::seconds(2));
    auto key = discovered[0]["endpoint_key"].get<std::string>();
    ASSERT_EQ(runtime
                  ->write("POST", "/im/conversations/" + workspace.conversation_id + "/bindings",
                      Json { { "endpoint_key", key } })
                  .status,
        200);
    EXPECT_EQ(runtime->get("/im/endpoints").json["endpoints"].size(), 2u);

    // The `!slow` line draws the reply out, which leaves time to see a delivery record before the
    // run has ended.
    auto run_id = send_message(*runtime, workspace.conversation_id, "!slow\nHello there");
    auto streaming = runtime->wait_until("/im/runs/" + run_id + "/deliveries",
        [](Json const& reply) { return !reply["deliveries"].empty(); })["deliveries"];
    ASSERT_EQ(streaming.size(), 1u);
    EXPECT_EQ(streaming[0]["kind"], "assistant_delta");
    // While the reply streams, the record is pending and has no error yet. The missing connection
    // is reported only when the run ends.
    EXPECT_EQ(streaming[0]["status"], "pending");
    EXPECT_EQ(streaming[0]["error"], nullptr);
    EXPECT_EQ(streaming[0]["endpoint_key"], key);

    // Waits for the second record, the end notice. The first one keeps its place and turns from
    // pending to failed.
    auto ended = runtime->wait_until("/im/runs/" + run_id + "/deliveries",
        [](Json const& reply) { return reply["deliveries"].size() == 2; })["deliveries"];
    EXPECT_EQ(ended[0]["kind"], "assistant_delta");
    EXPECT_EQ(ended[0]["status"], "failed");
    EXPECT_NE(ended[0]["error"].get<std::string>().find("does not connect"), std::string::npos);
    EXPECT_EQ(ended[1]["kind"], "completed");
    EXPECT_EQ(ended[1]["status"], "failed");
}

}
