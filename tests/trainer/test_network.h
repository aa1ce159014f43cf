// Pieces the trainer's in-process tests share.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "network.h"

// A network with every array made and zero.
inline network make_network(int np, int ni, int nh, int no, float eta = 0.15f, float alpha = 0.075f)
{
    network n;
    n.npatterns = static_cast<int16_t>(np);
    n.ninputs = static_cast<int16_t>(ni);
    n.nhidden = static_cast<int16_t>(nh);
    n.noutputs = static_cast<int16_t>(no);
    n.eta = eta;
    n.alpha = alpha;
    alloc_network(n);
    return n;
}

// A temporary file holding text, positioned at its start.
inline std::FILE* text_file(const std::string& text)
{
    std::FILE* f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    return f;
}
