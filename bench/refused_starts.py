#!/usr/bin/env python3
"""refused_starts.py lacking|merge MAIN_JSON [RETRY_JSON...]: the runs of a hyperfine export that
Wine refused to start, and the runs made again in their place.

A start that Wine refuses ends with exit code 1 before the program runs at all (under load, the
new process's fixed address of the shared user data is taken: "failed to map the shared user
data: c0000018" on the err channel of "virtual"). quarn itself ends with 1 only when COM cannot
start, which a run made again shows as well; so a run that ended with 1 does not count, and is
made again, and a command whose runs keep ending with 1 is a failure.

MAIN_JSON holds every command's runs; each RETRY_JSON holds runs of some of them, by name.
  lacking  prints "NAME<TAB>N" for each command that lacks N runs that did not end with 1.
  merge    writes MAIN_JSON back with only such runs (as many as it had runs), and with
           "retried", the count of runs made again, in each result.
"""
import json
import sys

REFUSED = 1


def runs_of(result):
    codes = result.get("exit_codes") or [0] * len(result["times"])
    return list(zip(result["times"], codes))


def main():
    mode, main_path, retry_paths = sys.argv[1], sys.argv[2], sys.argv[3:]
    with open(main_path, encoding="utf-8") as f:
        document = json.load(f)
    retries = {}
    for path in retry_paths:
        with open(path, encoding="utf-8") as f:
            for result in json.load(f)["results"]:
                retries.setdefault(result["command"], []).extend(runs_of(result))
    for result in document["results"]:
        runs = runs_of(result)
        wanted = len(runs)
        runs += retries.get(result["command"], [])
        good = [(time, code) for time, code in runs if code != REFUSED]
        if mode == "lacking":
            if len(good) < wanted:
                print(f"{result['command']}\t{wanted - len(good)}")
        elif mode == "merge":
            good = good[:wanted]
            result["times"] = [time for time, _ in good]
            result["exit_codes"] = [code for _, code in good]
            result["retried"] = len(runs) - wanted
        else:
            sys.exit(f"usage: {sys.argv[0]} lacking|merge MAIN_JSON [RETRY_JSON...]")
    if mode == "merge":
        with open(main_path, "w", encoding="utf-8") as f:
            json.dump(document, f)


main()
