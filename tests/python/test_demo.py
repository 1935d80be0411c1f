import pathlib
import subprocess
import sys

DEMO = pathlib.Path(__file__).resolve().parents[2] / "examples" / "demo.py"


def run_demo(*args):
    return subprocess.run([sys.executable, str(DEMO), *args], capture_output=True, text=True, timeout=60)


def test_demo_encodes_and_decodes_the_default_transfer():
    result = run_demo()
    assert result.returncode == 0, result.stderr
    assert "data:    0000000000855c340000000000000e3d102700000000000004454f53" in result.stdout
    assert '"quantity": "1.0000 EOS"' in result.stdout


def test_demo_reports_bad_input():
    result = run_demo("1.0000 eos")
    assert result.returncode == 1
    assert result.stderr.startswith("cannot encode the transfer: ")
