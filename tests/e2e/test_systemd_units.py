"""The systemd units as installed (cmake --install of JUMB_BUILD_DIR into a
scratch prefix, or the package's, installed under JUMB_INSTALLED_PREFIX):
systemd-analyze verify finds nothing to report on them, for the README's
sample game and with the README's drop-in; the service's own command line
(ExecStart with the unit's environment and specifiers, run as systemd would:
in WorkingDirectory, standard input from /dev/null) does the event check;
and the README's commands of its "Scheduling with systemd" section that need
no running systemd print what it shows."""

import os
import re
import shutil
import subprocess
import tempfile

import pytest

import harness
from harness import make_game

BUILD_DIR = os.environ.get("JUMB_BUILD_DIR", "")
INSTALLED_PREFIX = os.environ.get("JUMB_INSTALLED_PREFIX", "")
SECTION = "## Scheduling with systemd"
SERVICE = "jumbmain-event@.service"
TIMER = "jumbmain-event@.timer"

needs_build = pytest.mark.skipif(not BUILD_DIR and not INSTALLED_PREFIX,
                                 reason="neither JUMB_BUILD_DIR nor JUMB_INSTALLED_PREFIX set")


def why_systemd_analyze_cannot_run():
    """None when systemd-analyze can check a unit here; else the reason. As
    an ordinary user it needs /run/systemd to exist already, which a
    package's build root (sbuild, pbuilder) does not have."""
    if not shutil.which("systemd-analyze") or not shutil.which("systemd-escape"):
        return "systemd-analyze/systemd-escape not installed (package systemd)"
    with tempfile.TemporaryDirectory() as folder:
        unit = os.path.join(folder, "probe.service")
        with open(unit, "w", encoding="utf-8") as f:
            f.write("[Service]\nType=oneshot\nExecStart=/bin/true\n")
        proc = subprocess.run(["systemd-analyze", "verify", unit],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              text=True, timeout=60)
    if proc.returncode != 0:
        return "systemd-analyze cannot run here: " + proc.stdout.strip()
    return None


SYSTEMD_ANALYZE_PROBLEM = why_systemd_analyze_cannot_run()
needs_systemd_tools = pytest.mark.skipif(SYSTEMD_ANALYZE_PROBLEM is not None,
                                         reason=str(SYSTEMD_ANALYZE_PROBLEM))


@pytest.fixture(scope="module")
def prefix(tmp_path_factory):
    """A scratch installation of the build, or the installed package."""
    if not BUILD_DIR:
        return INSTALLED_PREFIX
    root = str(tmp_path_factory.mktemp("prefix"))
    subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", root],
                   check=True, stdout=subprocess.DEVNULL)
    return root


def unit_dir(prefix):
    """<prefix>/lib/systemd/system; for the installed package the folder of
    systemd's that holds the service (/lib or /usr/lib, by release)."""
    if not BUILD_DIR:
        for folder in ("/usr/lib/systemd/system", "/lib/systemd/system"):
            if os.path.exists(os.path.join(folder, SERVICE)):
                return folder
    return os.path.join(prefix, "lib", "systemd", "system")


def our_units(prefix):
    """The names in the units' folder: in a scratch installation every name
    (nothing else belongs there), in systemd's own folder jumbmain's."""
    names = os.listdir(unit_dir(prefix))
    if not BUILD_DIR:
        names = [n for n in names if n.startswith("jumbmain")]
    return sorted(names)


def readme_blocks(kind):
    return [body for k, body in harness.readme_blocks(SECTION) if k == kind]


def settings(text):
    """section -> [(key, value)] of a unit file or drop-in, in order."""
    out, section = {}, None
    for line in text.splitlines():
        line = line.strip()
        if not line or line[0] in "#;":
            continue
        if line.startswith("["):
            section = line.strip("[]")
            out.setdefault(section, [])
        else:
            key, value = line.split("=", 1)
            out[section].append((key, value))
    return out


def unescape(instance):
    """%I: the instance name with systemd's escapes undone."""
    text = re.sub(r"\\x([0-9a-f]{2})", lambda m: chr(int(m.group(1), 16)),
                  instance.replace("-", "/"))
    return text


def instance_of(path):
    return subprocess.run(["systemd-escape", "--path", path], check=True,
                          stdout=subprocess.PIPE, text=True).stdout.strip()


def service_command(service_text, instance, drop_in=""):
    """(argv, working directory) of the service instantiated as `instance`,
    with the drop-in's settings after the unit's own."""
    service = settings(service_text)["Service"]
    service += settings(drop_in).get("Service", [])
    env, cwd, argv = {}, None, None
    for key, value in service:
        value = value.replace("%I", unescape(instance)).replace("%i", instance)
        if key == "Environment":
            for assignment in value.split():
                name, val = assignment.split("=", 1)
                env[name] = val
        elif key == "WorkingDirectory":
            cwd = value
        elif key == "ExecStart":
            argv = value.split()
    assert argv and cwd, "a service without ExecStart or WorkingDirectory"
    return [re.sub(r"^\$\{(\w+)\}$", lambda m: env[m.group(1)], a)
            for a in argv], cwd


