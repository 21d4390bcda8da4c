/*
 * Serves the endpoints for two families of extensions, skills and agents, with one set of handlers
 * registered once per family. A request's scope and project are first turned into a place, the
 * family's library then finds or changes the item there, and the store keeps a record of where an
 * installed item came from. The catalogues combine both sources and work out which item wins when
 * scopes share a name. The built-in agent exists as text in the program, so handlers must deal
 * with its scope before they reach the library.
 */
#include "routes/routes.h"

#include "extensions/extension_library.h"
#include "files/opener.h"
#include "files/project_paths.h"
#include "files/text_files.h"
#include "routes/body_fields.h"
#include "runtime_options.h"
#include "server/router.h"
#include "services.h"
#include "store/extension_source_store.h"
#include "store/lookups.h"
#include "store/store.h"

#include <fmt/format.h>
#include <httplib.h>
#include <map>
#include <memory>

namespace qm {

namespace {

    // The agent that ships with the runtime: the read-only "distribution" scope.
    constexpr std::string_view GENERAL_PURPOSE_NAME = "general-purpose";
    // The text serves three uses: it is sent unchanged as the definition, its header supplies the
    // description and version of the catalogue entry, and the whole of it goes into the content
    // hash. The header must therefore stay readable to definition_description and
    // definition_version.
    constexpr std::string_view GENERAL_PURPOSE_AGENT = R"(---
description: General-purpose sub-agent for multi-step research and work that a Run hands off.
version: 1.0.0
---
# General-purpose agent

Take the task you are given, work through it step by step with the tools the Run allows, and
answer with a short summary of what you found or changed.
)";

    // Pairs a library with the scopes its routes accept. Skills take "global" and "project";
    // agents take "distribution" as well.
    struct Family {
        ExtensionLibrary library;
        std::vector<std::string_view> scopes;
    };

    // Turns a scope and optional project into a checked place. An unknown scope fails first;
    // outside "project" any project id is dropped, so a global place has an empty one, which is
    // also how its source record is keyed. For "project", a missing or empty id is refused and the
    // project must exist in the store.
    Reply<ExtensionPlace> place_of(
        Store& store, Family const& family, std::string const& scope, std::optional<std::string> const& project_id)
    {
        if (std::ranges::find(family.scopes, scope) == family.scopes.end())
            return fail_not_found(fmt::format("There is no {} scope \"{}\"", family.library.kind().noun, scope));
        if (scope != "project")
            return ExtensionPlace { scope, "" };
        if (!project_id || project_id->empty())
            return fail_field({ "query", "project_id" }, "A project item needs its project");
        auto project = QM_TRY(store.with([&](Database& db) { return existing_project(db, *project_id); }));
        return ExtensionPlace { scope, project.id };
    }

    // A parameter that is present but empty gives an empty string, not nullopt; place_of treats
    // the two alike.
    std::optional<std::string> query_project(httplib::Request const& req)
    {
        return req.has_param("project_id") ? std::optional(req.get_param_value("project_id")) : std::nullopt;
    }

    // Handlers that change something call this after place_of and before they touch the library,
    // which has no built-in items to find. The 409 tells a read-only item from one that does not
    // exist.
    Reply<void> refuse_builtin(ExtensionPlace const& place)
    {
        if (place.scope == "distribution")
            return fail(409, "Built-in agents are read-only");
        return {};
    }

    // Builds the catalogue answers from the libraries and the recorded sources. It holds
    // references and owns nothing, so the store and both families must outlive it.
    class Catalogs {
    public:
        Catalogs(Store& store, Family& skills, Family& agents)
            : m_store(store)
            , m_skills(skills)
            , m_agents(agents)
        {
        }

        // Tells where an item came from: "built-in" for the distribution scope, else the recorded
        // source, else "copied" for an item with no record, such as a folder placed by hand. The
        // project id is blanked outside the project scope because installing records global items
        // with an empty one; a different key would miss the record.
        Result<std::string> source_of(
            ExtensionLibrary const& library, ExtensionItem const& item, std::string const& project_id)
        {
            if (item.scope == "distribution")
                return std::string("built-in");
            auto recorded = QM_TRY(m_store.with([&](Database& db) {
                return find_extension_source(
                    db, library.kind().collection, item.scope, item.scope == "project" ? project_id : "", item.name);
            }));
            return recorded.value_or("copied");
        }

