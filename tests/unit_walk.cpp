// The walk against its definition, written out step by step: for each grid
// time a search from the last record's pair, the four tests in their order,
// the two-weight interpolation. Random stores of every shape the walk must
// take in its stride: times on the grid and off it, repeated, going back,
// infinite inside the span, gaps of many steps and steps of many samples,
// infinite amplitudes whose interpolation is not a number. The runs go
// through the whole program on one thread and on three, so both the walk
// step by step and the walk in blocks are held to the definition.
#include "whole_runs.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

std::string e7(double v)
{
    char b[24];
    return std::string(b, (size_t)text_e(b, v));
}

std::string record(double tt, double v) { return "\r\n " + e7(tt) + " " + e7(v); }

// The records of the store, by the definition of the walk.
std::string walked(const std::vector<double> &t_, const std::vector<double> &a_)
{
    int32_t n = (int32_t)t_.size() - 1;
    std::string s = record(t_[0], a_[0]);
    int32_t js = 1;
    for (int64_t i = 0;; i++) {
        double tt = (double)i * dt + t_[0];
        if (tt > t_[n]) break;
        if (js > n) {
            js = std::max(js - 1, 0);
            continue;
        }
        int32_t j;
        for (j = js; j <= n; j++) {
            if (j >= 1 && tt == t_[j - 1]) { s += record(tt, a_[j - 1]); break; }
            if (tt == t_[j]) { s += record(tt, a_[j]); break; }
            if (j >= 1 && t_[j - 1] < tt && tt < t_[j]) {
                double c1 = (tt - t_[j - 1]) / (t_[j] - t_[j - 1]);
                double y = (1.0 - c1) * a_[j - 1] + c1 * a_[j];
                s += record(tt, y != y ? std::bit_cast<double>(IND_NAN) : y);
                break;
            }
        }
        js = std::max(j - 1, 0);
    }
    return s;
}

std::string text17(double v)
{
    if (std::isinf(v)) return v > 0 ? "1e999" : "-1e999";
    char b[40];
    snprintf(b, sizeof b, "%.17g", v);
    return b;
}

// A store of up to some hundreds of samples over up to about two seconds,
// so that the walks cross runs of records and blocks of grid steps.
void draw(std::vector<double> &t_, std::vector<double> &a_)
{
    t_.clear(), a_.clear();
    int n = 1 + below(below(4) == 0 ? 4 : 400);
    double t0 = below(3) == 0 ? 0 : below(2) ? 1e4 + below(1000) * dt : -0.37;
    // mean step: from a fraction of a grid step to thousands of them
    static const double steps[] = {dt / 7, dt / 2, dt, 3 * dt, 40 * dt, 2500 * dt};
    double step = steps[below(6)];
    n = std::min(n, (int)(20000 * dt / step)); // some 40,000 grid steps at most
    int64_t gi = 0;
    double tt = t0;
    if (below(5) == 0) {
        // grid times a few steps around their place, back and forth: exact
        // hits just after and before the search's start
        for (int k = 0; k < n; k++) {
            int64_t g = k / 2 + (k > 0 && k < n - 1 ? below(5) - 2 : 0);
            t_.push_back((double)(g < 0 ? 0 : g) * dt + t0);
            a_.push_back((double)(next64() % 4001) / 1000.0 - 2);
        }
        return;
    }
    for (int k = 0; k < n; k++) {
        int kind = below(30);
        double tk = tt;
        if (kind == 0) tk = tt - step * below(5);               // back
        else if (kind == 1 && k > 0) tk = t_.back();           // the same time again
        else if (kind == 2 && k > 0 && k < n - 1) tk = below(2) ? HUGE_VAL : -HUGE_VAL;
        else if (kind < 10) tk = (double)gi * dt + t0;         // on the grid
        double ak = (double)(next64() % 4001) / 1000.0 - 2;
        if (below(60) == 0) ak = below(2) ? HUGE_VAL : -HUGE_VAL;
        t_.push_back(tk);
        a_.push_back(ak);
        double adv = step * (below(3) == 0 ? 1 : (0.05 + below(200) / 50.0));
        tt += adv;
        gi = (int64_t)std::ceil((tt - t0) / dt) + below(3) - 1;
        if (gi < 0) gi = 0;
    }
    if (!std::isfinite(t_.back())) t_.back() = tt;
}

} // namespace

using walk = whole_runs;

TEST_F(walk, as_defined)
{
    seed = 0x3A1C5EED0ull;
    std::vector<double> t_, a_;
    for (int round = 0; more(round); round++) {
        draw(t_, a_);
        std::string in;
        for (size_t k = 0; k < t_.size(); k++) in += text17(t_[k]) + " " + text17(a_[k]) + "\n";
        std::string want = walked(t_, a_);
        for (int c : {1, 3}) {
            result r = run(in, c, 1 << 19);
            ASSERT_EQ(r.last, (int32_t)t_.size() - 1) << "round " << round << ": the store";
            if (r.aout != want) {
                ADD_FAILURE() << "round " << round << ", " << c << " threads, " << t_.size() << " samples: a.out differs ("
                              << r.aout.size() << " bytes, " << want.size() << " defined)";
                failed(in, "/tmp/lindrel_walk_failed.txt");
            }
        }
    }
}
