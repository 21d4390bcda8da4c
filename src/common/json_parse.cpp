#include "common/json_parse.h"

#include <fmt/format.h>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qm {

namespace {

    // Below this many members a key is looked up by walking the members; from it on, by a hash.
    constexpr std::size_t INDEXED_MEMBERS = 16;

    // Builds the tree from nlohmann's reading events. Nothing is placed into a `Json` object
    // until that object is complete: `ordered_json` looks every key up by walking its members,
    // and copies (deeply, recursively) all of them whenever its storage grows, because its
    // members' keys are const and so cannot be moved.
    class BoundedBuilder final : public nlohmann::json_sax<Json> {
    public:
        explicit BoundedBuilder(JsonLimits const& limits)
            : m_limits(limits)
        {
        }

        bool null() override { return place(Json(nullptr)); }
        bool boolean(bool value) override { return place(Json(value)); }
        bool number_integer(number_integer_t value) override { return place(Json(value)); }
        bool number_unsigned(number_unsigned_t value) override { return place(Json(value)); }
        bool number_float(number_float_t value, string_t const&) override { return place(Json(value)); }
        bool string(string_t& value) override { return place(Json(std::move(value))); }
        bool binary(binary_t& value) override { return place(Json::binary(std::move(value))); }

        bool start_object(std::size_t) override { return open(true); }
        bool start_array(std::size_t) override { return open(false); }

        bool key(string_t& key) override
        {
            auto& frame = m_frames.back();
            frame.slot = frame.find(key);
            if (!frame.slot && frame.members.size() >= m_limits.max_members)
                return stop_beyond_limits(fmt::format("an object with more than {} members", m_limits.max_members));
            frame.key = std::move(key);
            return true;
        }

        bool end_object() override
        {
            Frame frame = std::move(m_frames.back());
            m_frames.pop_back();
            Json object(Json::value_t::object);
            auto& members = object.get_ref<Json::object_t&>();
            // NB: reserved whole, so that no member is ever copied.
            members.reserve(frame.members.size());
            for (auto& [name, value] : frame.members)
                members.emplace_back(std::move(name), std::move(value));
            return place(std::move(object));
        }

        bool end_array() override
        {
            Json array(Json::value_t::array);
            array.get_ref<Json::array_t&>() = std::move(m_frames.back().items);
            m_frames.pop_back();
            return place(std::move(array));
        }

        bool parse_error(std::size_t, std::string const&, nlohmann::detail::exception const& exception) override
        {
            std::string_view message = exception.what();
            // Drop nlohmann's "[json.exception.parse_error.101] " tag; the rest describes the problem.
            if (auto tag_end = message.find("] ");
                message.starts_with("[json.exception.") && tag_end != std::string_view::npos)
                message.remove_prefix(tag_end + 2);
            if (!m_failure)
                m_failure = JsonParseFailure { .beyond_limits = false, .text = std::string(message) };
            return false;
        }

        std::expected<Json, JsonParseFailure> result(bool parsed)
        {
            if (m_failure)
                return std::unexpected(std::move(*m_failure));
            if (!parsed)
                return std::unexpected(JsonParseFailure { .text = "the JSON text ends early" });
            return std::move(m_root);
        }

    private:
        // An array or object being read.
        struct Frame {
            bool object {};
            Json::array_t items;
            std::vector<std::pair<std::string, Json>> members;
            // Member positions by name, once there are enough members to need it.
            std::unique_ptr<std::unordered_map<std::string, std::size_t>> index;
            // The key whose value comes next, and its member's position when the key repeats.
            std::string key;
            std::optional<std::size_t> slot;

            std::optional<std::size_t> find(std::string const& name)
            {
                if (index) {
                    auto found = index->find(name);
                    return found == index->end() ? std::nullopt : std::optional(found->second);
                }
                for (std::size_t position = 0; position < members.size(); ++position) {
                    if (members[position].first == name)
                        return position;
                }
                return std::nullopt;
            }

            void add(Json value)
            {
                if (slot) {
                    members[*slot].second = std::move(value);
                    return;
                }
                if (index)
                    index->emplace(key, members.size());
                members.emplace_back(std::move(key), std::move(value));
                if (!index && members.size() >= INDEXED_MEMBERS) {
                    index = std::make_unique<std::unordered_map<std::string, std::size_t>>();
                    for (std::size_t position = 0; position < members.size(); ++position)
                        index->emplace(members[position].first, position);
                }
            }
        };
        // NB: frames move when the stack grows; a copy would copy every finished value inside them.
        static_assert(std::is_nothrow_move_constructible_v<Frame>);

        bool open(bool object)
        {
            if (m_frames.size() >= m_limits.max_depth)
                return stop_beyond_limits(
                    fmt::format("arrays and objects nested deeper than {} levels", m_limits.max_depth));
            m_frames.emplace_back().object = object;
            return true;
        }

        bool place(Json value)
        {
            if (m_frames.empty()) {
                m_root = std::move(value);
                return true;
            }
            auto& frame = m_frames.back();
            if (frame.object)
                frame.add(std::move(value));
            else
                frame.items.push_back(std::move(value));
            return true;
        }

        bool stop_beyond_limits(std::string text)
        {
            m_failure = JsonParseFailure { .beyond_limits = true, .text = std::move(text) };
            return false;
        }

        JsonLimits m_limits;
        std::vector<Frame> m_frames;
        Json m_root;
        std::optional<JsonParseFailure> m_failure;
    };

}

std::expected<Json, JsonParseFailure> parse_json(std::string_view text, JsonLimits const& limits)
{
    BoundedBuilder builder(limits);
    bool parsed = Json::sax_parse(text, &builder, nlohmann::detail::input_format_t::json, /* strict */ true);
    return builder.result(parsed);
}

}
