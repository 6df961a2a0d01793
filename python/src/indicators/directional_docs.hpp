#pragma once
// The simd_by_assets help text of the `di` and `dx` submodules: one layout,
// with each submodule's own title, paragraph, result line, class and id.
// Adjacent string literals, so the text is one constant.
#define OVIRA_DIRECTIONAL_ASSETS_DOC(ABBR, NAME, PARAGRAPH, RESULTS, CLASS, ID, EXAMPLE_NOTE)                     \
  "Calculate " ABBR " (" NAME ") for multiple assets using SIMD operations\n"                                      \
  "\n"                                                                                                             \
  "This function processes multiple assets simultaneously for improved performance\n"                              \
  "using SIMD (Single Instruction, Multiple Data) operations.\n"                                                   \
  "\n" PARAGRAPH "\n"                                                                                              \
  "\n"                                                                                                             \
  "Parameters:\n"                                                                                                  \
  "- inputs: Vector of asset inputs, where each asset contains [high, low, close] arrays\n"                        \
  "- options: Vector containing [period] for the " ABBR " calculation\n"                                           \
  "- optional_outputs: Optional list of booleans for additional outputs\n"                                         \
  "\n"                                                                                                             \
  "Returns:\n"                                                                                                     \
  "- Tuple of (outputs, states) where:\n"                                                                          \
  "  - outputs: Vector of " ABBR " results for each asset (" RESULTS ")\n"                                         \
  "  - states: Vector of " CLASS " objects for continuing calculations\n"                                          \
  "\n"                                                                                                             \
  "Input Structure:\n"                                                                                             \
  "The inputs parameter should be structured as:\n"                                                                \
  "```\n"                                                                                                          \
  "[\n"                                                                                                            \
  "    [high_asset1, low_asset1, close_asset1],  # Asset 1\n"                                                      \
  "    [high_asset2, low_asset2, close_asset2],  # Asset 2\n"                                                      \
  "    # ... more assets\n"                                                                                        \
  "]\n"                                                                                                            \
  "```\n"                                                                                                          \
  "\n"                                                                                                             \
  "Example:\n"                                                                                                     \
  "```python\n"                                                                                                    \
  "import numpy as np\n"                                                                                           \
  "import ovira as ov\n"                                                                                           \
  "\n"                                                                                                             \
  "rng = np.random.default_rng(0)\n"                                                                               \
  "inputs = []\n"                                                                                                  \
  "for _ in range(4):  # 4 assets of 20 bars\n"                                                                    \
  "    close = 100.0 + np.cumsum(rng.normal(0.0, 1.0, 20))\n"                                                      \
  "    inputs.append([close + 1.0, close - 1.0, close])  # [high, low, close]\n"                                   \
  "options = [14.0]  # [period]\n"                                                                                 \
  "outputs, states = ov.indicators." ID ".simd_by_assets(inputs, options, None)\n"                                 \
  "# outputs[0] holds asset 1's " EXAMPLE_NOTE "\n"                                                                 \
  "```\n"                                                                                                          \
  "\n"                                                                                                             \
  "Note: This function only supports SIMD lane counts (2, 4, 8, or 16 assets).\n"                                  \
  "For other numbers of assets, use the regular indicator function for each asset individually."