        // The git members are constant empty strings, which keep the shape of the record the same
        // for each skill.
        Result<Json> skill_record(ExtensionItem const& item, std::string const& project_id)
        {
            return Json { { "scope", item.scope }, { "name", item.name }, { "description", item.description },
                { "source", QM_TRY(source_of(m_skills.library, item, project_id)) }, { "status", item.status },
                { "error", item.error }, { "resource_count", item.resource_count }, { "git_url", "" },
                { "git_ref", "" }, { "git_subdirectory", "" } };
        }

        // Answers with three lists: the skills in effect, the global ones and those of the
        // project. Without a project the last is empty and no global skill is shadowed. Project
        // skills come first in the effective list.
        Result<Json> skill_catalog(std::optional<std::string> const& project_id)
        {
            auto globals = QM_TRY(m_skills.library.list({ "global", "" }));
            auto projects
                = project_id ? QM_TRY(m_skills.library.list({ "project", *project_id })) : std::vector<ExtensionItem>();
            Json effective = Json::array();
            Json project_list = Json::array();
            for (auto const& item : projects) {
                auto record = QM_TRY(skill_record(item, *project_id));
                // The record is copied into the effective list before it is moved into the project
                // list; the other order would copy an emptied value.
                if (item.status == "ready")
                    effective.push_back(record);
                project_list.push_back(std::move(record));
            }
            Json global_list = Json::array();
            // Items are taken by copy because the status may be rewritten. The match looks at
            // names alone: a project skill that is not "ready" still shadows its global namesake,
            // and then neither is in effect. The status is changed before the record is built, so
            // the global list shows "shadowed".
            for (auto item : globals) {
                // A project skill of the same name takes the global one's place.
                if (item.status == "ready" && std::ranges::any_of(projects, [&](ExtensionItem const& other) {
                        return other.name == item.name;
                    }))
                    item.status = "shadowed";
                auto record = QM_TRY(skill_record(item, project_id.value_or("")));
                if (item.status == "ready")
                    effective.push_back(record);
                global_list.push_back(std::move(record));
            }
            return Json { { "effective_skills", std::move(effective) }, { "global_skills", std::move(global_list) },
                { "project_skills", std::move(project_list) } };
        }

        // "effective", "overrides" and "overridden_by" start out neutral, since one item cannot
        // tell its rank. agent_catalog fills them in once it has the agents of the other scopes.
        Result<Json> agent_record(ExtensionItem const& item, std::string const& project_id)
        {
            return Json { { "scope", item.scope }, { "name", item.name }, { "description", item.description },
                { "source", QM_TRY(source_of(m_agents.library, item, project_id)) }, { "version", item.version },
                { "resource_count", item.resource_count }, { "content_hash", item.content_hash },
                { "status", item.status }, { "error", item.error }, { "effective", false }, { "overrides", "" },
                { "overridden_by", "" } };
        }

        // Works in three passes: build the records of each scope, group them by name in order of
        // precedence, then mark each group and pick its winner. The order of `scopes` carries the
        // precedence through to the groups, so a new scope must be inserted at its rank.
        Result<Json> agent_catalog(std::optional<std::string> const& project_id)
        {
            // In precedence order: a project agent overrides a global one, which overrides a built-in one.
            std::vector<std::pair<std::string, std::vector<ExtensionItem>>> scopes;
            if (project_id)
                scopes.emplace_back("project", QM_TRY(m_agents.library.list({ "project", *project_id })));
            scopes.emplace_back("global", QM_TRY(m_agents.library.list({ "global", "" })));
            scopes.emplace_back("distribution", std::vector { builtin_agent() });

            std::map<std::string, std::vector<Json*>> by_name;
            std::map<std::string, Json> lists;
            for (auto const& [scope, items] : scopes) {
                auto& list = lists[scope] = Json::array();
                for (auto const& item : items)
                    list.push_back(QM_TRY(agent_record(item, project_id.value_or(""))));
            }
            // The groups hold pointers into the lists, so this pass must wait until the lists are
            // complete: adding to a JSON array can move its elements and leave earlier pointers
            // dangling.
            for (auto const& [scope, items] : scopes) {
                for (auto& record : lists[scope])
                    by_name[record["name"].get<std::string>()].push_back(&record);
            }
            Json effective = Json::array();
            for (auto& [name, records] : by_name) {
                // Each record names its direct neighbours only. With one name in all three scopes,
                // the project record overrides "global", the global one is overridden by "project"
                // and overrides "distribution", and the built-in one is overridden by "global".
                for (std::size_t index = 0; index < records.size(); ++index) {
                    if (index > 0)
                        (*records[index])["overridden_by"] = (*records[index - 1])["scope"];
                    if (index + 1 < records.size())
                        (*records[index])["overrides"] = (*records[index + 1])["scope"];
                }
                (*records.front())["effective"] = true;
                // The first record wins its name whatever its status, but joins the effective list
                // only when "ready"; a lower scope does not step in for it. It is copied here,
                // after the marks are set, so the copy carries them.
                if ((*records.front())["status"] == "ready")
                    effective.push_back(*records.front());
            }
            // Without a project no "project" list was made, and indexing the map would give null
            // where the page expects an array.
            return Json { { "effective_agents", std::move(effective) }, { "global_agents", lists["global"] },
                { "project_agents", project_id ? lists["project"] : Json::array() },
                { "distribution_agents", lists["distribution"] } };
        }

