#!/usr/bin/env python3
"""schema_test.py [REPORTS SETUPS]: profile.schema.json against the profiles quarn reads.

The schema must be a valid JSON Schema; take every profile written by hand of hand_written.json
and every example of the README's "Writing a profile by hand" and "Holding a profile"; refuse
every profile there that quarn refuses. With REPORTS (a folder of the lab's -j reports, NAME.state.json.report.json) and
SETUPS (the lab's setups), it must take every report, and there must be one for each setup.
"""

import json
import os
import re
import sys

import jsonschema

here = os.path.dirname(os.path.abspath(__file__))
repo = os.path.dirname(os.path.dirname(here))
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def read_json(path):
    with open(path, encoding="utf-8-sig") as data:
        return json.load(data)


def readme_examples(title):
    with open(os.path.join(repo, "README.md"), encoding="utf-8") as data:
        text = data.read()
    section = re.search(r"^### " + re.escape(title) + r"\n(.*?)^### ", text, re.M | re.S)
    check(section is not None, f"the README has no section \"{title}\"")
    if section is None:
        return []
    return re.findall(r"^```json\n(.*?)^```$", section.group(1), re.M | re.S)


def main(arguments):
    schema = read_json(os.path.join(repo, "profile.schema.json"))
    jsonschema.Draft7Validator.check_schema(schema)
    validator = jsonschema.Draft7Validator(schema)

    def errors(document):
        return [error.message for error in validator.iter_errors(document)]

    cases = read_json(os.path.join(here, "hand_written.json"))
    for case in cases["accepted"]:
        check(errors(case["document"]) == [], f"refused: {case['what']}: {errors(case['document'])}")
    for case in cases["refused"]:
        check(errors(json.loads(case["text"])) != [], f"taken: {case['what']}")

    examples = []
    for title, count in (("Writing a profile by hand", 3), ("Holding a profile (`-l`)", 1)):
        found = readme_examples(title)
        check(len(found) == count, f"the README's \"{title}\" has {len(found)} examples, not {count}")
        examples += found
    for example in examples:
        document = json.loads(example)
        check(errors(document) == [], f"refused: the README's example {example}: {errors(document)}")

    reports_read = 0
    if arguments:
        reports, setups = arguments
        names = sorted(name for name in os.listdir(setups) if name.endswith(".json"))
        for setup in names:
            path = os.path.join(reports, f"report-{setup[:-5]}.state.json.report.json")
            check(os.path.exists(path), f"no report of the setup {setup}")
            if os.path.exists(path):
                reports_read += 1
                document = read_json(path)
                check(errors(document) == [], f"refused: the report of {setup}: {errors(document)[:3]}")

    for failure in failures:
        print(f"schema_test: {failure}", file=sys.stderr)
    print(
        f"schema_test: {len(cases['accepted'])} profiles taken and {len(cases['refused'])} refused,"
        f" {len(examples)} README examples, {reports_read} reports of setups"
    )
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) not in (1, 3):
        sys.exit(__doc__.splitlines()[0])
    sys.exit(main(sys.argv[1:]))
