#include "secrets/env_file.h"
#include "support/temp_dir.h"

#include <cstdio>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace qm {
namespace {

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
                 Case { "a raw tab", "KEY=\"sec\tret\"\n", "line 1 holds a control character" },
                 Case { "a carriage return", "KEY=secret\r\n", "line 1 holds a value" },
                 Case { "bytes that are not UTF-8", "KEY=\"secret\xff\"\n", "line 1 holds a value that is not UTF-8" },
                 Case { "a name given twice", "KEY=secret\nKEY=other\n", "line 2 gives a name again" },
             }) {
            auto read = parse_env_file(row.text);
            ASSERT_FALSE(read) << row.what;
            EXPECT_TRUE(read.error().starts_with(row.fault)) << row.what << ": " << read.error();
            EXPECT_EQ(read.error().find("secret"), std::string::npos) << row.what << ": no value is named";
        }
        auto read = parse_env_file("# note\n\nA=1\nB=\nC=\"x\"");
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(*read, (SecretValues { { "env:A", "1" }, { "env:B", "" }, { "env:C", "x" } }));
    }

    TEST(EnvFile, AShellThatReadsItExpandsNothing)
    {
        test::TempDir folder;
        SecretValues values;
        for (auto const& [name, value] : TRICKY) {
            if (name.starts_with("env:") && name != "env:LINES" && name != "env:CONTROLS")
                values.emplace(name, value);
        }
        test::write_file(folder / ".env", format_env_file(values));
        for (auto const& [name, value] : values) {
            auto variable = env_file_name(name);
            auto command = fmt::format("sh -c '. \"{}\" && printf %s \"${}\"'", (folder / ".env").string(), variable);
            std::FILE* shell = ::popen(command.c_str(), "r");
            ASSERT_NE(shell, nullptr);
            std::string printed;
            char buffer[256];
            for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, shell)) > 0;)
                printed.append(buffer, count);
            int status = ::pclose(shell);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name;
            EXPECT_EQ(printed, value) << name;
        }
    }

}
}
