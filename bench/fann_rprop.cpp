// The C library for small networks training a network of nettrain's shape
// (logistic units, a bias each) with its own iRprop- on our pattern files,
// as a peer to -rrprop: its defaults but for the activation functions.
//
//   fann_rprop TRAIN.pat TEST.pat NINPUTS NHIDDEN NOUTPUTS EPOCHS[,EPOCHS...]
//
// Prints a line per count of epochs: epochs, seconds of training so far
// (the scoring is not timed), held-out accuracy in percent (largest output
// against largest target) and the training mean squared error.
#include <fann.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct pattern_set {
    std::vector<std::vector<float>> inputs, targets;
};

pattern_set read_patterns(const char* name, int ni, int no)
{
    pattern_set s;
    std::ifstream in(name);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream values(line);
        std::vector<float> x(ni), t(no);
        for (float& v : x)
            values >> v;
        for (float& v : t)
            values >> v;
        if (!values)
            break;
        s.inputs.push_back(x);
        s.targets.push_back(t);
    }
    return s;
}

int largest(const float* v, int n)
{
    int best = 0;
    for (int i = 1; i < n; ++i)
        if (v[i] > v[best])
            best = i;
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s TRAIN.pat TEST.pat NINPUTS NHIDDEN NOUTPUTS EPOCHS[,EPOCHS...]\n", argv[0]);
        return 1;
    }
    const int ni = std::atoi(argv[3]), nh = std::atoi(argv[4]), no = std::atoi(argv[5]);
    const pattern_set train = read_patterns(argv[1], ni, no), test = read_patterns(argv[2], ni, no);
    std::vector<int> checkpoints;
    for (std::istringstream list(argv[6]); list.good();) {
        int e = 0;
        char comma = 0;
        if (list >> e)
            checkpoints.push_back(e);
        list >> comma;
    }

    fann_train_data* data = fann_create_train(static_cast<unsigned>(train.inputs.size()), ni, no);
    for (std::size_t p = 0; p < train.inputs.size(); ++p)
        for (int i = 0; i < ni; ++i)
            data->input[p][i] = train.inputs[p][i];
    for (std::size_t p = 0; p < train.inputs.size(); ++p)
        for (int k = 0; k < no; ++k)
            data->output[p][k] = train.targets[p][k];

    // The library draws its start weights from rand(): seeded, so that a
    // run can be repeated.
    std::srand(1);
    fann* ann = fann_create_standard(3, ni, nh, no);
    fann_set_activation_function_hidden(ann, FANN_SIGMOID);
    fann_set_activation_function_output(ann, FANN_SIGMOID);
    fann_set_training_algorithm(ann, FANN_TRAIN_RPROP);

    double seconds = 0.0;
    int done = 0;
    for (const int target : checkpoints) {
        const auto start = std::chrono::steady_clock::now();
        float mse = 0.0f;
        for (; done < target; ++done)
            mse = fann_train_epoch(ann, data);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        int correct = 0;
        for (std::size_t p = 0; p < test.inputs.size(); ++p) {
            std::vector<fann_type> x(test.inputs[p].begin(), test.inputs[p].end());
            const fann_type* y = fann_run(ann, x.data());
            correct += largest(y, no) == largest(test.targets[p].data(), no);
        }
        std::printf("%d %.4f %.2f %.6f\n", done, seconds,
                    test.inputs.empty() ? 0.0 : 100.0 * correct / static_cast<double>(test.inputs.size()),
                    static_cast<double>(mse));
    }
    fann_destroy(ann);
    fann_destroy_train(data);
    return 0;
}
