// The documentation as a user follows it: every command block of README.md
// and docs/*.md runs as written, and every relative link leads to a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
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
