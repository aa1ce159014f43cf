// The viewer's settings reader on the fuzzer's bytes, held against the C
// library's own formatted reading: the eight patterns "KEY = %d\n" read one
// after the other with fscanf must leave the same eight settings (numbers
// outside 16 bits saturated, as the viewer does).
#include <string>

#include "decimal_scan.h"
#include "fuzz_input.h"
#include "settings.h"
#include "viewer_state.h"

namespace {

viewer_settings read_with_fscanf(const std::string& text)
{
    viewer_settings s;
    int16_t* fields[8] = {&s.FONT,         &s.CHARSIZE,  &s.TEXTLEADING,    &s.INTERNALTEXTLEADING, &s.BACKGROUNDCOLOR,
                          &s.DEFAULTCOLOR, &s.PLOTCOLOR, &s.CURSORBLINKRATE};
    const char* patterns[8] = {"FONT = %ld\n",
                               "CHARSIZE = %ld\n",
                               "TEXTLEADING = %ld\n",
                               "INTERNALTEXTLEADING = %ld\n",
                               "BACKGROUNDCOLOR = %ld\n",
                               "DEFAULTCOLOR = %ld\n",
                               "PLOTCOLOR = %ld\n",
                               "CURSORBLINKRATE = %ld\n"};
    std::FILE* f = open_text(text);
    for (int i = 0; i < 8; ++i) {
        long v = 0;
        if (std::fscanf(f, patterns[i], &v) == 1)
            *fields[i] = clamp_to_16_bits(v);
    }
    std::fclose(f);
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    memory_file file = make_memory_file(text);
    reset_viewer();
    read_settings(file.path);
    close_memory_file(file);

    const viewer_settings expected = read_with_fscanf(text);
    FUZZ_CHECK(viewer.settings.FONT == expected.FONT);
    FUZZ_CHECK(viewer.settings.CHARSIZE == expected.CHARSIZE);
    FUZZ_CHECK(viewer.settings.TEXTLEADING == expected.TEXTLEADING);
    FUZZ_CHECK(viewer.settings.INTERNALTEXTLEADING == expected.INTERNALTEXTLEADING);
    FUZZ_CHECK(viewer.settings.BACKGROUNDCOLOR == expected.BACKGROUNDCOLOR);
    FUZZ_CHECK(viewer.settings.DEFAULTCOLOR == expected.DEFAULTCOLOR);
    FUZZ_CHECK(viewer.settings.PLOTCOLOR == expected.PLOTCOLOR);
    FUZZ_CHECK(viewer.settings.CURSORBLINKRATE == expected.CURSORBLINKRATE);
    return 0;
}
