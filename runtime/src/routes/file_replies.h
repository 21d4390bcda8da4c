#pragma once

#include "files/opened_file.h"
#include "files/text_files.h"
#include "server/api_failure.h"

#include <filesystem>
#include <string>

namespace httplib {
struct Request;
struct Response;
}

namespace qm {

/// Answers with the bytes of an opened regular file, read from it as they are sent (ranges are
/// honoured) and as long as it was when opened, with the given media type and without long
/// caching, since the same address is reloaded after the file changed. A range that begins
/// beyond its end gets a 416.
void send_file(httplib::Request const&, httplib::Response&, OpenedFile, std::string const& content_type);

/// `send_file` for the blob addresses, which are on the API origin: every type that could run a
/// script (HTML, SVG, XML, unknown ones) goes out under a sandbox that grants nothing, so that
/// such a file opened in a tab can neither read the write token nor call the API.
void send_blob(httplib::Request const&, httplib::Response&, OpenedFile, std::string const& content_type);

/// The text of an opened file for the editor, named `name` in the errors, as {content, revision,
/// encoding}; an error for a file too large or bytes that are no text.
Reply<Json> text_content_reply(OpenedFile const&, std::string const& name);

}
