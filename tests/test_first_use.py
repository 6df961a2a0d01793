"""Objects made on first use (the candlestick pattern dicts, NumPy's C API,
the internal-failure type) and the module body itself, under re-entry from
finalizers and import hooks, under threads, in sub-interpreters and under
allocation failures.

A call that runs Python code while it makes something (a collection started
by an allocation runs finalizers; an import runs hooks) may meet another call
that made the same thing meanwhile: it takes what the other stored, never
fails for it, never blocks on it. Cases that need a process of their own
(NumPy not yet imported, injected allocation failures) run in a subprocess.
"""
import gc
import importlib.util
import os
import subprocess
import sys
import textwrap
import threading

import numpy as np
import pytest

import ovira


def _second_instance():
    spec = importlib.util.find_spec("ovira")
    m = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(m)
    return m


def _run_python(code, timeout=120):
    """Runs `code` in a fresh interpreter process; its stdout lines."""
    r = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True,
                       env=dict(os.environ), timeout=timeout)
    assert r.returncode == 0, r.stderr
    return r.stdout.split()


def _needs_testcapi(*names):
    testcapi = pytest.importorskip("_testcapi")
    for n in names:
        if not hasattr(testcapi, n):
            pytest.skip(f"_testcapi has no {n} in this build")
    return testcapi


@pytest.fixture(scope="module")
def bars():
    rng = np.random.default_rng(9)
    c = 100.0 + np.cumsum(rng.normal(size=300))
    o = np.roll(c, 1)
    return o, np.maximum(o, c) + 0.5, np.minimum(o, c) - 0.5, c


def _at_next_collection(inner):
    """Arms a finalizer that runs `inner()` at the next collection and makes
    every allocation start one; returns the list that gets what inner gave.
    Nothing is allocated after the arming: the next allocation is the
    caller's. `_disarm()` restores the thresholds."""
    got = []

    class Finalized:
        def __del__(self):
            try:
                got.append(inner())
            except BaseException as e:  # noqa: BLE001 - reported through `got`
                got.append(e)

    gc.collect()
    t = Finalized()
    t.me = t
    del t
    gc.set_threshold(1)
    return got


_THRESHOLDS = gc.get_threshold()


def _disarm():
    gc.set_threshold(*_THRESHOLDS)


def _while_a_finalizer_calls(inner, f, *args):
    """Calls f(*args) with a finalizer armed to run inner() at the first
    collection the call starts; (what f gave, what inner gave)."""
    got = _at_next_collection(inner)
    try:
        return f(*args), got
    finally:
        _disarm()


# ---------------------------------------------------------------- candlestick pattern dicts


def test_pattern_dicts_made_meanwhile_by_a_finalizer(bars):
    o, h, l, c = bars
    want = ovira.indicators.candlestick.candlestick(o, h, l, c)
    cdl = _second_instance().indicators.candlestick  # its pattern dicts are not made yet
    got, inner = _while_a_finalizer_calls(lambda: cdl.candlestick(o, h, l, c), cdl.candlestick, o, h, l, c)
    assert len(inner) == 1 and not isinstance(inner[0], BaseException), inner
    for patterns, state in (got, inner[0]):
        assert patterns == want[0] and state.to_json() == want[1].to_json()


def test_first_continuation_with_a_finalizer_keeps_its_bars(bars):
    o, h, l, c = bars
    cdl = ovira.indicators.candlestick
    _, start = cdl.candlestick(o[:200], h[:200], l[:200], c[:200])
    want = cdl.CandlestickState.from_json(start.to_json())
    want_patterns = want.batch_indicator(o[200:], h[200:], l[200:], c[200:])
    # a state of an instance whose pattern dicts are not made yet
    m2 = _second_instance().indicators.candlestick
    s = m2.CandlestickState.from_json(start.to_json())
    got, inner = _while_a_finalizer_calls(lambda: m2.candlestick(o, h, l, c), s.batch_indicator,
                                          o[200:], h[200:], l[200:], c[200:])
    assert len(inner) == 1 and not isinstance(inner[0], BaseException), inner
    assert got == want_patterns and any(got)
    assert s.to_json() == want.to_json()


