/*
 * Checks a MultiTypeBuffer read from a state text, and writes and reads its two rows as one
 * two-element JSON array. json_check runs the shared ring checks in turn and returns the first
 * message, or "" when all pass.
 */
#include "ring_buffer/multi_type_buffer.hpp"

#include "ring_buffer/ring_checks.hpp"

namespace ovira {

std::string MultiTypeBuffer::json_check() const {
  std::string p = rb_detail::check_capacity(capacity);
  // Both rows hold exactly `capacity` entries, not a doubled copy, so per_slot stays 1.
  if (p.empty()) p = rb_detail::check_length("`vecs` value row", vecs.values.size(), capacity);
  if (p.empty()) p = rb_detail::check_length("`vecs` pair row", vecs.pairs.size(), capacity);
  if (p.empty()) p = rb_detail::check_positions(capacity, "`capacity`", index, count, &prev_idx);
  return p;
}

}  // namespace ovira

namespace ovira::json {

void Codec<MultiTypeRows>::write(Writer& w, const MultiTypeRows& v) {
  w.raw('[');
  Codec<std::vector<double>>::write(w, v.values);
  w.raw(',');
  Codec<std::vector<Pair>>::write(w, v.pairs);
  w.raw(']');
}

bool Codec<MultiTypeRows>::read(Reader& r, MultiTypeRows& v) {
  MultiTypeRows tmp;
  // Parsing goes into tmp, so a failed or short array leaves v as it was.
  const bool ok = read_fixed(r, 2, tuple_expecting(2), [&](std::size_t i) {
    return i == 0 ? Codec<std::vector<double>>::read(r, tmp.values) : Codec<std::vector<Pair>>::read(r, tmp.pairs);
  });
  if (ok) v = std::move(tmp);
  return ok;
}

}  // namespace ovira::json
