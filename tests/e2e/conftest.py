"""Fixtures shared by the end-to-end tests."""

import pytest

import harness


@pytest.fixture
def terminals():
    """Starts harness.Terminal sessions and closes whatever is left open."""
    opened = []

    def start(*args, **kwargs):
        t = harness.Terminal(*args, **kwargs)
        opened.append(t)
        return t

    yield start
    for t in opened:
        t.close()
