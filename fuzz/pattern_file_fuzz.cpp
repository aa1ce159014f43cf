// The pattern file reader on the fuzzer's bytes, followed by what a run does
// with the patterns it read: one epoch, the error and the result table; and
// the count of the same bytes that netsweep makes, against the reader.
//
// Input: four bytes give npatterns, ninputs, nhidden and noutputs; the rest
// is the pattern file.
#include <string>

#include "epoch.h"
#include "fuzz_input.h"
#include "pattern_file.h"
#include "result_file.h"
#include "training_loop.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    fuzz_bytes in{data, size};
    network n;
    n.npatterns = static_cast<int16_t>(take_count(in, 32));
    n.ninputs = static_cast<int16_t>(take_count(in, 8));
    n.nhidden = static_cast<int16_t>(take_count(in, 8));
    n.noutputs = static_cast<int16_t>(take_count(in, 8));
    alloc_network(n);
    for (int j = 0; j < n.nhidden; ++j)
        for (int i = 0; i <= n.ninputs; ++i)
            n.hidden_w[j][i] = 0.25f * static_cast<float>((i + j) % 3 - 1);
    for (int k = 0; k < n.noutputs; ++k)
        for (int j = 0; j <= n.nhidden; ++j)
            n.out_w[k][j] = 0.5f * static_cast<float>((j + k) % 3 - 1);

    const std::string text(reinterpret_cast<const char*>(in.data), in.size);
    std::FILE* f = open_text(text);
    const int read = read_pattern_file(f, n);
    std::fclose(f);
    FUZZ_CHECK(read >= 0 && read <= n.npatterns);
    // Nothing is stored past the pattern whose inputs ran out.
    for (int p = read + 1; p < n.npatterns; ++p) {
        for (int i = 0; i < n.ninputs; ++i)
            FUZZ_CHECK(n.input[p][i] == 0.0f);
        for (int k = 0; k < n.noutputs; ++k)
            FUZZ_CHECK(n.target[p][k] == 0.0f);
        FUZZ_CHECK(n.pattern_tag[p] == 0.0f);
    }

    // netsweep's count of the same bytes, as far as the reader was asked
    // to read: the patterns it read, or one more when more follow.
    f = open_text(text);
    const pattern_count c = count_patterns(f, n.ninputs, n.noutputs, n.npatterns);
    std::fclose(f);
    FUZZ_CHECK(!c.failed);
    if (read < n.npatterns)
        FUZZ_CHECK(c.patterns == read);
    else
        FUZZ_CHECK(c.patterns == read || (c.patterns == read + 1 && !c.whole));

    n.npatterns = static_cast<int16_t>(read);
    run_epoch(n);
    static_cast<void>(mean_squared_error(n));
    memory_output out;
    open_output(out);
    FUZZ_CHECK(write_result_file(out.stream, n));
    static_cast<void>(close_output(out));

    free_network(n);
    return 0;
}
