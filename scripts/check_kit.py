#!/usr/bin/python3
"""Guards the shipped kit as a whole.

usage: scripts/check_kit.py --version 1.0.0.0 [--xp-imports DIR] KITDIR

Each program must be a 32-bit i386 Windows GUI executable that imports only
Windows system DLLs (nothing of the compiler's runtime), carries its own
version record (of the version given) and icons, and has no application
manifest; logo.ico must be beside them. With --xp-imports, every function a
program imports must also be in DIR's export list of its DLL (DIR/kernel32.txt
for KERNEL32.dll: one name a line), so that the program starts on Windows XP.

Prints every fault found and exits 1 if there was any, 2 on wrong usage.
Needs Debian's python3-pefile, hence /usr/bin/python3 rather than whichever
python3 comes first on PATH.
"""
import argparse
import os
import struct
import sys

import pefile

# DLLs that every supported Windows has in its system folder.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll", "ole32.dll",
               "oleaut32.dll", "msvcrt.dll", "comctl32.dll", "comdlg32.dll", "shlwapi.dll", "version.dll"}


def tool(name, version, does=None):
    """A tool's texts; `does` is what its description says it does, its name unless given."""
    description = f"Zelvane - (Right Click) {does or name} - Windows Firewall"
    return {"CompanyName": "Zelvane", "FileDescription": description, "ProductName": description,
            "FileVersion": version, "ProductVersion": version,
            "InternalName": name, "OriginalFilename": f"{name}.exe"}


def version_strings(version):
    """The texts each program's version record must hold, program by program."""
    return {
        "Allow.exe": tool("Allow", version), "Block.exe": tool("Block", version),
        "Remove.exe": tool("Remove", version), "Rules.exe": tool("Rules", version, "Show Rules"),
        "Verbhook.exe": {"CompanyName": "Zelvane",
                         "FileDescription": "Zelvane - Right Click Menu Options",
                         "ProductName": "Zelvane - Right Click Menu Options",
                         "FileVersion": version, "ProductVersion": version,
                         "InternalName": "Verbhook", "OriginalFilename": "Verbhook.exe"},
    }


PROGRAMS = ["Allow.exe", "Block.exe", "Remove.exe", "Rules.exe", "Verbhook.exe"]
STRING_TABLE = 0x040904B0  # U.S. English, UTF-16
# (width, height, bits per pixel) of the images in the first icon group.
ICON_IMAGES = {
    "Allow.exe": [(16, 16, 8), (16, 16, 32)], "Block.exe": [(16, 16, 8), (16, 16, 32)],
    "Remove.exe": [(16, 16, 8), (16, 16, 32)], "Rules.exe": [(16, 16, 8), (16, 16, 32)],
    "Verbhook.exe": [(24, 24, 8), (16, 16, 8)],
}
CURSOR_IMAGES = {"Verbhook.exe": [(32, 32, 8)]}

RT_CURSOR, RT_ICON, RT_GROUP_CURSOR, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 1, 3, 12, 14, 16, 24
IMAGE_FILE_MACHINE_I386 = 0x14C
PE32_MAGIC = 0x10B
SUBSYSTEM_WINDOWS_GUI = 2
VS_FIXEDFILEINFO_SIGNATURE = 0xFEEF04BD


class UsageError(Exception):
    pass


def parse_version(text):
    """'1.0.0.0' as the text and the (MS, LS) pair a version record stores it as."""
    fields = text.split(".")
    if len(fields) != 4 or not all(field.isascii() and field.isdigit() and int(field) <= 0xFFFF for field in fields):
        raise UsageError(f"--version {text!r} is not four numbers 0-65535 joined by dots")
    a, b, c, d = (int(field) for field in fields)
    return text, ((a << 16) | b, (c << 16) | d)


def load_xp_exports(folder):
    """{dll name in lower case: set of exported names} from DIR/<dll>.txt."""
    if not os.path.isdir(folder):
        raise UsageError(f"--xp-imports {folder}: no such folder")
    lists = {}
    for file in os.listdir(folder):
        stem, extension = os.path.splitext(file)
        if extension.lower() == ".txt" and stem.upper() not in {"README", "SOURCE"}:
            with open(os.path.join(folder, file), encoding="ascii") as f:
                lists[stem.lower() + ".dll"] = {line.strip() for line in f if line.strip()}
    if not lists:
        raise UsageError(f"--xp-imports {folder}: holds no export list")
    return lists


