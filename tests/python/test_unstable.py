"""scripts/unstable.sh as a user other than root, with stand-ins on PATH for id (which says who runs
it) and, where a case has it, sudo (which records its arguments). Nothing is built or mounted."""

import pathlib
import shutil
import subprocess

UNSTABLE = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "unstable.sh"
BASH = shutil.which("bash")


def run_unstable(folder, env, sudo):
    """Runs unstable.sh as uid 1000 with only the stand-ins on PATH; returns the result and the
    lines that the sudo stand-in recorded."""
    bin_dir, log = folder / "bin", folder / "calls"
    bin_dir.mkdir(parents=True)
    stand_ins = {"id": '[ "$1" = -u ] && echo 1000'}
    if sudo:
        stand_ins["sudo"] = f'echo "sudo $*" >>"{log}"'
    for name, body in stand_ins.items():
        (bin_dir / name).write_text(f"#!{BASH}\n{body}\n")
        (bin_dir / name).chmod(0o755)
    (bin_dir / "dirname").symlink_to(shutil.which("dirname"))
    result = subprocess.run([BASH, str(UNSTABLE)], env={"PATH": str(bin_dir), **env},
                            capture_output=True, text=True, timeout=30)
    return result, log.read_text().splitlines() if log.exists() else []


def test_without_root_or_sudo_both_stages_say_they_skip_and_are_recorded(tmp_path):
    skipped = tmp_path / "skipped"
    why = "skipped, it needs root (debootstrap, chroot, mount) and sudo -n is not available"
    for env in ({}, {"YELV_SKIPPED": str(skipped)}):
        result, _ = run_unstable(tmp_path / str(len(env)), env, sudo=False)
        assert result.returncode == 0 and result.stderr == ""
        assert result.stdout.splitlines() == [f"== Python 3.14 in Debian unstable: {why}",
                                              f"== free-threaded Python 3.14: {why}"]
    # Only the run that named a file wrote to it.
    assert skipped.read_text().splitlines() == ["Python 3.14 in Debian unstable", "free-threaded Python 3.14"]


def test_sudo_runs_the_script_as_root_with_its_cache_and_skip_record(tmp_path):
    env = {"YELV_CACHE": str(tmp_path / "cache"), "YELV_SKIPPED": str(tmp_path / "skipped")}
    result, calls = run_unstable(tmp_path, env, sudo=True)
    assert result.returncode == 0, result.stderr
    assert calls == ["sudo -n true",
                     f"sudo -n env YELV_CACHE={env['YELV_CACHE']} YELV_SKIPPED={env['YELV_SKIPPED']} bash {UNSTABLE}"]
    assert not (tmp_path / "cache").exists() and not (tmp_path / "skipped").exists()
