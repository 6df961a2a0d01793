#pragma once
// The bars that trend mode and the cyber cycle Fisher transform share,
// written out from the definition over the homodyne's and the cyber cycle's
// own steps: for bars 6 .. n - 1 the cycle and the peak after the bar, and
// the parts of the final state.
#include <cmath>
#include <cstddef>
#include <vector>

#include "indicators/cyber_cycle/cybercycle.hpp"
#include "indicators/hilbert/homodynediscriminator.hpp"

namespace ovira::testing {

struct CycleBars {
  std::vector<double> cycle, pk;  // bar 6 + j at j
  homodynediscriminator::State hd;
  cybercycle::State cc;
  double peak = 0.0;
};

inline CycleBars cycle_bars(const std::vector<double>& x, double alpha, bool adaptive) {
  CycleBars d;
  d.cc = cybercycle::State::warm_up(x, alpha);  // bars 0 .. 5
  for (std::size_t t = 6; t < x.size(); ++t) {
    // The homodyne: filled over bars 0 .. 21, its first period at bar 21.
    double smooth_period = 0.0;
    if (t == 21) d.hd = homodynediscriminator::State::warm_up(x);
    if (t > 21) d.hd.update(x[t]);
    if (t >= 21) smooth_period = d.hd.smooth_period;
    if (adaptive) {
      const double a = 2.0 / ((smooth_period > 3.0 ? smooth_period : 3.0) + 1.0);
      const double h = a * -0.5 + 1.0;
      const double m = 1.0 - a;
      d.cc.coef = h * h;
      d.cc.d1 = m + m;
      d.cc.d2 = m * m;
    }
    const double cycle = d.cc.update_filling(x[t]);
    const double decayed = 0.991 * d.peak;
    if (std::isnan(std::fabs(cycle)))
      d.peak = decayed;
    else if (std::isnan(decayed))
      d.peak = std::fabs(cycle);
    else
      d.peak = std::fabs(cycle) > decayed ? std::fabs(cycle) : decayed;
    d.cycle.push_back(cycle);
    d.pk.push_back(d.peak);
  }
  return d;
}

}  // namespace ovira::testing
