#include "weight_file.h"

#include "text_read.h"
#include "text_write.h"
#include "weight_text.h"

void read_weight_file(std::FILE* file, network& n)
{
    // Through the piecewise reader: per-value fscanf costs more than an
    // epoch on large networks. scan_real reads exactly as fscanf("%f") would.
    text_source src;
    open_text_source(src, file);
    read_weight_text(src, {n.ninputs, n.nhidden, n.noutputs}, n.hidden_w, MISSED_KEEPS, n.out_w, MISSED_KEEPS);
    for (int j = 0; j < n.nhidden; ++j)
        for (int i = 0; i <= n.ninputs; ++i)
            n.hidden_dw[j][i] = 0.0f;
    for (int k = 0; k < n.noutputs; ++k)
        for (int j = 0; j <= n.nhidden; ++j)
            n.out_dw[k][j] = 0.0f;
}

bool write_weight_file(std::FILE* file, const network& n)
{
    // In the hidden section a line ends after every eighth value of a row; in
    // the output section the row index decides: rows 7, 15, ... put every
    // value on a line of its own.
    text_writer w;
    start_text_writer(w, file);
    for (int j = 0; j < n.nhidden; ++j)
        for (int i = 0; i <= n.ninputs; ++i) {
            append_g(w.out, static_cast<double>(n.hidden_w[j][i]));
            w.out.push_back(i % 8 == 7 ? '\n' : ' ');
            write_full_chunk(w);
        }
    for (int k = 0; k < n.noutputs; ++k)
        for (int j = 0; j <= n.nhidden; ++j) {
            append_g(w.out, static_cast<double>(n.out_w[k][j]));
            w.out.push_back(k % 8 == 7 ? '\n' : ' ');
            write_full_chunk(w);
        }
    return finish_text_writer(w);
}
