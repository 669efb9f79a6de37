#!/usr/bin/env python3
"""package.py OUT VERSION DATE URLS EXE EXEW README SCHEMA LICENSE: the release files in OUT.

Writes the zip (quarn.exe, quarnw.exe, README.md, profile.schema.json and LICENSE, in that order, every entry dated
DATE, seconds since 1970 in UTC, with fixed attributes, so that the same inputs give the same
bytes), its .sha256 in the sha256sum format, the scoop manifest and the three winget manifests,
which take the hash of the zip just written. URLS is a JSON object: "base" (the folder the zip
is published in), "homepage", "support", "license" and "release_notes".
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
TAGS = ["audio", "volume", "mute", "balance", "default-device", "core-audio", "cli", "command-line"]
MANIFEST_VERSION = "1.12.0"
# The commands of the zip: the console program and the one for the Windows subsystem.
COMMANDS = ["quarn", "quarnw"]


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


def yaml_value(value):
    # Every scalar as a JSON string, which is also a YAML one: no value can turn into a number,
    # a date or a boolean.
    if isinstance(value, list):
        return "".join(f"\n  - {json.dumps(item)}" for item in value)
    return " " + json.dumps(value)


def yaml_lines(pairs):
    return "".join(f"{key}:{yaml_value(value)}\n" for key, value in pairs)


def copyright_line(license_file):
    with open(license_file, encoding="utf-8") as text:
        for line in text:
            if line.startswith("Copyright"):
                return line.strip()
    sys.exit(f"package.py: {license_file} holds no Copyright line")


def winget_manifests(folder, version, urls, url, sha256, release_date, copyright_text):
    head = [("PackageIdentifier", PACKAGE_ID), ("PackageVersion", version)]
    tail = f"ManifestVersion: {MANIFEST_VERSION}\n"

    def schema(kind):
        return f"# yaml-language-server: $schema=https://aka.ms/winget-manifest.{kind}.{MANIFEST_VERSION}.schema.json\n"

    write_text(
        os.path.join(folder, f"{PACKAGE_ID}.yaml"),
        schema("version") + yaml_lines(head + [("DefaultLocale", "en-US")]) + "ManifestType: version\n" + tail,
    )
    nested = "".join(
        f"  - RelativeFilePath: {json.dumps(command + '.exe')}\n    PortableCommandAlias: {json.dumps(command)}\n"
        for command in COMMANDS
    )
    write_text(
        os.path.join(folder, f"{PACKAGE_ID}.installer.yaml"),
        schema("installer")
        + yaml_lines(head + [("InstallerType", "zip"), ("NestedInstallerType", "portable")])
        + "NestedInstallerFiles:\n"
        + nested
        + yaml_lines([("ReleaseDate", release_date)])
        + "Installers:\n"
        + '  - Architecture: "x64"\n'
        + f"    InstallerUrl: {json.dumps(url)}\n"
        + f"    InstallerSha256: {json.dumps(sha256.upper())}\n"
        + "ManifestType: installer\n"
        + tail,
    )
    write_text(
        os.path.join(folder, f"{PACKAGE_ID}.locale.en-US.yaml"),
        schema("defaultLocale")
        + yaml_lines(
            head
            + [
                ("PackageLocale", "en-US"),
                ("Publisher", PUBLISHER),
                ("PublisherUrl", urls["homepage"]),
                ("PublisherSupportUrl", urls["support"]),
                ("PackageName", "quarn"),
                ("PackageUrl", urls["homepage"]),
                ("License", "MIT"),
                ("LicenseUrl", urls["license"]),
                ("Copyright", copyright_text),
                ("ShortDescription", DESCRIPTION),
                ("Moniker", "quarn"),
                ("Tags", TAGS),
                ("ReleaseNotesUrl", urls["release_notes"]),
            ]
        )
        + "ManifestType: defaultLocale\n"
        + tail,
    )


def scoop_manifest(version, urls, zip_name, sha256):
    # A later release: the same folder with the version in its place, if the folder names it.
    later_zip = urls["base"].replace(version, "$version") + zip_name.replace(version, "$version")
    return {
        "version": version,
        "description": DESCRIPTION,
        "homepage": urls["homepage"],
        "license": {"identifier": "MIT", "url": urls["license"]},
        "architecture": {"64bit": {"url": urls["base"] + zip_name, "hash": sha256}},
        "bin": [command + ".exe" for command in COMMANDS],
        # The home page names the zip of the latest release.
        "checkver": {"url": urls["homepage"], "regex": r"quarn-([\d.]+)-win-x64\.zip"},
        "autoupdate": {"architecture": {"64bit": {"url": later_zip, "hash": {"url": "$url.sha256"}}}},
    }


def main(out, version, date, urls_json, exe, exew, readme, schema, license_file):
    urls = json.loads(urls_json)
    zip_name = f"quarn-{version}-win-x64.zip"
    zip_path = os.path.join(out, zip_name)
    os.makedirs(out, exist_ok=True)
    members = [
        ("quarn.exe", exe),
        ("quarnw.exe", exew),
        ("README.md", readme),
        ("profile.schema.json", schema),
        ("LICENSE", license_file),
    ]
    write_zip(zip_path, int(date), members)
    with open(zip_path, "rb") as data:
        sha256 = hashlib.sha256(data.read()).hexdigest()
    write_text(zip_path + ".sha256", f"{sha256}  {zip_name}\n")
    scoop = scoop_manifest(version, urls, zip_name, sha256)
    write_text(os.path.join(out, "scoop", "quarn.json"), json.dumps(scoop, indent=4) + "\n")
    release_date = time.strftime("%Y-%m-%d", time.gmtime(int(date)))
    winget_manifests(
        os.path.join(out, "winget", version),
        version,
        urls,
        urls["base"] + zip_name,
        sha256,
        release_date,
        copyright_line(license_file),
    )


if __name__ == "__main__":
    if len(sys.argv) != 10:
        sys.exit(__doc__.splitlines()[0])
    main(*sys.argv[1:])
