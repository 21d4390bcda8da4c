#include "common/http_url.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

    struct Case {
        char const* input;
        char const* href; // nullptr: not an absolute http(s) URL
    };

    void expect_reads(Case const& c)
    {
        auto url = parse_http_url(c.input);
        if (!c.href) {
            EXPECT_FALSE(url) << '"' << c.input << "\" read as " << url->href();
            return;
        }
        ASSERT_TRUE(url) << '"' << c.input << "\" was refused";
        EXPECT_EQ(url->href(), c.href) << c.input;
    }

    TEST(HttpUrl, SchemeAndSlashes)
    {
        Case const cases[] = {
            { "http://example.com", "http://example.com/" },
            { "https://example.com/a/b?q=1#frag", "https://example.com/a/b?q=1#frag" },
            { "HTTP://EXAMPLE.COM/Path", "http://example.com/Path" },
            { " \t http://example.com/ \n", "http://example.com/" }, // outer C0 and space are trimmed
            { "http://exa\tmple.com/", "http://example.com/" }, // tabs and newlines vanish anywhere
            { "http:example.com/x", "http://example.com/x" },
            { "http:\\\\example.com\\a\\b", "http://example.com/a/b" },
            { "https:////example.com///x", "https://example.com///x" },
            { "https://example.com\\path?x#y", "https://example.com/path?x#y" },
        };
        for (auto const& c : cases)
            expect_reads(c);
    }

    TEST(HttpUrl, NotAnAbsoluteWebAddress)
    {
        Case const cases[] = {
            { "about:blank", nullptr }, { "file:///etc/passwd", nullptr }, { "ftp://example.com/", nullptr },
            { "data:text/html,hi", nullptr }, { "mailto:a@b.c", nullptr }, { "javascript:alert(1)", nullptr },
            { "/relative/path", nullptr }, { "//example.com/", nullptr }, { "example.com", nullptr }, { "", nullptr },
            { "1http://x/", nullptr }, { "ht tp://x/", nullptr }, { "http://", nullptr }, { "http:", nullptr },
            { "http:\xff//x/", nullptr }, // not UTF-8
        };
        for (auto const& c : cases)
            expect_reads(c);
    }

    TEST(HttpUrl, UserinfoAndPort)
    {
        Case const cases[] = {
            { "http://user:pa:ss@example.com/", "http://user:pa%3Ass@example.com/" },
            { "http://a@b@example.com/", "http://a%40b@example.com/" },
            { "http://user name:p@ss@example.com/", "http://user%20name:p%40ss@example.com/" },
            { "http://@example.com/", "http://example.com/" },
            { "http://user@/", nullptr },
            { "http://:80/", nullptr },
            { "http://example.com:80/", "http://example.com/" },
            { "https://example.com:443/", "https://example.com/" },
            { "https://example.com:80/", "https://example.com:80/" },
            { "http://example.com:/", "http://example.com/" },
            { "http://example.com:0080/", "http://example.com/" },
            { "http://example.com:65535/", "http://example.com:65535/" },
            { "http://example.com:65536/", nullptr },
            { "http://example.com:8a/", nullptr },
        };
        for (auto const& c : cases)
            expect_reads(c);
    }

    TEST(HttpUrl, PathQueryAndFragment)
    {
        Case const cases[] = {
            { "http://example.com/a/./b/../c", "http://example.com/a/c" },
            { "http://example.com/a/%2e%2E/c", "http://example.com/c" },
            { "http://example.com/..", "http://example.com/" },
            { "http://example.com/a/.", "http://example.com/a/" },
            { "http://example.com/\xc3\xa4 b\"<>`{}^?", "http://example.com/%C3%A4%20b%22%3C%3E%60%7B%7D%5E?" },
            { "http://example.com/\x01\x7f", "http://example.com/%01%7F" },
            { "http://example.com/?q=a b'\"#f g`", "http://example.com/?q=a%20b%27%22#f%20g%60" },
            { "http://example.com#", "http://example.com/#" },
            { "http://example.com?", "http://example.com/?" },
        };
        for (auto const& c : cases)
            expect_reads(c);
    }

    TEST(HttpUrl, DomainsAndAddresses)
    {
        Case const cases[] = {
            { "http://EXAMPLE.com%2Enet/", "http://example.com.net/" },
            { "http://ex%41mple.com/", "http://example.com/" },
            { "http://exa mple.com/", nullptr },
            { "http://exa%20mple.com/", nullptr },
            { "http://ex<ample.com/", nullptr },
            { "http://a^b.example/", nullptr },
            { "http://Bücher.example/", "http://xn--bcher-kva.example/" },
            { "http://xn--bcher-kva.example/", "http://xn--bcher-kva.example/" },
            { "http://xn--a.example/", nullptr },
            { "http://%ff.example/", nullptr },
            { "https://例え.テスト/パス", "https://xn--r8jz45g.xn--zckzah/%E3%83%91%E3%82%B9" },
            { "http://0x7f.1/", "http://127.0.0.1/" },
            { "http://127.0.0.1/", "http://127.0.0.1/" },
            { "http://2130706433/", "http://127.0.0.1/" },
            { "http://0177.0.0.1/", "http://127.0.0.1/" },
            { "http://0x/", "http://0.0.0.0/" },
            { "http://1.2.3.4./", "http://1.2.3.4/" },
            { "http://1.2.3.4.5/", nullptr },
            { "http://256.0.0.1/", nullptr },
            { "http://1.2.3.256/", nullptr },
            { "http://1.2.65536/", nullptr },
            { "http://a.1/", nullptr },
            { "http://example.123/", nullptr },
            { "http://[::1]/", "http://[::1]/" },
            { "http://[::]/", "http://[::]/" },
            { "http://[0:0:0:0:0:0:0:1]:8080/", "http://[::1]:8080/" },
            { "http://[2001:db8::1:0:0:1]/", "http://[2001:db8::1:0:0:1]/" },
            { "http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/" },
            { "http://[0::0:0:1:0:0]/", "http://[::1:0:0]/" },
            { "http://[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/" },
            { "http://[::1/", nullptr },
            { "http://[:1]/", nullptr },
            { "http://[1::2::3]/", nullptr },
            { "http://[::1.2.3]/", nullptr },
            { "http://[1:2:3:4:5:6:7:8:9]/", nullptr },
        };
        for (auto const& c : cases)
            expect_reads(c);
    }

    TEST(HttpUrl, PartsOfTheReading)
    {
        auto url = parse_http_url("https://u:p@Example.COM:8443/a%20b?x=1#top");
        ASSERT_TRUE(url);
        EXPECT_EQ(*url,
            (HttpUrl { .scheme = "https",
                .username = "u",
                .password = "p",
                .host = "example.com",
                .port = 8443,
                .path = "/a%20b",
                .query = "x=1",
                .fragment = "top" }));
    }

}
}
