#!/usr/bin/python3
"""The zip, SHA256SUMS and the winget manifest that one packaging run wrote.

usage: release_files_test.py --package-dir DIR --version 1.0.0.0 --release-url URL --kit KITDIR

The zip must hold one folder of its own name with the kit's programs and
logo.ico, each as KITDIR holds it, and a README.txt in CRLF lines that shows
the version and lists every program. SHA256SUMS must be what sha256sum writes for the zip and the setup, the
zip's line first, and pass `sha256sum -c` in DIR. The winget manifest in
DIR/winget/Zelvane.FirewallKit/<version>/ must be the version, defaultLocale
and installer files of schema 1.9.0, read back with PyYAML: every field the
schema requires, the kit's values, and the built setup's hash.

Prints every fault and exits 1 if there was any.
"""
import argparse
import hashlib
import os
import re
import subprocess
import sys
import zipfile

import yaml

IDENTIFIER = "Zelvane.FirewallKit"
MANIFEST_VERSION = "1.9.0"
# The uninstall entry's key name: winget's ProductCode for a nullsoft setup.
UNINSTALL_KEY_NAME = "Zelvane Firewall Kit"
# The fields each file's schema requires.
REQUIRED = {
    "version": ["PackageIdentifier", "PackageVersion", "DefaultLocale", "ManifestType", "ManifestVersion"],
    "defaultLocale": ["PackageIdentifier", "PackageVersion", "PackageLocale", "Publisher", "PackageName", "License",
                      "ShortDescription", "ManifestType", "ManifestVersion"],
    "installer": ["PackageIdentifier", "PackageVersion", "Installers", "ManifestType", "ManifestVersion"],
}
REQUIRED_PER_INSTALLER = ["Architecture", "InstallerUrl", "InstallerSha256"]
# What the portable kit is: the files of the kit folder as built, and the readme.
KIT_PROGRAMS = ["Allow.exe", "Block.exe", "Remove.exe", "Rules.exe", "Verbhook.exe"]
KIT_FILES = KIT_PROGRAMS + ["logo.ico"]
README = "README.txt"

faults = []


def fault(where, text):
    faults.append(text)
    print(f"FAIL [{where}]: {text}")


def expect(where, document, field, wanted):
    actual = document.get(field) if isinstance(document, dict) else None
    if actual != wanted:
        fault(where, f"{field} is {actual!r}, not {wanted!r}")


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def check_sums(folder, zip_name, setup_name):
    where = "SHA256SUMS"
    path = os.path.join(folder, "SHA256SUMS")
    if not os.path.isfile(path):
        fault(where, "missing")
        return
    with open(path, "rb") as f:
        data = f.read()
    if b"\r" in data or not data.endswith(b"\n"):
        fault(where, "lines do not all end in LF alone")
    wanted = [f"{sha256(os.path.join(folder, name))}  {name}" for name in [zip_name, setup_name]
              if os.path.isfile(os.path.join(folder, name))]
    if len(wanted) != 2:
        fault(where, f"the zip or the setup is missing from {folder}")
    lines = data.decode("utf-8", "replace").splitlines()
    if lines != wanted:
        fault(where, f"holds {lines}, not {wanted}")
    check = subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=folder, capture_output=True, text=True)
    if check.returncode != 0:
        fault(where, f"sha256sum -c fails: {check.stdout}{check.stderr}")


def check_zip(folder, zip_name, kit, version):
    where = zip_name
    path = os.path.join(folder, zip_name)
    if not os.path.isfile(path):
        fault(where, "missing")
        return
    top = zip_name.removesuffix(".zip") + "/"
    with zipfile.ZipFile(path) as archive:
        names = sorted(name for name in archive.namelist() if not name.endswith("/"))
        wanted = sorted(top + name for name in KIT_FILES + [README])
        if names != wanted:
            fault(where, f"holds {names}, not {wanted}")
        for name in KIT_FILES:
            if top + name not in names:
                continue
            with open(os.path.join(kit, name), "rb") as f:
                if archive.read(top + name) != f.read():
                    fault(where, f"{top}{name} is not the kit's {name}")
        if top + README in names:
            check_readme(where, archive.read(top + README), version)


def check_readme(where, data, version):
    """Windows users' readme: CRLF lines, the version, and one line of its list per program."""
    if re.search(rb"(?<!\r)\n|\r(?!\n)", data):
        fault(where, f"{README}'s lines do not all end in CRLF")
    text = data.decode("utf-8", "replace")
    first_line = text.splitlines()[0] if text else ""
    if not first_line.endswith(f", version {version}"):
        fault(where, f"{README} does not begin with the version {version}")
    listed = re.findall(r"^  (\S+\.exe) ", text, re.M)
    if sorted(listed) != sorted(KIT_PROGRAMS):
        fault(where, f"{README} lists the programs {listed}, not {KIT_PROGRAMS}")


