"""Parses an account name and shows its text, its 8-byte binary form and its repr.

Usage: demo.py [name]   (default: eosio.token)
"""

import sys

import yelv


def main(argv):
    text = argv[1] if len(argv) > 1 else "eosio.token"
    try:
        name = yelv.Name(text)
    except ValueError as error:
        print(f"not a name: {error}", file=sys.stderr)
        return 1
    print(f"yelv {yelv.__version__}")
    print(f"text:  {name}")
    print(f"bytes: {bytes(name).hex(' ')}")
    print(f"repr:  {name!r}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
