#include "secrets/env_file.h"
#include "support/temp_dir.h"

#include <cstdio>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <sys/wait.h>

namespace qm {
namespace {

    namespace fs = std::filesystem;

    SecretValues const TRICKY {
        { "env:OPENAI_API_KEY", "sk-plain_value./:@+,%~^=-1" },
        { "env:QUILLMERE_HOME", "a variable named like the runtime's own" },
        { "env:EMPTY", "" },
        { "env:SHELL_WORDS", "$HOME `id` $(id) \"quoted\" 'single' back\\slash ; # not a comment" },
        { "env:LINES", "first\nsecond\r\n\ttabbed" },
        { "env:CONTROLS",
            std::string("nul\0bell\x07"
                        "del\x7F",
                13) },
        { "env:UNICODE", "密钥 ключ 🔑" },
        { "web:tavily_api_key", "tvly-1" },
        { "model-profile:3f2a9c1e-0b4d-4e8f-9a7b-1c2d3e4f5a6b", "sk-model" },
        { "mcp:global::my server=1 \"q\" 服务", "{\"TOKEN\":\"x\"}" },
        { "im-channel:0a1b:app_secret", "=starts with equals" },
    };

    TEST(EnvFile, WhatIsWrittenReadsBackExactly)
    {
        auto text = format_env_file(TRICKY);
        auto read = parse_env_file(text);
        ASSERT_TRUE(read) << read.error() << "\n" << text;
        EXPECT_EQ(*read, TRICKY) << text;
    }

    TEST(EnvFile, NamesAreVariableNamesThatStandForOneSecretEach)
    {
        struct Case {
            char const* secret;
            char const* in_file;
        };
        for (auto const& [secret, in_file] : {
                 Case { "env:OPENAI_API_KEY", "OPENAI_API_KEY" },
                 Case { "env:QUILLMERE_HOME", "QUILLMERE_env_3AQUILLMERE__HOME" },
                 Case { "web:tavily_api_key", "QUILLMERE_web_3Atavily__api__key" },
                 Case { "mcp:global::a b", "QUILLMERE_mcp_3Aglobal_3A_3Aa_20b" },
                 Case { "env:9LIVES", "QUILLMERE_env_3A9LIVES" },
             }) {
            EXPECT_EQ(env_file_name(secret), in_file);
            EXPECT_EQ(secret_name_of(in_file), secret);
        }
        // Another spelling of a name the runtime writes otherwise stands for nothing.
        for (auto const* other : { "QUILLMERE_env_3AOPENAI__API__KEY", "QUILLMERE_web_3atavily", "QUILLMERE_web_5F",
                 "QUILLMERE_web_3", "QUILLMERE_web_", "9LIVES", "A-B", "" })
            EXPECT_EQ(secret_name_of(other), std::nullopt) << other;
    }

    TEST(EnvFile, OnlyTheFormItWritesIsRead)
    {
        struct Case {
            char const* what;
            std::string text;
            char const* fault;
        };
        for (auto const& row : {
                 Case { "a value with a blank", "KEY=secret value\n", "line 1 holds a value" },
                 Case { "no equals sign", "# kept\n\nKEY\n", "line 3 is not NAME=value" },
                 Case { "a name that is no variable", "1KEY=secret\n", "line 1 has a name" },
                 Case { "an export", "export KEY=secret\n", "line 1 has a name" },
                 Case { "a name written another way", "QUILLMERE_env_3AKEY=secret\n", "line 1 has a name" },
                 Case { "a quote left open", "KEY=\"secret\n", "line 1 has no closing quote" },
                 Case { "more after the quote", "KEY=\"secret\" # note\n", "line 1 has more after" },
                 Case { "an unknown escape", "KEY=\"se\\cret\"\n", "line 1 holds an unknown escape" },
                 Case { "a short byte escape", "KEY=\"secret\\x4\"\n", "line 1 holds an unknown escape" },
                 Case { "a raw NUL", std::string("KEY=\"sec\0ret\"\n", 13), "line 1 holds a control character" },
                 Case { "a carriage return", "KEY=secret\r\n", "line 1 holds a value" },
                 Case { "bytes that are not UTF-8", "KEY=\"secret\xff\"\n", "line 1 holds a value that is not UTF-8" },
                 Case { "a name given twice", "KEY=secret\nKEY=other\n", "line 2 gives a name again" },
                 Case {
                     "a line after a value of two lines", "KEY=\"two\nlines\"\nBROKEN\n", "line 3 is not NAME=value" },
             }) {
            auto read = parse_env_file(row.text);
            ASSERT_FALSE(read) << row.what;
            EXPECT_TRUE(read.error().starts_with(row.fault)) << row.what << ": " << read.error();
            EXPECT_EQ(read.error().find("secret"), std::string::npos) << row.what << ": no value is named";
        }
        // Earlier builds wrote "~" bare and control characters as escapes.
        auto read = parse_env_file("# note\n\nA=1\nB=\nC=\"x\"\nD=~/keys\nE=\"a\\nb\\tc\\x07\"\nF=\"x\ny\"");
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(*read,
            (SecretValues { { "env:A", "1" }, { "env:B", "" }, { "env:C", "x" }, { "env:D", "~/keys" },
                { "env:E", "a\nb\tc\x07" }, { "env:F", "x\ny" } }));
    }

