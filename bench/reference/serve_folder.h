/* What the bare engine programs of the bench share: answering the custom scheme from a build folder,
 * with index.html for any path that names no file, as the application's asset scheme does. */
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static char const* folder_mime_type(char const* path)
{
    static char const* const types[][2] = { { ".html", "text/html" }, { ".js", "text/javascript" },
        { ".css", "text/css" }, { ".svg", "image/svg+xml" }, { ".woff2", "font/woff2" } };
    for (size_t i = 0; i < G_N_ELEMENTS(types); ++i)
        if (g_str_has_suffix(path, types[i][0]))
            return types[i][1];
    return "application/octet-stream";
}

/* Finishes the request with the file of `folder` its path names. */
static void answer_from_folder(WebKitURISchemeRequest* request, char const* folder)
{
    char const* path = webkit_uri_scheme_request_get_path(request);
    char* file = g_build_filename(folder, path, NULL);
    if (!g_file_test(file, G_FILE_TEST_IS_REGULAR)) {
        g_free(file);
        file = g_build_filename(folder, "index.html", NULL);
    }
    char* contents = NULL;
    gsize length = 0;
    GError* failure = NULL;
    if (!g_file_get_contents(file, &contents, &length, &failure)) {
        webkit_uri_scheme_request_finish_error(request, failure);
        g_error_free(failure);
    } else {
        GInputStream* stream = g_memory_input_stream_new_from_data(contents, (gssize)length, g_free);
        webkit_uri_scheme_request_finish(request, stream, (gint64)length, folder_mime_type(file));
        g_object_unref(stream);
    }
    g_free(file);
}
