// nettrain: the command line, then the runs of the run file.
#include <cstdio>
#include <string>

#include "memory_stop.h"
#include "program_info.h"
#include "program_name.h"
#include "run_sequence.h"

namespace {

const option_help OPTIONS[] = {
    {"-en", "report error every n iterations (default 100)"},
    {"-df", "done if mean squared error < f (default 0.02)"},
    {"-wn", "snapshots: while training, the weights written to the trained weight file every n iterations"},
    {"-rrule", "weight-change rule of every run: bp (back-propagation with momentum, the default), adam or rprop"},
    {"-xerror", "error the training descends: mse (squared error, the default) or ce (cross-entropy)"},
};

// The full help lists every entry of OPTIONS, while the short form after a wrong command line
// names only -en and -df. Both synopsis lines are written by hand, so a new entry in OPTIONS does
// not reach them.
void usage(std::FILE* out, bool help)
{
    if (help) {
        std::fprintf(out, "Usage:  %s {-en -df -wn -rrule -xerror} runfilename\n", program_name().c_str());
        print_option_list(out, OPTIONS, true, false);
        return;
    }
    std::fprintf(out, "Usage:  %s {-en -df} runfilename\n", program_name().c_str());
    std::fputs("   -en   =>  report error every n iterations\n", out);
    std::fputs("   -df   =>  done if mean squared error < f\n", out);
}

}  // namespace

int nettrain_main(int argc, char** argv)
{
    set_program_name(argc > 0 ? argv[0] : nullptr, "nettrain");
    trainer_settings s;

    std::string message;
    // The result is either the run file's index in argv or one of the OPTIONS_ codes, which must
    // all be dealt with before it is used as an index.
    const int name_index = scan_options(argc, argv, s, message);
    if (name_index == OPTIONS_BAD) {
        std::fputs(message.c_str(), stderr);
        return 1;
    }
    // A run file's index and OPTIONS_NO_RUN_FILE both become INFO_NONE, and the program goes on
    // when answer_info returns false.
    if (answer_info(name_index == OPTIONS_HELP      ? INFO_HELP
                    : name_index == OPTIONS_VERSION ? INFO_VERSION
                                                    : INFO_NONE,
                    "nettrain", usage))
        return 0;
    if (name_index == OPTIONS_NO_RUN_FILE) {
        usage(stderr, false);
        return 1;
    }
    const std::string run_file_name = argv[name_index];
    set_activity("reading the run file", run_file_name);
    std::FILE* run_file = std::fopen(run_file_name.c_str(), "r");
    // The lines below use run_file without another test, so stop_on_file must not return.
    if (run_file == nullptr)
        stop_on_file("open", run_file_name);
    const int status = run_sequence(run_file, run_file_name, s);
    std::fclose(run_file);
    return status;
}

int main(int argc, char** argv)
{
    return nettrain_main(argc, argv);
}
