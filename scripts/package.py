#!/usr/bin/env python3
"""package.py OUT VERSION URL_BASE DATE EXE README LICENSE: the release files in OUT.

Writes the zip (quarn.exe, README.md and LICENSE, in that order, every entry dated DATE, seconds
since 1970 in UTC, with fixed attributes, so that the same inputs give the same bytes), its
.sha256 in the sha256sum format, the scoop manifest and the three winget manifests, which take
the hash of the zip just written and their URLs from URL_BASE.
"""

import hashlib
import json
import os
import sys
import time
import zipfile

PACKAGE_ID = "Quarn.Quarn"
DESCRIPTION = "Reads and changes the volume, balance and mute of Windows audio devices from the command line"
PUBLISHER = "the quarn authors"


def write_zip(path, date, members):
    stamp = time.gmtime(date)[:6]
    with zipfile.ZipFile(path, "w") as archive:
        for name, source in members:
            entry = zipfile.ZipInfo(name, date_time=stamp)
            entry.compress_type = zipfile.ZIP_DEFLATED
            entry.create_system = 3
            entry.external_attr = 0o100644 << 16
            with open(source, "rb") as data:
                archive.writestr(entry, data.read(), compresslevel=9)


def write_text(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="\n") as out:
        out.write(text)


def yaml_lines(pairs):
    # Every value as a JSON string, which is also a YAML one: no value can turn into a number,
    # a date or a boolean.
    return "".join(f"{key}: {json.dumps(value)}\n" for key, value in pairs)


def winget_manifests(folder, version, url_base, url, sha256):
    head = [("PackageIdentifier", PACKAGE_ID), ("PackageVersion", version)]
    tail = "ManifestVersion: 1.6.0\n"
    schema = "# yaml-language-server: $schema=https://aka.ms/winget-manifest.{}.1.6.0.schema.json\n"
    write_text(
        os.path.join(folder, f"{PACKAGE_ID}.yaml"),
        schema.format("version")
        + yaml_lines(head + [("DefaultLocale", "en-US")])
        + "ManifestType: version\n"
        + tail,
    )
    write_text(
        os.path.join(folder, f"{PACKAGE_ID}.installer.yaml"),
        schema.format("installer")
        + yaml_lines(head + [("InstallerType", "zip"), ("NestedInstallerType", "portable")])
        + "NestedInstallerFiles:\n"
        + '  - RelativeFilePath: "quarn.exe"\n'
        + '    PortableCommandAlias: "quarn"\n'
        + "Installers:\n"
        + '  - Architecture: "x64"\n'
        + f"    InstallerUrl: {json.dumps(url)}\n"
        + f"    InstallerSha256: {json.dumps(sha256.upper())}\n"
        + "ManifestType: installer\n"
        + tail,
    )
    write_text(
        os.path.join(folder, f"{PACKAGE_ID}.locale.en-US.yaml"),
        schema.format("defaultLocale")
        + yaml_lines(
            head
            + [
                ("PackageLocale", "en-US"),
                ("Publisher", PUBLISHER),
                ("PackageName", "quarn"),
                ("PackageUrl", url_base),
                ("License", "MIT"),
                ("ShortDescription", DESCRIPTION),
                ("Moniker", "quarn"),
            ]
        )
        + "ManifestType: defaultLocale\n"
        + tail,
    )


def main(out, version, url_base, date, exe, readme, license_file):
    zip_name = f"quarn-{version}-win-x64.zip"
    zip_path = os.path.join(out, zip_name)
    os.makedirs(out, exist_ok=True)
    write_zip(zip_path, int(date), [("quarn.exe", exe), ("README.md", readme), ("LICENSE", license_file)])
    with open(zip_path, "rb") as data:
        sha256 = hashlib.sha256(data.read()).hexdigest()
    write_text(zip_path + ".sha256", f"{sha256}  {zip_name}\n")
    url = url_base + zip_name
    scoop = {
        "version": version,
        "description": DESCRIPTION,
        "homepage": url_base,
        "license": "MIT",
        "architecture": {"64bit": {"url": url, "hash": sha256}},
        "bin": "quarn.exe",
    }
    write_text(os.path.join(out, "scoop", "quarn.json"), json.dumps(scoop, indent=4) + "\n")
    winget_manifests(os.path.join(out, "winget", version), version, url_base, url, sha256)


if __name__ == "__main__":
    if len(sys.argv) != 8:
        sys.exit(__doc__.splitlines()[0])
    main(*sys.argv[1:])
