/*
 * Tests a `.env` text in both directions: secrets saved into it and parsed back, and text written
 * by hand that is parsed, edited and compared with what real shells make of it. Secret names such
 * as `web:tavily_api_key` are mapped to variable names and back, and a parse returns values by
 * secret name with the lines it could not read listed apart. An edit takes the old text and
 * returns the new one, so a series of saves passes the text along. The shell tests write the text
 * to a temporary folder, source it and look at the resulting environment.
 */
#include "secrets/env_file.h"
#include "shell_environment.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <optional>

namespace qm {
namespace {

    namespace fs = std::filesystem;

    // Shared by the plain round trip and the shell round trip. The names bring colons, blanks,
    // quotes and UTF-8 that no variable name may hold, and the values bring quotes, expansions,
    // line breaks and control characters.
    SecretValues const TRICKY {
        { "env:OPENAI_API_KEY", "sk-plain_value./:@+,%~^=-1" },
        { "env:QUILLMERE_HOME", "a variable named like the runtime's own" },
        { "env:EMPTY", "" },
        { "env:SHELL_WORDS", "$HOME `id` $(id) \"quoted\" 'single' back\\slash ; # not a comment" },
        { "env:LINES", "first\nsecond\r\n\ttabbed" },
        { "env:CONTROLS", "bell\x07 del\x7F" },
        { "env:UNICODE", "密钥 ключ 🔑" },
        { "web:tavily_api_key", "tvly-1" },
        { "model-profile:3f2a9c1e-0b4d-4e8f-9a7b-1c2d3e4f5a6b", "sk-model" },
        { "mcp:global::my server=1 \"q\" 服务", "{\"TOKEN\":\"x\"}" },
        { "im-channel:0a1b:app_secret", "=starts with equals" },
    };

    // The text of a new file that holds the values, each saved in turn.
    std::string file_of(SecretValues const& values)
    {
        std::string text(new_env_file_text());
        for (auto const& [name, value] : values) {
            // Each save works on the text left by the one before, so a save that harmed an earlier
            // entry shows when the whole text is read back.
            auto saved = env_file_with(text, name, value);
            EXPECT_TRUE(saved) << name << ": " << saved.error();
            // After a failed save the last good text is kept, so the remaining values are still
            // tried; the failure has been recorded above.
            text = saved.value_or(text);
        }
        return text;
    }

    TEST(EnvFile, WhatIsWrittenReadsBackExactly)
    {
        auto text = file_of(TRICKY);
        auto read = parse_env_file(text);
        // Comparing the whole map finds entries that were added as well as entries lost or
        // changed.
        EXPECT_EQ(read.values, TRICKY) << text;
        EXPECT_TRUE(read.unread.empty()) << text;
        // No variable of a shell holds a NUL.
        auto refused = env_file_with(text, "env:NUL", std::string("a\0b", 3));
        // The value was built with its length, 3, because a string made from the literal alone
        // would end before the NUL and hold just `a`.
        ASSERT_FALSE(refused);
        EXPECT_NE(refused.error().find("NUL"), std::string::npos) << refused.error();
    }

    TEST(EnvFile, NamesAreVariableNamesThatStandForOneSecretEach)
    {
        struct Case {
            char const* secret;
            char const* in_file;
        };
        // An `env:` secret keeps its own name where that is a valid variable name outside the
        // `QUILLMERE_` prefix. The others get the prefix and an escaped form: `_` is doubled and
        // other special bytes become `_` and two hex digits. So `web:tavily_api_key` has `_3A` for
        // its colon and `__` for each underscore, and `env:9LIVES` is escaped because a variable
        // cannot begin with a digit.
        for (auto const& [secret, in_file] : {
                 Case { "env:OPENAI_API_KEY", "OPENAI_API_KEY" },
                 Case { "env:QUILLMERE_HOME", "QUILLMERE_env_3AQUILLMERE__HOME" },
                 Case { "web:tavily_api_key", "QUILLMERE_web_3Atavily__api__key" },
                 Case { "mcp:global::a b", "QUILLMERE_mcp_3Aglobal_3A_3Aa_20b" },
                 Case { "env:9LIVES", "QUILLMERE_env_3A9LIVES" },
             }) {
            EXPECT_EQ(env_file_name(secret), in_file);
            // The way back accepts just the spelling that the way out produces, so that two
            // variables cannot stand for one secret. That is why the lower-case `_3a` below gives
            // no name.
            EXPECT_EQ(secret_name_of(in_file), secret);
        }
        // Another spelling of a name the runtime writes otherwise stands for nothing.
        for (auto const* other : { "QUILLMERE_env_3AOPENAI__API__KEY", "QUILLMERE_web_3atavily", "QUILLMERE_web_5F",
                 "QUILLMERE_web_3", "QUILLMERE_web_", "9LIVES", "A-B", "" })
            EXPECT_EQ(secret_name_of(other), std::nullopt) << other;
    }

