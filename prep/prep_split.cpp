/*
 * Chooses the held-out rows class by class, then measures and applies the input scaling.
 * split_prep_data fills the per-row marks that input_ranges reads, so the split has to come first.
 * The ranges then see the training rows alone, and scale_value holds a value beyond them to 0 or
 * 1. The same data, fraction and seed give the same split.
 */
#include "prep_split.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "random_numbers.h"
#include "text_write.h"

bool split_prep_data(const prep_data& d, double fraction, uint64_t seed, prep_split& split, std::string& message)
{
    const std::size_t n = prep_rows(d), nclasses = d.class_names.size();
    split = prep_split{};
    split.held_out.assign(n, 0);
    std::vector<std::vector<std::size_t>> members(nclasses);
    for (std::size_t i = 0; i < n; ++i)
        members[static_cast<std::size_t>(d.units[i])].push_back(i);

    // Each class's share, rounded down, then one more row for the classes
    // with the largest remainders until the total is reached; a class keeps
    // at least one row for training.
    const long total = static_cast<long>(std::floor(fraction * static_cast<double>(n) + 0.5));
    // With fraction 0.2 and three classes of 4 rows, total is floor(2.9) = 2. Every share is 0.8,
    // so each class starts at 0 and the first two get one row each.
    std::vector<long> take(nclasses);
    std::vector<double> remainder(nclasses);
    long taken = 0;
    for (std::size_t c = 0; c < nclasses; ++c) {
        const double share = fraction * static_cast<double>(members[c].size());
        // The cap matters for a large fraction: at 1.0 a class of 5 has a share of 5 but gives up
        // 4.
        take[c] = std::min(static_cast<long>(std::floor(share)), static_cast<long>(members[c].size()) - 1);
        remainder[c] = share - std::floor(share);
        taken += take[c];
    }
    std::vector<std::size_t> order(nclasses);
    std::iota(order.begin(), order.end(), std::size_t(0));
    // Stable, so equal remainders are served in class order.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return remainder[a] > remainder[b]; });
    for (std::size_t i = 0; i < nclasses && taken < total; ++i) {
        const std::size_t c = order[i];
        if (take[c] + 1 < static_cast<long>(members[c].size())) {
            ++take[c];
            ++taken;
        }
    }
    if (taken == 0) {
        message = d.file + ": -t" + g_text(fraction) + " of " + plural(static_cast<long>(n), "row", "rows") +
                  " holds out no row (each class keeps one for training)";
        return false;
    }
    random_stream r = seed_stream(seed, STREAM_SPLIT);
    split.training_per_class.assign(nclasses, 0);
    split.held_out_per_class.assign(nclasses, 0);
    for (std::size_t c = 0; c < nclasses; ++c) {
        std::vector<std::size_t>& m = members[c];
        // The shuffle does not depend on take, so with one seed a class that gives up more rows
        // holds out the same ones plus others.
        for (std::size_t i = m.size(); i > 1; --i)
            std::swap(m[i - 1], m[static_cast<std::size_t>(random_below(r, i))]);
        for (long i = 0; i < take[c]; ++i)
            split.held_out[m[static_cast<std::size_t>(i)]] = 1;
        split.held_out_per_class[c] = static_cast<int>(take[c]);
        split.training_per_class[c] = static_cast<int>(m.size()) - static_cast<int>(take[c]);
    }
    split.held = static_cast<int>(taken);
    split.training = static_cast<int>(n) - split.held;
    return true;
}

void input_ranges(const prep_data& d, const prep_split& split, std::vector<double>& minimum,
                  std::vector<double>& maximum)
{
    const std::size_t nin = d.input_columns.size();
    // Starting at the infinities lets the first training value replace both ends.
    minimum.assign(nin, INFINITY);
    maximum.assign(nin, -INFINITY);
    for (std::size_t r = 0; r < prep_rows(d); ++r) {
        if (split.held_out[r] != 0)
            continue;
        const double* x = d.values.data() + r * nin;
        for (std::size_t i = 0; i < nin; ++i) {
            minimum[i] = std::min(minimum[i], x[i]);
            maximum[i] = std::max(maximum[i], x[i]);
        }
    }
}

double scale_value(double x, double minimum, double maximum, bool& clipped)
{
    // The negated test also catches a NaN end and the untouched infinities of an input without
    // training rows.
    if (!(maximum > minimum))
        return 0.5;
    double v = (x - minimum) / (maximum - minimum);
    // For the range -1e308 to 1e308 the difference overflows to infinity; halved, x = 0 gives
    // 5e307 / 1e308 = 0.5.
    if (!std::isfinite(maximum - minimum) || !std::isfinite(x - minimum))
        v = (x / 2 - minimum / 2) / (maximum / 2 - minimum / 2);  // halves are exact; the differences fit
    // clipped is set but never cleared here, so the caller resets it before each value it wants to
    // count.
    if (v < 0.0) {
        clipped = true;
        return 0.0;
    }
    if (v > 1.0) {
        clipped = true;
        return 1.0;
    }
    return v;
}
