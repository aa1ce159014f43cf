// Weight files holding huge, infinite and not-a-number weights: the trainer
// trains on them and writes complete files, the viewer scales every weight
// into -1 ... +1 and draws them, Zoom at its bound included.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "files.h"
#include "run_program.h"
#include "viewer_screen.h"

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();
const float NaN = std::nanf("");

// 2-2-1 weight files: hidden unit 0, hidden unit 1, then the output unit.
struct huge_case {
    const char* what;
    const char* weights;
};
const std::vector<huge_case> huge_cases = {
    {"largest finite", "1e38 -1e38 3.4e38 -3.4e38 1e38 1e38 1e38 -1e38 1e38\n"},
    {"beyond single precision", "1e39 -1e39 0.1 0.2 0.3 0.4 1e40 0.5 -0.5\n"},
    {"infinite", "inf -inf 0.1 0.2 inf 0.4 -inf 0.5 inf\n"},
    {"not a number", "nan 0.1 0.2 0.3 -nan 0.4 0.5 nan 0.6\n"},
};

}  // namespace

TEST(HugeWeights, TrainerTrainsAndWritesEveryFile)
{
    for (const huge_case& c : huge_cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = make_scratch_dir();
        write_text_file(dir + "/start.wts", c.weights);
        write_text_file(dir + "/xor.pat", XOR_PAT);
        // The second run starts from what the first wrote.
        write_text_file(dir + "/runs.txt", "2\n"
                                           "res1.out err1.out xor.pat start.wts w1.wts 4 50 2 2 1 0.5 0.9\n"
                                           "res2.out err2.out xor.pat w1.wts w2.wts 4 50 2 2 1 0.5 0.9\n");
        const program_run r = run_program(NETTRAIN_PATH, {"runs.txt"}, dir, "", {}, "nettrain");
        EXPECT_EQ(r.status, 0) << r.stderr_text;
        for (const char* name : {"w1.wts", "w2.wts"})
            EXPECT_EQ(count_numbers(read_text_file(dir + "/" + name)).values, 9) << name;
        for (const char* name : {"res1.out", "res2.out"})
            EXPECT_EQ(count_lines(read_text_file(dir + "/" + name)), 4) << name;
        // The error log ends with the final line after the iterations run.
        const std::string log = read_text_file(dir + "/err2.out");
        EXPECT_NE(log.find("\n\n"), std::string::npos) << log;
        remove_scratch_dir(dir);
    }
}

struct normalize_case {
    const char* what;
    std::vector<float> before;  // one row, bias last
    std::vector<float> after;
};

TEST(HugeWeights, ViewerScalesEveryWeightIntoRange)
{
    const std::vector<normalize_case> cases = {
        {"largest finite", {3.4e38f, -1e38f, 1e38f, -3.4e38f}, {1, -1e38f / 3.4e38f, 1e38f / 3.4e38f, -1}},
        {"infinite extremes", {INF, -INF, 2, -2}, {1, -1, 0, -0.0f}},
        {"not a number is 0 and takes no part", {NaN, 2, -4, 1}, {0, 1, -1, 0.5f}},
        {"every weight not a number", {NaN, NaN, NaN}, {0, 0, 0}},
    };
    for (const normalize_case& c : cases) {
        SCOPED_TRACE(c.what);
        matrix m = nullptr;
        const int ncols = static_cast<int>(c.before.size());
        alloc_matrix(m, 1, ncols);
        for (int i = 0; i < ncols; ++i)
            m[0][i] = c.before[i];
        normalize_matrix(m, 1, static_cast<int16_t>(ncols - 1));
        for (int i = 0; i < ncols; ++i)
            EXPECT_FLOAT_EQ(m[0][i], c.after[i]) << "column " << i;
        free_matrix(m, 1);
    }
}

TEST(HugeWeights, WtboxShowsEveryLayerOfSuchAFile)
{
    for (const huge_case& c : huge_cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = make_scratch_dir();
        write_text_file(dir + "/w.wts", c.weights);
        // Both views, both layouts, zoomed and shrunk to nothing.
        const program_run r = run_program(WTBOX_PATH, {"w.wts", "2", "2", "1"}, dir, "vfvzzzovfvsssssvq",
                                          {{"DISPLAY", ""}, {"XDG_RUNTIME_DIR", dir}}, "wtbox");
        EXPECT_EQ(r.status, 0) << r.stderr_text;
        EXPECT_EQ(r.stderr_text, "");
        remove_scratch_dir(dir);
    }
}

TEST_F(ViewerScreen, ZoomAtItsBoundWithHugeWeights)
{
    const std::string dir = make_scratch_dir();
    write_text_file(dir + "/w.wts", "inf -1e38 nan 0.2 -inf 0.4 3e38 nan -0.5\n");
    viewer.weights.ninputs = 2;
    viewer.weights.nhidden = 2;
    viewer.weights.noutputs = 1;
    viewer.start_args.data_file = dir + "/w.wts";
    load_weights();
    remove_scratch_dir(dir);
    graphics_set_device(DEVICE_MEMORY);
    graphics_set_screen_size(640, 480);
    open_viewer_screen();
    start_command_loop();
    running = true;

    for (layer_view* v : {&viewer.hidden_view, &viewer.output_view}) {
        v->scale = MAX_SCALE - 1;
        press(v == &viewer.hidden_view ? "hzzz" : "ozzz");
        EXPECT_EQ(v->scale, MAX_SCALE);
        press("fz");
        EXPECT_EQ(v->scale, MAX_SCALE);
    }
    // The hidden layer's +1 (from inf) covers its whole pane at this size.
    press("hfv");
    EXPECT_GT(count_lit(0, 0, 640, 239), 640 * 200);
}
