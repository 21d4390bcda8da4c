/*
 * Reads the JSON an update endpoint answers with and decides whether it offers a release newer
 * than the running one, and where its archive and signature are. read_release_document checks
 * version, notes and date, then compares versions, and looks for an archive only when the release
 * is newer. A document without an archive for this target is therefore no error while nothing
 * newer is offered. A ReleaseTarget describes the platform both for that search and for filling in
 * the endpoint address.
 */
#include "lib/update/release_document.h"

#include "common/strict_json.h"
#include "common/text.h"

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <vector>

namespace qm {

namespace {

    std::unexpected<std::string> invalid_document(std::string_view detail)
    {
        return error(fmt::format("Invalid release document: {}", detail));
    }

    // One member of the document's object: none when absent or null.
    Result<Json const*> member(StrictJsonDocument const& document, std::string_view key)
    {
        // Repeated keys are recorded by path, so "url" is looked up as "/url". A repeat is
        // rejected here only for a member that is asked for.
        if (document.duplicate_keys.contains(fmt::format("/{}", key)))
            return invalid_document(fmt::format("duplicate field `{}`", key));
        auto found = document.value.find(key);
        if (found == document.value.end() || found->is_null())
            return nullptr;
        // The pointer refers into the document and must not outlive it.
        return &*found;
    }

    Result<std::optional<std::string>> optional_text(StrictJsonDocument const& document, std::string_view key)
    {
        Json const* value = QM_TRY(member(document, key));
        if (!value)
            return std::nullopt;
        if (!value->is_string())
            return invalid_document(fmt::format("`{}`: {}", key, invalid_type(*value, "a string")));
        return value->get<std::string>();
    }

    bool is_digits(std::string_view text)
    {
        // Only ASCII digits pass, so signs and blanks fail, and so does an empty text.
        return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
    }

    int number_at(std::string_view text, std::size_t at, std::size_t length)
    {
        // Expects digits already checked by the caller; "2025" builds up as 2, 20, 202, 2025. The
        // callers pass two or four digits, which cannot overflow an int.
        int value = 0;
        for (char digit : text.substr(at, length))
            value = value * 10 + (digit - '0');
        return value;
    }

