#pragma once

#include <filesystem>

namespace qm {

/// The appearance the page keeps in its local storage; anything but "light" and "system" reads as dark.
enum class StoredTheme { Dark, Light, System };

/// The theme the application's page stored, read the way its boot page reads it: the current key, or the legacy
/// key when the current one is missing or empty. `webview_data_dir` is the web view's base data folder. Dark when
/// nothing is stored or the storage cannot be read; the storage is opened read-only. Call it before the web
/// view starts, so the engine is not writing the file meanwhile.
StoredTheme read_stored_theme(std::filesystem::path const& webview_data_dir);

}
