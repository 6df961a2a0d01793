/*
 * Maps C++ values to and from JSON through Codec<T>, a pair of static write and read functions
 * chosen per type: scalars, vectors, fixed arrays, tuples, and any record that declares json_rules
 * and json_fields. Writers only append to a Writer. Readers pull tokens from a Reader and return
 * false once it holds an error, so every caller stops at the first failure. Each sequence or map
 * reader lowers Reader::depth after its closing bracket, balancing begin_seq or begin_map. Records
 * end in accept, and write/read at the bottom are the entry points.
 */
#pragma once
// Records declare their JSON form once; writer and reader come from it.
//
//   struct State {
//     double sum; double multiplier; json::Unit state;
//     static constexpr json::Rules json_rules{"struct State"};
//     static constexpr auto json_fields() {
//       return std::make_tuple(json::field("sum", &State::sum),
//                              json::field("multiplier", &State::multiplier),
//                              json::field("state", &State::state));
//     }
//     // optional: invariants the continuation relies on; "" when they hold
//     std::string json_check() const;
//     // optional: fills the fields that the text leaves out from those it
//     // holds, once json_check has passed
//     void json_derive();
//   };
//
//   std::string text = json::write(state);
//   json::Read<State> r = json::read<State>(text);
//
// A type with a hand-made form specialises Codec<T> with
//   static void write(Writer&, const T&);
//   static bool read(Reader&, T&);   // false after recording an error
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/json.hpp"

namespace ovira::json {

// A field that holds no data; written as null, read only from null.
struct Unit {
  friend bool operator==(const Unit&, const Unit&) = default;
};

// Skip passes over the value of a key that names no field; Refuse fails with the list of known
// keys.
enum class Unknown : std::uint8_t { Skip, Refuse };
// Under LastWins a repeated key is read again into the same member, so its later value overwrites
// the earlier one.
enum class Repeat : std::uint8_t { Refuse, LastWins };

struct Rules {
  const char* expecting;           // "struct State", "a Buffer struct", ...
  // When false, a '[' at the start of a record is reported as an invalid type instead of being
  // read by position.
  bool array_form = true;          // the fields may come as an array
  Unknown unknown = Unknown::Skip;
  Repeat repeat = Repeat::Refuse;
  bool unit_struct = false;        // a field-less record: written and read as null
};

template <class C, class M>
struct Field {
  const char* key;
  M C::*member;
};
template <class C, class M>
constexpr Field<C, M> field(const char* key, M C::*member) {
  return {key, member};
}

// Left undefined, so writing or reading a type with no specialisation fails to compile.
template <class T, class = void>
struct Codec;

// A type counts as a record exactly when it has a json_rules member; json_check and json_derive
// below are detected the same way and stay optional.
template <class T, class = void>
struct is_record : std::false_type {};
template <class T>
struct is_record<T, std::void_t<decltype(T::json_rules)>> : std::true_type {};

template <class T, class = void>
struct has_check : std::false_type {};
template <class T>
struct has_check<T, std::void_t<decltype(std::declval<const T&>().json_check())>> : std::true_type {};

template <class T, class = void>
struct has_derive : std::false_type {};
template <class T>
struct has_derive<T, std::void_t<decltype(std::declval<T&>().json_derive())>> : std::true_type {};

// ---- scalars ----
template <>
struct Codec<double> {
  static void write(Writer& w, double x) { w.f64(x); }
  static bool read(Reader& r, double& x) { return r.read_f64(x); }
};
template <>
struct Codec<std::uint64_t> {
  static void write(Writer& w, std::uint64_t x) { w.u64(x); }
  // The bound is every bit set, so the only limit is the u64 range itself.
  static bool read(Reader& r, std::uint64_t& x) { return r.read_uint(x, ~std::uint64_t{0}, "u64"); }
};
template <>
struct Codec<std::uint32_t> {
  static void write(Writer& w, std::uint32_t x) { w.u64(x); }
  static bool read(Reader& r, std::uint32_t& x) {
    std::uint64_t v = 0;
    // The narrowing cast keeps the value only because read_uint was asked to hold it to the 32-bit
    // maximum.
    if (!r.read_uint(v, 0xFFFFFFFFu, "u32")) return false;
    x = static_cast<std::uint32_t>(v);
    return true;
  }
};
template <>
struct Codec<std::uint16_t> {
  static void write(Writer& w, std::uint16_t x) { w.u64(x); }
  static bool read(Reader& r, std::uint16_t& x) {
    std::uint64_t v = 0;
    if (!r.read_uint(v, 0xFFFFu, "u16")) return false;
    x = static_cast<std::uint16_t>(v);
    return true;
  }
};
template <>
struct Codec<bool> {
  static void write(Writer& w, bool x) { w.boolean(x); }
  static bool read(Reader& r, bool& x) { return r.read_bool(x); }
};
template <>
struct Codec<Unit> {
  static void write(Writer& w, const Unit&) { w.null(); }
  static bool read(Reader& r, Unit&) { return r.read_null("unit"); }
};

// ---- lists of any length: "a sequence" ----
template <class T>
struct Codec<std::vector<T>> {
  static void write(Writer& w, const std::vector<T>& v) {
    w.raw('[');
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) w.raw(',');
      Codec<T>::write(w, v[i]);
    }
    w.raw(']');
  }
  // The vector is cleared only after '[' is accepted; if an element fails, v keeps the elements
  // read so far.
  static bool read(Reader& r, std::vector<T>& v) {
    if (!r.begin_seq("a sequence")) return false;
    v.clear();
    bool has = false;
    for (bool first = true;; first = false) {
      if (!r.seq_next(has, first)) return false;
      if (!has) break;
      // Each element is default-constructed in place and then filled, so T must be
      // default-constructible.
      v.emplace_back();
      if (!Codec<T>::read(r, v.back())) return false;
    }
    --r.depth;
    return true;
  }
};