    // Each form a hand may write is read as `sh` (`set -a; . ./.env`) reads it; a line that the shell could only
    // read by expanding something, or that is no single assignment, is not read, is named by its line, and costs
    // no other line.
    TEST(EnvFile, LinesAreReadAsAShellReadsThemOrNamedAsNotRead)
    {
        struct Case {
            // Shown in the trace when a row fails, since the texts themselves are hard to tell
            // apart.
            char const* what;
            std::string text;
            // Keyed by variable name; the loop adds `env:` before it compares them with the parsed
            // values. Empty where no line of the text gives a value.
            std::map<std::string, std::string> values;
            /// The lines not read: their numbers and how their reasons begin.
            std::vector<std::pair<std::size_t, std::string>> unread = {};
            /// The shell reads every later line too; it keeps a CR before a LF in the line's last word.
            bool shell_reads_all = true;
            // Set for the CR LF row alone: there the parser drops a CR that the shell leaves in
            // the value.
            bool shell_keeps_cr = false;
        };
        // Good lines stand around the bad ones, as `C=3` does, to show that reading goes on after
        // them. An open quote takes in the rest of the text, so `B=2` is neither read nor reported
        // by itself. A later line that cannot be read also cancels an earlier value:
        // `KEY=readable` followed by `KEY=$HOME` gives no KEY, because the shell would end up with
        // the second.
        std::vector<Case> const rows {
            { "a plain value", "KEY=v1\n", { { "KEY", "v1" } } },
            { "an export", "export KEY=v1\n", { { "KEY", "v1" } } },
            { "blanks before, after and between", "\t  export \t KEY=v1 \t\n", { { "KEY", "v1" } } },
            { "single quotes", "KEY='a \"b\" $HOME `id` \\n \\'\n", { { "KEY", "a \"b\" $HOME `id` \\n \\" } } },
            { "a quoted line break", "KEY='one\ntwo'\nNEXT=n\n", { { "KEY", "one\ntwo" }, { "NEXT", "n" } } },
            { "the escapes of double quotes alone", "KEY=\"C:\\Users\\me \\new\\table \\\" \\\\ \\$ \\` \\\nx\"\n",
                { { "KEY", "C:\\Users\\me \\new\\table \" \\ $ ` x" } } },
            { "backslashes unquoted", "KEY=a\\ b\\\\c\\zd\\\ne\n", { { "KEY", "a b\\czde" } } },
            { "quotes joined in one word", "KEY=a'b c'\"d e\"f\n", { { "KEY", "ab cd ef" } } },
            { "a comment after a blank", "KEY=v1 # note\nHASH=a#b\n", { { "KEY", "v1" }, { "HASH", "a#b" } } },
            { "comments and blank lines", "# note\n\n  # indented note\nKEY=v1\n\n", { { "KEY", "v1" } } },
            { "stars and other bytes a shell takes as they are", "KEY=*\nGLOB=a?[b]{c,d}!%^\nEMPTY=\n",
                { { "KEY", "*" }, { "GLOB", "a?[b]{c,d}!%^" }, { "EMPTY", "" } } },
            { "a tilde inside a value", "KEY=a~b\n", { { "KEY", "a~b" } } },
            { "a name given twice", "KEY=first\nKEY=second\n", { { "KEY", "second" } } },
            { "UTF-8", "KEY='密钥 🔑'\n", { { "KEY", "密钥 🔑" } } },
            { "no line end at the end", "KEY=v1", { { "KEY", "v1" } } },
            { "CR LF line ends", "# note\r\nKEY=v1\r\nQUOTED='v 2'\r\nNOTE=v3 # note\r\nLINES=\"a\r\nb\"\r\n\r\n",
                { { "KEY", "v1" }, { "QUOTED", "v 2" }, { "NOTE", "v3" }, { "LINES", "a\r\nb" } }, {}, true, true },
            { "a byte-order mark", "\xEF\xBB\xBFKEY=v1\nNEXT=v2\n", { { "KEY", "v1" }, { "NEXT", "v2" } } },
            { "lines that need an expansion among lines that do not",
                "A=1\nHOME_PATH=\"a$HOME\"\nB=2\nDOLLAR=$HOME\nTILDE=~/keys\nAFTER_COLON=a:~/keys\nCOMMAND=`echo x`\n"
                "QUOTED_COMMAND=\"`echo x`\"\nC=3\n",
                { { "A", "1" }, { "B", "2" }, { "C", "3" } },
                { { 2, "(HOME_PATH) would be expanded" }, { 4, "(DOLLAR) would be expanded" },
                    { 5, "(TILDE) would be expanded" }, { 6, "(AFTER_COLON) would be expanded" },
                    { 7, "(COMMAND) would be expanded" }, { 8, "(QUOTED_COMMAND) would be expanded" } } },
            { "lines that are no single assignment", "A=1\nNO_EQUALS\nSPACED = v\nTWO=a b\n1ST=v\nC=3\n",
                { { "A", "1" }, { "C", "3" } },
                { { 2, "is not NAME=value" }, { 3, "is not NAME=value" }, { 4, "(TWO) has more than one word" },
                    { 5, "is not NAME=value" } } },
            { "more than one command", "A=1\nAND=a;B=b\nC=3\n", { { "A", "1" }, { "C", "3" } },
                { { 2, "(AND) is more than one assignment" } } },
            // NB: the shell reads no line at all then; here a line is never lost to one that comes before it.
            { "a quote left open", "A=1\nOPEN='never closed\nB=2\n", { { "A", "1" } },
                { { 2, "(OPEN) leaves a quote open" } }, false },
            { "a value that hides an earlier one", "KEY=readable\nKEY=$HOME\n", {},
                { { 2, "(KEY) would be expanded" } } },
            { "a value that is not UTF-8", "KEY=\"v\xff\"\nNEXT=v2\n", { { "NEXT", "v2" } },
                { { 1, "(KEY) holds a value that is not UTF-8" } } },
            { "a name that no secret has", "QUILLMERE_env_3AKEY=v1\nKEY=v2\n", { { "KEY", "v2" } },
                { { 1, "(QUILLMERE_env_3AKEY) names no secret" } } },
        };
        test::TempDir folder;
        fs::create_directories(folder / "home");
        for (auto const& row : rows) {
            SCOPED_TRACE(row.what);
            auto read = parse_env_file(row.text);
            SecretValues expected;
            for (auto const& [name, value] : row.values)
                expected.emplace("env:" + name, value);
            EXPECT_EQ(read.values, expected);
            // Must stop the test on a mismatch, because the loop below indexes the parsed list by
            // the length of the expected one.
            ASSERT_EQ(read.unread.size(), row.unread.size());
            for (std::size_t index = 0; index < row.unread.size(); ++index) {
                auto const& line = read.unread[index];
                // Joins name and reason so that a row can state both as one beginning: `(DOLLAR)
                // would be expanded`. A line without a usable name begins with its reason, as in
                // `is not NAME=value`.
                auto shown = fmt::format("{}{}", line.name.empty() ? "" : "(" + line.name + ") ", line.reason);
                EXPECT_EQ(line.number, row.unread[index].first) << shown;
                EXPECT_TRUE(shown.starts_with(row.unread[index].second)) << shown;
                // The values are secrets, so a reason must not quote them. The row with
                // `QUILLMERE_env_3AKEY=v1` puts this to the test, as its unread line holds `v1`.
                EXPECT_EQ(shown.find("v1"), std::string::npos) << "no value is named: " << shown;
            }
            // A quote left open makes the shell fail on the whole file, so there is nothing to
            // compare.
            if (!row.shell_reads_all)
                continue;
            // NB: the shell takes a byte-order mark for part of the first word.
            test::write_file(folder / ".env", row.text.starts_with("\xEF\xBB\xBF") ? row.text.substr(3) : row.text);
            // `set -a` exports the variables assigned while the file is sourced; without it they
            // would stay inside the shell and not reach its environment.
            auto shell = test::shell_environment("sh", folder.path(), "set -a; . ./.env");
            ASSERT_TRUE(shell);
            // Looks up just the expected names, because the shell also sets those whose lines it
            // expands, such as DOLLAR.
            for (auto const& [name, value] : row.values) {
                auto found = shell->find(name);
                ASSERT_NE(found, shell->end()) << name;
                auto shell_value = found->second;
                // Takes off one CR at the very end, and only if it is there. `KEY=v1` arrives with
                // a CR, while in `NOTE=v3 # note` the CR belongs to the comment. The CR inside the
                // quoted `a\r\nb` has to stay.
                if (row.shell_keeps_cr && shell_value.ends_with('\r'))
                    shell_value.pop_back();
                EXPECT_EQ(shell_value, value) << name;
            }
        }
    }

