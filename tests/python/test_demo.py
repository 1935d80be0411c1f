"""examples/demo.py, run as a user runs it, against its own stand-in node and against
nodes of the tests that fail in the ways a real node can."""

import hashlib
import json
import pathlib
import re
import subprocess
import sys
import urllib.error
import urllib.request

import pytest

from localnode import closed_port, running_node

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"
DEMO = EXAMPLES / "demo.py"


def run_demo(*args):
    return subprocess.run([sys.executable, str(DEMO), *args], capture_output=True, text=True, timeout=60)


def test_demo_encodes_and_decodes_the_default_transfer():
    result = run_demo()
    assert result.returncode == 0, result.stderr
    assert "data:    0000000000855c340000000000000e3d102700000000000004454f53" in result.stdout
    assert '"quantity": "1.0000 EOS"' in result.stdout


def test_demo_runs_the_whole_road_against_its_standin_node():
    result = run_demo("2.5000 EOS", "rent", "--from", "carol", "--to", "dave")
    assert result.returncode == 0, result.stderr
    out = result.stdout
    assert 'decoded: {"from": "carol", "to": "dave", "quantity": "2.5000 EOS", "memo": "rent"}' in out

    # The node's lines fall inside the steps that make its requests.
    steps = out.split("\n== ")
    assert len(steps) == 7
    link, sign, send, trace = steps[3:]
    assert link.startswith("linked to the node at http://127.0.0.1:") and "node | GET /v1/chain/get_info" in link
    assert "node |" not in sign and "node | POST /v1/chain/push_transaction" in send

    signed = json.loads(sign[sign.index("{"):])
    assert signed["signatures"][0].startswith("SIG_K1_") and signed["compression"] is False
    # What the node received is what was signed, and the id it gives back is that transaction's.
    assert f"node |   {json.dumps(signed)}" in send
    transaction_id = hashlib.sha256(bytes.fromhex(signed["packed_trx"])).hexdigest()
    assert trace.split("\n")[1:3] == [f"transaction id: {transaction_id}",
                                     f"block 1001, status executed, cpu 100 us, net "
                                     f"{(len(signed['packed_trx']) // 2 + 7) // 8} words"]
    assert "eosio.token::transfer [carol@active] on eosio.token, console: " in trace


@pytest.mark.parametrize(
    "args, message",
    [
        (["1.0000 eos"], "cannot encode the transfer: "),
        (["--from", "waytoolongname"], "cannot encode the transfer: Name is longer than 13 characters"),
        (["--url", f"http://127.0.0.1:{closed_port()}"], "cannot link the transaction to the node at http://127.0.0.1:"),
    ],
)
def test_demo_reports_bad_input_and_unreachable_nodes(args, message):
    result = run_demo(*args)
    assert result.returncode == 1
    assert result.stderr.startswith(message) and "Traceback" not in result.stderr


REFUSAL = {"code": 500, "message": "Internal Service Error",
           "error": {"code": 3090003, "name": "unsatisfied_authorization", "what": "Provided keys do not satisfy"}}
LIB_ID = "000003e7" + "ab" * 28
INFO = {"chain_id": "cd" * 32, "head_block_time": "2024-01-01T00:00:00.000", "last_irreversible_block_id": LIB_ID}


@pytest.mark.parametrize(
    "status, reply, message",
    [
        (500, REFUSAL, "the node did not take the transaction: network error: Could not push transaction: "),
        (202, {"processed": {"except": {"name": "tx_cpu_usage_exceeded"}}},
         'the node refused the transaction: {"name": "tx_cpu_usage_exceeded"}'),
    ],
)
def test_demo_ends_with_a_clear_error_when_the_node_refuses(status, reply, message):
    with running_node(json.dumps(INFO).encode()) as node:
        node.set_reply("/v1/chain/push_transaction", status, json.dumps(reply).encode())
        result = run_demo("--url", node.endpoint)
        pushed = [r for r in node.requests if r[1] == "/v1/chain/push_transaction"]
    assert result.returncode == 1
    assert result.stderr.startswith(message) and "Traceback" not in result.stderr
    assert len(pushed) == 1 and "SIG_K1_" in pushed[0][3]
    if status == 500:
        assert "unsatisfied_authorization" in result.stderr


def test_standin_node_answers_malformed_pushes_with_an_error():
    sys.path.insert(0, str(EXAMPLES))
    try:
        import demo
    finally:
        sys.path.remove(str(EXAMPLES))
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    bodies = [b"not json", b"{}", b'{"signatures": [], "packed_trx": "00"}',
              b'{"signatures": ["s"], "packed_trx": "zz"}', b'{"signatures": ["s"], "packed_trx": "0001"}',
              b'{"signatures": ["s"], "packed_trx": "' + b"00" * 13 + b'ffffffff7f"}']
    with demo.standin_node() as endpoint:
        for body in bodies:
            with pytest.raises(urllib.error.HTTPError) as error:
                opener.open(urllib.request.Request(endpoint + "/v1/chain/push_transaction", data=body), timeout=10)
            assert error.value.code == 400
            assert json.load(error.value)["error"]["what"] == "Invalid transaction"
        with opener.open(endpoint + "/v1/chain/get_info", timeout=10) as response:
            assert re.fullmatch(r"000003e8[0-9a-f]{56}", json.load(response)["head_block_id"])
