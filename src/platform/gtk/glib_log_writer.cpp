/*
 * Replaces GLib's log writer with one that translates a structured record into a single call on
 * the application's logger. The level flags choose the severity, and the record's fields supply
 * domain and message.
 */
#include "platform/gtk/glib_log_writer.h"

#include "platform/log/log.h"

#include <glib.h>
#include <string_view>

namespace qm {

namespace {

    GLogWriterOutput write_to_logger(GLogLevelFlags flags, GLogField const* fields, gsize field_count, gpointer)
    {
        log::Level level;
        // The flags may combine a level with other bits, so they are masked, severest first:
        // CRITICAL with the fatal flag still gives Error.
        if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL))
            level = log::Level::Error;
        else if (flags & G_LOG_LEVEL_WARNING)
            level = log::Level::Warn;
        else if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO))
            level = log::Level::Info;
        else
            return G_LOG_WRITER_HANDLED;

        std::string_view domain = "glib";
        std::string_view message;
        for (gsize i = 0; i < field_count; ++i) {
            std::string_view key = fields[i].key;
            // A length of -1 marks a NUL-terminated string; other values cannot be read as one.
            if (fields[i].length != -1)
                continue;
            if (key == "GLIB_DOMAIN")
                domain = static_cast<char const*>(fields[i].value);
            else if (key == "MESSAGE")
                message = static_cast<char const*>(fields[i].value);
        }
        log::logger().write(level, domain, message);
        return G_LOG_WRITER_HANDLED;
    }

}

void route_glib_logs_to_logger() { g_log_set_writer_func(write_to_logger, nullptr, nullptr); }

}