    // A save changes the value of the name's last assignment, or adds one line; a removal takes the name's lines
    // that are read; every other byte stays.
    TEST(EnvFile, ASaveChangesOnlyTheLinesOfItsName)
    {
        struct Case {
            char const* what;
            std::string text;
            // Without its `env:`, which the calls below add.
            std::string name;
            /// None: a removal.
            std::optional<std::string> value;
            std::string expected;
        };
        // The expected texts also fix how values are quoted: `new` stays bare, `new value` gets
        // double quotes, and `it's $x` has its dollar escaped as well. Of two assignments the last
        // is changed, since that is the one that counts on reading; a change to the first would
        // have no effect. A removal has to take both readable assignments, or the earlier one
        // would come back into force.
        std::vector<Case> const rows {
            { "a value replaced where it stands", "# note\n\n  export KEY='old' # kept\nOTHER=o\n", "KEY", "new",
                "# note\n\n  export KEY=new # kept\nOTHER=o\n" },
            { "the last of two", "KEY=first\nKEY=second\n", "KEY", "new value", "KEY=first\nKEY=\"new value\"\n" },
            { "a new name", "A=1\n", "KEY", "it's $x", "A=1\nKEY=\"it's \\$x\"\n" },
            { "a new name after a last line without its end", "A=1", "KEY", "v", "A=1\nKEY=v\n" },
            { "CR LF kept", "A=1\r\nKEY=old\r\n", "KEY", "a\nb", "A=1\r\nKEY=\"a\nb\"\r\n" },
            { "CR LF for a new line", "A=1\r\n", "KEY", "v", "A=1\r\nKEY=v\r\n" },
            { "the mark kept", "\xEF\xBB\xBFKEY=old\n", "KEY", "new", "\xEF\xBB\xBFKEY=new\n" },
            { "a line that is not read stays, and a new one follows it", "KEY=$HOME\n", "KEY", "v",
                "KEY=$HOME\nKEY=v\n" },
            { "a removal of every line that is read", "KEY=1\n# note\nKEY='two\nlines'\nKEY=$HOME\nA=1", "KEY",
                std::nullopt, "# note\nKEY=$HOME\nA=1" },
            { "the removal of a name that is not there", "A=1\n", "KEY", std::nullopt, "A=1\n" },
        };
        for (auto const& row : rows) {
            SCOPED_TRACE(row.what);
            // The removal's text is wrapped in a `Result` so that both branches have one type and
            // the checks below serve both.
            auto changed = row.value ? env_file_with(row.text, "env:" + row.name, *row.value)
                                     : Result<std::string>(env_file_without(row.text, "env:" + row.name));
            ASSERT_TRUE(changed) << changed.error();
            EXPECT_EQ(*changed, row.expected);
        }
        // Nothing added after a quote left open would be read.
        auto refused = env_file_with("A=1\nOPEN='never closed\n", "env:KEY", "v");
        ASSERT_FALSE(refused) << *refused;
        // The message has to lead the user to the line where the quote opens, the second.
        EXPECT_NE(refused.error().find("Line 2"), std::string::npos) << refused.error();
    }

