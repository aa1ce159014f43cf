// What the documentation test takes from a Markdown file, which commands it
// leaves out, and that a command that no longer runs fails it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "doc_commands.h"
#include "run_program.h"

namespace {

// One Markdown text for scan_markdown and what must come back. Blocks and faults are checked apart
// because a text can yield both: a fence without a mark is still returned as a block, with an
// empty mark, beside its fault.
struct scan_case {
    const char* what;
    const char* text;
    std::vector<std::string> marks;  // of the blocks found, in order
    const char* fault;               // a part of the one fault expected, or nullptr
};

const std::vector<scan_case> scan_cases = {
    {"an sh block and a text block",
     "Run:\n\n```sh\nnettrain xor.run\n```\n\nGives:\n\n```text\n4 patterns\n```\n",
     {"sh", "text"},
     nullptr},
    {"a tilde fence with a longer closing fence", "~~~sh\na\n~~~~\n", {"sh"}, nullptr},
    {"a backtick fence inside a longer one", "````text\n```sh\nnot a command\n```\n````\n", {"text"}, nullptr},
    {"list text continued by two blanks", "- a\n  b\n\n  c\n", {}, nullptr},
    {"a fence without a mark", "text\n\n```\nnettrain xor.run\n```\n", {""}, "line 3: a fence without a mark"},
    {"an indented block", "Run:\n\n    nettrain xor.run\n", {}, "line 3: an indented block"},
    {"an indented block at the top", "    nettrain xor.run\n", {}, "line 1: an indented block"},
    {"a pre element", "<td><pre>nettrain -w10 digits.run</pre></td>\n", {}, "line 1: a <pre> element"},
    {"inline code that names a pre element", "no `<pre>` here, nor in `build/<preset>`\n", {}, nullptr},
    {"a fence never closed", "a\n```sh\nnettrain xor.run\n", {}, "line 2: a fence that is never closed"},
};

TEST(doc_scan, finds_the_blocks_and_refuses_what_would_hide_a_command)
{
    for (const scan_case& c : scan_cases) {
        const markdown_scan s = scan_markdown(c.text);
        std::vector<std::string> marks;
        for (const code_block& b : s.blocks)
            marks.push_back(b.mark);
        EXPECT_EQ(marks, c.marks) << c.what;
        if (c.fault == nullptr) {
            EXPECT_TRUE(s.faults.empty()) << c.what << ": " << (s.faults.empty() ? "" : s.faults[0]);
        } else {
            // ASSERT rather than EXPECT, since faults[0] is read next and an empty list has no
            // such element; a wrong count therefore ends the whole test, not just this case.
            ASSERT_EQ(s.faults.size(), 1u) << c.what;
            EXPECT_NE(s.faults[0].find(c.fault), std::string::npos) << c.what << ": " << s.faults[0];
        }
    }
}

// A link keeps its path but loses its fragment, so docs/tour.md#xor gives docs/tour.md. A bare
// #tour, a web address, and brackets in inline code or in a block give nothing, while the src of
// an img element counts as a link.
TEST(doc_scan, takes_the_links_outside_code)
{
    const markdown_scan s =
        scan_markdown("See [nettrain(1)](docs/man/nettrain.1), [a section](#tour), [a page](docs/tour.md#xor),\n"
                      "[the web](https://example.org/x), `[not](a-link)` and <img src=\"docs/x.png\" alt=\"x\">.\n"
                      "```text\n[in a block](nowhere)\n```\n");
    // The outer parentheses keep the preprocessor from splitting the macro's arguments at the
    // commas inside the braces.
    EXPECT_EQ(s.links, (std::vector<std::string>{"docs/man/nettrain.1", "docs/tour.md", "docs/x.png"}));
}

TEST(doc_commands, joins_continued_and_compound_lines_and_leaves_out_comments)
{
    code_block b{10,
                 "sh",
                 {"# a comment line", "mkdir -p build/x && cd build/x   # a comment after a command", "", "nettrain \\",
                  "  xor.run", "for n in 0 50; do", "    echo \"done $n\"", "done", "for n in 1 2; do echo $n; done",
                  "echo '# not a comment'"}};
    const std::vector<doc_command> c = commands_of(b);
    ASSERT_EQ(c.size(), 5u);
    EXPECT_EQ(c[0].line, 12);
    // A comment after a command stays in the text, as the shell ignores it anyway; only a line
    // that is nothing but a comment yields no command.
    EXPECT_EQ(c[0].text, "mkdir -p build/x && cd build/x   # a comment after a command");
    EXPECT_EQ(c[1].line, 14);
    // Joined lines keep their backslash, newline and indentation, so the shell gets them as
    // written. The line reported is that of the first one.
    EXPECT_EQ(c[1].text, "nettrain \\\n  xor.run");
    EXPECT_EQ(c[2].line, 16);
    EXPECT_EQ(c[2].text, "for n in 0 50; do\n    echo \"done $n\"\ndone");
    EXPECT_EQ(c[3].text, "for n in 1 2; do echo $n; done");
    EXPECT_EQ(c[4].text, "echo '# not a comment'");
}

struct skip_case {
    const char* command;
    const char* reason;  // a part of the reason, or "" when it runs
};

// Near pairs mark the edges of the rules: wtbox is skipped, also behind a path, but runs when a
// pipe or a file feeds its input; wtbox-export is a different program; and wtbox or man named in a
// trailing comment does not count.
const std::vector<skip_case> skip_cases = {
    {"scripts/demo.sh", "builds or tests the source tree"},
    {"scripts/test.sh     # builds and runs every test", "scripts/test.sh runs this test"},
    {"scripts/install-deps.sh --regenerate", "installs packages"},
    {"scripts/fuzz.sh 1800 -fork=4", "builds or tests"},
    {"sudo apt install ./build/release/nettools_1.0_amd64.deb", "installs Debian packages"},
    {"cmake --preset release && cmake --build --preset release", "builds, installs or packages"},
    {"(cd build/release && cpack)", "builds, installs or packages"},
    {"ctest --preset asan", "builds, installs or packages"},
    {"man -l docs/man/nettrain.1", "a pager"},
    {"wtbox xor1.wts 2 2 1", "opens a window"},
    {"../../release/viewer/wtbox xor1.wts 2 2 1", "opens a window"},
    {"wtbox -w -t8x8 digits1.wts 64 32 10        # terminal 2", "opens a window"},
    {"printf 'vov' | wtbox xor1.wts 2 2 1", ""},
    {"wtbox xor1.wts 2 2 1 <keys.txt", ""},
    {"wtbox-export -H -t8x8 -otiles.png digits1.wts 64 32 10", ""},
    {"nettrain xor.run                  # then wtbox, or man nettrain", ""},
    {"netscore res2.out xor.pat 2 1", ""},
    {"scripts/snapshots.sh build/release/trainer/nettrain build/snapshots", ""},
    {"scripts/plot-error.sh err1.out error.png", "needs gnuplot"},
    {"rsvg-convert net.svg -o net-svg.png", "needs rsvg-convert"},
};

TEST(doc_commands, skips_by_its_rules_and_runs_the_rest)
{
    for (const skip_case& c : skip_cases) {
        // An empty PATH: the tools that a rule asks for are not there.
        const std::string reason = skip_reason(c.command, "");
        // An empty reason needs an exact comparison: find("") succeeds at 0 in any string, so a
        // command wrongly skipped would pass the other branch.
        if (*c.reason == '\0')
            EXPECT_EQ(reason, "") << c.command;
        else
            EXPECT_NE(reason.find(c.reason), std::string::npos) << c.command << ": \"" << reason << "\"";
    }
}

// An empty file named gnuplot is enough, because the command is only judged here and not run. The
// nonexistent directory in front shows that the search goes on to the later entries of the path.
TEST(doc_commands, runs_a_tool_that_is_installed)
{
    const std::string dir = make_scratch_dir();
    write_text_file(dir + "/gnuplot", "");
    std::filesystem::permissions(dir + "/gnuplot", std::filesystem::perms::owner_all);
    EXPECT_EQ(skip_reason("scripts/plot-error.sh err1.out error.png", "/nonexistent:" + dir), "");
    remove_scratch_dir(dir);
}

// ran counts commands that succeeded, without the one that failed: where cd works and netscore
// then ends with status 1, ran is 1. An && list counts once, so the XOR example makes 3.
struct run_case {
    const char* what;
    const char* doc;
    bool ok;
    const char* failure;  // a part of the failure message
    int ran;
    int skipped;
};

// A failure is placed at its command's first line: netscore is on the sixth line of its text,
// hence fixture.md:6. Once scripts/demo.sh is skipped, the cd after it counts as skipped too,
// which makes 2, and the next block still runs its one command.
const std::vector<run_case> run_cases = {
    {"the XOR example trained and scored",
     "```sh\nmkdir -p build/xor && cp examples/xor/* build/xor/ && cd build/xor\nnettrain xor.run\n"
     "netscore res2.out xor.pat 2 1\n```\n",
     true, "", 3, 0},
    {"each block starts at the top, and sees what an earlier one made",
     "```sh\nmkdir -p build/a && cd build/a\ntouch made\n```\n\n```sh\ntest -f build/a/made\n"
     "test ! -e made\n```\n",
     true, "", 4, 0},
    {"text blocks are not run", "```text\nfalse\n```\n", true, "", 0, 0},
    {"a file that is not there", "Run:\n\n```sh\ncd examples/xor\n\nnetscore res9.out xor.pat 2 1\n```\n", false,
     "fixture.md:6: netscore res9.out xor.pat 2 1\nended with status 1", 1, 0},
    {"an option that is refused", "```sh\nnetinit -q1 2 2 1\n```\n", false, "netinit: -q1: unknown option", 0, 0},
    {"a program that is not there", "```sh\nnettrains examples/xor/xor.run\n```\n", false, "fixture.md:2: nettrains", 0,
     0},
    {"the first part of an && list", "```sh\ncd examples/nowhere && true\n```\n", false,
     "fixture.md:2: cd examples/nowhere && true", 0, 0},
    {"a command inside a loop",
     "```sh\nfor n in 1 2; do\n    netscore examples/xor/res$n.out examples/xor/xor.pat 2 1\ndone\n```\n", false,
     "fixture.md:2: for n in 1 2; do", 0, 0},
    {"a skipped command skips the rest of its block, not the next block",
     "```sh\nscripts/demo.sh\ncd build/demo/xor\n```\n\n```sh\ntest -d examples/xor\n```\n", true, "", 1, 2},
    {"a file the test refuses", "    nettrain xor.run\n", false, "fixture.md: line 1: an indented block", 0, 0},
};

TEST(doc_commands, a_command_that_no_longer_runs_fails_with_its_place)
{
    for (const run_case& c : run_cases) {
        const std::string dir = make_scratch_dir();
        write_text_file(dir + "/fixture.md", c.doc);
        // The fixture is read from the scratch directory, but failures name it by the second
        // argument, so the expected messages do not depend on the scratch path.
        const doc_run r = run_doc_commands(dir + "/fixture.md", "fixture.md", SOURCE_DIR, BUILD_DIR, PROGRAM_DIRS);
        remove_scratch_dir(dir);
        EXPECT_EQ(r.ok, c.ok) << c.what << "\n" << r.failure;
        // Cases that pass give an empty part, which find locates at 0 in any message; ok and the
        // two counts decide those.
        EXPECT_NE(r.failure.find(c.failure), std::string::npos) << c.what << "\n" << r.failure;
        EXPECT_EQ(r.ran, c.ran) << c.what;
        EXPECT_EQ(static_cast<int>(r.skipped.size()), c.skipped) << c.what;
    }
}

}  // namespace
