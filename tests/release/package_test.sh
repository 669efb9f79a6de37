#!/usr/bin/env bash
# package_test.sh BUILD_DIR: scripts/package.sh on a built tree, into folders of the test's own:
# the files it makes, the zip's members, the hash, the same bytes from a second run, the
# manifests parsed and naming the version and the hash, the URL base and its placeholder, bad
# arguments refused, and the version line of the exe taken out of the zip, under Wine.
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"

[ $# -eq 1 ] || usage "BUILD_DIR"
QUARN_BUILD_DIR=$(realpath -m "$1")
export QUARN_BUILD_DIR
need_files "$QUARN_BUILD_DIR/quarn.exe"
prefix=$QUARN_BUILD_DIR/wineprefix-package
work=$(mktemp -d "$QUARN_BUILD_DIR/package-test.XXXXXX")
stop_at_end --wine "$prefix"
stop_at_end --remove "$work"
# shellcheck disable=SC2317 # called by the trap
cleanup() { finish $?; }
on_exit cleanup
start_watchdog

base=https://example.invalid/quarn/

# package ARGS...: scripts/package.sh ARGS, which must end with 0.
package() {
  local status=0
  bash "$repo/scripts/package.sh" "$@" >"$work/log" 2>&1 || status=$?
  [ "$status" -eq 0 ] || fail "package.sh $* ended with $status: $(tail -20 "$work/log")"
}

# refused STATUS ARGS...: scripts/package.sh ARGS --out DIR must end with STATUS, write nothing
# and say why.
refused() {
  local status=0 want=$1
  shift
  bash "$repo/scripts/package.sh" "$@" --out "$work/refused" >"$work/log" 2>&1 || status=$?
  [ "$status" -eq "$want" ] || fail "package.sh $* ended with $status, not $want"
  [ ! -e "$work/refused" ] || fail "package.sh $* wrote $work/refused"
  [ -s "$work/log" ] || fail "package.sh $* said nothing"
}

refused 2 --url-base
refused 2 --url-base ""
refused 2 --zip
refused 1 --url-base example.invalid/quarn/
refused 1 --url-base "ftp://example.invalid/quarn/"

package --url-base "$base" --out "$work/first"
package --url-base "$base" --out "$work/second"
diff -r "$work/first" "$work/second" >"$work/diff" || fail "a second run differs: $(cat "$work/diff")"
# A base without its last slash names the same folder.
package --url-base "${base%/}" --out "$work/no_slash"
diff -r "$work/first" "$work/no_slash" >"$work/diff" || fail "a base without / differs: $(cat "$work/diff")"
package --out "$work/placeholder"

# The version as resources/version.h writes it, and as the exe of the zip shows it.
version=$(sed -n 's/^#define QUARN_VERSION_\(MAJOR\|MINOR\|PATCH\) \([0-9]\+\)$/\2/p' \
  "$repo/resources/version.h" | paste -sd.)
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "no version in resources/version.h: $version"
zip=quarn-$version-win-x64.zip
(cd "$work/first" && sha256sum --quiet -c "$zip.sha256") || fail "sha256sum -c refuses $zip.sha256"

python3 - "$work" "$version" "$base" "$QUARN_BUILD_DIR/quarn.exe" "$repo" <<'PY'
import hashlib, json, os, sys, zipfile
import yaml

work, version, base, exe, repo = sys.argv[1:]
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def files(folder):
    return sorted(
        os.path.relpath(os.path.join(top, name), folder)
        for top, _, names in os.walk(folder)
        for name in names
    )


def read(path, mode="rb"):
    with open(path, mode) as data:
        return data.read()


first = os.path.join(work, "first")
zip_name = f"quarn-{version}-win-x64.zip"
winget = f"winget/{version}/"
want_files = sorted(
    [
        zip_name,
        zip_name + ".sha256",
        "scoop/quarn.json",
        winget + "Quarn.Quarn.yaml",
        winget + "Quarn.Quarn.installer.yaml",
        winget + "Quarn.Quarn.locale.en-US.yaml",
    ]
)
check(files(first) == want_files, f"files: {files(first)}")

zip_path = os.path.join(first, zip_name)
sha256 = hashlib.sha256(read(zip_path)).hexdigest()
check(read(zip_path + ".sha256", "r") == f"{sha256}  {zip_name}\n", "the .sha256 file")
with zipfile.ZipFile(zip_path) as archive:
    names = archive.namelist()
    check(names == ["quarn.exe", "README.md", "LICENSE"], f"zip members: {names}")
    check(archive.testzip() is None, "a zip member fails its CRC")
    sources = {"quarn.exe": exe, "README.md": os.path.join(repo, "README.md"), "LICENSE": os.path.join(repo, "LICENSE")}
    for name in names:
        check(archive.read(name) == read(sources.get(name, os.devnull)), f"{name} in the zip differs from its source")
    check(len({entry.date_time for entry in archive.infolist()}) == 1, "the members' times differ")

scoop = json.loads(read(os.path.join(first, "scoop/quarn.json"), "r"))
check(scoop.get("version") == version, f"scoop version: {scoop.get('version')}")
check(scoop.get("license") == "MIT", "scoop license")
check(scoop.get("bin") == "quarn.exe", "scoop bin")
check(scoop.get("homepage") == base, "scoop homepage")
check(bool(scoop.get("description")), "scoop description")
x64 = scoop.get("architecture", {}).get("64bit", {})
check(x64.get("url") == base + zip_name, f"scoop url: {x64.get('url')}")
check(x64.get("hash") == sha256, f"scoop hash: {x64.get('hash')}")

manifests = {}
for kind, name in [("version", "Quarn.Quarn.yaml"), ("installer", "Quarn.Quarn.installer.yaml"), ("defaultLocale", "Quarn.Quarn.locale.en-US.yaml")]:
    doc = yaml.safe_load(read(os.path.join(first, winget + name), "r"))
    manifests[kind] = doc
    check(doc.get("ManifestType") == kind, f"{name}: ManifestType {doc.get('ManifestType')}")
    check(doc.get("ManifestVersion") == "1.6.0", f"{name}: ManifestVersion {doc.get('ManifestVersion')!r}")
    check(doc.get("PackageIdentifier") == "Quarn.Quarn", f"{name}: PackageIdentifier")
    check(doc.get("PackageVersion") == version, f"{name}: PackageVersion {doc.get('PackageVersion')!r}")
check(manifests["version"].get("DefaultLocale") == "en-US", "DefaultLocale")
locale = manifests["defaultLocale"]
check(locale.get("PackageLocale") == "en-US", "PackageLocale")
check(locale.get("License") == "MIT", "License")
check(all(locale.get(key) for key in ["Publisher", "PackageName", "ShortDescription"]), "locale texts")
installer = manifests["installer"]
check(installer.get("InstallerType") == "zip", "InstallerType")
check(installer.get("NestedInstallerType") == "portable", "NestedInstallerType")
check(
    installer.get("NestedInstallerFiles") == [{"RelativeFilePath": "quarn.exe", "PortableCommandAlias": "quarn"}],
    f"NestedInstallerFiles: {installer.get('NestedInstallerFiles')}",
)
check(
    installer.get("Installers") == [{"Architecture": "x64", "InstallerUrl": base + zip_name, "InstallerSha256": sha256.upper()}],
    f"Installers: {installer.get('Installers')}",
)

# Without --url-base: the same zip, and URLs under example.invalid that say what to do.
placeholder = os.path.join(work, "placeholder")
check(read(os.path.join(placeholder, zip_name)) == read(zip_path), "the zip depends on the URL base")
url = json.loads(read(os.path.join(placeholder, "scoop/quarn.json"), "r"))["architecture"]["64bit"]["url"]
check(url.startswith("https://example.invalid/") and "url-base" in url and url.endswith("/" + zip_name), f"placeholder url: {url}")

for failure in failures:
    print("package_test: FAILED:", failure, file=sys.stderr)
sys.exit(1 if failures else 0)
PY

mkdir "$work/unpacked"
python3 -m zipfile -e "$work/first/$zip" "$work/unpacked"
line=$("$wine_run" "$prefix" "$work/unpacked/quarn.exe" -v | tr -d '\r' | head -1)
[[ $line == *" ver.$version (64bit)" ]] || fail "quarn.exe -v from the zip: $line"
echo "package_test: passed ($zip)"