    // An RFC 3339 date-time: 2025-01-31T08:15:02(.123)?(Z|+01:00).
    Result<void> check_date_time(std::string_view text)
    {
        auto digits_at = [&](std::size_t at, std::size_t length) {
            // The bound is tested before substr, which would throw for a start beyond the end, so
            // a short text simply fails the check.
            return at + length <= text.size() && is_digits(text.substr(at, length));
        };
        auto char_at = [&](std::size_t at, std::string_view allowed) {
            return at < text.size() && allowed.find(text[at]) != std::string_view::npos;
        };
        // The layout is fixed: year at 0, month at 5, day at 8, hour at 11, minute at 14 and
        // second at 17, each followed by its separator except the last.
        if (!digits_at(0, 4) || !char_at(4, "-") || !digits_at(5, 2) || !char_at(7, "-") || !digits_at(8, 2)
            || !char_at(10, "Tt") || !digits_at(11, 2) || !char_at(13, ":") || !digits_at(14, 2) || !char_at(16, ":")
            || !digits_at(17, 2))
            return error("not an RFC 3339 date-time");
        int year = number_at(text, 0, 4);
        int month = number_at(text, 5, 2);
        int day = number_at(text, 8, 2);
        bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        constexpr std::array<int, 12> DAYS { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
        // The month is checked before it indexes DAYS. 2024-02-29 passes because the leap year
        // raises the limit to 29, while 2025-02-29 exceeds 28 and fails.
        if (month < 1 || month > 12 || day < 1 || day > DAYS[month - 1] + (month == 2 && leap ? 1 : 0))
            return error("the date is out of range");
        // Second 60 is accepted for leap seconds, at whatever hour and minute it appears.
        if (number_at(text, 11, 2) > 23 || number_at(text, 14, 2) > 59 || number_at(text, 17, 2) > 60)
            return error("the time is out of range");

        // The part up to the seconds is 19 characters long, so a fraction or the zone starts here.
        std::size_t position = 19;
        if (char_at(position, ".")) {
            // For ".123" the scan starts at 20 and stops at 23, where the zone must follow. For
            // ".Z" it stays at 20, which means there are no digits.
            auto fraction_end = position + 1;
            while (fraction_end < text.size() && is_digits(text.substr(fraction_end, 1)))
                ++fraction_end;
            if (fraction_end == position + 1)
                return error("the fraction of a second has no digits");
            position = fraction_end;
        }
        // Both zone forms must also end the text, so trailing characters fall through to the error
        // at the end.
        if (char_at(position, "Zz") && position + 1 == text.size())
            return {};
        // An offset such as "+01:00" takes exactly six characters: the sign, two digits, the colon
        // and two digits.
        if (char_at(position, "+-") && digits_at(position + 1, 2) && char_at(position + 3, ":")
            && digits_at(position + 4, 2) && position + 6 == text.size()) {
            if (number_at(text, position + 1, 2) > 23 || number_at(text, position + 4, 2) > 59)
                return error("the offset is out of range");
            return {};
        }
        return error("not an RFC 3339 date-time");
    }

    // The date is checked but not kept. A malformed one rejects the whole document, even when the
    // release is not newer.
    Result<void> check_publication_date(StrictJsonDocument const& document)
    {
        Json const* value = QM_TRY(member(document, "pub_date"));
        if (!value)
            return {};
        auto checked
            = value->is_string() ? check_date_time(value->get<std::string>()) : error(invalid_type(*value, "a string"));
        if (!checked)
            return error(fmt::format("invalid value for `pub_date`: {}", checked.error()));
        return {};
    }

    struct ArchiveLocation {
        std::string url;
        std::string signature;
    };

    // A malformed entry gives nothing instead of an error, which lets find_archive go on to the
    // next key.
    std::optional<ArchiveLocation> archive_location_in(Json const& entry)
    {
        if (!entry.is_object())
            return std::nullopt;
        auto url = entry.find("url");
        auto signature = entry.find("signature");
        if (url == entry.end() || signature == entry.end() || !url->is_string() || !signature->is_string())
            return std::nullopt;
        return ArchiveLocation { url->get<std::string>(), signature->get<std::string>() };
    }

    Result<ArchiveLocation> find_archive(StrictJsonDocument const& document, ReleaseTarget const& target)
    {
        // Once `platforms` is present it alone decides: the top-level `url` and `signature` are
        // not consulted, even when no key matches.
        if (Json const* platforms = QM_TRY(member(document, "platforms"))) {
            if (!platforms->is_object())
                return invalid_document(fmt::format("`platforms`: {}", invalid_type(*platforms, "a map")));
            // The more specific key comes first: for the kind "deb", "linux-x86_64-deb" is tried
            // before "linux-x86_64".
            std::vector<std::string> keys;
            if (target.installer_kind)
                keys.push_back(fmt::format("{}-{}-{}", target.os, target.arch, *target.installer_kind));
            keys.push_back(fmt::format("{}-{}", target.os, target.arch));
            for (auto const& key : keys) {
                if (auto entry = platforms->find(key); entry != platforms->end()) {
                    if (auto location = archive_location_in(*entry))
                        return *location;
                }
            }
            return error(
                fmt::format("None of the fallback platforms `{}` were found in the response `platforms` object", keys));
        }
        auto url = QM_TRY(optional_text(document, "url"));
        auto signature = QM_TRY(optional_text(document, "signature"));
        if (!url)
            return invalid_document("missing field `url`");
        if (!signature)
            return invalid_document("missing field `signature`");
        return ArchiveLocation { std::move(*url), std::move(*signature) };
    }

}

ReleaseTarget running_release_target()
{
#if defined(__x86_64__)
    constexpr std::string_view ARCH = "x86_64";
#elif defined(__aarch64__)
    constexpr std::string_view ARCH = "aarch64";
#elif defined(__i386__)
    constexpr std::string_view ARCH = "i686";
#elif defined(__arm__)
    constexpr std::string_view ARCH = "armv7";
#else
#error "Unknown architecture for the release document"
#endif
    // Without an installer kind, find_archive tries only the key made of system and architecture,
    // and the `bundle_type` placeholder becomes "unknown".
    return ReleaseTarget { .os = "linux", .arch = std::string(ARCH), .installer_kind = std::nullopt };
}

std::string fill_endpoint_placeholders(
    std::string_view url, std::string_view current_version, ReleaseTarget const& target)
{
    // Kept in a variable of its own because the array below stores only views; a view of the
    // temporary would dangle.
    std::string installer_kind = target.installer_kind.value_or("unknown");
    std::array<std::pair<std::string_view, std::string_view>, 4> const values {
        std::pair<std::string_view, std::string_view> { "current_version", current_version },
        { "target", target.os },
        { "arch", target.arch },
        { "bundle_type", installer_kind },
    };
    std::string filled(url);
    for (auto [name, value] : values) {
        // Doubled braces print as single ones, so the pattern for `target` is "{{target}}". The
        // next line handles the same placeholder with its braces percent-encoded.
        replace_all(filled, fmt::format("{{{{{}}}}}", name), value);
        replace_all(filled, fmt::format("%7B%7B{}%7D%7D", name), value);
    }
    return filled;
}

Result<std::optional<OfferedRelease>> read_release_document(
    std::string_view text, SemanticVersion const& running, ReleaseTarget const& target)
{
    auto parsed = parse_strict_json(text);
    if (!parsed)
        return invalid_document(parsed.error());
    StrictJsonDocument const& document = *parsed;
    if (!document.value.is_object())
        return invalid_document(invalid_type(document.value, "a map"));

    auto version_text = QM_TRY(optional_text(document, "version"));
    auto name_text = QM_TRY(optional_text(document, "name"));
    // `name` is accepted as another spelling of `version`, so having both counts as a duplicate.
    // Null counts as absent: a null `version` beside the name "1.2.0" is read as 1.2.0.
    if (version_text && name_text)
        return invalid_document("duplicate field `version`");
    if (!version_text && !name_text)
        return invalid_document("missing field `version`");
    std::string version = version_text ? std::move(*version_text) : std::move(*name_text);
    auto offered = parse_semantic_version(version);
    if (!offered)
        return invalid_document(fmt::format("invalid version `{}`: {}", version, offered.error()));
    auto notes = QM_TRY(optional_text(document, "notes"));
    QM_TRY(check_publication_date(document));

    // An equal version is no offer: running 1.4.0 and offered 1.4.0 give an empty result, not an
    // error.
    if (*offered <= running)
        return std::optional<OfferedRelease> {};
    auto archive = QM_TRY(find_archive(document, target));
    // The version is passed on as the document spells it, not rebuilt from its parsed form.
    return OfferedRelease { .version = std::move(version),
        .notes = std::move(notes),
        .url = std::move(archive.url),
        .signature = std::move(archive.signature) };
}

}