def resources(pe):
    """{type id: {id, or name as text: bytes}}, first language of each."""
    found = {}
    root = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for kind in root.entries if root else []:
        if kind.id is None or not hasattr(kind, "directory"):
            continue
        found[kind.id] = {}
        for name in kind.directory.entries:
            leaf = name
            while hasattr(leaf, "directory"):
                leaf = leaf.directory.entries[0]
            key = name.id if name.id is not None else str(name.name)
            found[kind.id][key] = pe.get_data(leaf.data.struct.OffsetToData, leaf.data.struct.Size)
    return found


def first_entry(entries):
    """The entry of the lowest id, or the first named one if none has an id."""
    ids = [key for key in entries if isinstance(key, int)]
    return entries[min(ids)] if ids else next(iter(entries.values()))


def group_images(group, images, cursor):
    """(width, height, bits per pixel) of each image of a group, read from the image itself."""
    count = struct.unpack_from("<H", group, 4)[0]
    found = []
    for i in range(count):
        image_id = struct.unpack_from("<H", group, 6 + 14 * i + 12)[0]
        image = images.get(image_id)
        if image is None:
            raise ValueError(f"group names image {image_id}, which is missing")
        header = image[4:] if cursor else image  # a cursor image starts with its hot spot
        width, double_height, _, bits = struct.unpack_from("<iiHH", header, 4)
        found.append((width, double_height // 2, bits))
    return found


def check_version_record(pe, expected, version):
    faults = []
    texts, translations = {}, []
    for block in (pe.FileInfo[0] if getattr(pe, "FileInfo", None) else []):
        if block.Key == b"StringFileInfo":
            for table in block.StringTable:
                if int(table.LangID, 16) == STRING_TABLE:
                    texts = {key.decode("utf-8"): value.decode("utf-8") for key, value in table.entries.items()}
        elif block.Key == b"VarFileInfo":
            for var in block.Var:
                if b"Translation" in var.entry:
                    translations.append((var.ValueLength, var.entry[b"Translation"]))
    for key, wanted in expected.items():
        actual = texts.get(key)
        if actual != wanted:
            faults.append(f"version record {key} is {actual!r}, not {wanted!r}")
    if translations != [(4, "0x%04x 0x%04x" % (0x409, 1200))]:
        faults.append("version record Translation is not 0x409, 1200")
    fixed = getattr(pe, "VS_FIXEDFILEINFO", None)
    if not fixed or fixed[0].Signature != VS_FIXEDFILEINFO_SIGNATURE:
        faults.append("version record has no VS_FIXEDFILEINFO block")
    else:
        fixed = fixed[0]
        text, numbers = version
        if ((fixed.FileVersionMS, fixed.FileVersionLS) != numbers
                or (fixed.ProductVersionMS, fixed.ProductVersionLS) != numbers):
            faults.append(f"numeric file or product version is not {text}")
    return faults


def check_xp_imports(pe, xp_exports):
    """Each import that the export lists do not show Windows XP SP3 to have."""
    faults = []
    for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []):
        dll = entry.dll.decode("ascii", "replace")
        exports = xp_exports.get(dll.lower())
        if exports is None:
            faults.append(f"imports {dll}, for which there is no Windows XP export list")
            continue
        for function in entry.imports:
            if function.import_by_ordinal:
                faults.append(f"imports {dll} #{function.ordinal} by ordinal,"
                              " which the XP lists (names only) cannot confirm")
            elif function.name.decode("ascii", "replace") not in exports:
                faults.append(f"imports {dll}!{function.name.decode('ascii', 'replace')},"
                              " which Windows XP SP3 does not export")
    return faults


def check(path, program, expected_strings, version, xp_exports):
    faults = []
    pe = pefile.PE(path, fast_load=True)
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"],
                                           pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    machine, magic = pe.FILE_HEADER.Machine, pe.OPTIONAL_HEADER.Magic
    if machine != IMAGE_FILE_MACHINE_I386 or magic != PE32_MAGIC:
        faults.append(f"not a 32-bit i386 executable (machine {machine:#x}, magic {magic:#x})")
    if pe.FILE_HEADER.Characteristics & 0x2000:
        faults.append("is a DLL, not a program")
    if pe.OPTIONAL_HEADER.Subsystem != SUBSYSTEM_WINDOWS_GUI:
        faults.append(f"subsystem {pe.OPTIONAL_HEADER.Subsystem}, not Windows GUI (2)")
    dlls = [entry.dll.decode("ascii", "replace") for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])]
    foreign = [dll for dll in dlls if dll.lower() not in SYSTEM_DLLS]
    if foreign:
        faults.append("imports DLLs that Windows does not ship: " + ", ".join(foreign))
    if xp_exports is not None:
        faults += check_xp_imports(pe, xp_exports)

    found = resources(pe)
    if RT_MANIFEST in found:
        faults.append("carries an application manifest")
    if RT_VERSION not in found:
        faults.append("no version record")
    else:
        faults += check_version_record(pe, expected_strings, version)

    groups = found.get(RT_GROUP_ICON, {})
    if not groups or RT_ICON not in found:
        faults.append("no icon")
    else:
        images = group_images(first_entry(groups), found[RT_ICON], cursor=False)
        if sorted(images) != sorted(ICON_IMAGES[program]):
            faults.append(f"icon images {images}, not {ICON_IMAGES[program]}")
    if program in CURSOR_IMAGES:
        cursors = found.get(RT_GROUP_CURSOR, {})
        if not cursors or RT_CURSOR not in found:
            faults.append("no mouse pointer")
        else:
            images = group_images(first_entry(cursors), found[RT_CURSOR], cursor=True)
            if images != CURSOR_IMAGES[program]:
                faults.append(f"pointer images {images}, not {CURSOR_IMAGES[program]}")
    return faults


