#pragma once
// Public states {state, period} whose core state carries its own window
// buffer (FISHER, STOCHRSI): the reader's check of the buffer against the
// period, and the continuation, which is the kernel over the new bars.
#include <cstdint>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "common/validate.hpp"
#include "indicators/drivers/descriptor.hpp"

namespace ovira::drivers {

template <class Public>
std::string check_buffered_state(const Public& s) {
  if (s.period == 0) return "`period` is 0, expected at least 1";
  if (s.state.buffer.capacity != s.period)
    return "`buffer` has capacity " + std::to_string(s.state.buffer.capacity) + ", expected `period` " +
           std::to_string(s.period);
  return {};
}

// A state assembled by hand with a broken buffer (the reader refuses such
// texts) is InvalidIndicatorState and stays as it was.
template <class D>
Result<std::vector<OutVec>> continue_buffered_state(typename D::Public& s, Inputs inputs, Flags optional_outputs) {
  OVIRA_CHECK(inputs.size() == D::kInputs);
  if (Status st = validate_inputs(inputs, 1); !st) return st.error();
  if (!s.state.usable() || s.state.buffer.capacity != s.period) return IndicatorError::InvalidIndicatorState;
  return continue_plain<D>(s.state, inputs, optional_outputs);
}

}  // namespace ovira::drivers
