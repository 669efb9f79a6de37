#!/usr/bin/env python3
"""make_parts_setup.py PARTS: writes to standard output a lab setup of one playback device whose
topology holds about PARTS parts: a sum behind the speaker jack with an input of three parts per
numbered control (a playback pin, a volume and a mute; such a control has no name), for timing
the pages, the watch and the search by name against the number of parts."""
import json
import sys

parts_wanted = int(sys.argv[1])
controls = max(1, -(-(parts_wanted - 3) // 3))
device = "Speakers (Lab)"
parts = [{"name": "Speaker Jack", "id": "0x00010000", "kind": "connector",
          "type": "physical_external", "flow": "out", "subtype": "speaker"},
         {"name": "Sum", "id": 1, "kind": "sum"}]
links = [["Sum", "Speaker Jack"]]
for n in range(controls):
    base = 16 + 2 * n
    pin, volume, mute = f"Pin {n:04d}", f"Volume {n:04d}", f"Mute {n:04d}"
    parts += [{"name": pin, "id": f"0x{0x00020000 + n:08X}", "kind": "connector",
               "type": "software_io", "flow": "in", "subtype": "audio"},
              {"name": volume, "id": base, "kind": "volume", "range": [-64, 0, 0.5],
               "level": -(n % 64)},
              {"name": mute, "id": base + 1, "kind": "mute", "mute": n % 3 == 0}]
    links.append([pin, volume, mute, "Sum"])
json.dump({"description": f"{len(parts) + 1} parts, {controls} numbered controls on one device; "
                          "made by make_parts_setup.py.",
           "devices": [{"name": device, "flow": "render", "default": True, "topology": "wide"}],
           "topologies": [
               {"name": "wide",
                "parts": [{"name": "Endpoint", "id": "0x00010000", "kind": "connector",
                           "type": "software_fixed", "flow": "in",
                           "connection": "wide-codec/Speaker Jack"}]},
               {"name": "wide-codec", "parts": parts, "links": links}]},
          sys.stdout, indent=1)
sys.stdout.write("\n")
