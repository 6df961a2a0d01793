import numpy as np
import pytest

import ovira


@pytest.fixture(scope="session")
def testing():
    """The private test indicators, present in builds configured with OVIRA_TESTING_MODULE=ON."""
    t = getattr(ovira, "_testing", None)
    if t is None:
        pytest.skip("ovira was built without OVIRA_TESTING_MODULE: the binding-template tests need ovira._testing")
    return t


@pytest.fixture
def x():
    return np.arange(1.0, 11.0)


def registered():
    """Ids of the submodules registered in this build, in registration order."""
    return list(ovira.indicators.__all__)


def registered_params(exclude=()):
    """pytest parameters: one per registered id (one skipped entry while none is)."""
    ids = [i for i in registered() if i not in exclude]
    return ids or [pytest.param(None, marks=pytest.mark.skip(reason="no indicator registered yet"))]