        // Made to look like an item from the library, so agent_record can treat it as any other.
        // It sets no folder, which is why open-directory refuses this scope.
        static ExtensionItem builtin_agent()
        {
            return { .scope = "distribution",
                .name = std::string(GENERAL_PURPOSE_NAME),
                .description = definition_description(GENERAL_PURPOSE_AGENT),
                .version = definition_version(GENERAL_PURPOSE_AGENT),
                .content_hash = revision_of(GENERAL_PURPOSE_AGENT),
                .status = "ready" };
        }

    private:
        Store& m_store;
        Family& m_skills;
        Family& m_agents;
    };

    // Registers one family's routes below "/" and its collection name. The handlers outlive this
    // call, so they hold the family and catalogues by shared pointer, and the store and services
    // by reference. `agents` selects the catalogue and the form of the answer to a local install.
    void register_family(Router& api, Services& services, std::shared_ptr<Family> family,
        std::shared_ptr<Catalogs> catalogs, bool agents)
    {
        Store& store = services.store;
        auto const& kind = family->library.kind();
        std::string base = "/" + kind.collection;

        api.add("GET", base, [&store, family, catalogs, agents](RouteRequest const& request) -> Reply<Json> {
            auto project_id = query_project(request.http);
            // The project is looked up just to refuse an unknown id; otherwise the catalogue would
            // be asked for a project that does not exist.
            if (project_id)
                QM_TRY(store.with([&](Database& db) { return existing_project(db, *project_id); }));
            if (agents)
                return QM_TRY(catalogs->agent_catalog(project_id));
            return QM_TRY(catalogs->skill_catalog(project_id));
        });

        api.add("GET", base + "/{scope}/{name}", [&store, family](RouteRequest const& request) -> Reply<Json> {
            auto place = QM_TRY(place_of(store, *family, request.param("scope"), query_project(request.http)));
            // Answered from the text in the program, without the library; any name but that of the
            // one built-in agent is not found.
            if (place.scope == "distribution") {
                if (request.param("name") != GENERAL_PURPOSE_NAME)
                    return fail_not_found("No built-in agent of that name");
                return Json { { "content", GENERAL_PURPOSE_AGENT } };
            }
            auto item = QM_TRY(family->library.find(place, request.param("name")));
            return Json { { "content", QM_TRY(family->library.read_definition(item)) } };
        });

        api.add("PUT", base + "/{scope}/{name}", [&store, family](RouteRequest const& request) -> Reply<Json> {
            auto body = QM_TRY(read_json_body(request.http));
            // The content may be as long as a message. Here the project id comes from the body,
            // while the GET and DELETE routes take it from the query.
            auto content = QM_TRY(required_string(body, "content", MAX_MESSAGE_BYTES));
            auto place
                = QM_TRY(place_of(store, *family, request.param("scope"), QM_TRY(optional_string(body, "project_id"))));
            QM_TRY(refuse_builtin(place));
            auto item = QM_TRY(family->library.find(place, request.param("name")));
            QM_TRY(family->library.write_definition(item, content));
            return Json { { "scope", item.scope }, { "name", item.name } };
        });

        api.add("DELETE", base + "/{scope}/{name}", [&store, family](RouteRequest const& request) -> Reply<Json> {
            auto place = QM_TRY(place_of(store, *family, request.param("scope"), query_project(request.http)));
            QM_TRY(refuse_builtin(place));
            auto item = QM_TRY(family->library.find(place, request.param("name")));
            // Files go before the source record, so a failed removal keeps the record. Forgetting
            // it matters afterwards: a folder later copied in under the same name would otherwise
            // still be reported as "local".
            QM_TRY(family->library.remove(item));
            QM_TRY(store.with([&](Database& db) {
                return forget_extension_source(
                    db, family->library.kind().collection, place.scope, place.project_id, item.name);
            }));
            return Json { { "deleted", true } };
        });

        api.add("POST", base + "/{scope}/{name}/open-directory",
            [&services, family](RouteRequest const& request) -> Reply<Json> {
                auto place
                    = QM_TRY(place_of(services.store, *family, request.param("scope"), query_project(request.http)));
                if (place.scope == "distribution")
                    return fail(409, "Built-in agents live inside the runtime and have no folder");
                // The folder opened is the one the library found for the item, not a path built
                // from the request.
                auto item = QM_TRY(family->library.find(place, request.param("name")));
                QM_TRY(services.opener.open(item.folder.string()));
                return Json { { "opened", true } };
            });

        api.add("POST", base + "/install/local",
            [&store, &services, family, catalogs, agents](RouteRequest const& request) -> Reply<Json> {
                auto body = QM_TRY(read_json_body(request.http));
                auto place = QM_TRY(place_of(store, *family, QM_TRY(required_string(body, "scope")),
                    QM_TRY(optional_string(body, "project_id"))));
                QM_TRY(refuse_builtin(place));
                auto source = trimmed(QM_TRY(required_string(body, "source_path")));
                // Without "replace" the install is asked not to replace an existing item.
                auto replace = QM_TRY(optional_bool(body, "replace")).value_or(false);
                // The name comes from the library, not from the request, and both the source
                // record and the lookup below use it. The record is written only once the install
                // has succeeded.
                auto name = QM_TRY(family->library.install_local(place, source, replace, services.data_fence));
                QM_TRY(store.with([&](Database& db) {
                    return record_extension_source(
                        db, family->library.kind().collection, place.scope, place.project_id, name, "local");
                }));
                auto item = QM_TRY(family->library.find(place, name));
                // The agents page shows the installed agent straight away, so it gets its record as
                // the catalogue has it, with whether it is in effect.
                if (agents) {
                    // A global install is judged without a project, so project agents do not count
                    // against it. The list is picked by scope, for instance "project_agents";
                    // "distribution" cannot occur, as refuse_builtin has already turned it away.
                    auto catalog = QM_TRY(catalogs->agent_catalog(
                        place.scope == "project" ? std::optional(place.project_id) : std::nullopt));
                    for (auto const& record : catalog[place.scope + "_agents"]) {
                        if (record["name"] == item.name)
                            return record;
                    }
                    // Reached if the catalogue does not list the new agent; this record keeps the
                    // neutral marks, with "effective" false.
                    return QM_TRY(catalogs->agent_record(item, place.project_id));
                }
                return Json { { "scope", item.scope }, { "name", item.name } };
            });

        api.add("POST", base + "/install/git", [&store, family](RouteRequest const& request) -> Reply<Json> {
            auto body = QM_TRY(read_json_body(request.http));
            auto place = QM_TRY(place_of(
                store, *family, QM_TRY(required_string(body, "scope")), QM_TRY(optional_string(body, "project_id"))));
            // Scope, project and URL are checked first, so a faulty request gets its own failure
            // and a well-formed one the 501. Nothing is installed or recorded.
            QM_TRY(refuse_builtin(place));
            auto url = trimmed(QM_TRY(required_string(body, "url")));
            return fail(501,
                fmt::format("This runtime does not clone git repositories, so it cannot install from {}. Clone it "
                            "yourself and install the folder.",
                    url));
        });

        api.add("POST", base + "/{scope}/{name}/refresh", [&store, family](RouteRequest const& request) -> Reply<Json> {
            auto body = QM_TRY(read_json_body(request.http));
            auto place
                = QM_TRY(place_of(store, *family, request.param("scope"), QM_TRY(optional_string(body, "project_id"))));
            QM_TRY(refuse_builtin(place));
            // The lookup separates an unknown item, which fails here, from an existing one, which
            // gets the 409 with its name.
            auto item = QM_TRY(family->library.find(place, request.param("name")));
            return fail(409,
                fmt::format("\"{}\" was not installed from git, so there is no source to refresh it from", item.name));
        });
    }

}

void register_extension_routes(Router& api, Services& services)
{
    // Leaving "distribution" out of the skill scopes makes place_of answer not found for it, so
    // the built-in branches are reached for agents alone.
    auto skills = std::make_shared<Family>(
        Family { ExtensionLibrary(skill_kind(), services.options.data_dir), { "global", "project" } });
    auto agents = std::make_shared<Family>(
        Family { ExtensionLibrary(agent_kind(), services.options.data_dir), { "global", "project", "distribution" } });
    // The catalogues refer to both families without owning them. They stay valid because the
    // handlers registered below on the same router hold a shared pointer to each family.
    auto catalogs = std::make_shared<Catalogs>(services.store, *skills, *agents);
    register_family(api, services, skills, catalogs, false);
    register_family(api, services, agents, catalogs, true);
}

}
