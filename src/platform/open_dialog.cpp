/*
 * Turns the JSON arguments of an open dialog call into an OpenDialogRequest.
 * parse_open_dialog_request() finds the options object, then reads the flags and filters through
 * the helpers and the title in place; the first value of a wrong type ends the parse with an
 * error. A missing key and an explicit null both count as not given, and unknown keys are ignored.
 */
#include "platform/open_dialog.h"

namespace qm {

namespace {

    Result<bool> optional_flag(Json const& options, char const* key)
    {
        auto found = options.find(key);
        if (found == options.end() || found->is_null())
            return false;
        if (!found->is_boolean())
            return error(std::string("The dialog option ") + key + " must be a boolean");
        return found->get<bool>();
    }

    Result<std::vector<DialogFilter>> read_filters(Json const& options)
    {
        auto found = options.find("filters");
        if (found == options.end() || found->is_null())
            return std::vector<DialogFilter> {};
        auto invalid = error("The dialog option filters must be a list of {name, extensions}");
        if (!found->is_array())
            return invalid;
        std::vector<DialogFilter> filters;
        for (auto const& item : *found) {
            // The order matters: each contains() guards the item[...] after it, so a key is not
            // read from an item that lacks it. One bad item refuses the whole list, but an empty
            // extensions array passes.
            if (!item.is_object() || !item.contains("name") || !item["name"].is_string() || !item.contains("extensions")
                || !item["extensions"].is_array())
                return invalid;
            DialogFilter filter { .name = item["name"].get<std::string>(), .extensions = {} };
            for (auto const& extension : item["extensions"]) {
                if (!extension.is_string())
                    return invalid;
                filter.extensions.push_back(extension.get<std::string>());
            }
            // For example, {"name": "Images", "extensions": ["png", "jpg"]} becomes one filter
            // with two extensions, kept in the order given.
            filters.push_back(std::move(filter));
        }
        return filters;
    }

}

Result<OpenDialogRequest> parse_open_dialog_request(Json const& args)
{
    // Has a name because options may refer to it until the function returns. With no options
    // given, both flags come out false and the filter list empty.
    Json const empty = Json::object();
    auto found = args.find("options");
    Json const& options = found == args.end() || found->is_null() ? empty : *found;
    if (!options.is_object())
        return error("The dialog options must be a JSON object");
    OpenDialogRequest request;
    request.directory = QM_TRY(optional_flag(options, "directory"));
    request.multiple = QM_TRY(optional_flag(options, "multiple"));
    if (auto title = options.find("title"); title != options.end() && !title->is_null()) {
        if (!title->is_string())
            return error("The dialog option title must be a text");
        request.title = title->get<std::string>();
    }
    request.filters = QM_TRY(read_filters(options));
    return request;
}

}
