"""A short tour: whole input, streaming continuation, batches and pickling."""
import pickle

import numpy as np
import ovira

ind = ovira.indicators
rng = np.random.default_rng(7)
close = 100.0 + np.cumsum(rng.normal(0.0, 1.0, 500))

print("ovira", ovira.__version__, "-", len(ind.__all__), "submodules")
if not hasattr(ind, "sma"):
    raise SystemExit("sma is not built in this version")

(sma,), state = ind.sma.indicator([close[:400]], [20.0])
print("sma(20) over 400 bars:", len(sma), "values, last", round(sma[-1], 4))

(more,) = state.batch_indicator([close[400:]])
(whole,), _ = ind.sma.indicator([close], [20.0])
print("streamed 100 more bars; equal to the whole run:", np.array_equal(np.concatenate([sma, more]), whole))

restored = pickle.loads(pickle.dumps(state))
print("state pickles:", type(restored).__name__)

outs, states = ind.sma.simd_by_assets([[close], [close[::-1].copy()]], [20.0])
print("two assets in lanes:", [len(o[0]) for o in outs])
