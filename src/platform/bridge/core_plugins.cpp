/*
 * Provides the built-in "event" and "app" commands. Each handler answers through its responder
 * before it returns. The event commands check their JSON arguments first and then change the
 * shell's listener registry; the id that listen hands back is the one unlisten expects as
 * "eventId".
 */
#include "platform/bridge/core_plugins.h"

#include "platform/shell.h"

namespace qm {

namespace {

    // An absent, non-text or empty name gives an error that names the command, so the page can
    // tell which call was wrong.
    Result<std::string> event_name(Json const& args, std::string_view command)
    {
        auto event = args.find("event");
        if (event == args.end() || !event->is_string() || event->get_ref<std::string const&>().empty())
            return error("plugin:event|" + std::string(command) + " needs the event name as a non-empty text");
        return event->get<std::string>();
    }

    // Reads an id sent by the page; `key` appears in the error as the page spells it.
    Result<std::uint64_t> unsigned_argument(Json const& args, char const* key, std::string_view command)
    {
        auto value = args.find(key);
        // JSON integers may be stored signed or unsigned, so a signed one is accepted if it is not
        // negative: 5 passes either way, while -1 and 1.0 are refused.
        if (value == args.end() || !value->is_number_integer()
            || (!value->is_number_unsigned() && value->get<std::int64_t>() < 0))
            return error("plugin:event|" + std::string(command) + " needs " + key + " as a non-negative integer");
        return value->get<std::uint64_t>();
    }

    Result<Json> listen(Shell& shell, Json const& args)
    {
        // Both arguments are read before the registry is touched, so a bad handler leaves no
        // subscription behind.
        auto event = QM_TRY(event_name(args, "listen"));
        auto handler = QM_TRY(unsigned_argument(args, "handler", "listen"));
        return Json(shell.event_listeners().listen(std::move(event), handler));
    }

    Result<Json> unlisten(Shell& shell, Json const& args)
    {
        auto event = QM_TRY(event_name(args, "unlisten"));
        auto event_id = QM_TRY(unsigned_argument(args, "eventId", "unlisten"));
        shell.event_listeners().unlisten(event, event_id);
        // Answers null whether or not the subscription existed, since the registry ignores unknown
        // ids.
        return Json(nullptr);
    }

}

std::vector<Plugin> const& core_plugins()
{
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static std::vector<Plugin> const plugins {
        Plugin {
            .name = "event",
            .setup = {},
            .commands = {
                { "listen", [](Shell& shell, Json const& args, Responder respond) { respond(listen(shell, args)); } },
                { "unlisten", [](Shell& shell, Json const& args, Responder respond) { respond(unlisten(shell, args)); } },
            },
        },
        Plugin {
            .name = "app",
            .setup = {},
            .commands = {
                { "version", [](Shell& shell, Json const&, Responder respond) { respond(Json(shell.context().identity.version)); } },
            },
        },
    };
    return plugins;
}

}
