#!/usr/bin/env python3
"""Writes many_devices.json: 64 devices, each with one numbered control (a volume and a mute
between its jack and its pin), for scale. Run from this folder after changing the shape."""
import json

devices, topologies = [], []
for n in range(1, 65):
    render = n <= 48
    kind = "Output" if render else "Input"
    name = f"{kind} {n:02d} (Lab)"
    endpoint, codec = f"endpoint-{n:02d}", f"codec-{n:02d}"
    devices.append({
        "id": f"{{0.0.{0 if render else 1}.00000000}}.{{6c616204-0000-4000-8000-{n:012d}}}",
        "name": name, "flow": "render" if render else "capture", "default": n in (1, 49),
        "level": round(n / 64, 4), "hardware_support": ["volume", "mute"],
        "interfaces": ["IAudioClient"], "topology": endpoint})
    jack = f"Jack {n:02d}"
    topologies.append({"name": endpoint, "parts": [{
        "name": "Endpoint", "id": "0x00010000", "kind": "connector", "type": "software_fixed",
        "flow": "in" if render else "out", "connection": f"{codec}/{jack}"}]})
    chain = ["Pin", "Volume", "Mute", jack] if render else [jack, "Volume", "Mute", "Pin"]
    topologies.append({"name": codec, "parts": [
        {"name": jack, "id": "0x00010000", "kind": "connector", "type": "physical_external",
         "flow": "out" if render else "in", "subtype": "speaker" if render else "microphone"},
        {"name": "Pin", "id": "0x00010001", "kind": "connector", "type": "software_io",
         "flow": "in" if render else "out", "subtype": "audio"},
        {"name": "Volume", "id": 1, "kind": "volume", "range": [-96, 0, 0.75], "level": -6},
        {"name": "Mute", "id": 2, "kind": "mute"}],
        "links": [chain]})

# One entry per line: the file stays short enough to read.
with open("many_devices.json", "w") as out:
    out.write('{\n  "description": "64 devices (48 playback, 16 recording), each with one '
              'numbered control; made by make_many_devices.py.",\n')
    for key, entries in (("devices", devices), ("topologies", topologies)):
        lines = ",\n".join("    " + json.dumps(entry) for entry in entries)
        out.write(f'  "{key}": [\n{lines}\n  ]' + (",\n" if key == "devices" else "\n"))
    out.write("}\n")