def load(folder, name, kind):
    path = os.path.join(folder, name)
    if not os.path.isfile(path):
        fault(name, "missing")
        return {}
    with open(path, encoding="utf-8") as f:
        document = yaml.safe_load(f)
    if not isinstance(document, dict):
        fault(name, "is not a YAML mapping")
        return {}
    for field in REQUIRED[kind]:
        if document.get(field) in (None, "", []):
            fault(name, f"required field {field} is missing or empty")
    expect(name, document, "ManifestType", kind)
    expect(name, document, "ManifestVersion", MANIFEST_VERSION)
    return document


def check_manifest(folder, version, setup, url):
    manifest = os.path.join(folder, "winget", IDENTIFIER, version)
    names = {"version": f"{IDENTIFIER}.yaml", "defaultLocale": f"{IDENTIFIER}.locale.en-US.yaml",
             "installer": f"{IDENTIFIER}.installer.yaml"}
    present = sorted(os.listdir(manifest)) if os.path.isdir(manifest) else []
    if present != sorted(names.values()):
        fault("winget", f"{manifest} holds {present}, not {sorted(names.values())}")
    documents = {kind: load(manifest, name, kind) for kind, name in names.items()}
    for kind, document in documents.items():
        expect(names[kind], document, "PackageIdentifier", IDENTIFIER)
        expect(names[kind], document, "PackageVersion", version)

    where = names["version"]
    expect(where, documents["version"], "DefaultLocale", "en-US")

    where, locale = names["defaultLocale"], documents["defaultLocale"]
    for field, wanted in [("PackageLocale", "en-US"), ("Publisher", "Zelvane"), ("PackageName", "Zelvane Firewall Kit"),
                          ("License", "Proprietary"),
                          ("ShortDescription", "Allow, block or remove a program's Windows Firewall rules from "
                                               "Explorer's right-click menu.")]:
        expect(where, locale, field, wanted)

    where, installer = names["installer"], documents["installer"]
    installers = installer.get("Installers") or [{}]
    if len(installers) != 1:
        fault(where, f"{len(installers)} installers, not 1")
    entry = installers[0] if isinstance(installers[0], dict) else {}
    # Fields may stand at the root for all installers or in the one installer.
    merged = {**{k: v for k, v in installer.items() if k != "Installers"}, **entry}
    for field in REQUIRED_PER_INSTALLER:
        if not entry.get(field):
            fault(where, f"the installer's required field {field} is missing")
    for field, wanted in [("InstallerType", "nullsoft"), ("Scope", "machine"), ("Architecture", "x86"),
                          ("ElevationRequirement", "elevatesSelf"), ("UpgradeBehavior", "install"),
                          ("InstallerSwitches", {"Silent": "/S", "SilentWithProgress": "/S"}),
                          ("InstallerUrl", url + os.path.basename(setup))]:
        expect(where, merged, field, wanted)
    digest = str(merged.get("InstallerSha256", ""))
    if not re.fullmatch(r"[A-Fa-f0-9]{64}", digest):
        fault(where, f"InstallerSha256 {digest!r} is not 64 hex digits")
    elif os.path.isfile(setup) and digest.lower() != sha256(setup):
        fault(where, f"InstallerSha256 {digest} is not the hash of {os.path.basename(setup)}")
    if not re.fullmatch(r"[Hh][Tt][Tt][Pp][Ss]?://.+", str(merged.get("InstallerUrl", ""))):
        fault(where, "InstallerUrl is no http(s) address")
    entries = merged.get("AppsAndFeaturesEntries") or []
    if len(entries) != 1 or not isinstance(entries[0], dict):
        fault(where, f"AppsAndFeaturesEntries is {entries!r}, not one entry")
    else:
        expect(where, entries[0], "DisplayVersion", version)
        expect(where, entries[0], "ProductCode", UNINSTALL_KEY_NAME)


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("--package-dir", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--release-url", required=True)
    parser.add_argument("--kit", required=True)
    arguments = parser.parse_args(argv)
    zip_name = f"Zelvane-Firewall-Kit-{arguments.version}.zip"
    setup_name = f"Zelvane-Firewall-Kit-{arguments.version}-setup.exe"
    check_zip(arguments.package_dir, zip_name, arguments.kit, arguments.version)
    check_sums(arguments.package_dir, zip_name, setup_name)
    check_manifest(arguments.package_dir, arguments.version, os.path.join(arguments.package_dir, setup_name),
                   arguments.release_url)
    if faults:
        print(f"{len(faults)} fault(s)")
        return 1
    print("the zip holds the kit, and SHA256SUMS and the winget manifest match the built zip and setup")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
