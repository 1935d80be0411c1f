"""Times Python's json.loads of the eosio ABI text, for comparison with
bench_abi_definition (which reads the same text into an ABIDefinition)."""

import json
import pathlib
import timeit

TEXT = (pathlib.Path(__file__).resolve().parent.parent / "src" / "abi" / "builtin" / "eosio.json").read_text("utf-8")


def main() -> None:
    timer = timeit.Timer(lambda: json.loads(TEXT))
    number, _ = timer.autorange()
    best = min(timer.repeat(repeat=7, number=number)) / number
    print(f"json.loads eosio.json ({len(TEXT.encode())} bytes): {best * 1e6:.0f} us per call (best of 7 x {number})")


if __name__ == "__main__":
    main()
