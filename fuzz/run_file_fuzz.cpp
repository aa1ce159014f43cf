// The option scan and the run-file reader on the fuzzer's bytes.
//
// Input: the first line is the command line after the program name, in
// words separated by blanks; the rest is the run file. As nettrain does, the
// harness reads the run count and then one run line per run.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "run_sequence.h"

namespace {

// Enough runs to walk chained run lines; the reader keeps no state that
// grows with the count.
constexpr long MAX_RUNS = 200;
constexpr int MAX_WORDS = 64;

std::vector<std::string> split_words(const std::string& line)
{
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < line.size() && words.size() < MAX_WORDS) {
        const std::size_t end = line.find(' ', at);
        const std::size_t stop = end == std::string::npos ? line.size() : end;
        if (stop > at)
            words.push_back(line.substr(at, stop - at));
        at = stop + 1;
    }
    return words;
}

// A NUL byte in the run file ends a name as the C library sees it, so
// names can only be checked as non-empty for text without one.
void check_run_line(const run_line& r, bool text_has_nul)
{
    FUZZ_CHECK(r.items_ever_read == 10);
    const std::string* names[5] = {&r.result_file, &r.error_file, &r.pattern_file, &r.initial_weight_file,
                                   &r.trained_weight_file};
    for (const std::string* name : names) {
        FUZZ_CHECK(text_has_nul || !name->empty());
        FUZZ_CHECK(name->find_first_of(" \t\n\v\f\r") == std::string::npos);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t line_end = input.find('\n');
    const std::string command_line = input.substr(0, line_end);
    const std::string run_text = line_end == std::string::npos ? std::string() : input.substr(line_end + 1);

    // argv as the system passes it: program name first, a null after the last.
    std::vector<std::string> words = split_words(command_line);
    words.insert(words.begin(), "nettrain");
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());

    trainer_settings s;
    std::string message;
    const int name_index = scan_options(argc, argv.data(), s, message);
    if (name_index == OPTIONS_BAD) {
        FUZZ_CHECK(!message.empty());
        return 0;
    }
    // The training loop divides by it.
    FUZZ_CHECK(s.loop.report_every != 0);
    if (name_index == OPTIONS_NO_RUN_FILE || name_index == OPTIONS_HELP || name_index == OPTIONS_VERSION)
        return 0;
    FUZZ_CHECK(name_index >= 1 && name_index < argc);
    FUZZ_CHECK(argv[name_index][0] != '-');

    std::FILE* run_file = open_text(run_text);
    long nruns = 0;
    if (std::fscanf(run_file, "%ld", &nruns) == 1) {
        run_line r;
        for (long run = 1; run <= nruns && run <= MAX_RUNS; ++run) {
            message.clear();
            const run_line_status got = read_run_line(run_file, argv[name_index], static_cast<int>(run), r, s, message);
            if (got == RUN_LINE_READ) {
                check_run_line(r, run_text.find('\0') != std::string::npos);
                continue;
            }
            if (got == RUN_LINE_BAD)
                FUZZ_CHECK(!message.empty());
            else
                FUZZ_CHECK(got == RUN_FILE_ENDED);
            break;
        }
    }
    std::fclose(run_file);
    return 0;
}
