#include "epoch.h"

#include <cmath>

#include "fast_epoch.h"


void run_epoch_reference(network& n)
{
    const int np = n.npatterns, ni = n.ninputs, nh = n.nhidden, no = n.noutputs;

    for (int p = 0; p < np; ++p) {
        const float* x = n.input[p];
        float* h = n.hidden_act[p];
        float* o = n.out_act[p];
        float* od = n.out_delta[p];
        float* hd = n.hidden_delta[p];
        for (int j = 0; j < nh; ++j) {
            const float* w = n.hidden_w[j];
            float net = w[ni];
            for (int i = 0; i < ni; ++i)
                net = std::fma(w[i], x[i], net);
            h[j] = logistic(net);
        }
        for (int k = 0; k < no; ++k) {
            const float* w = n.out_w[k];
            float net = w[nh];
            for (int j = 0; j < nh; ++j)
                net = std::fma(w[j], h[j], net);
            o[k] = logistic(net);
        }
        for (int k = 0; k < no; ++k) {
            const double a = o[k];
            od[k] = static_cast<float>((static_cast<double>(n.target[p][k]) - a) * a * (1.0 - a));
        }
        for (int j = 0; j < nh; ++j) {
            float s = 0.0f;
            for (int k = 0; k < no; ++k)
                s = std::fma(od[k], n.out_w[k][j], s);
            const double a = h[j];
            hd[j] = static_cast<float>(a * s * (1.0 - a));
        }
    }

    for (int k = 0; k < no; ++k) {
        float sum = 0.0f;
        for (int p = 0; p < np; ++p)
            sum = n.out_delta[p][k] + sum;
        change_weight(n.out_w[k][nh], n.out_dw[k][nh], sum, n.alpha, n.eta);
        for (int j = 0; j < nh; ++j) {
            sum = 0.0f;
            for (int p = 0; p < np; ++p)
                sum = std::fma(n.out_delta[p][k], n.hidden_act[p][j], sum);
            change_weight(n.out_w[k][j], n.out_dw[k][j], sum, n.alpha, n.eta);
        }
    }
    for (int j = 0; j < nh; ++j) {
        float sum = 0.0f;
        for (int p = 0; p < np; ++p)
            sum = n.hidden_delta[p][j] + sum;
        change_weight(n.hidden_w[j][ni], n.hidden_dw[j][ni], sum, n.alpha, n.eta);
        for (int i = 0; i < ni; ++i) {
            sum = 0.0f;
            for (int p = 0; p < np; ++p)
                sum = std::fma(n.hidden_delta[p][j], n.input[p][i], sum);
            change_weight(n.hidden_w[j][i], n.hidden_dw[j][i], sum, n.alpha, n.eta);
        }
    }
}

void run_epoch(network& n)
{
    run_epoch_fast(n);
}
