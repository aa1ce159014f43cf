// PrintScreen's file: the next free wtbox-NNN.png in the current directory,
// holding the screen with its palette.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "graphics.h"
#include "program_name.h"
#include "run_program.h"
#include "screenshot.h"

namespace {

// Returns the picture row by row as 0xRRGGBB values. On failure the result is empty and width and
// height keep the caller's values, so callers have to check the sizes before they index.
std::vector<uint32_t> read_png(const std::string& path, unsigned& width, unsigned& height)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0)
        return {};
    // Set between the two read calls: libpng then turns palette entries into three bytes a pixel,
    // and PNG_IMAGE_SIZE depends on this format.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0)
        return {};
    width = image.width;
    height = image.height;
    std::vector<uint32_t> out(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = (uint32_t{rgb[3 * i]} << 16) | (uint32_t{rgb[3 * i + 1]} << 8) | rgb[3 * i + 2];
    return out;
}

// Each test works in a scratch directory of its own, because screenshots go to the current
// directory. The screen is a 64 x 40 one in memory; device and size are chosen before initgraph,
// which opens it.
struct screenshot_test : ::testing::Test {
    void SetUp() override
    {
        old_dir = std::filesystem::current_path();
        dir = make_scratch_dir();
        std::filesystem::current_path(dir);
        graphics_set_device(DEVICE_MEMORY);
        graphics_set_screen_size(64, 40);
        int driver = DETECT, mode = 0;
        initgraph(&driver, &mode, "");
    }
    void TearDown() override
    {
        closegraph();
        // Leaves the scratch directory before it is removed.
        std::filesystem::current_path(old_dir);
        remove_scratch_dir(dir);
    }
    std::filesystem::path old_dir;
    std::string dir;
};

TEST_F(screenshot_test, takes_the_next_free_number_and_keeps_the_users_files)
{
    // Occupies number 1, so the two screenshots must take 2 and 3 and leave this text as it is.
    write_text_file("wtbox-001.png", "a file of the user's");
    setcolor(LIGHTRED);
    rectangle(2, 3, 30, 20);
    // Changed after the drawing on purpose: the background colour belongs to the palette, so
    // pixels already on the screen turn blue too.
    setbkcolor(BLUE);
    save_screenshot();
    setcolor(WHITE);
    rectangle(0, 0, 5, 5);
    save_screenshot();

    EXPECT_EQ(read_text_file("wtbox-001.png"), "a file of the user's");
    unsigned w = 0, h = 0;
    const std::vector<uint32_t> second = read_png("wtbox-002.png", w, h);
    const std::vector<uint32_t> third = read_png("wtbox-003.png", w, h);
    EXPECT_FALSE(file_exists("wtbox-004.png"));
    ASSERT_EQ(w, 64u);
    ASSERT_EQ(h, 40u);
    ASSERT_EQ(second.size(), 64u * 40u);
    ASSERT_EQ(third.size(), 64u * 40u);
    // Only the third file can be compared with the live screen, which has changed since the second
    // was saved.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(third[y * 64 + x], graphics_rgb(graphics_pixel(x, y))) << x << "," << y;
    EXPECT_EQ(second[0], 0x0000AAu);  // before the white box: the background
    // Index 3 * 64 + 2 is the pixel at x = 2, y = 3, the light red rectangle's corner.
    EXPECT_EQ(second[3 * 64 + 2], 0xFF5555u);
    EXPECT_EQ(third[0], 0xFFFFFFu);
}

TEST_F(screenshot_test, a_directory_that_takes_no_file_gets_a_message_and_the_viewer_goes_on)
{
    // The current directory is gone: no name can be created in it.
    ASSERT_EQ(rmdir(dir.c_str()), 0);
    // The program's name as every message of the viewer gives it.
    set_program_name("./bin/wtbox", "wtbox");
    testing::internal::CaptureStderr();
    save_screenshot();
    const std::string said = testing::internal::GetCapturedStderr();
    // The first free name is reported and no further number is tried, which would fail in the same
    // way.
    EXPECT_EQ(said, "./bin/wtbox: can't write file wtbox-001.png\n");
    // Put back so that the fixture's clean-up finds the directory it expects to remove.
    std::filesystem::create_directory(dir);
}

}  // namespace
