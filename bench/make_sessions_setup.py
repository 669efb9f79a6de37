#!/usr/bin/env python3
"""make_sessions_setup.py COUNT: writes to standard output a lab setup of one playback device
whose session list holds COUNT live sessions of as many programs, for timing -a at scale."""
import json
import sys

count = int(sys.argv[1])
device = "Speakers (Lab)"
sessions = [{"name": f"program-{n:04d}", "device": device, "display_name": f"Program {n:04d}",
             "level": round((n % 100) / 100, 2)} for n in range(count)]
json.dump({"description": f"{count} sessions on one device; made by make_sessions_setup.py.",
           "devices": [{"name": device, "flow": "render", "default": True}],
           "sessions": sessions}, sys.stdout, indent=1)
sys.stdout.write("\n")
