// The documentation as a user follows it: every command block of README.md
// and docs/*.md runs as written, and every relative link leads to a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "doc_commands.h"
#include "run_program.h"

namespace fs = std::filesystem;

namespace {

// README.md, then docs/*.md in name order, relative to the source tree.
std::vector<std::string> doc_files()
{
    std::vector<std::string> docs;
    for (const fs::directory_entry& e : fs::directory_iterator(fs::path(SOURCE_DIR) / "docs"))
        if (e.is_regular_file() && e.path().extension() == ".md")
            docs.push_back("docs/" + e.path().filename().string());
    std::sort(docs.begin(), docs.end());
    docs.insert(docs.begin(), "README.md");
    return docs;
}

// A figure a page quotes from a command's output: the page's words around
// it and the output's, each a regular expression whose groups (in the
// order given by the group lists) must read the same. The command is the
// last one of that text at or before the quote's line.
struct quoted_figure {
    const char* what;
    const char* doc;
    const char* command;  // a part of the command's text that names it
    const char* doc_pattern;
    std::vector<int> doc_groups;
    const char* output_pattern;
    std::vector<int> output_groups;
};

const std::vector<quoted_figure>& quoted_figures()
{
    static const std::vector<quoted_figure> figures = {
        {"the XOR score",
         "README.md",
         "netscore res2.out xor.pat 2 1",
         R"(netscore res2.out xor.pat 2 1\s+# (\d+) patterns, (\d+) correct \(([\d.]+) %\))",
         {1, 2, 3},
         R"((\d+) patterns, (\d+) correct \(([\d.]+) %\))",
         {1, 2, 3}},
        {"the digits' training",
         "README.md",
         "nettrain -e10 -d0.002 digits.run",
         R"(The error falls from [\d.]+ to ([\d.]+) at iteration (\d+))",
         {1, 2},
         R"(Iteration\s+(\d+)/\d+\s+Error ([\d.]+)\s*Testing)",
         {2, 1}},
        {"the digits' held-out score",
         "README.md",
         "netscore res2.out digits-test.pat 64 10",
         R"(the largest output names the digit\s+of (\d+) of the (\d+) held-out patterns \(([\d.]+) %\))",
         {1, 2, 3},
         R"((\d+) patterns, (\d+) correct \(([\d.]+) %\))",
         {2, 1, 3}},
        {"the digits' held-out score with Adam",
         "README.md",
         "netscore res2.out digits-test.pat 64 10",
         R"(netscore res2.out digits-test.pat 64 10\s+# (\d+) of the (\d+) \(([\d.]+) %\))",
         {1, 2, 3},
         R"((\d+) patterns, (\d+) correct \(([\d.]+) %\))",
         {2, 1, 3}},
        {"the iris held-out score",
         "README.md",
         "netscore -cprep.txt res2.out test.pat 4 3",
         R"(netscore -cprep.txt res2.out test.pat 4 3\s+# (\d+) of the (\d+) held-out flowers)",
         {1, 2},
         R"((\d+) patterns, (\d+) correct)",
         {2, 1}},
    };
    return figures;
}

// The groups of the first match of pattern in text, in the order given,
// and the line the match starts on (from 1); empty when it does not match.
std::vector<std::string> figure_in(const std::string& text, const char* pattern, const std::vector<int>& groups,
                                   int* line = nullptr)
{
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(pattern)))
        return {};
    if (line != nullptr)
        *line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + m.position(0), '\n'));
    std::vector<std::string> out;
    for (int g : groups)
        out.push_back(m[g].str());
    return out;
}

std::string joined(const std::vector<std::string>& v)
{
    std::string out;
    for (const std::string& s : v)
        out += (out.empty() ? "" : ", ") + s;
    return out;
}

// Each figure the page quotes is the one its command printed.
void expect_quoted_figures(const std::string& doc, const doc_run& r)
{
    const std::string text = read_text_file(std::string(SOURCE_DIR) + "/" + doc);
    for (const quoted_figure& f : quoted_figures()) {
        if (doc != f.doc)
            continue;
        int quote_line = 0;
        const std::vector<std::string> quoted = figure_in(text, f.doc_pattern, f.doc_groups, &quote_line);
        EXPECT_FALSE(quoted.empty()) << doc << " no longer quotes " << f.what << " as the test looks for it";
        const command_output* ran = nullptr;
        for (const command_output& c : r.outputs)
            if (c.command.text.find(f.command) != std::string::npos && c.command.line <= quote_line)
                ran = &c;
        if (ran == nullptr) {
            ADD_FAILURE() << doc << ": no command " << f.command << " ran, which " << f.what << " comes from";
            continue;
        }
        const std::vector<std::string> printed = figure_in(ran->output, f.output_pattern, f.output_groups);
        EXPECT_FALSE(printed.empty()) << f.command << " no longer prints " << f.what << " as the test looks for it";
        EXPECT_EQ(joined(quoted), joined(printed))
            << doc << " quotes " << f.what << " as " << joined(quoted) << "; " << doc << ":" << ran->command.line
            << ": " << f.command << " printed:\n"
            << ran->output;
    }
}

class doc_file : public testing::TestWithParam<std::string> {};

TEST_P(doc_file, commands_run_as_written)
{
#ifdef UNDER_SANITIZERS
    // The documentation's trainings take ten to twenty times as long here,
    // and the commands are the same: the release build runs every one.
    GTEST_SKIP() << "the sanitizer build: the release build's tests run the documentation's commands";
#endif
    const doc_run r =
        run_doc_commands(std::string(SOURCE_DIR) + "/" + GetParam(), GetParam(), SOURCE_DIR, BUILD_DIR, PROGRAM_DIRS);
    for (const std::string& s : r.skipped)
        std::cout << "skipped " << s << "\n";
    ASSERT_TRUE(r.ok) << r.failure;
    expect_quoted_figures(GetParam(), r);
    std::cout << GetParam() << ": " << r.ran << " commands ran, " << r.skipped.size() << " skipped\n";
}

TEST_P(doc_file, links_lead_to_files)
{
    const fs::path file = fs::path(SOURCE_DIR) / GetParam();
    const markdown_scan s = scan_markdown(read_text_file(file.string()));
    for (const std::string& link : s.links)
        EXPECT_TRUE(fs::exists(file.parent_path() / link)) << GetParam() << " links to " << link;
}

std::string test_name(const testing::TestParamInfo<std::string>& info)
{
    std::string name = info.param;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(docs, doc_file, testing::ValuesIn(doc_files()), test_name);

}  // namespace
