/*
 * Checks how a message is read as a script and how that script becomes an answer. parse_script
 * sorts each line into tool steps, modifiers, a skill or prose; compose_answer builds the text
 * from the result, and split_into_deltas cuts it into pieces that must join back into the same
 * text. Lines that almost match a directive matter as much as valid ones, since they have to
 * survive as prose.
 */
#include "agent/script.h"

#include <gtest/gtest.h>

namespace qm {

namespace {

    using Kind = ToolStep::Kind;

    // The three texts are what the step should hold, with "" for a part the directive does not
    // use. Their meaning depends on the kind: for Mcp, text is the tool and replacement its
    // arguments.
    struct DirectiveCase {
        char const* line;
        Kind kind;
        char const* target;
        char const* text;
        char const* replacement;
    };

}

TEST(Script, DirectivesBecomeToolSteps)
{
    // The write row holds a backslash followed by n, which becomes a real line break in the step.
    // Leading spaces are ignored, and a bare "!task" gets a default text instead of being refused.
    for (auto row : {
             DirectiveCase { "!read docs/a.md", Kind::Read, "docs/a.md", "", "" },
             DirectiveCase { "  !write out.txt one\\ntwo", Kind::Write, "out.txt", "one\ntwo", "" },
             DirectiveCase { "!edit a.txt old text => new text", Kind::Edit, "a.txt", "old text", "new text" },
             DirectiveCase { "!shell make -j4 test", Kind::Shell, "", "make -j4 test", "" },
             DirectiveCase { "!search TODO later", Kind::Search, "", "TODO later", "" },
             DirectiveCase { "!task", Kind::Task, "", "Look around the project", "" },
             DirectiveCase { "!mcp github search_issues repo:x", Kind::Mcp, "github", "search_issues", "repo:x" },
         }) {
        auto script = parse_script(row.line);
        ASSERT_EQ(script.tools.size(), 1u) << row.line;
        EXPECT_EQ(script.tools[0].kind, row.kind) << row.line;
        EXPECT_EQ(script.tools[0].target, row.target) << row.line;
        EXPECT_EQ(script.tools[0].text, row.text) << row.line;
        EXPECT_EQ(script.tools[0].replacement, row.replacement) << row.line;
        EXPECT_TRUE(script.prose_lines.empty()) << row.line;
    }
}

TEST(Script, OtherLinesAreProse)
{
    // These lack an argument, carry one too many, or do not start with the directive. "!slowly"
    // and "!hold on" show that a modifier must match the whole line, and "../data" that a gate
    // name cannot be a path.
    for (auto line : { "!read", "!answer", "!edit a.txt no arrow", "!unknown thing", "say !read a.md", "!slowly",
             "!hold on", "!mcp server", "!search", "!gate", "!gate ../data", "!gate two words" }) {
        auto script = parse_script(line);
        EXPECT_TRUE(script.tools.empty()) << line;
        EXPECT_EQ(script.prose_lines, std::vector<std::string> { line }) << line;
    }
}

TEST(Script, ASkillLineFirstNamesTheSkill)
{
    // A null scope marks content that must not name a skill.
    struct SkillCase {
        char const* content;
        char const* scope;
        char const* name;
    };
    // Only the scopes project and global appear as accepted, with one name and nothing after it.
    // In the last row the skill line comes second, so it does not count.
    for (auto row : {
             SkillCase { "/skill project/notes\nWrite it up", "project", "notes" },
             SkillCase { "  /skill   global/release-notes  ", "global", "release-notes" },
             SkillCase { "/skill notes", nullptr, nullptr },
             SkillCase { "/skill team/notes", nullptr, nullptr },
             SkillCase { "/skill project/", nullptr, nullptr },
             SkillCase { "/skill project/notes extra", nullptr, nullptr },
             SkillCase { "/skills project/notes", nullptr, nullptr },
             SkillCase { "Hello\n/skill project/notes", nullptr, nullptr },
         }) {
        auto script = parse_script(row.content);
        if (row.scope == nullptr) {
            EXPECT_FALSE(script.skill) << row.content;
            continue;
        }
        ASSERT_TRUE(script.skill) << row.content;
        EXPECT_EQ(script.skill->scope, row.scope) << row.content;
        EXPECT_EQ(script.skill->name, row.name) << row.content;
    }
    EXPECT_EQ(parse_script("/skill project/notes\nHi").prose_lines,
        (std::vector<std::string> { "/skill project/notes", "Hi" }))
        << "the skill line is still quoted";
}

TEST(Script, ModifiersAndFailure)
{
    // The failure stands between two reads, so the script keeps both tools but records that only
    // one comes before it.
    auto script = parse_script("Hello\n!slow\n!read a\n!fail It broke\n!read b\n!long\n!hold");
    EXPECT_TRUE(script.slow);
    EXPECT_TRUE(script.long_answer);
    EXPECT_TRUE(script.hold);
    EXPECT_FALSE(parse_script("Hello\n!slow").hold);
    EXPECT_EQ(parse_script("!gate timeline-1").gate, "timeline-1");
    EXPECT_EQ(script.failure, "It broke");
    EXPECT_EQ(script.tools.size(), 2u);
    EXPECT_EQ(script.tools_before_failure, 1u) << "the run fails before the calls written after !fail";
    EXPECT_EQ(script.prose_lines, std::vector<std::string> { "Hello" });
    // The empty script gives the ordinary pause, which "!slow" has to exceed.
    EXPECT_GT(event_pause(script), event_pause(parse_script("")));
    EXPECT_EQ(parse_script("!fail").failure, "The scripted run failed as asked.");
}

TEST(Script, DeltasRebuildTheAnswer)
{
    for (bool long_answer : { false, true }) {
        Script script = parse_script(long_answer ? "Hi\n!long" : "Hi");
        // The long form is checked too, because both composing and splitting depend on it.
        auto answer = compose_answer(script, { "read `a`" }, 1);
        auto pieces = split_into_deltas(answer, long_answer);
        EXPECT_GE(pieces.size(), 3u);
        std::string joined;
        for (auto const& piece : pieces)
            joined += piece;
        EXPECT_EQ(joined, answer);
        EXPECT_NE(answer.front(), '{') << "an answer that starts with { would be read as JSON";
    }
}

TEST(Script, ExactAnswerReplacesTheWholeAnswer)
{
    // Surrounding spaces are trimmed, and backslash n becomes a line break while the backslash in
    // "\frac" stays. Prose beside the directive is dropped.
    for (auto [message, answer] : {
             std::pair { "!answer {name} is a placeholder", "{name} is a placeholder" },
             std::pair { "Ignored prose\n!answer Line one\\n\\n$$\\frac{a}{b}$$", "Line one\n\n$$\\frac{a}{b}$$" },
             std::pair { "!answer   {\"tool_calls\": []}  ", "{\"tool_calls\": []}" },
         }) {
        auto script = parse_script(message);
        // The tool result passed here must not show up in the answer, which consists of the
        // directive's text alone.
        EXPECT_EQ(compose_answer(script, { "read `a`" }, 2), answer) << message;
        std::string joined;
        for (auto const& piece : split_into_deltas(answer, false))
            joined += piece;
        EXPECT_EQ(joined, answer) << message;
    }
}

}
