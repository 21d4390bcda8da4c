#pragma once

#include <string_view>

namespace qm {

/// Installed in every preview's top-level frame: turns a plain click on a web
/// link to another page into window.open, so the new-window handler sees it.
extern std::string_view const PREVIEW_LINK_SCRIPT;

}
