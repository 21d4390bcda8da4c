#pragma once

#include "common/result.h"
#include "lib/update/semantic_version.h"

#include <optional>
#include <string>
#include <string_view>

namespace qm {

/// What the update endpoint is told about the running application, and which
/// platform entry of a release document fits it.
struct ReleaseTarget {
    /// "linux".
    std::string os;
    /// The architecture the shell was built for ("x86_64", "aarch64").
    std::string arch;
    /// The package format the application was installed from; none when unknown.
    std::optional<std::string> installer_kind;
};

ReleaseTarget running_release_target();

/// Replaces "{{current_version}}", "{{target}}", "{{arch}}" and
/// "{{bundle_type}}", plain or percent-encoded, in the endpoint URL.
std::string fill_endpoint_placeholders(std::string_view url, std::string_view current_version, ReleaseTarget const&);

/// A release newer than the running version, as the endpoint describes it.
struct OfferedRelease {
    std::string version;
    std::optional<std::string> notes;
    /// Where the archive is.
    std::string url;
    /// Base64 of the archive's minisign signature file.
    std::string signature;
};

/// Reads a release document: {version (or name), notes?, pub_date?, and
/// either platforms {key: {url, signature}} or url and signature}. None when
/// its version is not above `running`.
Result<std::optional<OfferedRelease>> read_release_document(
    std::string_view text, SemanticVersion const& running, ReleaseTarget const&);

}
