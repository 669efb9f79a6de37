#!/usr/bin/env python3
"""Writes deep_topology.json: one playback device whose topology is 62 parts deep (the jack at
depth 0, a mute, a volume, 59 plain subunits, the pin at depth 62), so that the report nests
its map 130 levels deep, past what a reader of 128 levels takes. Run from this folder after
changing it."""
import json

SUBUNITS = 59
middle = [f"Stage {n:02d}" for n in range(1, SUBUNITS + 1)]
parts = [
    {"name": "Jack", "id": "0x00010000", "kind": "connector", "type": "physical_external",
     "flow": "out", "subtype": "speaker"},
    {"name": "Pin", "id": "0x00010001", "kind": "connector", "type": "software_io",
     "flow": "in", "subtype": "audio"},
    {"name": "Volume", "id": 1, "kind": "volume", "range": [-64, 0, 0.5], "level": -20},
    {"name": "Mute", "id": 2, "kind": "mute"},
] + [{"name": name, "id": 3 + i, "kind": "subunit", "subtype": "supermix"}
     for i, name in enumerate(middle)]
setup = {
    "description": "A device whose topology is 62 parts deep: the report's map nests 130 levels, "
                   "and a profile of it must still read back.",
    "devices": [{"id": "{0.0.0.00000000}.{6c616230-0000-4000-8000-000000000001}",
                 "name": "Deep Speakers (Lab)", "flow": "render", "default": True, "level": 0.5,
                 "hardware_support": ["volume", "mute"], "topology": "deep"}],
    "topologies": [
        {"name": "deep", "parts": [
            {"name": "Endpoint", "id": "0x00010000", "kind": "connector",
             "type": "software_fixed", "flow": "in", "connection": "deep-codec/Jack"}]},
        {"name": "deep-codec", "parts": parts,
         "links": [["Pin"] + middle + ["Volume", "Mute", "Jack"]]},
    ],
}
with open("deep_topology.json", "w", encoding="utf-8") as out:
    json.dump(setup, out, indent=1)
    out.write("\n")
