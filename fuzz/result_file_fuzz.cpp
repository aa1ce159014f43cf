// The result table reader on the fuzzer's bytes, followed by the score of
// what it read, as netscore does with it.
//
// Input: two bytes give noutputs and the most results to read; the rest is
// the result file.
#include <string>

#include "fuzz_input.h"
#include "result_file.h"
#include "score.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    fuzz_bytes in{data, size};
    const int noutputs = take_count(in, 40);
    const int max_results = take_count(in, 64);

    const std::string text(reinterpret_cast<const char*>(in.data), in.size);
    std::FILE* f = open_text(text);
    result_table t;
    read_result_file(f, noutputs, max_results, t);
    std::fclose(f);
    FUZZ_CHECK(t.count >= 0 && t.count <= max_results);
    FUZZ_CHECK(t.outputs.size() == static_cast<std::size_t>(t.count) * noutputs);
    FUZZ_CHECK(t.tags.size() == static_cast<std::size_t>(t.count));
    FUZZ_CHECK(t.stop != RESULTS_READ_ERROR);
    if (t.count == 0)
        return 0;

    // Scored against targets made from the outputs themselves: every pattern
    // with an answer is right.
    network n;
    n.npatterns = static_cast<int16_t>(t.count);
    n.ninputs = 1;
    n.nhidden = 1;
    n.noutputs = static_cast<int16_t>(noutputs);
    alloc_network(n);
    int with_answer = 0;
    for (int p = 0; p < t.count; ++p) {
        for (int k = 0; k < noutputs; ++k)
            n.out_act[p][k] = n.target[p][k] = t.outputs[static_cast<std::size_t>(p) * noutputs + k];
        with_answer += class_of(n.out_act[p], noutputs) != CLASS_NONE ? 1 : 0;
    }
    score s;
    score_network(n, s);
    FUZZ_CHECK(s.correct == with_answer);
    long counted = 0;
    for (const int c : s.confusion)
        counted += c;
    FUZZ_CHECK(s.confusion.empty() || counted == t.count);
    memory_output out;
    open_output(out);
    print_score(out.stream, s);
    static_cast<void>(close_output(out));
    free_network(n);
    return 0;
}
