"""scripts/setup.sh, run with stand-ins on PATH for the commands it calls: dpkg-query (which
reports one package missing), id (which says who runs it), and sudo and apt-get where a case
has them (they only record their arguments). Nothing is installed."""

import pathlib
import shutil
import subprocess

import pytest

SETUP = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "setup.sh"
BASH = shutil.which("bash")


def run_setup(folder, profile, missing, uid, commands=()):
    """Runs setup.sh for a profile with only the stand-ins on PATH; returns the result and the
    lines that the stand-ins of `commands` recorded."""
    bin_dir, log = folder / "bin", folder / "calls"
    bin_dir.mkdir()
    stand_ins = {
        "dpkg-query": f'[ "$3" = {missing} ] && exit 1; printf "install ok installed"',
        "id": f'[ "$1" = -u ] && echo {uid}',
        **{name: f'echo "{name} $*" >>"{log}"' for name in commands},
    }
    for name, body in stand_ins.items():
        (bin_dir / name).write_text(f"#!{BASH}\n{body}\n")
        (bin_dir / name).chmod(0o755)
    (bin_dir / "env").symlink_to(shutil.which("env"))
    result = subprocess.run([BASH, str(SETUP), profile], env={"PATH": str(bin_dir)},
                            capture_output=True, text=True, timeout=30)
    return result, log.read_text().splitlines() if log.exists() else []


def test_a_user_without_root_or_sudo_is_told_what_to_install_and_how(tmp_path):
    result, calls = run_setup(tmp_path, "test", "libgtest-dev", uid=1000, commands=["apt-get"])
    assert result.returncode == 1 and result.stdout == "" and calls == []
    assert "libgtest-dev" in result.stderr and "root" in result.stderr and "sudo" in result.stderr
    assert "apt-get install -y -q --no-install-recommends libgtest-dev" in result.stderr
    assert "not found" not in result.stderr


INSTALL = "DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends"


@pytest.mark.parametrize(
    "profile, missing, uid, calls",
    [
        ("test", "libfmt-dev", 0, ["apt-get update -qq", "apt-get install -y -q --no-install-recommends libfmt-dev"]),
        # sudo keeps apt-get's settings only when they are its arguments.
        ("demo", "cmake", 1000, ["sudo apt-get update -qq", f"sudo env {INSTALL} cmake"]),
        # The demo needs none of the tests' packages.
        ("demo", "python3-pytest", 1000, []),
    ],
)
def test_root_installs_and_other_users_install_through_sudo(tmp_path, profile, missing, uid, calls):
    result, recorded = run_setup(tmp_path, profile, missing, uid, commands=["apt-get", "sudo"])
    assert result.returncode == 0, result.stderr
    assert recorded == calls
