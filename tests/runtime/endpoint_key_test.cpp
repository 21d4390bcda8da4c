/*
 * Checks that the four fields of an endpoint become a compact JSON array of strings, with control
 * and non-ASCII characters escaped, by comparing it with literal keys.
 */
#include "im/endpoint_key.h"

#include <gtest/gtest.h>

namespace qm {

TEST(ImEndpointKey, EscapesLikeThePageDoes)
{
    struct Case {
        ImEndpoint endpoint;
        std::string key;
    };
    for (auto const& [endpoint, key] : {
             Case { { "feishu", "cli_a", "group", "oc_\xC3\xA9" }, R"(["feishu","cli_a","group","oc_\u00e9"])" },
             Case { { "feishu", "cli_a", "direct",
                        "a\x7F"
                        "b" },
                 R"(["feishu","cli_a","direct","a\u007fb"])" },
             Case { { "feishu", "quote\"back\\slash", "group", "tab\tnew\nline\x01" },
                 R"(["feishu","quote\"back\\slash","group","tab\tnew\nline\u0001"])" },
             Case { { "wecom", "c", "group", "\xF0\x9F\x98\x80" }, R"(["wecom","c","group","\ud83d\ude00"])" },
             Case { { "dingtalk", "", "direct", "\xE4\xB8\xAD/&?" }, R"(["dingtalk","","direct","\u4e2d/&?"])" },
         }) {
        EXPECT_EQ(im_endpoint_key(endpoint), key);
    }
}

}