def run_service(prefix, game, drop_in=""):
    with open(os.path.join(unit_dir(prefix), SERVICE), encoding="utf-8") as f:
        argv, cwd = service_command(f.read(), instance_of(game), drop_in)
    assert cwd == game
    proc = subprocess.run(argv, cwd=cwd, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          env={"PATH": "/usr/bin:/bin"}, timeout=30)
    return proc.returncode, proc.stdout


def copy_units(prefix, folder, instance, drop_in=None):
    """Both units copied into `folder` (a pathlib path, made here), with
    `drop_in` (the text of one, or None) for the service's `instance`."""
    folder.mkdir()
    for name in (SERVICE, TIMER):
        shutil.copy(os.path.join(unit_dir(prefix), name), folder)
    if drop_in is not None:
        (folder / ("jumbmain-event@%s.service.d" % instance)).mkdir()
        (folder / ("jumbmain-event@%s.service.d" % instance) / "override.conf").write_text(drop_in)
    return folder


def verify(prefix, tmp_path, instance, drop_in=None):
    """What systemd-analyze verify says of both units as `instance`."""
    units = copy_units(prefix, tmp_path / "units", instance, drop_in)
    names = [os.path.join(units, "jumbmain-event@%s.%s" % (instance, kind))
             for kind in ("service", "timer")]
    env = dict(os.environ, MANPATH=os.path.join(prefix, "share", "man"))
    proc = subprocess.run(["systemd-analyze", "verify"] + names, env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True, timeout=60)
    return proc.returncode, proc.stdout


@needs_build
def test_both_units_are_installed(prefix):
    assert our_units(prefix) == [SERVICE, TIMER]
    with open(os.path.join(unit_dir(prefix), SERVICE), encoding="utf-8") as f:
        argv, _ = service_command(f.read(), "srv-jumblix")
    assert argv == [os.path.join(prefix, "bin", "jumbmain"), "GAME.CFG", "/E"]


@needs_build
@needs_systemd_tools
@pytest.mark.parametrize("use_drop_in", [False, True],
                         ids=["as-installed", "readme-drop-in"])
def test_systemd_analyze_verify_reports_nothing(prefix, tmp_path, use_drop_in):
    drop_in = readme_blocks("ini")[0] if use_drop_in else None
    status, report = verify(prefix, tmp_path, "srv-jumblix", drop_in)
    assert (status, report) == (0, "")


@needs_build
@needs_systemd_tools
def test_the_service_is_rated_safe_by_systemd(prefix, tmp_path):
    """systemd-analyze's exposure of the installed instance, also with the
    README's drop-in: at most 2.0 (systemd calls anything below 5.0 "OK",
    so the figure itself is compared)."""
    instance = "jumbmain-event@srv-jumblix.service"
    for drop_in in (None, readme_blocks("ini")[0]):
        units = copy_units(prefix, tmp_path / ("units-drop-in" if drop_in else "units"),
                           "srv-jumblix", drop_in)
        os.symlink(SERVICE, units / instance)
        proc = subprocess.run(
            ["systemd-analyze", "security", "--offline=true", "--no-pager",
             str(units / instance)],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=60)
        found = re.search(r"Overall exposure level for %s: (\d+\.\d+)"
                          % re.escape(instance), proc.stdout)
        assert found, proc.stdout
        assert float(found.group(1)) <= 2.0, proc.stdout


@needs_build
@needs_systemd_tools
def test_the_service_rotates_then_finds_no_score_file(prefix, tmp_path):
    game = make_game(tmp_path)
    status, out = run_service(prefix, game)
    assert status == 0, out
    assert b"Delete the .SCO File" in out
    assert not os.path.exists(os.path.join(game, "JUMBLIX.SCO"))
    # The next night: nothing to decide on, still a success for systemd.
    status, out = run_service(prefix, game)
    assert status == 0, out
    assert b".SCO File NOT Found" in out


@needs_build
@needs_systemd_tools
def test_the_readme_drop_in_names_the_configuration(prefix, tmp_path):
    game = make_game(tmp_path)
    os.rename(os.path.join(game, "GAME.CFG"), os.path.join(game, "NODE2.CFG"))
    drop_in = "\n".join(line for line in readme_blocks("ini")[0].splitlines()
                        if not line.startswith("User="))
    status, out = run_service(prefix, game, drop_in)
    assert status == 0, out
    assert b"Delete the .SCO File" in out
    assert os.path.exists(os.path.join(game, "JUMBLIX.QUE"))
    # Without it the service looks for GAME.CFG, fails, and the unit fails.
    status, out = run_service(prefix, game)
    assert status == 255, out


@needs_systemd_tools
def test_readme_commands_print_what_it_shows():
    blocks = harness.readme_blocks(SECTION)
    pairs = [(body, next_body) for (kind, body), (next_kind, next_body)
             in zip(blocks, blocks[1:]) if kind == "sh" and next_kind == "text"]
    assert pairs
    for commands, expected in pairs:
        proc = subprocess.run(["/bin/sh", "-c", commands], stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, text=True, timeout=30)
        assert proc.stdout == expected
