/*
 * Builds the docstrings of an indicator's module functions and state methods from a DocSource.
 * Each text is a signature header, a "--" separator and a body, which is the form CPython reads
 * text signatures from. A hand-written body in s.docs or s.lines always wins over the composed
 * one. compose_docs derives the display names once and hands them to the body builders, of which
 * assets_body composes the longest text, including a runnable example script.
 */
#include "binding/docs.hpp"

#include <cctype>
#include <charconv>
#include <system_error>
#include <string>
#include <string_view>
#include <vector>

namespace ovira::py {
namespace {

constexpr std::size_t kWidth = 80;  // description lines are wrapped to this width

// Each byte goes through unsigned char, because toupper on a negative char is undefined.
std::string upper(const char* s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

// "[a, b, c]"; `suffix` is appended to every name ("high_asset1").
std::string list_text(const Names& names, const std::string& suffix = "") {
  std::string r("[");
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) r += ", ";
    r += names[i];
    r += suffix;
  }
  return r + "]";
}

// `text` with its words wrapped to kWidth columns; line breaks in it are kept.
std::string wrapped(const char* text) {
  // A word is added to the current line unless the line is non-empty and the word would push it
  // past kWidth. A 78-column line plus the word "ab" gives 78+1+2=81, so "ab" starts a new line. A
  // word longer than kWidth is never split. Runs of spaces yield no empty words.
  std::string out, line, word;
  auto flush_word = [&] {
    if (word.empty()) return;
    if (!line.empty() && line.size() + 1 + word.size() > kWidth) {
      out += line + '\n';
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
    word.clear();
  };
  for (const char* p = text;; ++p) {
    if (*p == ' ' || *p == '\n' || *p == '\0') {
      flush_word();
      if (*p == ' ') continue;
      // A newline or the end of the text closes the line, so a trailing newline in the text
      // survives in the output.
      out += line;
      line.clear();
      if (*p == '\0') break;
      out += '\n';
    } else {
      word += *p;
    }
  }
  return out;
}

struct DocNames {
  std::string name;  // in summary lines
  std::string abbr;  // in running text
};

// The expression of one input of the example, given the asset's `price` walk.
const char* example_series(std::string_view input) {
  if (input == "high") return "price + 1.0";
  if (input == "low") return "price - 1.0";
  if (input == "open") return "price - 0.5";
  if (input == "volume") return "rng.uniform(1000.0, 2000.0, price.size)";
  return "price";
}

// The numbers of an options list as the example writes it ("[12.0, 26.0]",
// "[5.0, 20.0, 0.2]"). from_chars reads them whatever the C locale says a
// decimal point is.
std::vector<double> option_values(std::string_view list) {
  // Characters that do not start a number are skipped one at a time. "[5.0, 20.0, 0.2]" yields 5,
  // 20 and 0.2, and "[]" yields nothing.
  std::vector<double> v;
  const char* p = list.data();
  const char* const end = p + list.size();
  while (p < end) {
    double x = 0.0;
    const std::from_chars_result r = std::from_chars(p, end, x);
    if (r.ec == std::errc{}) {
      v.push_back(x);
      p = r.ptr;
    } else {
      ++p;  // '[', ',', ' ' or ']'
    }
  }
  return v;
}

// "CCI(20)", "APO(12, 26)", "VIDYA(5, 20, 0.2)", "EMV": the indicator with the
// example's options, each as written there less a trailing ".0".
std::string called(const std::string& abbr, std::string_view list) {
  // "[12.0, 26.0]" gives the items "12.0" and "26.0", which become "12" and "26", so the result is
  // "APO(12, 26)". A bare ".0" is too short to be trimmed. An empty list gives the abbreviation
  // alone.
  std::string args, item;
  auto flush = [&] {
    if (item.size() > 2 && item.ends_with(".0")) item.resize(item.size() - 2);
    if (!item.empty()) args += (args.empty() ? "" : ", ") + item;
    item.clear();
  };
  for (const char c : list) {
    if (c == ',' || c == ']') flush();
    else if (c != '[' && c != ' ') item += c;
  }
  // Flushes a last item when the list lacks a closing ']'.
  flush();
  return args.empty() ? abbr : abbr + "(" + args + ")";
}

// The lines of the composed example that build one asset's `price` walk:
// `bars` bars, and where the options need more (min_data), the walk goes on
// in whole steps of `bars` until it has them, with a comment that says why.
std::string example_walk(const DocSource& s, const DocNames& n) {
  // The bars==0 guard keeps the division below from dividing by zero. A null min_data means no
  // extension.
  const std::size_t bars = s.example_bars;
  const std::string step = std::to_string(bars);
  std::string d = "    price = 100.0 + np.cumsum(rng.normal(0.0, 1.0, " + step + "))\n";
  const std::vector<double> options = option_values(s.doc_example);
  const std::uint64_t need = s.min_data ? s.min_data(std::span<const double>(options.data(), options.size())) : 0;
  if (bars == 0 || need <= bars) return d;
  // Traced: bars 50 and need 120 give 119/50*50 = 100 more, so 150 bars in total. Need 100 gives
  // 50 more, exactly 100.
  const std::uint64_t more = (need - 1) / bars * bars;  // whole steps of `bars` until `need` is reached
  d += "    # " + called(n.abbr, s.doc_example) + " needs min_data(" + s.doc_example + ") = " + std::to_string(need) +
       " bars: the walk goes on for " + std::to_string(more) + " more\n";
  d += "    price = np.concatenate([price, price[-1] + np.cumsum(rng.normal(0.0, 1.0, " + std::to_string(more) +
       "))])\n";
  return d;
}

// A declaration's own line if it words one, else the template's.
std::string line_or(const char* own, std::string composed) { return own ? std::string(own) : composed; }

// The optional_outputs line of simd_by_assets: the outputs the flags select,
// or that there are none.
std::string optional_outputs_text(const DocSource& s, const DocNames& n) {
  // Precedence is short form, then the named optional outputs, then a bare line when optional
  // outputs are among the outputs, then "none available".
  const IndicatorInfo& info = *s.info;
  if (s.lines.short_form) return "Optional list of booleans for additional outputs";
  if (info.optional_outputs.size() != 0)
    return "Optional list of booleans for selecting outputs (" + list_text(info.optional_outputs) + ")";
  if (s.optional_in_outputs) return "Optional list of booleans for selecting outputs";
  return "Optional list of booleans for additional outputs (none available for " + n.abbr + ")";
}

// Composes the simd_by_assets body. short_form switches the parameter lines to generic wording. A
// hand-written description is used verbatim, while the source description is wrapped to kWidth.
// The input-structure block and the example appear only when there is an example option list or a
// hand-written example. A hand-written example replaces the whole composed script, so
// s.doc_example is read only when it is present.
std::string assets_body(const DocSource& s, const DocNames& n) {
  const IndicatorInfo& info = *s.info;
  const DocLines& own = s.lines;
  const std::size_t k = info.options.size();
  const bool brief = own.short_form;
  std::string d;
  d += "Calculate " + n.name + " for multiple assets using SIMD operations\n\n";
  d += "This function processes multiple assets simultaneously for improved performance\n";
  d += "using SIMD (Single Instruction, Multiple Data) operations.\n\n";
  if (own.description)
    d += std::string(own.description) + "\n\n";
  else if (s.description)
    d += wrapped(s.description) + "\n\n";

  std::string options;
  if (brief)
    options = "Vector of options for " + n.abbr + " calculation";
  else if (k == 0)
    options = "Empty vector (" + n.abbr + " has no options)";
  else
    options = "Vector with " + std::to_string(k) + (k == 1 ? " option " : " options ") + list_text(info.options);
  d += "Parameters:\n";
  if (brief)
    d += "- inputs: Vector of asset inputs for " + n.abbr + " calculation\n";
  else
    d += "- inputs: Vector of asset inputs, where each asset contains " + list_text(info.inputs) + " arrays\n";
  d += "- options: " + line_or(own.options, options) + "\n";
  d += "- optional_outputs: " + line_or(own.optional_outputs, optional_outputs_text(s, n)) + "\n";

  d += "\nReturns:\n";
  d += "- Tuple of (outputs, states) where:\n";
  d += "  - outputs: " + line_or(own.outputs, "Vector of " + n.abbr + " results for each asset") + "\n";
  d += std::string("  - states: Vector of ") + s.class_name + " objects for continuing calculations\n";

  if (s.doc_example || own.example) {
    d += "\nInput Structure:\nThe inputs parameter should be structured as:\n```\n[\n";
    // Shows two sample asset rows, with each input name suffixed "_asset1" or "_asset2".
    for (int a = 1; a <= 2; ++a)
      d += "    " + list_text(info.inputs, "_asset" + std::to_string(a)) + ",  # Asset " + std::to_string(a) + "\n";
    d += "    # ... more assets\n]\n```\n";

    d += "\nExample:\n```python\n";
    if (own.example) {
      d += own.example;
    } else {
      d += "import numpy as np\nimport ovira as ov\n\n";
      d += "rng = np.random.default_rng(0)\ninputs = []\n";
      // The script builds 4 assets, and the outputs and states comment loops below match that
      // count.
      d += "for _ in range(4):  # 4 assets: 2, 4, 8 or 16 are supported\n";
      d += example_walk(s, n);
      d += "    inputs.append([";
      for (std::size_t i = 0; i < info.inputs.size(); ++i) {
        if (i) d += ", ";
        d += example_series(info.inputs[i]);
      }
      d += "])  # " + list_text(info.inputs) + "\n";
      d += std::string("options = ") + s.doc_example + "  # " +
           line_or(own.example_comment, list_text(info.options)) + "\n";
      d += "# Calculate " + n.abbr + " for all assets using SIMD\n";
      d += std::string("outputs, states = ov.indicators.") + s.id + ".simd_by_assets(inputs, options, None)\n";
      for (int a = 0; a < 4; ++a)
        d += "# outputs[" + std::to_string(a) + "] contains " + n.abbr + " values for asset " + std::to_string(a + 1) +
             "\n";
      for (int a = 0; a < 4; ++a)
        d += "# states[" + std::to_string(a) + "] contains the state for asset " + std::to_string(a + 1) +
             " (for continuation)\n";
    }
    d += "```\n";
  }

  d += "\nNote: This function only supports SIMD lane counts (2, 4, 8, or 16 assets).\n";
  d += "For other numbers of assets, use the regular indicator function for each asset individually.";
  return d;
}

// Composed only for indicators with a by-options entry point. Only its optional_outputs line can
// be replaced by hand.
std::string options_body(const DocSource& s, const DocNames& n) {
  const IndicatorInfo& info = *s.info;
  std::string d;
  d += "Calculate " + n.name + " for a single asset with multiple options using SIMD\n\n";
  d += "Parameters:\n";
  d += "- inputs: List of numpy arrays " + list_text(info.inputs) + "\n";
  d += "- options: List of option arrays, where each array contains " + list_text(info.options) + "\n";
  d += "- optional_outputs: " +
       line_or(s.lines.by_options_optional_outputs, "Optional list of booleans for additional outputs") + "\n";
  d += "\nReturns:\n";
  d += "- Tuple of (outputs, states) where:\n";
  d += "  - outputs: Vector of " + n.abbr + " results for each option set\n";
  d += std::string("  - states: Vector of ") + s.class_name + " objects for continuing calculations";
  return d;
}

// The optional outputs are listed after the regular ones, matching the order of the returned list.
std::string batch_body(const IndicatorInfo& info) {
  std::string d("Continue calculation with new data\n\nArgs:\n    inputs: Array of input arrays ");
  d += list_text(info.inputs) + "\n\nReturns:\n    List of output arrays " + list_text(info.outputs);
  if (info.optional_outputs.size() != 0) d += " + optional outputs " + list_text(info.optional_outputs);
  return d;
}

// The hand-written body if there is one, else the template's.
std::string doc(const char* header, const char* own, const std::string& composed = {}) {
  return make_doc(header, own ? own : composed.c_str());
}

}  // namespace

// A null body leaves the text ending with the blank line after "--".
std::string make_doc(const char* header, const char* body) {
  std::string d(header);
  d.append("\n--\n\n");
  if (body) d.append(body);
  return d;
}

// The abbreviation defaults to the uppercased info name. The summary name defaults to "NAME (full
// name)".
DocTexts compose_docs(const DocSource& s) {
  const std::string abbr = s.lines.abbr ? std::string(s.lines.abbr) : upper(s.info->name);
  const DocNames n{s.doc_name ? std::string(s.doc_name) : upper(s.info->name) + " (" + s.info->full_name + ")", abbr};
  const Docs& own = s.docs;
  DocTexts t;
  t.indicator = doc("indicator(inputs, options, optional_outputs=None)", own.indicator);
  t.info = doc("info()", own.info);
  t.min_data = doc(s.min_data_ignored ? "min_data(_options)" : "min_data(options)", own.min_data);
  // assets_body runs only when there is no hand-written text to use instead.
  t.simd_by_assets = doc("simd_by_assets(inputs, options, optional_outputs=None)", own.simd_by_assets,
                         own.simd_by_assets ? std::string() : assets_body(s, n));
  // Without a by-options entry point, simd_by_options stays empty. With one, the composed body is
  // used only when doc_by_options is set and nothing is hand-written.
  if (s.has_by_options)
    t.simd_by_options = doc("simd_by_options(inputs, options, optional_outputs=None)", own.simd_by_options,
                            s.doc_by_options && !own.simd_by_options ? options_body(s, n) : std::string());
  // st gates only the composed bodies of the state methods; hand-written ones are used either way.
  const bool st = s.documented_state;
  t.batch_indicator = doc("batch_indicator($self, inputs, optional_outputs=None)", own.batch_indicator,
                          st ? batch_body(*s.info) : std::string());
  t.getstate = doc("__getstate__($self)", own.getstate,
                   st ? "Implement Python's pickle protocol - returns state as Python dict/primitives" : "");
  t.setstate = doc("__setstate__($self, state)", own.setstate,
                   st ? "Implement Python's pickle protocol - restores state from Python dict/primitives" : "");
  t.get_info = doc("get_info($self)", own.get_info, st ? "Get indicator info" : "");
  // state_doc stays empty when there is neither a given text nor a documented state.
  if (s.state_doc)
    t.state_doc = s.state_doc;
  else if (st)
    t.state_doc = n.abbr + " State wrapper for Python";
  return t;
}

}  // namespace ovira::py
