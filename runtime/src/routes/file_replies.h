#pragma once

#include "files/text_files.h"
#include "server/api_failure.h"

#include <filesystem>
#include <string>

namespace httplib {
struct Request;
struct Response;
}

namespace qm {

/// Answers with the bytes of a regular file, read as they are sent (ranges are honoured), with
/// the given media type and without long caching, since the same address is reloaded after
/// the file changed. A file that cannot be opened gets a 404 with its reason, a range that
/// begins beyond its end a 416.
void send_file(
    httplib::Request const&, httplib::Response&, std::filesystem::path const&, std::string const& content_type);

/// `send_file` for the blob addresses, which are on the API origin: every type that could run a
/// script (HTML, SVG, XML, unknown ones) goes out under a sandbox that grants nothing, so that
/// such a file opened in a tab can neither read the write token nor call the API.
void send_blob(
    httplib::Request const&, httplib::Response&, std::filesystem::path const&, std::string const& content_type);

/// A text file for the editor; an error for a folder, a file too large or bytes that are no text.
Reply<TextContent> text_content(std::filesystem::path const&);
/// `text_content` as {content, revision, encoding}.
Reply<Json> text_content_reply(std::filesystem::path const&);

}