def test_first_uses_on_two_threads_overlap(bars):
    # Thread A pauses in a finalizer during its first use; thread B makes the
    # pattern dicts and returns before A stores its own.
    o, h, l, c = bars
    want = ovira.indicators.candlestick.candlestick(o, h, l, c)[0]
    cdl = _second_instance().indicators.candlestick
    b_go, b_done = threading.Event(), threading.Event()
    results = {}

    def pause():
        b_go.set()
        assert b_done.wait(60)
        return "paused"

    def thread_a():
        inner = _at_next_collection(pause)
        try:
            got = cdl.candlestick(o, h, l, c)
        except BaseException as e:  # noqa: BLE001
            got = (e,)
        finally:
            _disarm()
            b_go.set()  # never leave B waiting
        results["a"] = got[0]
        results["paused"] = inner

    def thread_b():
        assert b_go.wait(60)
        try:
            results["b"] = cdl.candlestick(o, h, l, c)[0]
        except BaseException as e:  # noqa: BLE001
            results["b"] = e
        finally:
            b_done.set()

    threads = [threading.Thread(target=thread_a), threading.Thread(target=thread_b)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(120)
    assert results["paused"] == ["paused"]
    assert results["a"] == want and results["b"] == want


def test_a_continuation_that_raises_keeps_the_state_under_allocation_failures(bars):
    # One allocation fails at each point of a continuation in turn, on the
    # first use of an instance's pattern dicts and on a later one: the call
    # either returns what it returns without failures, or raises MemoryError
    # and leaves the state as it was.
    testcapi = _needs_testcapi("set_nomemory", "remove_mem_hooks")
    o, h, l, c = bars
    cdl = ovira.indicators.candlestick
    start = cdl.candlestick(o[:200], h[:200], l[:200], c[:200])[1].to_json()
    new = (o[200:260], h[200:260], l[200:260], c[200:260])
    ref = cdl.CandlestickState.from_json(start)
    want = ref.batch_indicator(*new)
    want_after = ref.to_json()
    assert any(want)

    outcomes = {"returned": 0, "raised": 0}
    for first_use in (True, False):
        for k in range(0, 900 if first_use else 200, 3):
            m = _second_instance().indicators.candlestick if first_use else cdl
            s = m.CandlestickState.from_json(start)
            testcapi.set_nomemory(k, k + 1)
            try:
                got = s.batch_indicator(*new)
            except MemoryError:
                got = None
            finally:
                testcapi.remove_mem_hooks()
            if got is None:
                outcomes["raised"] += 1
                assert s.to_json() == start, k
            else:
                outcomes["returned"] += 1
                assert got == want and s.to_json() == want_after, k
    assert outcomes["raised"] > 10 and outcomes["returned"] > 0


@pytest.mark.parametrize("call", [
    lambda s, p: s.batch_indicator(*p[:3], list(p[3])),
    lambda s, p: s.batch_indicator(*p, forecast_type=1),
    lambda s, p: s.batch_indicator(p[0][:-1], *p[1:]),
    lambda s, p: s.batch_indicator(*(a[:0] for a in p)),
])
def test_a_first_continuation_that_raises_keeps_the_state(bars, call):
    o, h, l, c = bars
    start = ovira.indicators.candlestick.candlestick(o[:200], h[:200], l[:200], c[:200])[1].to_json()
    s = _second_instance().indicators.candlestick.CandlestickState.from_json(start)
    with pytest.raises((TypeError, ValueError)):
        call(s, (o[200:], h[200:], l[200:], c[200:]))
    assert s.to_json() == start


# ---------------------------------------------------------------- the internal-failure type


def test_internal_failure_type_made_meanwhile_is_the_one_raised(testing):
    # A finalizer run while the first internal failure is being raised raises
    # one of its own: both are of the one type of the interpreter.
    code = """
        import gc, ovira
        t = ovira._testing
        seen = []
        class F:
            def __del__(self):
                try:
                    t.internal_failure()
                except BaseException as e:
                    seen.append(type(e))
        gc.collect(); f = F(); f.me = f; del f; gc.set_threshold(1)
        try:
            t.internal_failure()
        except BaseException as e:
            outer = type(e)
        gc.set_threshold(700)
        try:
            t.internal_failure()
        except BaseException as e:
            later = type(e)
        assert seen and seen[0] is outer is later, (seen, outer, later)
        assert outer.__name__ == "InternalError" and not issubclass(outer, Exception)
        print("ok")
    """
    assert _run_python(code) == ["ok"]


# ---------------------------------------------------------------- NumPy's C API


def test_numpy_set_up_reentered_from_an_import_hook():
    code = """
        import builtins, numpy as np, ovira
        x = np.arange(1.0, 10.0); orig = builtins.__import__; inner = []
        def hook(name, *a, **k):
            if name.startswith("numpy"):
                builtins.__import__ = orig
                inner.append(ovira.indicators.sma.indicator([x], [3.0])[0][0])
            return orig(name, *a, **k)
        builtins.__import__ = hook
        out = ovira.indicators.sma.indicator([x], [3.0])[0][0]
        assert len(inner) == 1 and inner[0].tolist() == out.tolist() == [3.0, 4.0, 5.0, 6.0, 7.0, 8.0]
        print("ok")
    """
    assert _run_python(code, timeout=60) == ["ok"]


def test_numpy_set_up_reentered_while_numpy_is_imported():
    # NumPy is first imported by ovira's set-up; a finalizer run by a
    # collection during that import calls ovira again on the same thread.
    code = """
        import gc, sys, ovira
        assert "numpy" not in sys.modules
        inner = []
        class F:
            def __del__(self):
                try:
                    inner.append(ovira.indicators.sma.indicator([[1.0, 2.0, 3.0]], [2.0]))
                except BaseException as e:
                    inner.append(e)
        call, args = ovira.indicators.sma.indicator, ([[1.0, 2.0, 3.0]], [2.0])
        gc.collect(); f = F(); f.me = f; del f; gc.set_threshold(1)
        try:
            call(*args)
        except TypeError as e:  # a list is no array: the set-up itself completed
            outer = e
        gc.set_threshold(700)
        assert len(inner) == 1 and isinstance(inner[0], (TypeError, ImportError)), inner
        import numpy as np
        assert ovira.indicators.sma.indicator([np.arange(1.0, 4.0)], [2.0])[0][0].tolist() == [2.5]
        print("ok", type(inner[0]).__name__)
    """
    assert _run_python(code, timeout=60)[0] == "ok"


def test_numpy_set_up_on_two_threads():
    code = """
        import sys, threading, ovira
        assert "numpy" not in sys.modules
        results = []
        def call():
            try:
                ovira.indicators.sma.indicator([[1.0, 2.0]], [2.0])
            except TypeError:
                results.append("set up")
            except BaseException as e:
                results.append(repr(e))
        ts = [threading.Thread(target=call) for _ in range(8)]
        for t in ts: t.start()
        for t in ts: t.join(60)
        assert results == ["set up"] * 8, results
        print("ok")
    """
    assert _run_python(code, timeout=60) == ["ok"]


# ---------------------------------------------------------------- sub-interpreters

_SUB_INTERPRETER_CALLS = """
import sys, ovira
sma = ovira.indicators.sma
def refused(f, *a):
    try:
        f(*a)
    except RuntimeError as e:
        assert str(e) == "NumPy arrays are available only in the main interpreter", e
        return True
    return False
s = ovira._restore_state("SmaState", {"inner": %r})
cdl = ovira.indicators.candlestick
c = cdl.CandlestickState.from_json(%r)
assert refused(sma.indicator, [[1.0, 2.0, 3.0]], [2.0])
assert refused(sma.simd_by_assets, [[[1.0, 2.0]], [[1.0, 2.0]]], [2.0])
assert refused(sma.simd_by_options, [[1.0, 2.0]], [[2.0], [1.0]])
assert refused(s.batch_indicator, [[4.0]])
assert refused(cdl.candlestick, [1.0], [1.0], [1.0], [1.0])
assert refused(c.batch_indicator, [1.0], [1.0], [1.0], [1.0])
assert "numpy" not in sys.modules
# what takes no arrays works
assert sma.info()["name"] == "sma" and sma.min_data([5.0]) == 6 and cdl.min_data() == 35
assert s.__getstate__() == ovira._restore_state("SmaState", s.__getstate__()).__getstate__()
assert cdl.CandlestickState.from_json(c.to_json()).to_json() == c.to_json()
print("sub ok")
"""


def _sub_interpreter_case(numpy_first):
    _needs_testcapi("run_in_subinterp")
    x = np.arange(1.0, 30.0)
    sma_text = ovira.indicators.sma.indicator([x], [5.0])[1].__getstate__()["inner"]
    o = np.linspace(10.0, 20.0, 40)
    cdl_text = ovira.indicators.candlestick.candlestick(o, o + 1.0, o - 1.0, o + 0.5)[1].to_json()
    sub = _SUB_INTERPRETER_CALLS % (sma_text, cdl_text)
    code = f"""
        import _testcapi, sys
        {"import numpy" if numpy_first else "pass"}
        import ovira
        assert _testcapi.run_in_subinterp({sub!r}) == 0
        import numpy as np
        x = np.arange(1.0, 30.0)
        assert ovira.indicators.sma.indicator([x], [5.0])[0][0][0] == 4.0
        print("main ok")
    """
    assert _run_python(code, timeout=60) == ["sub", "ok", "main", "ok"]


def test_a_sub_interpreter_before_numpy_is_loaded():
    _sub_interpreter_case(numpy_first=False)


def test_a_sub_interpreter_after_numpy_is_loaded():
    _sub_interpreter_case(numpy_first=True)


# ---------------------------------------------------------------- a failed module body


def test_a_module_body_that_fails_fails_again_and_then_completes():
    # A module whose __all__ is no list fails its body (TypeError) and keeps
    # nothing of it; executed again it fails again with the same error, and
    # once __all__ is gone it completes.
    spec = importlib.util.find_spec("ovira")
    m = importlib.util.module_from_spec(spec)
    m.__all__ = ()
    bare = dict(vars(m))
    for _ in range(2):
        with pytest.raises(TypeError, match="'tuple' object is not an instance of 'list'"):
            spec.loader.exec_module(m)
        assert vars(m) == bare
    del m.__all__
    spec.loader.exec_module(m)
    assert m.__all__ == ovira.__all__ and m.indicators.__all__ == ovira.indicators.__all__
    x = np.arange(1.0, 30.0)
    s = m.indicators.sma.indicator([x], [5.0])[1]
    f, args = s.__reduce__()
    assert f is m._restore_state and f(*args).__getstate__() == s.__getstate__()


def test_a_failed_module_body_runs_again_when_executed_again(testing):
    # One allocation fails at points all through the module body. The body
    # fails with MemoryError (never SystemError) and leaves nothing on the
    # module; executing the same module object again runs the body again, and
    # then everything the instance hands out works.
    _needs_testcapi("set_nomemory", "remove_mem_hooks")
    if sys.version_info >= (3, 13):
        # There the interpreter's own dict code fails a resize under an
        # injected allocation failure and leaves a corrupt dict (3.13.0
        # crashes in the collector with or without this module).
        pytest.skip("allocation failures are injected into the module body on 3.9 to 3.12 only")
    code = """
        import importlib.util, _testcapi, numpy as np, ovira
        spec = importlib.util.find_spec("ovira")
        x = np.arange(1.0, 40.0)
        o = np.linspace(10.0, 20.0, 60)
        def fresh():
            return importlib.util.module_from_spec(spec)
        bare = set(vars(fresh()))

        def exec_failing(m, k):
            _testcapi.set_nomemory(k, k + 1)
            try:
                spec.loader.exec_module(m)
            except BaseException as e:
                _testcapi.remove_mem_hooks()
                return e
            _testcapi.remove_mem_hooks()
            return None

        def works(m):
            s = m.indicators.sma.indicator([x[:30]], [5.0])[1]
            f, args = s.__reduce__()
            t = f(*args)
            assert type(t) is type(s) and t.batch_indicator([x[30:]])[0].tolist() == s.batch_indicator([x[30:]])[0].tolist()
            assert m._restore_state("SmaState", s.__getstate__()).__getstate__() == s.__getstate__()
            cdl = m.indicators.candlestick
            p, c = cdl.candlestick(o, o + 1.0, o - 1.0, o + 0.5, forecast_type=cdl.ForecastType.BullishReversal)
            c.batch_indicator(o[:3], o[:3] + 1.0, o[:3] - 1.0, o[:3] + 0.5)
            f, args = c.__reduce__()
            assert f(*args).to_json() == c.to_json()
            assert len(m.list_indicators()) == 92 and m._testing.echo.min_data([3.0]) == 3
            assert len(m.indicators.__all__) == len(ovira.indicators.__all__)
            assert m.__all__ == ovira.__all__

        failed = {}
        k = 0
        while True:
            m = fresh()
            e = exec_failing(m, k)
            if e is None and k > 20000:
                break
            if e is not None:
                kind = type(e).__name__
                failed[kind] = failed.get(kind, 0) + 1
                assert kind == "MemoryError", (k, repr(e))
                assert set(vars(m)) == bare, (k, set(vars(m)) - bare)
                if k % 5 == 0:
                    # the same failure again fails again, with the same kind
                    e2 = exec_failing(m, k)
                    assert e2 is None or type(e2) is MemoryError, (k, repr(e2))
                spec.loader.exec_module(m)
            works(m)
            k += 7
        assert failed["MemoryError"] > 100
        print("ok", failed["MemoryError"])
    """
    assert _run_python(code, timeout=300)[0] == "ok"


def test_a_function_kept_from_a_failed_body(testing):
    # A finalizer run during the body keeps a function of the half-made
    # instance; the body then fails. The function raises ImportError (not the
    # internal-failure type) until the module is executed again, and then
    # works.
    _needs_testcapi("set_nomemory", "remove_mem_hooks")
    code = """
        import gc, importlib.util, _testcapi, numpy as np, ovira
        spec = importlib.util.find_spec("ovira")
        x = np.arange(1.0, 9.0)

        def attempt(k):
            m = importlib.util.module_from_spec(spec)
            kept = []
            class Keep:
                def __del__(self):
                    indicators = m.__dict__.get("indicators")
                    if indicators is None:
                        arm()
                    elif not kept:
                        kept.append(indicators.sma.indicator)
                        _testcapi.set_nomemory(k, k + 1)  # a later step of the body fails
            def arm():
                g = Keep()
                g.me = g
            gc.collect(); arm(); gc.set_threshold(1)
            try:
                spec.loader.exec_module(m)
                failed = None
            except MemoryError as e:
                failed = e
            finally:
                _testcapi.remove_mem_hooks()
                gc.set_threshold(700)
            return m, kept, failed

        for k in range(1, 200):
            m, kept, failed = attempt(k)
            if failed is not None and kept:
                break
        else:
            print("no collection ran inside the module body")  # 3.12+: only between bytecodes
            raise SystemExit
        f = kept[0]
        try:
            f([x], [3.0])
            raised = None
        except ImportError as e:
            raised = str(e)
        assert raised == "this ovira module failed to initialise: import it again", raised
        spec.loader.exec_module(m)
        assert f([x], [3.0])[0][0].tolist() == m.indicators.sma.indicator([x], [3.0])[0][0].tolist()
        print("ok")
    """
    out = _run_python(code, timeout=60)
    if out[0] == "no":
        pytest.skip(" ".join(out))
    assert out == ["ok"]
