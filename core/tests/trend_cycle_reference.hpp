#pragma once
// What the tests of trend mode and of the cyber cycle Fisher transform share:
// their common bars written out from the definition over the homodyne's and
// the cyber cycle's own steps (for bars 6 .. n - 1 the cycle and the peak
// after the bar, and the parts of the final state), a price series with
// stretches of trend and of cycles, and the key of a batch lane's state.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "indicators/cyber_cycle/cybercycle.hpp"
#include "indicators/hilbert/homodynediscriminator.hpp"
#include "json/record.hpp"
#include "cross_form.hpp"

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

// A walk that turns: stretches of trend and of cycles, so that both trend
// flags occur.
inline std::vector<double> turning(std::size_t n, std::uint32_t seed) {
  std::vector<double> x = random_walk(n, seed);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i);
    x[i] += 4.0 * std::sin(t * 0.3) + 0.05 * t;
  }
  return x;
}

// The state with every value a lane transcendental can touch cleared: the
// homodyne but for its price ring, the cyber cycle's smoothed prices,
// coefficients and cycles, the peak (and val1 and fish where the state has
// them). What stays: the prices, the ring positions, the option.
template <class S>
std::string structure_key(const S& s) {
  S t = s;
  auto& hd = t.hd;
  hd.detrender_buf.vals = {};
  hd.iq1_buf.vals = {};
  hd.smooth_buf.vals = {};
  hd.i2_prev = hd.q2_prev = hd.re_prev = hd.im_prev = hd.period = hd.smooth_period = 0.0;
  t.cc.smooth_buf.vals = {};
  t.cc.cycle_prev = t.cc.cycle_prev2 = t.cc.coef = t.cc.d1 = t.cc.d2 = 0.0;
  t.pk = 0.0;
  if constexpr (requires { t.val1; }) t.val1 = t.fish = 0.0;
  return json::write(t);
}

}  // namespace ovira::testing