def check_logo(kit):
    logo = os.path.join(kit, "logo.ico")
    if not os.path.isfile(logo):
        return ["missing from the kit"]
    with open(logo, "rb") as f:
        header = f.read(6)
    if len(header) < 6:
        return ["not an icon file"]
    reserved, kind, count = struct.unpack("<HHH", header)
    if (reserved, kind) != (0, 1) or count == 0:
        return ["not an icon file"]
    return []


def main(argv):
    parser = argparse.ArgumentParser(description="Guards the shipped kit as a whole.")
    parser.add_argument("--version", required=True, help="the kit's version, four numbers: 1.0.0.0")
    parser.add_argument("--xp-imports", metavar="DIR",
                        help="folder of Windows XP export lists (kernel32.txt, ...) to check every import against")
    parser.add_argument("kit", metavar="KITDIR")
    arguments = parser.parse_args(argv)
    try:
        version = parse_version(arguments.version)
        xp_exports = load_xp_exports(arguments.xp_imports) if arguments.xp_imports else None
        if not os.path.isdir(arguments.kit):
            raise UsageError(f"{arguments.kit}: no such folder")
    except UsageError as error:
        parser.print_usage(sys.stderr)
        print(f"{parser.prog}: {error}", file=sys.stderr)
        return 2

    expected = version_strings(version[0])
    failed = False
    for program in PROGRAMS:
        path = os.path.join(arguments.kit, program)
        if not os.path.isfile(path):
            faults = ["missing from the kit"]
        else:
            try:
                faults = check(path, program, expected[program], version, xp_exports)
            except pefile.PEFormatError as error:
                faults = [f"unreadable: {error.value}"]
            except (ValueError, struct.error, IndexError, AttributeError) as error:
                faults = [f"unreadable: {error}"]
        for fault in faults:
            print(f"{program}: {fault}")
        if not faults:
            print(f"{program}: ok")
        failed = failed or bool(faults)

    faults = check_logo(arguments.kit)
    for fault in faults:
        print(f"logo.ico: {fault}")
    if not faults:
        print("logo.ico: ok")
    failed = failed or bool(faults)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
