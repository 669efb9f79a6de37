#!/usr/bin/env bash
# package_test.sh BUILD_DIR: scripts/package.sh on a built tree, into folders of the test's own:
# the files it makes, the zip's members, the hash, the same bytes from a second run, the
# manifests valid against the package managers' published schemas (tests/release/schemas/) and
# naming the version, the hash, the home page and the pages given, the URL base and the
# placeholders, bad arguments refused, and the version line of both exes taken out of the zip,
# under Wine.
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"

[ $# -eq 1 ] || usage "BUILD_DIR"
QUARN_BUILD_DIR=$(realpath -m "$1")
export QUARN_BUILD_DIR
need_files "$QUARN_BUILD_DIR/quarn.exe" "$QUARN_BUILD_DIR/quarnw.exe"
prefix=$QUARN_BUILD_DIR/wineprefix-package
work=$(mktemp -d "$QUARN_BUILD_DIR/package-test.XXXXXX")
stop_at_end --wine "$prefix"
stop_at_end --remove "$work"
# shellcheck disable=SC2317 # called by the trap
cleanup() { finish $?; }
on_exit cleanup
start_watchdog

base=https://example.invalid/quarn/download/
home=https://example.invalid/quarn
# The distribution's python, whose yaml and jsonschema modules scripts/setup.sh installs.
debian_python=/usr/bin/python3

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
refused 2 --homepage
refused 2 --support-url ""
refused 1 --homepage example.invalid/quarn
refused 1 --license-url "file:///LICENSE"
refused 1 --release-notes-url "notes"

package --url-base "$base" --homepage "$home" --out "$work/first"
package --url-base "$base" --homepage "$home" --out "$work/second"
diff -r "$work/first" "$work/second" >"$work/diff" || fail "a second run differs: $(cat "$work/diff")"
# A base without its last slash names the same folder.
package --url-base "${base%/}" --homepage "$home" --out "$work/no_slash"
diff -r "$work/first" "$work/no_slash" >"$work/diff" || fail "a base without / differs: $(cat "$work/diff")"
package --out "$work/placeholder"

# The version as resources/version.h writes it, and as the exe of the zip shows it.
version=$(sed -n 's/^#define QUARN_VERSION_\(MAJOR\|MINOR\|PATCH\) \([0-9]\+\)$/\2/p' \
  "$repo/resources/version.h" | paste -sd.)
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "no version in resources/version.h: $version"
zip=quarn-$version-win-x64.zip
# The other pages given, and a download folder that names the version.
package --url-base "${base}v$version/" --homepage "$home" --support-url "$home/issues" \
  --license-url "$home/LICENSE" --release-notes-url "$home/releases" --out "$work/pages"
(cd "$work/first" && sha256sum --quiet -c "$zip.sha256") || fail "sha256sum -c refuses $zip.sha256"

commit_day=$(TZ=UTC0 git -C "$repo" log -1 --format=%cd --date=format-local:%Y-%m-%d)
"$debian_python" - "$work" "$version" "$base" "$home" "$commit_day" "$QUARN_BUILD_DIR" "$repo" <<'PY'
import copy, hashlib, json, os, re, sys, zipfile
import jsonschema
import yaml

work, version, base, home, commit_day, build, repo = sys.argv[1:]
failures = []
schemas = os.path.join(repo, "tests", "release", "schemas")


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
    check(names == ["quarn.exe", "quarnw.exe", "README.md", "profile.schema.json", "LICENSE"], f"zip members: {names}")
    check(archive.testzip() is None, "a zip member fails its CRC")
    sources = {
        "quarn.exe": os.path.join(build, "quarn.exe"),
        "quarnw.exe": os.path.join(build, "quarnw.exe"),
        "README.md": os.path.join(repo, "README.md"),
        "profile.schema.json": os.path.join(repo, "profile.schema.json"),
        "LICENSE": os.path.join(repo, "LICENSE"),
    }
    for name in names:
        check(archive.read(name) == read(sources.get(name, os.devnull)), f"{name} in the zip differs from its source")
    check(len({entry.date_time for entry in archive.infolist()}) == 1, "the members' times differ")



def validate(document, schema_file, what):
    # Every error the schema finds, with the formats it states (a date, a regex) checked too.
    with open(os.path.join(schemas, schema_file), encoding="utf-8") as text:
        schema = json.load(text)
    validator = jsonschema.Draft7Validator(schema, format_checker=jsonschema.Draft7Validator.FORMAT_CHECKER)
    return [f"{what}: {'/'.join(map(str, error.path))}: {error.message}" for error in validator.iter_errors(document)]


def release(folder):
    """The scoop manifest and the winget manifests by type, each checked against its schema."""
    scoop = json.loads(read(os.path.join(folder, "scoop/quarn.json"), "r"))
    failures.extend(validate(scoop, "scoop/schema.json", f"{folder}: scoop"))
    winget = {}
    for kind, name in [("version", "Quarn.Quarn.yaml"), ("installer", "Quarn.Quarn.installer.yaml"), ("defaultLocale", "Quarn.Quarn.locale.en-US.yaml")]:
        text = read(os.path.join(folder, f"winget/{version}/{name}"), "r")
        check(text.startswith(f"# yaml-language-server: $schema=https://aka.ms/winget-manifest.{kind}.1.12.0.schema.json\n"), f"{name}: schema line")
        doc = yaml.safe_load(text)
        winget[kind] = doc
        failures.extend(validate(doc, f"winget-1.12.0/manifest.{kind}.1.12.0.json", f"{folder}: {name}"))
        check(doc.get("ManifestType") == kind, f"{name}: ManifestType {doc.get('ManifestType')}")
        check(doc.get("ManifestVersion") == "1.12.0", f"{name}: ManifestVersion {doc.get('ManifestVersion')!r}")
        check(doc.get("PackageIdentifier") == "Quarn.Quarn", f"{name}: PackageIdentifier")
        check(doc.get("PackageVersion") == version, f"{name}: PackageVersion {doc.get('PackageVersion')!r}")
    return scoop, winget


scoop, manifests = release(first)
check(scoop.get("version") == version, f"scoop version: {scoop.get('version')}")
check(scoop.get("license") == {"identifier": "MIT", "url": home}, f"scoop license: {scoop.get('license')}")
check(scoop.get("bin") == ["quarn.exe", "quarnw.exe"], f"scoop bin: {scoop.get('bin')}")
check(scoop.get("homepage") == home, f"scoop homepage: {scoop.get('homepage')}")
check(bool(scoop.get("description")), "scoop description")
x64 = scoop.get("architecture", {}).get("64bit", {})
check(x64.get("url") == base + zip_name, f"scoop url: {x64.get('url')}")
check(x64.get("hash") == sha256, f"scoop hash: {x64.get('hash')}")
checkver = scoop.get("checkver", {})
check(checkver.get("url") == home and re.search(checkver.get("regex", "^$"), f'<a href="{zip_name}">').group(1) == version, f"scoop checkver: {checkver}")
later = {"64bit": {"url": base + "quarn-$version-win-x64.zip", "hash": {"url": "$url.sha256"}}}
check(scoop.get("autoupdate") == {"architecture": later}, f"scoop autoupdate: {scoop.get('autoupdate')}")

check(manifests["version"].get("DefaultLocale") == "en-US", "DefaultLocale")
locale = manifests["defaultLocale"]
check(locale.get("PackageLocale") == "en-US", "PackageLocale")
check(locale.get("License") == "MIT", "License")
check(all(locale.get(key) for key in ["Publisher", "PackageName", "ShortDescription"]), "locale texts")
pages = {key: locale.get(key) for key in ["PackageUrl", "PublisherUrl", "PublisherSupportUrl", "LicenseUrl", "ReleaseNotesUrl"]}
check(pages == dict.fromkeys(pages, home), f"the pages without their options: {pages}")
license_text = read(os.path.join(repo, "LICENSE"), "r")
check(locale.get("Copyright", "").startswith("Copyright") and locale.get("Copyright") in license_text, f"Copyright: {locale.get('Copyright')!r}")
check("audio" in locale.get("Tags", []) and "volume" in locale.get("Tags", []), f"Tags: {locale.get('Tags')}")
installer = manifests["installer"]
check(installer.get("InstallerType") == "zip", "InstallerType")
check(installer.get("NestedInstallerType") == "portable", "NestedInstallerType")
check(
    installer.get("NestedInstallerFiles")
    == [{"RelativeFilePath": "quarn.exe", "PortableCommandAlias": "quarn"}, {"RelativeFilePath": "quarnw.exe", "PortableCommandAlias": "quarnw"}],
    f"NestedInstallerFiles: {installer.get('NestedInstallerFiles')}",
)
check(installer.get("ReleaseDate") == commit_day, f"ReleaseDate: {installer.get('ReleaseDate')!r}, not {commit_day}")
check(
    installer.get("Installers") == [{"Architecture": "x64", "InstallerUrl": base + zip_name, "InstallerSha256": sha256.upper()}],
    f"Installers: {installer.get('Installers')}",
)

# The validation finds what the schemas forbid: a manifest without its hash, one with a date
# that is no date, a scoop manifest with a key of its own.
broken = copy.deepcopy(installer)
del broken["Installers"][0]["InstallerSha256"]
check(validate(broken, "winget-1.12.0/manifest.installer.1.12.0.json", "broken") != [], "an installer without its hash passes")
broken = dict(installer, ReleaseDate="2027-13-01")
check(validate(broken, "winget-1.12.0/manifest.installer.1.12.0.json", "broken") != [], "a release date in month 13 passes")
check(validate(dict(scoop, bins="quarn.exe"), "scoop/schema.json", "broken") != [], "a scoop key of its own passes")

# The other pages as given, and a later release in a folder that names its version.
scoop, manifests = release(os.path.join(work, "pages"))
pages = {key: manifests["defaultLocale"].get(key) for key in ["PackageUrl", "PublisherUrl", "PublisherSupportUrl", "LicenseUrl", "ReleaseNotesUrl"]}
want = {"PackageUrl": home, "PublisherUrl": home, "PublisherSupportUrl": home + "/issues", "LicenseUrl": home + "/LICENSE", "ReleaseNotesUrl": home + "/releases"}
check(pages == want, f"the pages given: {pages}")
check(scoop["license"]["url"] == home + "/LICENSE", f"scoop license url: {scoop['license']}")
later_url = scoop["autoupdate"]["architecture"]["64bit"]["url"]
check(later_url == base + "v$version/quarn-$version-win-x64.zip", f"autoupdate url: {later_url}")

# Without --url-base and --homepage: the same zip, valid manifests, and URLs under
# example.invalid that say what to do.
placeholder = os.path.join(work, "placeholder")
check(read(os.path.join(placeholder, zip_name)) == read(zip_path), "the zip depends on the URL base")
scoop, manifests = release(placeholder)
url = scoop["architecture"]["64bit"]["url"]
check(url.startswith("https://example.invalid/") and "url-base" in url and url.endswith("/" + zip_name), f"placeholder url: {url}")
check(scoop["homepage"].startswith("https://example.invalid/") and "--homepage" in scoop["homepage"], f"placeholder home page: {scoop['homepage']}")
check(manifests["defaultLocale"]["PackageUrl"] == scoop["homepage"], "placeholder PackageUrl")

for failure in failures:
    print("package_test: FAILED:", failure, file=sys.stderr)
sys.exit(1 if failures else 0)
PY

mkdir "$work/unpacked"
python3 -m zipfile -e "$work/first/$zip" "$work/unpacked"
for exe in quarn.exe quarnw.exe; do
  line=$("$wine_run" "$prefix" "$work/unpacked/$exe" -v | tr -d '\r' | head -1)
  [[ $line == *" ver.$version (64bit)" ]] || fail "$exe -v from the zip: $line"
done
echo "package_test: passed ($zip)"
