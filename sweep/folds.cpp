/*
 * Reads pattern text into one flat array of floats, assigns every pattern a fold number, and
 * writes the patterns inside or outside a fold back as text. parse_patterns sets the row layout
 * the other functions index by: inputs, outputs, then one trailing number. Both ways of assigning
 * folds give sizes that differ by at most one; fold_of_patterns also spreads each class over the
 * folds.
 */
#include "folds.h"

#include "random_numbers.h"
#include "sweep_grid.h"
#include "text_read.h"

namespace {

// A stream of its own for the folds' shuffle ("folds").
constexpr uint64_t STREAM_FOLDS = 0x666f6c6473000000;

}  // namespace

bool parse_patterns(const std::string& text, int ninputs, int noutputs, int count, pattern_set& p)
{
    p = pattern_set{};
    p.ninputs = ninputs;
    p.noutputs = noutputs;
    // The extra column is the number after the outputs, kept so that fold_text can write it back.
    const std::size_t width = static_cast<std::size_t>(ninputs + noutputs + 1);
    p.values.assign(width * static_cast<std::size_t>(count), 0.0f);
    text_source src;
    open_text_bytes(src, text.data(), text.size());
    for (int i = 0; i < count; ++i) {
        float* v = p.values.data() + width * static_cast<std::size_t>(i);
        for (std::size_t j = 0; j < width; ++j)
            if (!scan_real(src, v[j]))
                return false;
    }
    p.count = count;
    return true;
}

int pattern_class(const pattern_set& p, int i)
{
    const float* t = p.values.data() + static_cast<std::size_t>(p.ninputs + p.noutputs + 1) * i + p.ninputs;
    int best = 0;
    // Strictly greater, so a tie goes to the lowest output, and a single output puts every pattern
    // in class 0.
    for (int k = 1; k < p.noutputs; ++k)
        if (t[k] > t[best])
            best = k;
    return best;
}

std::vector<int> fold_of_patterns(const pattern_set& p, int k, uint64_t seed)
{
    std::vector<std::vector<int>> members(static_cast<std::size_t>(p.noutputs));
    for (int i = 0; i < p.count; ++i)
        members[static_cast<std::size_t>(pattern_class(p, i))].push_back(i);
    random_stream r = seed_stream(seed, STREAM_FOLDS);
    std::vector<int> fold(static_cast<std::size_t>(p.count), 0);
    // turn runs on from class to class. With k = 3 and classes of 4 and 5, the first gets 0, 1, 2,
    // 0 and the second 1, 2, 0, 1, 2: three patterns per fold. Restarting at 0 would give 4, 3 and
    // 2.
    int turn = 0;
    for (std::vector<int>& m : members) {
        // Fisher-Yates, from the end.
        for (std::size_t i = m.size(); i > 1; --i) {
            const std::size_t j = static_cast<std::size_t>(random_below(r, i));
            std::swap(m[i - 1], m[j]);
        }
        for (const int i : m) {
            fold[static_cast<std::size_t>(i)] = turn;
            turn = (turn + 1) % k;
        }
    }
    return fold;
}

std::vector<int> fold_of_patterns_unstratified(int count, int k, uint64_t seed)
{
    std::vector<int> order(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        order[static_cast<std::size_t>(i)] = i;
    random_stream r = seed_stream(seed, STREAM_FOLDS);
    for (std::size_t i = order.size(); i > 1; --i) {
        const std::size_t j = static_cast<std::size_t>(random_below(r, i));
        std::swap(order[i - 1], order[j]);
    }
    std::vector<int> fold(static_cast<std::size_t>(count), 0);
    // 10 patterns in 3 folds give sizes 4, 3 and 3.
    for (std::size_t n = 0; n < order.size(); ++n)
        fold[static_cast<std::size_t>(order[n])] = static_cast<int>(n % static_cast<std::size_t>(k));
    return fold;
}

std::string fold_text(const pattern_set& p, const std::vector<int>& fold, int f, bool in)
{
    const std::size_t width = static_cast<std::size_t>(p.ninputs + p.noutputs + 1);
    std::string t;
    for (int i = 0; i < p.count; ++i) {
        // Two calls with the same f, one with in true and one with false, divide the patterns
        // without overlap, each part in pattern order.
        if ((fold[static_cast<std::size_t>(i)] == f) != in)
            continue;
        const float* v = p.values.data() + width * static_cast<std::size_t>(i);
        for (std::size_t j = 0; j < width; ++j)
            t.append(real_text(v[j])).append(1, j + 1 < width ? ' ' : '\n');
    }
    return t;
}
