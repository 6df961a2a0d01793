"""docs/deviations.md: every example of every kind of departure runs and
prints what the list says it prints."""
import doctest
import pathlib
import re

import numpy as np
import pytest

import ovira

DOC = pathlib.Path(__file__).resolve().parent.parent / "docs" / "deviations.md"


def sections(text):
    """(heading, body, [code of each ```python block]) for every '## ' section."""
    out = []
    for part in re.split(r"^## ", text, flags=re.M)[1:]:
        heading, _, body = part.partition("\n")
        blocks = re.findall(r"^```python\n(.*?)^```", body, flags=re.M | re.S)
        out.append((heading.strip(), body, blocks))
    return out


SECTIONS = sections(DOC.read_text(encoding="utf-8")) if DOC.exists() else []


def test_every_kind_has_an_example():
    assert SECTIONS, "docs/deviations.md has no sections"
    for heading, body, blocks in SECTIONS:
        assert re.search(r"^Ids?: ", body, flags=re.M), f"{heading}: no 'Ids:' line"
        assert blocks and all(">>> " in b for b in blocks), f"{heading}: no example"


@pytest.mark.parametrize("heading,body", [(h, b) for h, b, _ in SECTIONS], ids=[h for h, _, _ in SECTIONS])
def test_ids_are_registered_indicators(heading, body):
    """The 'Ids:' line names registered submodules of ovira.indicators, each once."""
    line = re.search(r"^Ids?: (.*)$", body, flags=re.M)
    assert line, f"{heading}: no 'Ids:' line"
    ids = [i.strip() for i in line.group(1).split(",")]
    unknown = [i for i in ids if i not in ovira.indicators.__all__]
    assert not unknown, f"{heading}: not indicator ids: {unknown}"
    assert len(set(ids)) == len(ids), f"{heading}: an id named twice"


@pytest.mark.parametrize("heading,blocks", [(h, b) for h, _, b in SECTIONS], ids=[h for h, _, _ in SECTIONS])
def test_examples_print_what_the_list_says(heading, blocks):
    parser = doctest.DocTestParser()
    runner = doctest.DocTestRunner(optionflags=doctest.NORMALIZE_WHITESPACE | doctest.ELLIPSIS)
    scope = {"np": np, "ovira": ovira, "I": ovira.indicators, "__name__": "deviations"}
    failures = []
    for k, code in enumerate(blocks):
        test = parser.get_doctest(code, scope, f"{heading} [{k}]", str(DOC), 0)
        out = []
        result = runner.run(test, out=out.append, clear_globs=False)
        if result.failed:
            failures.append("".join(out))
    assert not failures, "\n".join(failures)
