"""docs/deviations.md: the 'Ids:' line of every kind names registered
indicator ids, each once, so a renamed or mistyped id does not go unnoticed."""
import re

import pytest

import ovira
from test_deviations import SECTIONS

# The line of a kind whose text is still to come.
PENDING = "(to be written)"


def ids_line(body):
    m = re.search(r"^Ids?: (.*)$", body, flags=re.M)
    return m.group(1).strip() if m else None


@pytest.mark.parametrize("heading,body", [(h, b) for h, b, _ in SECTIONS], ids=[h for h, _, _ in SECTIONS])
def test_ids_are_registered_indicators(heading, body):
    line = ids_line(body)
    assert line is not None, f"{heading}: no 'Ids:' line"
    if line == PENDING:
        pytest.skip(f"{heading}: not written yet")
    ids = [i.strip() for i in line.split(",")]
    unknown = [i for i in ids if i not in ovira.indicators.__all__]
    assert not unknown, f"{heading}: not indicator ids: {unknown}"
    assert len(set(ids)) == len(ids), f"{heading}: an id is named twice"
