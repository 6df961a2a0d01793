#pragma once
// The docstrings of an indicator submodule, composed once per submodule from
// its declaration.
//
// Every doc text is a header line (the function's name and parameter list,
// which the interpreter turns into the text signature), a line "--", an empty
// line and a body. The template's bodies:
//   - simd_by_assets: a summary line "Calculate <name> for multiple assets
//     using SIMD operations", the SIMD paragraph, the declaration's
//     `description` (if any), "Parameters:", "Returns:", with `doc_example`
//     an "Input Structure:" and an "Example:" section (four assets of
//     `doc_example_bars` bars each; where the example's options need more
//     bars, min_data says how many, and the walk goes on in whole steps of
//     that size, with a comment that says so), and the lane-count note;
//   - simd_by_options (only where the declaration sets `doc_by_options`): the
//     summary line "Calculate <name> for a single asset with multiple options
//     using SIMD", "Parameters:" and "Returns:";
//   - the declaration's `doc_lines` word single lines of these two bodies
//     (the description paragraph, a parameter or result line, the example)
//     where an indicator's own texts fix them, and leave the rest to the
//     template;
//   - with `documented_state` (the classes that write their own methods:
//     AtrState, DemaState, AdxState, ...): the class doc "<NAME> State wrapper
//     for Python", batch_indicator "Continue calculation with new data" with
//     "Args:" (the inputs) and "Returns:" (the outputs and optional outputs),
//     the pickle-protocol lines of __getstate__ and __setstate__ and get_info's
//     "Get indicator info";
//   - every other function and method: none (its __doc__ is None), and the
//     State class no doc.
// A non-null field of the declaration's `docs` replaces the template's body;
// "" leaves the function without one.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "binding/info.hpp"

namespace ovira::py {

// Doc bodies written by hand: the text after the header line and "--".
// nullptr: the template's body; "": no body.
struct Docs {
  const char* indicator = nullptr;
  const char* info = nullptr;
  const char* min_data = nullptr;
  const char* simd_by_assets = nullptr;
  const char* simd_by_options = nullptr;
  const char* batch_indicator = nullptr;
  const char* getstate = nullptr;
  const char* setstate = nullptr;
  const char* get_info = nullptr;
};

// Lines of the simd_by_assets and simd_by_options bodies that a declaration
// words itself; null: the template's line. The texts of the parameter and
// result lines are those after their "- name: " lead.
struct DocLines {
  const char* abbr = nullptr;         // the name in running text; null: the upper-case id
  const char* description = nullptr;  // the paragraph after the SIMD one, kept line for line
  const char* options = nullptr;      // "- options: ..." of simd_by_assets
  const char* optional_outputs = nullptr;  // "- optional_outputs: ..." of simd_by_assets
  const char* outputs = nullptr;      // "  - outputs: ..." of simd_by_assets
  const char* by_options_optional_outputs = nullptr;  // "- optional_outputs: ..." of simd_by_options
  // The short form: inputs, options and outputs named "for <abbr>
  // calculation" / "<abbr> results" only, optional outputs as "additional
  // outputs" (ATR, HMA, PSAR, ...).
  bool short_form = false;
  const char* example_comment = nullptr;  // the comment on the example's options line
  const char* example = nullptr;  // the code of the Example section, written whole
};

// What the template reads from a declaration.
struct DocSource {
  const IndicatorInfo* info = nullptr;
  const char* id = "";
  const char* class_name = "";
  const char* description = nullptr;  // one sentence on what the indicator is, or null
  const char* doc_name = nullptr;     // the name in summary lines; null: "SMA (Simple Moving Average)"
  const char* doc_example = nullptr;  // the options of the Example section ("[14.0]"); null: no example
  std::size_t example_bars = 100;     // bars per asset in the Example section
  // The indicator's min_data: the bars the example's options need.
  std::uint64_t (*min_data)(std::span<const double>) = nullptr;
  bool has_by_options = false;        // the submodule has simd_by_options
  bool doc_by_options = false;        // and its doc has a body
  bool min_data_ignored = false;      // min_data's parameter is `_options`
  bool documented_state = false;      // the State class and its methods have docs
  bool optional_in_outputs = false;   // flag-selected outputs are listed in `outputs`
  const char* state_doc = nullptr;    // a hand-written class doc
  DocLines lines;                     // lines worded by the declaration
  Docs docs;                          // hand-written bodies
};

// Whole doc texts (header, "--", body), one per function and method.
struct DocTexts {
  std::string indicator, info, min_data, simd_by_assets, simd_by_options;
  std::string batch_indicator, getstate, setstate, get_info;
  std::string state_doc;  // the class doc itself (no header); empty: none
};

std::string make_doc(const char* header, const char* body);
DocTexts compose_docs(const DocSource& s);

// The doc texts of declaration D, composed on first use and kept for the
// life of the process (the method records point into them).
template <class D>
const DocTexts& docs_of() {
  static const DocTexts texts = compose_docs(DocSource{
      .info = &D::info,
      .id = D::id,
      .class_name = D::class_name,
      .description = D::description,
      .doc_name = D::doc_name,
      .doc_example = D::doc_example,
      .example_bars = D::doc_example_bars,
      .min_data = +[](std::span<const double> o) -> std::uint64_t { return D::min_data(o); },
      .has_by_options = requires { D::template by_option<2>; },
      .doc_by_options = D::doc_by_options,
      .min_data_ignored = D::min_data_form == decltype(D::min_data_form)::Ignored,
      .documented_state = D::documented_state,
      .optional_in_outputs = D::optional_listed_in_outputs,
      .state_doc = D::state_doc,
      .lines = D::doc_lines,
      .docs = D::docs,
  });
  return texts;
}

}  // namespace ovira::py
