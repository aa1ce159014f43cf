// --help of every program: a line for each option its command line takes,
// in the order of the table, and no line for an option it does not take.
// The tables are the option scans' letters, as each program reads them.
#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

// Checks the --help text of each program in a table against the options listed for it there. Every
// table entry becomes the parameter of one test, which runs the program in a scratch directory,
// cuts the option spellings out of its standard output and compares the two lists as whole
// vectors. A missing, extra, renamed or reordered option therefore fails the test. A change to a
// program's options has to be made in its help text and in the table together.
struct program_options {
    const char* name;
    const char* path;
    std::vector<std::string> options;  // as --help shows them
};

// No spelling here may hold a space: option_lines cuts each option at the first one, so such an
// entry could not match.
const program_options PROGRAMS[] = {
    {"nettrain",
     NETTRAIN_PATH,
     {"-en", "-df", "-wn", "-rrule", "-xerror", "--pack", "-mname", "-sname", "--help", "--version"}},
    {"netscore", NETSCORE_PATH, {"-cprep.txt", "--", "--help", "--version"}},
    {"netinit", NETINIT_PATH, {"-sSEED", "-rR", "--", "--help", "--version"}},
    {"netprep",
     NETPREP_PATH,
     {"-tF", "-sSEED", "-lCOLUMN", "-xCOLUMN", "-hN", "-mN", "-dD", "--missing=drop", "--na=LIST", "--decimal-comma",
      "--rule=RULE", "--error=ERROR", "--regression", "-pFILE", "--", "--help", "--version"}},
    {"netpredict",
     NETPREDICT_PATH,
     {"-oOUT.csv", "-dD", "--missing=skip", "--na=LIST", "--decimal-comma", "--", "--help", "--version"}},
    {"netsweep", NETSWEEP_PATH, {"-rLIST", "-xLIST", "-eLIST", "-aLIST", "-hLIST", "-sN",      "-iN",   "-dF",
                                 "-jN",    "-SFILE", "-kN",    "-tFILE", "-vFILE", "-TFILE",   "-lI,K", "-oDIR",
                                 "-u",     "-n",     "-c",     "--",     "--help", "--version"}},
    {"wtbox", WTBOX_PATH, {"-c", "-fini", "-w", "-twxh", "--help", "--version"}},
    {"wtbox-export",
     EXPORT_PATH,
     {"-c", "-fini", "-opng", "-gsvg", "-H", "-O", "--style=s", "--classes=f", "--limit=m", "-sn", "-v", "-ua,b",
      "-ra,b", "-twxh", "--help", "--version"}},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// program_options.
void PrintTo(const program_options& p, std::ostream* os)
{
    *os << p.name;
}

// The option lines of a help text: "   OPTION  =>  what it does".
std::vector<std::string> option_lines(const std::string& text)
{
    std::vector<std::string> options;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("   -", 0) != 0)
            continue;
        // The search starts at the dash, past the indent. For "   -en  =>  x" end is 6, the text
        // cut out is "-en", and both searches in the check below give 8.
        const std::size_t end = line.find(' ', 3);
        EXPECT_EQ(line.find_first_not_of(' ', end), line.find("=>  ", 3)) << line;
        options.push_back(line.substr(3, end - 3));
    }
    return options;
}

class help_lists_every_option : public testing::TestWithParam<program_options> {};

TEST_P(help_lists_every_option, one_line_each)
{
    const program_options& p = GetParam();
    const std::string dir = make_scratch_dir();
    const program_run r = run_program(p.path, {"--help"}, dir, "", {}, p.name);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.stderr_text, "");
    // The space after the name makes it match whole: "wtbox " does not accept a usage line for
    // wtbox-export.
    EXPECT_EQ(r.stdout_text.rfind(std::string("Usage:  ") + p.name + " ", 0), 0u) << r.stdout_text;
    EXPECT_EQ(option_lines(r.stdout_text), p.options) << r.stdout_text;
    // Every option's meaning starts in one column.
    std::istringstream in(r.stdout_text);
    std::string line;
    std::size_t column = std::string::npos;
    while (std::getline(in, line))
        if (line.rfind("   -", 0) == 0) {
            const std::size_t arrow = line.find("  =>  ");
            // npos means no option line has been seen yet; the first one sets the column for the
            // rest.
            if (column == std::string::npos)
                column = arrow;
            EXPECT_EQ(arrow, column) << line;
        }
    remove_scratch_dir(dir);
}

INSTANTIATE_TEST_SUITE_P(programs, help_lists_every_option, testing::ValuesIn(PROGRAMS),
                         [](const testing::TestParamInfo<program_options>& i) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so wtbox-export becomes wtbox_export.
                             std::string name = i.param.name;
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

}  // namespace
