"""Runs bench_fast_paths with its repetitions interleaved at random and prints,
for each pair, the median times and the ratio library / reference.

    /usr/bin/python3.11 bench/fast_paths_ratios.py build-bench/bench_fast_paths [repetitions]
"""

import json
import statistics
import subprocess
import sys


def main() -> None:
    binary = sys.argv[1]
    repetitions = int(sys.argv[2]) if len(sys.argv) > 2 else 15
    output = subprocess.run(
        [binary, f"--benchmark_repetitions={repetitions}", "--benchmark_enable_random_interleaving=true",
         "--benchmark_min_time=0.05", "--benchmark_format=json"],
        check=True, capture_output=True, text=True).stdout
    times: dict[str, list[float]] = {}
    runs = json.loads(output)["benchmarks"]
    runs.sort(key=lambda run: run["family_index"])
    for run in runs:
        if run.get("run_type") == "iteration":
            times.setdefault(run["run_name"], []).append(run["real_time"])
    pairs = list(dict.fromkeys(name.rsplit("/", 1)[0] for name in times))
    print(f"{'operation':<16} {'library ns':>11} {'reference ns':>13} {'ratio':>7}   (medians of {repetitions})")
    for pair in pairs:
        library = statistics.median(times[f"{pair}/library"])
        reference = statistics.median(times[f"{pair}/reference"])
        print(f"{pair:<16} {library:>11.1f} {reference:>13.1f} {library / reference:>7.3f}")


if __name__ == "__main__":
    main()
