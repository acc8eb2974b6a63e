#!/usr/bin/python3
"""The setup, its uninstaller and the plugin DLLs they carry start on Windows XP SP3.

usage: check_setup_imports.py --xp-imports DIR --scratch DIR SETUP.exe UNINSTALL.exe

Each must be a 32-bit i386 Windows program or DLL that imports only Windows
system DLLs, and of those only functions in DIR's export lists (the kit
guard's check, scripts/check_kit.py). The plugins are the ones inside each
program ($PLUGINSDIR, read with 7-Zip), as makensis put them there. The
setup must carry NSIS's manifest asking for administrator rights.

Prints every fault and exits 1 if there was any.
"""
import argparse
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import check_kit  # noqa: E402
import pefile  # noqa: E402

RT_MANIFEST = 24


def plugins(program, scratch):
    """Paths of the plugin DLLs packed into the NSIS program, extracted into scratch."""
    listing = subprocess.run(["7z", "l", "-ba", "-slt", program], capture_output=True, text=True, check=True).stdout
    names = re.findall(r"^Path = (\$PLUGINSDIR[/\\][^/\\\n]+\.dll)$", listing, re.M | re.I)
    if not names:
        return []
    subprocess.run(["7z", "x", "-y", f"-o{scratch}", program, *names], capture_output=True, check=True)
    return [os.path.join(scratch, *re.split(r"[/\\]", name)) for name in names]


def faults_of(path, xp_exports):
    faults = []
    pe = pefile.PE(path, fast_load=True)
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"],
                                           pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    if pe.FILE_HEADER.Machine != check_kit.IMAGE_FILE_MACHINE_I386 or pe.OPTIONAL_HEADER.Magic != check_kit.PE32_MAGIC:
        faults.append("not 32-bit i386")
    dlls = [entry.dll.decode("ascii", "replace") for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])]
    foreign = [dll for dll in dlls if dll.lower() not in check_kit.SYSTEM_DLLS]
    if foreign:
        faults.append("imports DLLs that Windows does not ship: " + ", ".join(foreign))
    faults += check_kit.check_xp_imports(pe, xp_exports)
    return faults, check_kit.resources(pe)


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("--xp-imports", required=True)
    parser.add_argument("--scratch", required=True)
    parser.add_argument("setup")
    parser.add_argument("uninstaller")
    arguments = parser.parse_args(argv)
    xp_exports = check_kit.load_xp_exports(arguments.xp_imports)

    failed = False
    for role, program in [("setup", arguments.setup), ("uninstaller", arguments.uninstaller)]:
        checked = [(role, program)]
        found = plugins(program, os.path.join(arguments.scratch, role))
        checked += [(f"{role}'s plugin {os.path.basename(plugin)}", plugin) for plugin in found]
        for name, path in checked:
            faults, resources = faults_of(path, xp_exports)
            if name == "setup":
                manifests = list(resources.get(RT_MANIFEST, {}).values())
                if not manifests or b'level="requireAdministrator"' not in manifests[0]:
                    faults.append("carries no manifest that asks for administrator rights")
            for text in faults:
                print(f"{name}: {text}")
            if not faults:
                print(f"{name}: ok")
            failed = failed or bool(faults)
        if role == "setup" and not found:
            print("setup: no plugin found inside, though the setup's script uses some")
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
