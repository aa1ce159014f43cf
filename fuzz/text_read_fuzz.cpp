// The piecewise text reader on the fuzzer's bytes, held against fscanf on
// the same bytes: every value, success and stream position must agree,
// whatever the piece size, so that tokens cross the window's edge at every
// offset.
//
// Input: one byte chooses the piece size, four the directives ("%f" or
// "%f ") of the reads; the rest is the text.
#include <cstring>
#include <string>

#include "fuzz_input.h"
#include "text_read.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    fuzz_bytes in{data, size};
    const uint8_t piece_byte = take_byte(in);
    const std::size_t piece = piece_byte >= 250 ? TEXT_PIECE : 1 + piece_byte % 24;
    uint32_t with_space = 0;
    for (int i = 0; i < 4; ++i)
        with_space = with_space << 8 | take_byte(in);
    const std::string text(reinterpret_cast<const char*>(in.data), in.size);

    std::FILE* oracle = open_text(text);
    std::FILE* stream = open_text(text);
    text_source src;
    open_text_source(src, stream, piece);
    for (int r = 0; r < 64; ++r) {
        const bool space = (with_space >> (r % 32)) & 1;
        float want = -3.5f, got = -3.5f;
        const int want_ok = std::fscanf(oracle, space ? "%f " : "%f", &want);
        const bool got_ok = space ? scan_real_then_space(src, got) : scan_real(src, got);
        FUZZ_CHECK((want_ok == 1) == got_ok);
        FUZZ_CHECK(std::memcmp(&want, &got, sizeof want) == 0);
        // fmemopen's position past its end is its size.
        const long at = std::ftell(oracle);
        FUZZ_CHECK(at >= 0 && static_cast<std::size_t>(at) == text_offset(src));
        if (want_ok == EOF)
            break;
    }
    FUZZ_CHECK(!text_read_failed(src));
    // The window never holds much more than a piece and a token's room.
    FUZZ_CHECK(src.bytes.size() <= piece + PLAIN_TOKEN_ROOM);
    std::fclose(stream);
    std::fclose(oracle);
    return 0;
}