inline std::string array_expecting(std::size_t n) { return "an array of length " + std::to_string(n); }
inline std::string tuple_expecting(std::size_t n) { return "a tuple of size " + std::to_string(n); }

// Exactly n elements read by `each(i)`; fewer is "invalid length", more is
// "trailing characters".
template <class F>
bool read_fixed(Reader& r, std::size_t n, const std::string& expecting, F&& each) {
  // For n = 3 and the text [1,2], seq_next reports no element at i = 2, giving "invalid length 2,
  // expected ...".
  if (!r.begin_seq(expecting)) return false;
  bool has = false;
  for (std::size_t i = 0; i < n; ++i) {
    if (!r.seq_next(has, i == 0)) return false;
    if (!has) return r.fail("invalid length " + std::to_string(i) + ", expected " + expecting);
    if (!each(i)) return false;
  }
  // With n = 0 no call above has consumed anything, so the first seq_next here either closes the
  // ']' or finds an element, which is refused as trailing characters.
  if (n == 0) {
    if (!r.seq_next(has, true)) return false;
    if (has) return r.fail_peek("trailing characters");
    --r.depth;
    return true;
  }
  // For n > 0 the closing ']' must follow the last element; a further element is refused by
  // end_seq.
  return r.end_seq();
}

// ---- fixed-length arrays: "an array of length N" ----
template <class T, std::size_t N>
struct Codec<std::array<T, N>> {
  static void write(Writer& w, const std::array<T, N>& a) {
    w.raw('[');
    for (std::size_t i = 0; i < N; ++i) {
      if (i) w.raw(',');
      Codec<T>::write(w, a[i]);
    }
    w.raw(']');
  }
  static bool read(Reader& r, std::array<T, N>& a) {
    // Elements are read into a temporary, so a failure leaves `a` unchanged.
    std::array<T, N> tmp{};
    if (!read_fixed(r, N, array_expecting(N), [&](std::size_t i) { return Codec<T>::read(r, tmp[i]); }))
      return false;
    a = tmp;
    return true;
  }
};

