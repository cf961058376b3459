"""Fixtures shared by the end-to-end tests."""

import shutil
import tempfile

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


@pytest.fixture
def nobody_game():
    """A NobodyGame; skips unless the tests run as root with a user nobody
    and runuser at hand."""
    nobody = harness.nobody_or_skip("running as another user")
    if shutil.which("runuser") is None:
        pytest.skip("no runuser")
    base = tempfile.mkdtemp(prefix="jumb-nobody-")
    try:
        yield harness.NobodyGame(base, nobody.pw_uid, nobody.pw_gid)
    finally:
        shutil.rmtree(base, ignore_errors=True)
