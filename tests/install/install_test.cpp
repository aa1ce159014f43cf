// Installs the build into a temporary prefix as a user would and runs the
// installed programs from there.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"

namespace fs = std::filesystem;

namespace {

struct installed {
    std::string prefix;   // the temporary install prefix
    std::string scratch;  // a working directory for the programs
    program_run install;
};

// Every test case runs in a process of its own, so each installs afresh.
class install_test : public testing::Test {
protected:
    installed inst;

    void SetUp() override
    {
        inst.prefix = make_scratch_dir();
        inst.scratch = make_scratch_dir();
        inst.install = run_program(CMAKE_COMMAND_PATH, {"--install", BUILD_DIR, "--prefix", inst.prefix}, inst.scratch);
        ASSERT_EQ(inst.install.status, 0) << inst.install.stdout_text << inst.install.stderr_text;
    }
    void TearDown() override
    {
        remove_scratch_dir(inst.prefix);
        remove_scratch_dir(inst.scratch);
    }
    std::string at(const std::string& relative) const { return inst.prefix + "/" + relative; }
};

std::vector<std::string> programs()
{
    std::vector<std::string> p = {"nettrain", "netscore", "netinit", "netprep", "netpredict", "netsweep"};
#ifdef WITH_WTBOX
    p.push_back("wtbox");
#endif
#ifdef WITH_EXPORT
    p.push_back("wtbox-export");
#endif
    return p;
}

TEST_F(install_test, puts_programs_pages_and_examples_in_place)
{
    for (const std::string& name : programs()) {
        const fs::path bin = at(std::string(BIN_DIR) + "/" + name);
        EXPECT_TRUE(fs::exists(bin)) << bin;
        EXPECT_NE(fs::status(bin).permissions() & fs::perms::owner_exec, fs::perms::none) << bin;
        EXPECT_TRUE(fs::exists(at(std::string(MAN1_DIR) + "/" + name + ".1"))) << name;
    }
    for (const char* example : {"README.md", "xor/xor.run", "xor/xor.pat", "xor/start.wts", "encoder/encoder.run",
                                "digits/digits.run", "digits/digits.pat", "digits/digits-train.pat",
                                "digits/digits-test.pat", "digits/start.wts", "iris/iris.csv", "diabetes/diabetes.csv"})
        EXPECT_TRUE(fs::exists(at(std::string(EXAMPLES_INSTALL_DIR) + "/" + example))) << example;
    EXPECT_FALSE(fs::exists(at(std::string(EXAMPLES_INSTALL_DIR) + "/digits/make_digits.py")));
    EXPECT_FALSE(fs::exists(at(std::string(EXAMPLES_INSTALL_DIR) + "/digits/split_digits.py")));
    EXPECT_FALSE(fs::exists(at(std::string(EXAMPLES_INSTALL_DIR) + "/iris/make_iris.py")));
    EXPECT_FALSE(fs::exists(at(std::string(EXAMPLES_INSTALL_DIR) + "/diabetes/make_diabetes.py")));
}

// The installed trainer on the installed XOR example, run where a user
// would copy it: it trains to the goal, then tests the trained weights.
TEST_F(install_test, installed_nettrain_trains_the_xor_example)
{
    fs::copy(at(std::string(EXAMPLES_INSTALL_DIR) + "/xor"), inst.scratch, fs::copy_options::recursive);
    const program_run r =
        run_program(at(std::string(BIN_DIR) + "/nettrain"), {"xor.run"}, inst.scratch, "", {}, "nettrain");
    ASSERT_EQ(r.status, 0) << r.stderr_text;
    EXPECT_NE(r.stderr_text.find("Training...\n"), std::string::npos);
    EXPECT_NE(r.stderr_text.find("Testing\n"), std::string::npos);

    // Result of the test run: pattern, output, tag; the targets are 0 1 1 0.
    std::istringstream results(read_text_file(inst.scratch + "/res2.out"));
    const double targets[4] = {0, 1, 1, 0};
    int p = 0, number = 0, tag = 0;
    double output = 0;
    while (results >> number >> output >> tag) {
        ASSERT_LT(p, 4);
        EXPECT_EQ(number, p);
        EXPECT_EQ(tag, p + 1);
        EXPECT_NEAR(output, targets[p], 0.3) << "pattern " << p;
        ++p;
    }
    EXPECT_EQ(p, 4);

    // The installed score command finds every pattern right.
    const program_run s = run_program(at(std::string(BIN_DIR) + "/netscore"), {"res2.out", "xor.pat", "2", "1"},
                                      inst.scratch, "", {}, "netscore");
    ASSERT_EQ(s.status, 0) << s.stderr_text;
    EXPECT_EQ(s.stdout_text.rfind("4 patterns, 4 correct (100.00 %)", 0), 0u) << s.stdout_text;
}

// The installed netprep on the installed iris example, the way the
// README's "Your own data" goes: prepare, then train and score by train.sh.
TEST_F(install_test, installed_netprep_prepares_the_iris_example)
{
    const std::string bin = at(std::string(BIN_DIR)) + "/";
    const program_run p =
        run_program(bin + "netprep", {at(std::string(EXAMPLES_INSTALL_DIR) + "/iris/iris.csv"), "iris"}, inst.scratch,
                    "", {}, "netprep");
    ASSERT_EQ(p.status, 0) << p.stderr_text;
    EXPECT_NE(p.stdout_text.find("    sh train.sh\n"), std::string::npos) << p.stdout_text;
    const std::string dir = inst.scratch + "/iris";
    // The script netprep wrote, with the installed programs on the PATH.
    const program_run s = run_program("/bin/sh", {"train.sh"}, dir, "", {{"PATH", bin + ":/usr/bin:/bin"}}, "sh");
    ASSERT_EQ(s.status, 0) << s.stderr_text;
    EXPECT_EQ(s.stdout_text.rfind("30 patterns, ", 0), 0u) << s.stdout_text;
    EXPECT_NE(s.stdout_text.find("versicolor"), std::string::npos) << s.stdout_text;
    const program_run i = run_program(bin + "netinit", {"-s1", "4", "16", "3"}, dir, "", {}, "netinit");
    EXPECT_EQ(i.stdout_text, read_text_file(dir + "/start.wts"));
}

// The installed netsweep on the installed iris example, with the
// installed nettrain on the PATH: a small grid, every row scored.
TEST_F(install_test, installed_netsweep_sweeps_the_iris_example)
{
    const std::string bin = at(std::string(BIN_DIR));
    const program_run p =
        run_program(bin + "/netprep", {at(std::string(EXAMPLES_INSTALL_DIR) + "/iris/iris.csv"), "iris"}, inst.scratch,
                    "", {}, "netprep");
    ASSERT_EQ(p.status, 0) << p.stderr_text;
    const program_run s = run_program(bin + "/netsweep", {"-e0.05", "-h4,8", "-s1", "-k2", "-i100", "iris"},
                                      inst.scratch, "", {{"PATH", path_with_first(bin)}}, "netsweep");
    ASSERT_EQ(s.status, 0) << s.stderr_text;
    const std::string table = read_text_file(inst.scratch + "/iris/sweep/sweep.csv");
    EXPECT_EQ(table.rfind("rule,error,eta,alpha,hidden,seed,fold,iterations,train_mse,val_accuracy,val_mse,seconds\n"
                          "adam,ce,0.05,0.9,4,1,1,100,",
                          0),
              0u)
        << table;
    EXPECT_NE(table.find("\nadam,ce,0.05,0.9,8,1,2,100,"), std::string::npos) << table;
    const std::string finals = read_text_file(inst.scratch + "/iris/sweep/final.csv");
    EXPECT_NE(finals.find("\nadam,ce,0.05,0.9,"), std::string::npos) << finals;
}

// man -l renders each installed page, and groff has nothing to warn about.
TEST_F(install_test, installed_manual_pages_render_without_warnings)
{
    if (std::string(MAN_PATH).empty() || !fs::exists(MAN_PATH))
        GTEST_SKIP() << "man is not installed";
    for (const std::string& name : programs()) {
        const std::string page = at(std::string(MAN1_DIR) + "/" + name + ".1");
        const program_run r =
            run_program(MAN_PATH, {"--warnings", "-l", page}, inst.scratch, "",
                        {{"MANWIDTH", "80"}, {"MAN_KEEP_FORMATTING", ""}, {"MANPAGER", "cat"}, {"PAGER", "cat"}});
        EXPECT_EQ(r.status, 0) << name << "\n" << r.stderr_text;
        EXPECT_EQ(r.stderr_text, "") << name;
        EXPECT_NE(r.stdout_text.find("NAME"), std::string::npos) << name;
        EXPECT_NE(r.stdout_text.find(name), std::string::npos) << name;
    }
}

#ifdef WITH_WTBOX
TEST_F(install_test, installed_wtbox_starts_and_gives_its_usage)
{
    const program_run r = run_program(at(std::string(BIN_DIR) + "/wtbox"), {}, inst.scratch, "", {}, "wtbox");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.stderr_text.rfind("Usage:  wtbox {-c} data inp hidden out\n", 0), 0u) << r.stderr_text;
}
#endif

#ifdef WITH_EXPORT
// The installed export tool draws the installed XOR start weights.
TEST_F(install_test, installed_export_writes_png_and_svg)
{
    const std::string wts = at(std::string(EXAMPLES_INSTALL_DIR) + "/xor/start.wts");
    const program_run r = run_program(at(std::string(BIN_DIR) + "/wtbox-export"),
                                      {"-ox.png", "-gx.svg", wts, "2", "2", "1"}, inst.scratch, "", {}, "wtbox-export");
    ASSERT_EQ(r.status, 0) << r.stderr_text;
    EXPECT_EQ(read_text_file(inst.scratch + "/x.png").substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_NE(read_text_file(inst.scratch + "/x.svg").find("<svg"), std::string::npos);
}
#endif

}  // namespace
