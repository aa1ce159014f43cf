// nettrain: the command line, then the runs of the run file.
#include <cstdio>
#include <string>
#include <vector>

#include "memory_stop.h"
#include "pack_trainer.h"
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
    {"--pack", "train the networks of several run files side by side, each as if run alone in its directory with the "
               "options before it"},
    {"-mname", "with --pack: each run file's messages to the file name in its directory"},
    {"-sname", "with --pack: each run file's exit status (0 or 1) to the file name in its directory when it ends"},
};

void usage(std::FILE* out, bool help)
{
    if (help) {
        std::fprintf(out, "Usage:  %s {-en -df -wn -rrule -xerror} runfilename\n", program_name().c_str());
        std::fprintf(out, "        %s --pack {{-en -df -rrule -xerror -mname -sname} runfilename}...\n",
                     program_name().c_str());
        print_option_list(out, OPTIONS, true, false);
        return;
    }
    std::fprintf(out, "Usage:  %s {-en -df} runfilename\n", program_name().c_str());
    std::fputs("   -en   =>  report error every n iterations\n", out);
    std::fputs("   -df   =>  done if mean squared error < f\n", out);
}

// The run files of --pack from argv[first] on, each with the options given
// before it (those before the first, then those between).
int pack_main(int argc, char** argv, int first, trainer_settings s)
{
    std::vector<pack_run_file> run_files;
    std::string message;
    for (int a = first; a < argc;) {
        if (argv[a][0] == '-') {
            // The options up to the next run file, scanned as a command line
            // of their own (its element 0 unread).
            const int next = scan_options(argc - a + 1, argv + a - 1, s, message);
            if (next == OPTIONS_BAD) {
                std::fputs(message.c_str(), stderr);
                return 1;
            }
            if (next == OPTIONS_NO_RUN_FILE)
                break;
            if (next < 0) {
                std::fprintf(stderr, "%s: --help and --version come before the run files\n", program_name().c_str());
                return 1;
            }
            a += next - 1;
        }
        if (s.snapshot_every != 0) {
            std::fprintf(stderr, "%s: -w: no snapshots with --pack\n", program_name().c_str());
            return 1;
        }
        run_files.push_back({argv[a], s});
        ++a;
    }
    if (run_files.size() > static_cast<std::size_t>(MAX_PACK_RUN_FILES)) {
        std::fprintf(stderr, "%s: --pack takes at most %d run files, not %zu\n", program_name().c_str(),
                     MAX_PACK_RUN_FILES, run_files.size());
        return 1;
    }
    return run_pack(run_files);
}

}  // namespace

int nettrain_main(int argc, char** argv)
{
    set_program_name(argc > 0 ? argv[0] : nullptr, "nettrain");
    trainer_settings s;

    std::string message;
    const int name_index = scan_options(argc, argv, s, message);
    if (name_index == OPTIONS_BAD) {
        std::fputs(message.c_str(), stderr);
        return 1;
    }
    if (answer_info(name_index == OPTIONS_HELP      ? INFO_HELP
                    : name_index == OPTIONS_VERSION ? INFO_VERSION
                                                    : INFO_NONE,
                    "nettrain", usage))
        return 0;
    if (name_index == OPTIONS_NO_RUN_FILE) {
        usage(stderr, false);
        return 1;
    }
    if (s.pack)
        return pack_main(argc, argv, name_index, s);
    const std::string run_file_name = argv[name_index];
    set_activity("reading the run file", run_file_name);
    std::FILE* run_file = std::fopen(run_file_name.c_str(), "r");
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
