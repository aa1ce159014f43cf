// The trainer's weight file reader and writer on the fuzzer's bytes.
//
// Input: three bytes give ninputs, nhidden and noutputs (small, so that the
// file's text decides what is read); the rest is the weight file. What the
// trainer writes after reading must read back to the same text, and every
// value must be followed by exactly one separator.
#include <cctype>
#include <string>

#include "fuzz_input.h"
#include "weight_file.h"

namespace {

network sized_network(int ninputs, int nhidden, int noutputs)
{
    network n;
    n.npatterns = 1;
    n.ninputs = static_cast<int16_t>(ninputs);
    n.nhidden = static_cast<int16_t>(nhidden);
    n.noutputs = static_cast<int16_t>(noutputs);
    alloc_network(n);
    return n;
}

std::string read_and_write(const std::string& text, network& n)
{
    std::FILE* f = open_text(text);
    read_weight_file(f, n);
    std::fclose(f);
    memory_output out;
    open_output(out);
    FUZZ_CHECK(write_weight_file(out.stream, n));
    return close_output(out);
}

int count_values(const std::string& text)
{
    int values = 0;
    bool in_value = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool blank = text[i] == ' ' || text[i] == '\n';
        if (blank) {
            FUZZ_CHECK(in_value);  // one separator after each value, no more
            in_value = false;
        } else {
            FUZZ_CHECK(std::isgraph(static_cast<unsigned char>(text[i])));
            if (!in_value)
                ++values;
            in_value = true;
        }
    }
    FUZZ_CHECK(!in_value);  // the last value has its separator too
    return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    fuzz_bytes in{data, size};
    const int ninputs = take_count(in, 24);
    const int nhidden = take_count(in, 24);
    const int noutputs = take_count(in, 12);
    const std::string text(reinterpret_cast<const char*>(in.data), in.size);

    network n = sized_network(ninputs, nhidden, noutputs);
    // Momentum memory starts at zero whatever the file holds.
    n.hidden_dw[0][0] = 1.0f;
    n.out_dw[noutputs - 1][nhidden] = 1.0f;
    const std::string written = read_and_write(text, n);
    for (int j = 0; j < nhidden; ++j)
        for (int i = 0; i <= ninputs; ++i)
            FUZZ_CHECK(n.hidden_dw[j][i] == 0.0f);
    for (int k = 0; k < noutputs; ++k)
        for (int j = 0; j <= nhidden; ++j)
            FUZZ_CHECK(n.out_dw[k][j] == 0.0f);
    FUZZ_CHECK(count_values(written) == nhidden * (ninputs + 1) + noutputs * (nhidden + 1));

    network again = sized_network(ninputs, nhidden, noutputs);
    FUZZ_CHECK(read_and_write(written, again) == written);

    free_network(again);
    free_network(n);
    return 0;
}
