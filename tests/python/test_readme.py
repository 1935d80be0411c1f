"""README.md's "Sending a transaction" examples, read from the README itself and run as written
against the demo's stand-in node (on a port of its own in place of 127.0.0.1:8888)."""

import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
README_ENDPOINT = "http://127.0.0.1:8888"


def sending_examples():
    text = (ROOT / "README.md").read_text(encoding="utf-8")
    section = text.split("\n## Sending a transaction\n", 1)[1].split("\n## ", 1)[0]
    return re.findall(r"^```python\n(.*?)^```$", section, flags=re.M | re.S)


def standin_node():
    sys.path.insert(0, str(ROOT / "examples"))
    try:
        import demo
    finally:
        sys.path.remove(str(ROOT / "examples"))
    return demo.standin_node()


def test_readme_sends_a_transfer_step_by_step_or_in_one_call(capfd):
    examples = sending_examples()
    assert len(examples) == 2 and all(README_ENDPOINT in example for example in examples)
    runs = []
    for example in examples:
        with standin_node() as endpoint:
            names = {}
            exec(compile(example.replace(README_ENDPOINT, endpoint), "README.md", "exec"), names)
        # What the node said of each transaction pushed to it: its status and the transaction's id.
        runs.append((names, re.findall(r"^node \|   -> (\d+) (\w+)$", capfd.readouterr().out, flags=re.M)))
    (step_by_step, pushed), (_, pushed_in_one_call) = runs
    assert len(pushed) == 1 and pushed[0] == ("202", step_by_step["reply"]["transaction_id"])
    assert len(pushed_in_one_call) == 1 and pushed_in_one_call[0][0] == "202"