// ---- tuples: "a tuple of size N" ----
template <class... Ts>
struct Codec<std::tuple<Ts...>> {
  static void write(Writer& w, const std::tuple<Ts...>& t) {
    w.raw('[');
    std::size_t i = 0;
    // The fold writes the elements in tuple order, and i++ puts a comma before every element
    // except the first.
    std::apply([&](const auto&... x) { ((i++ ? w.raw(',') : void(), Codec<std::decay_t<decltype(x)>>::write(w, x)), ...); }, t);
    w.raw(']');
  }
  static bool read(Reader& r, std::tuple<Ts...>& t) {
    std::tuple<Ts...> tmp{};
    bool ok = read_fixed(r, sizeof...(Ts), tuple_expecting(sizeof...(Ts)), [&](std::size_t i) {
      return read_nth(r, tmp, i, std::index_sequence_for<Ts...>{});
    });
    if (ok) t = std::move(tmp);
    return ok;
  }

 private:
  template <std::size_t... I>
  static bool read_nth(Reader& r, std::tuple<Ts...>& t, std::size_t i, std::index_sequence<I...>) {
    bool ok = false;
    ((i == I ? (ok = Codec<std::tuple_element_t<I, std::tuple<Ts...>>>::read(r, std::get<I>(t)), 0) : 0), ...);
    return ok;
  }
};

// ---- records ----
namespace detail {

std::string unknown_field_text(std::string_view key, const char* const* names, std::size_t n);
std::string elements_text(const char* expecting, std::size_t n);

template <class R>
constexpr std::size_t field_count() {
  return std::tuple_size_v<decltype(R::json_fields())>;
}

template <class R>
const char* const* field_names() {
  // Built once per record type from the keys of json_fields; the size is at least 1 so a
  // field-less record still has an array to point into.
  static const auto names = [] {
    std::array<const char*, field_count<R>() == 0 ? 1 : field_count<R>()> a{};
    std::size_t i = 0;
    std::apply([&](const auto&... f) { ((a[i++] = f.key), ...); }, R::json_fields());
    return a;
  }();
  return names.data();
}

// The same runtime-to-compile-time dispatch as read_nth, with the codec chosen from the type of
// the member pointer at index I.
template <class R, std::size_t... I>
bool read_field_at(Reader& r, R& rec, std::size_t idx, std::index_sequence<I...>) {
  constexpr auto fields = R::json_fields();
  bool ok = false;
  ((idx == I ? (ok = Codec<std::decay_t<decltype(rec.*(std::get<I>(fields).member))>>::read(
                    r, rec.*(std::get<I>(fields).member)),
                0)
             : 0),
   ...);
  return ok;
}

}  // namespace detail

// The end of every reader of a checked value (records, and the rings with
// codecs of their own): its json_check() (a text that breaks an invariant is
// refused as "invalid state: ..."), its json_derive(), then the value handed
// over.
template <class T>
bool accept(Reader& r, std::type_identity_t<T>&& value, T& out) {
  // Order matters: the check sees the value as read, derive fills the remaining fields only after
  // the check passes, and out is written last, so a refused text leaves out unchanged.
  if constexpr (has_check<T>::value) {
    const std::string problem = value.json_check();
    if (!problem.empty()) return r.fail("invalid state: " + problem);
  }
  if constexpr (has_derive<T>::value) value.json_derive();
  out = std::move(value);
  return true;
}

template <class R>
struct Codec<R, std::enable_if_t<is_record<R>::value>> {
  static constexpr std::size_t N = detail::field_count<R>();

  static void write(Writer& w, const R& rec) {
    if constexpr (R::json_rules.unit_struct) {
      w.null();
    } else {
      w.raw('{');
      std::size_t i = 0;
      std::apply(
          [&](const auto&... f) {
            ((i++ ? w.raw(',') : void(), w.key(f.key),
              Codec<std::decay_t<decltype(rec.*(f.member))>>::write(w, rec.*(f.member))),
             ...);
          },
          R::json_fields());
      w.raw('}');
    }
  }