    // The variables that `script` leaves in the environment of a shell started with only HOME and PATH in
    // `folder`; none when it fails.
    std::optional<std::map<std::string, std::string>> shell_environment(
        std::string const& shell, fs::path const& folder, std::string const& script)
    {
        auto command = fmt::format("cd '{}' && env -i HOME='{}' PATH=/usr/bin:/bin {} -c '{}; exec env -0'",
            folder.string(), (folder / "home").string(), shell, script);
        std::FILE* output = ::popen(command.c_str(), "r");
        if (output == nullptr)
            return std::nullopt;
        std::string printed;
        char buffer[4096];
        for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, output)) > 0;)
            printed.append(buffer, count);
        int status = ::pclose(output);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return std::nullopt;
        std::map<std::string, std::string> variables;
        for (std::size_t start = 0, end; (end = printed.find('\0', start)) != std::string::npos; start = end + 1) {
            auto entry = printed.substr(start, end - start);
            auto equals = entry.find('=');
            variables[entry.substr(0, equals)] = entry.substr(equals + 1);
        }
        return variables;
    }

    // A shell that reads the file as it is meant to be read (`set -a; . ./.env`) gets every value back exactly,
    // whatever it holds, and sets no other variable; so does the runtime's own reader.
    TEST(EnvFile, AShellThatReadsItGetsEachValueBackAndNothingElse)
    {
        test::TempDir folder;
        fs::create_directories(folder / "home");
        SecretValues values {
            { "env:PLAIN", "sk-plain_value./:@+,%^=-1" },
            { "env:HOME_FOLDER", "~/keys" },
            { "env:TILDE_ALONE", "~" },
            { "env:TILDE_AFTER_COLON", "a:~/keys" },
            { "env:TILDE_USER", "~root" },
            { "env:DOLLAR", "$HOME" },
            { "env:BRACED", "${HOME}" },
            { "env:SUBSTITUTED", "$(echo no)" },
            { "env:BACKTICK", "`echo no`" },
            { "env:LONE_BACKTICK", "a`b" },
            { "env:DOUBLE_QUOTE", "say \"hi\"" },
            { "env:SINGLE_QUOTE", "it's" },
            { "env:BOTH_QUOTES", "\"'\"'" },
            { "env:HASH", "#not a comment" },
            { "env:HASH_INSIDE", "a #b" },
            { "env:LINE_BREAK", "first\nsecond" },
            { "env:INJECTED_LINE", "x\nEXTRA=set by the value" },
            { "env:TRAILING_BREAK", "ends\n" },
            { "env:CRLF", "a\r\nb" },
            { "env:TAB", "a\tb" },
            { "env:BACKSLASHES", "back\\slash \\n \\\\ \\" },
            { "env:BANG", "!! !$ !1" },
            { "env:GLOB", "* ? [a] {a,b}" },
            { "env:OPERATORS", "; & | < > ( ) && ||" },
            { "env:SPACES", "  spaced  " },
            { "env:EQUALS_FIRST", "=x" },
            { "env:CONTROLS", "bell\x07 escape\x1b del\x7f" },
            { "env:UNICODE", "密钥 ключ 🔑" },
            { "env:EMPTY", "" },
            { "web:tavily_api_key", "~/tvly $HOME" },
        };
        // NB: no shell variable holds a NUL.
        for (auto const& [name, value] : TRICKY) {
            if (value.find('\0') == std::string::npos)
                values.emplace(name, value);
        }
        auto text = format_env_file(values);
        test::write_file(folder / ".env", text);

        auto read = parse_env_file(text);
        ASSERT_TRUE(read) << read.error() << "\n" << text;
        EXPECT_EQ(*read, values) << text;

        for (auto const* shell : { "sh", "bash" }) {
            auto before = shell_environment(shell, folder.path(), "true");
            auto after = shell_environment(shell, folder.path(), "set -a; . ./.env");
            ASSERT_TRUE(before && after) << shell << " could not read the file:\n" << text;
            auto expected = *before;
            for (auto const& [name, value] : values)
                expected[env_file_name(name)] = value;
            for (auto const& [name, value] : expected) {
                auto found = after->find(name);
                EXPECT_TRUE(found != after->end() && found->second == value)
                    << shell << ": " << name << " is " << (found == after->end() ? "unset" : found->second);
            }
            for (auto const& [name, value] : *after)
                EXPECT_TRUE(expected.contains(name)) << shell << " set " << name << "=" << value;
        }
    }

}
}
