/*
 * Fills both weight matrices from one text_source, the output section starting where the hidden
 * one stopped.
 */
#include "weight_text.h"

namespace {

long read_section(text_source& src, matrix m, int rows, int columns, missed_weight missed)
{
    long values = 0;
    float last = 0.0f;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            if (missed == MISSED_KEEPS) {
                values += scan_real(src, m[r][c]) ? 1 : 0;
            } else {
                // A failed scan leaves last as it was, so a miss after 0.5 stores 0.5 again.
                values += scan_real(src, last) ? 1 : 0;
                m[r][c] = last;
            }
        }
    return values;
}

}  // namespace

long read_weight_text(text_source& src, const weight_text_shape& shape, matrix hidden_w, missed_weight hidden_missed,
                      matrix out_w, missed_weight out_missed)
{
    // Read in its own statement: + may evaluate its operands in either order.
    const long hidden = read_section(src, hidden_w, shape.nhidden, shape.ninputs + 1, hidden_missed);
    return hidden + read_section(src, out_w, shape.noutputs, shape.nhidden + 1, out_missed);
}