    // A shell that reads the file as it is meant to be read (`set -a; . ./.env`) gets every value back exactly,
    // whatever it holds, and sets no other variable; so does the runtime's own reader.
    TEST(EnvFile, AShellThatReadsItGetsEachValueBackAndNothingElse)
    {
        test::TempDir folder;
        fs::create_directories(folder / "home");
        // These are values that a shell would change or split if they were quoted carelessly.
        // Without its quotes, the second line of INJECTED_LINE would become an assignment to
        // EXTRA, and SUBSTITUTED would run a command.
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
        // Inserting into a map keeps the entry already there, so names found in both sets, such as
        // `env:CONTROLS` and `web:tavily_api_key`, keep the values given above.
        values.insert(TRICKY.begin(), TRICKY.end());
        auto text = file_of(values);
        test::write_file(folder / ".env", text);

        EXPECT_EQ(parse_env_file(text).values, values) << text;

        // `sh` need not be bash, so the quoting has to hold in both.
        for (auto const* shell : { "sh", "bash" }) {
            // The environment of the same shell without the file. It is the baseline that tells
            // the shell's own variables from those the file sets.
            auto before = test::shell_environment(shell, folder.path(), "true");
            auto after = test::shell_environment(shell, folder.path(), "set -a; . ./.env");
            // Both results are dereferenced below, so the test cannot go on without them.
            ASSERT_TRUE(before && after) << shell << " could not read the file:\n" << text;
            auto expected = *before;
            // Laid over the baseline under the variable name, as the shell knows nothing of secret
            // names. A variable set in both places is expected to have the file's value.
            for (auto const& [name, value] : values)
                expected[env_file_name(name)] = value;
            for (auto const& [name, value] : expected) {
                auto found = after->find(name);
                // The end is tested first, so a variable that is missing is reported as unset and
                // not dereferenced.
                EXPECT_TRUE(found != after->end() && found->second == value)
                    << shell << ": " << name << " is " << (found == after->end() ? "unset" : found->second);
            }
            // The opposite direction: a name outside the expected ones, such as EXTRA, means that
            // part of a value was read as an assignment.
            for (auto const& [name, value] : *after)
                EXPECT_TRUE(expected.contains(name)) << shell << " set " << name << "=" << value;
        }
    }

}
}