  static bool read(Reader& r, R& out) {
    constexpr Rules rules = R::json_rules;
    if constexpr (rules.unit_struct) {
      // Only 'n' can start null. Any other start goes to invalid_type so that the error names this
      // record's expecting text.
      if (r.peek() != 'n') return r.invalid_type(rules.expecting);
      return r.read_null(rules.expecting);
    } else {
      // A fresh record is filled and then handed to accept, so out is untouched when reading
      // fails.
      R rec{};
      const int c = r.peek();
      if (c == '{') {
        if (!r.begin_map(rules.expecting)) return false;
        // `seen` keeps one bit per field in a 64-bit word, which limits a record to 64 fields.
        static_assert(N <= 64, "too many fields");
        std::uint64_t seen = 0;
        bool has = false;
        std::string key;
        const char* const* names = detail::field_names<R>();
        for (bool first = true;; first = false) {
          if (!r.map_next(has, first, key)) return false;
          if (!has) break;
          // A linear search over the names; idx stays N for a key that matches no field.
          std::size_t idx = N;
          for (std::size_t k = 0; k < N; ++k)
            if (key == names[k]) {
              idx = k;
              break;
            }
          if (idx == N) {
            if (rules.unknown == Unknown::Refuse) return r.fail(detail::unknown_field_text(key, names, N));
            if (!r.skip_value()) return false;
            continue;
          }
          // Under LastWins the repeated key falls through and is read again over the earlier
          // value.
          if ((seen >> idx) & 1u) {
            if (rules.repeat == Repeat::Refuse) return r.fail("duplicate field `" + key + "`");
          }
          seen |= std::uint64_t{1} << idx;
          if (!detail::read_field_at(r, rec, idx, std::make_index_sequence<N>{})) return false;
        }
        --r.depth;
        // Every field is required. Because the check runs after the closing '}', the first absent
        // field in declaration order is the one reported.
        for (std::size_t k = 0; k < N; ++k)
          if (!((seen >> k) & 1u)) return r.fail(std::string("missing field `") + names[k] + "`");
      } else if (c == '[' && rules.array_form) {
        // For example, "struct State with 3 elements"; the elements map to the fields in
        // declaration order.
        const std::string expecting = detail::elements_text(rules.expecting, N);
        if (!read_fixed(r, N, expecting,
                        [&](std::size_t i) { return detail::read_field_at(r, rec, i, std::make_index_sequence<N>{}); }))
          return false;
      } else {
        return r.invalid_type(rules.expecting);
      }
      // Both forms reach the same check and derive step.
      return json::accept(r, std::move(rec), out);
    }
  }
};

// ---- entry points ----
template <class T>
class Read {
 public:
  // A Read holds either a value or an error text, and ok() tells which one.
  static Read success(T v) {
    Read r;
    r.v_ = std::move(v);
    return r;
  }
  static Read failure(std::string e) {
    Read r;
    r.e_ = std::move(e);
    return r;
  }
  bool ok() const { return v_.has_value(); }
  T& value() & { return *v_; }
  T&& value() && { return std::move(*v_); }
  const std::string& error() const { return e_; }

 private:
  std::optional<T> v_;
  std::string e_;
};

template <class T>
std::string write(const T& value) {
  // Writing cannot fail, so the text is returned directly.
  Writer w;
  Codec<T>::write(w, value);
  return w.take();
}

template <class T>
Read<T> read(std::string_view text) {
  Reader r(text);
  T value{};
  // The value must be followed by nothing but blanks; either failure returns the first error the
  // Reader recorded, which ends with its line and column.
  if (!Codec<T>::read(r, value) || !r.finish()) return Read<T>::failure(r.error());
  return Read<T>::success(std::move(value));
}

}  // namespace ovira::json
