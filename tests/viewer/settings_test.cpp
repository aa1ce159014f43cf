/*
 * Checks how settings text is matched against a fixed sequence of keys, and which file
 * read_settings takes it from. The tests compare all eight settings at once through current, so a
 * key that changes a setting it shouldn't is noticed too. The settings live in the global viewer
 * state, which is reset before each table case and each file test.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "run_program.h"
#include "settings.h"
#include "viewer_state.h"

namespace {

// FONT CHARSIZE TEXTLEADING INTERNALTEXTLEADING BACKGROUNDCOLOR
// DEFAULTCOLOR PLOTCOLOR CURSORBLINKRATE
using values = std::vector<int>;
// In the order of the list above, which current and the expected rows share; a new setting has to
// be added to all of them at the same place.
const values defaults = {0, 1, 2, 1, 0, 14, 9, 1000};

values current()
{
    const viewer_settings& s = viewer.settings;
    return {s.FONT,         s.CHARSIZE,  s.TEXTLEADING,    s.INTERNALTEXTLEADING, s.BACKGROUNDCOLOR,
            s.DEFAULTCOLOR, s.PLOTCOLOR, s.CURSORBLINKRATE};
}

const std::string full = "FONT = 3\nCHARSIZE = 2\nTEXTLEADING = 4\nINTERNALTEXTLEADING = 5\n"
                         "BACKGROUNDCOLOR = 1\nDEFAULTCOLOR = 7\nPLOTCOLOR = 8\nCURSORBLINKRATE = 50\n";

struct settings_case {
    const char* what;
    std::string text;
    values expected;
};

// Keys are tried once each in a fixed order, and text that doesn't match stays in the way of all
// later keys. A key that fails on its first letter uses up nothing, so an absent one is passed
// over; one that fails later has used up the letters it matched.
TEST(SettingsReader, MatchesThePatternsInOrder)
{
    // With FONT and then CURSORBLINKRATE, trying CHARSIZE uses up the C, and "URSORBLINKRATE"
    // matches nothing, so the rate stays 1000. Blanks are skipped before later keys but not before
    // FONT, which is why a leading blank loses the whole file.
    const std::vector<settings_case> cases = {
        {"all eight", full, {3, 2, 4, 5, 1, 7, 8, 50}},
        {"empty file", "", defaults},
        {"only FONT", "FONT = 4\n", {4, 1, 2, 1, 0, 14, 9, 1000}},
        {"comment first", "# colours\n" + full, defaults},
        {"leading blank", " " + full, defaults},
        {"blank line first", "\n" + full, defaults},
        {"lower-case word for TEXTLEADING",
         "FONT = 3\nCHARSIZE = 2\nTEXTLEADING = big\nINTERNALTEXTLEADING = 5\n",
         {3, 2, 2, 1, 0, 14, 9, 1000}},
        {"blanks left out, doubled, tabs, empty lines, CR LF",
         "FONT=3\r\nCHARSIZE  =  2\n\n\n  TEXTLEADING\t=\t4\nINTERNALTEXTLEADING =\n5 BACKGROUNDCOLOR = 1\n"
         "DEFAULTCOLOR = 7\nPLOTCOLOR = 8\nCURSORBLINKRATE = 50",
         {3, 2, 4, 5, 1, 7, 8, 50}},
        {"absent key is skipped",
         "FONT = 3\nCHARSIZE = 2\nINTERNALTEXTLEADING = 5\nPLOTCOLOR = 8\n",
         {3, 2, 2, 5, 0, 14, 8, 1000}},
        {"CHARSIZE takes the C of CURSORBLINKRATE", "FONT = 3\nCURSORBLINKRATE = 50\n", {3, 1, 2, 1, 0, 14, 9, 1000}},
        {"a later key is read at its turn, then an earlier one stops",
         "DEFAULTCOLOR = 3\nFONT = 2\n",
         {0, 1, 2, 1, 0, 3, 9, 1000}},
        {"a key whose turn has passed stops reading",
         "CHARSIZE = 2\nFONT = 3\nTEXTLEADING = 5\n",
         {0, 2, 2, 1, 0, 14, 9, 1000}},
        {"text after the number stops reading", "FONT = 3 x\nCHARSIZE = 2\n", {3, 1, 2, 1, 0, 14, 9, 1000}},
        {"misspelt key stops reading", "FONT = 3\nCHARSIZ = 2\nTEXTLEADING = 5\n", {3, 1, 2, 1, 0, 14, 9, 1000}},
        {"signs", "FONT = -3\nCHARSIZE = +2\n", {-3, 2, 2, 1, 0, 14, 9, 1000}},
        {"numbers outside 16 bits saturate",
         "FONT = 99999\nCHARSIZE = -70000\nTEXTLEADING = 123456789012345\n",
         {32767, -32768, 32767, 1, 0, 14, 9, 1000}},
        {"sign without digits stops", "FONT = -\nCHARSIZE = 2\n", defaults},
        {"end of file inside a pattern", "FONT = 3\nCHARSIZE =", {3, 1, 2, 1, 0, 14, 9, 1000}},
    };
    for (const auto& c : cases) {
        // A case lists defaults for keys it doesn't set, so values from the case before must be
        // gone.
        reset_viewer();
        match_settings(c.text);
        EXPECT_EQ(current(), c.expected) << c.what;
    }
}

class SettingsFile : public testing::Test {
protected:
    void SetUp() override
    {
        reset_viewer();
        dir = make_scratch_dir();
    }
    void TearDown() override { remove_scratch_dir(dir); }
    std::string dir;
};

TEST_F(SettingsFile, NamedFileIsRead)
{
    write_text_file(dir + "/my.ini", full);
    read_settings(dir + "/my.ini");
    EXPECT_EQ(current(), (values{3, 2, 4, 5, 1, 7, 8, 50}));
}

TEST_F(SettingsFile, MissingFileChangesNothing)
{
    // A file that can't be opened is no error: the call returns and the defaults stand.
    read_settings(dir + "/none.ini");
    EXPECT_EQ(current(), defaults);
}

TEST_F(SettingsFile, EmptyNameReadsWtboxIniInTheCurrentDirectory)
{
    write_text_file(dir + "/wtbox.ini", "FONT = 2\n");
    char old[4096];
    // The old directory must be known before the change, since the way back depends on it.
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    read_settings("");
    // Goes back before the check, so that the clean-up doesn't remove the directory the process is
    // in.
    ASSERT_EQ(chdir(old), 0);
    EXPECT_EQ(viewer.settings.FONT, 2);
}

}  // namespace
