#!/usr/bin/env bash
# Guards the shipped kit as a whole: usage  scripts/check-kit.sh KITDIR
# Each program must be a 32-bit i386 Windows GUI executable that imports only
# Windows system DLLs (nothing of the compiler's runtime), carries its own
# version record and icons, and has no application manifest; logo.ico must
# be beside them. Prints every fault found and exits 1 if there was any.
set -euo pipefail

if [ $# -ne 1 ] || [ ! -d "$1" ]; then
  echo "usage: $0 KITDIR" >&2
  exit 2
fi

exec python3 - "$1" <<'PYTHON'
import os
import struct
import sys

kit = sys.argv[1]

# DLLs that every supported Windows has in its system folder.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll", "ole32.dll",
               "oleaut32.dll", "msvcrt.dll", "comctl32.dll", "comdlg32.dll", "shlwapi.dll", "version.dll"}

def tool(action):
    return {"CompanyName": "Zelvane",
            "FileDescription": f"Zelvane - (Right Click) {action} - Windows Firewall",
            "ProductName": f"Zelvane - (Right Click) {action} - Windows Firewall",
            "FileVersion": "1.0.0.0", "ProductVersion": "1.0.0.0",
            "InternalName": action, "OriginalFilename": f"{action}.exe"}

VERSION_STRINGS = {
    "Allow.exe": tool("Allow"), "Block.exe": tool("Block"), "Remove.exe": tool("Remove"),
    "Verbhook.exe": {"CompanyName": "Zelvane",
                     "FileDescription": "Zelvane - Right Click Menu Options",
                     "ProductName": "Zelvane - Right Click Menu Options",
                     "FileVersion": "1.0.0.0", "ProductVersion": "1.0.0.0",
                     "InternalName": "Verbhook", "OriginalFilename": "Verbhook.exe"},
}
# (width, height, bits per pixel) of the images in the first icon group.
ICON_IMAGES = {
    "Allow.exe": [(16, 16, 8), (16, 16, 32)], "Block.exe": [(16, 16, 8), (16, 16, 32)],
    "Remove.exe": [(16, 16, 8), (16, 16, 32)], "Verbhook.exe": [(24, 24, 8), (16, 16, 8)],
}
CURSOR_IMAGES = {"Verbhook.exe": [(32, 32, 8)]}

RT_CURSOR, RT_ICON, RT_GROUP_CURSOR, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 1, 3, 12, 14, 16, 24
IMAGE_FILE_MACHINE_I386 = 0x14C
PE32_MAGIC = 0x10B
SUBSYSTEM_WINDOWS_GUI = 2


class Pe:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("not an executable (no MZ header)")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        self.machine, sections, _, _, _, optional_size, self.characteristics = struct.unpack_from("<HHIIIHH", data, pe + 4)
        optional = pe + 24
        self.magic = struct.unpack_from("<H", data, optional)[0]
        self.subsystem = struct.unpack_from("<H", data, optional + 68)[0]
        directories = optional + (96 if self.magic == PE32_MAGIC else 112)
        self.directories = [struct.unpack_from("<II", data, directories + 8 * i) for i in range(16)]
        self.sections = []
        for i in range(sections):
            name, virtual_size, address, raw_size, raw_pointer = struct.unpack_from(
                "<8sIIII", data, optional + optional_size + 40 * i)
            self.sections.append((address, max(virtual_size, raw_size), raw_pointer))

    def offset(self, rva):
        for address, size, raw in self.sections:
            if address <= rva < address + size:
                return rva - address + raw
        raise ValueError(f"address {rva:#x} lies in no section")

    def c_string(self, rva):
        start = self.offset(rva)
        return self.data[start:self.data.index(b"\0", start)].decode("ascii", "replace")

    def imports(self):
        rva, size = self.directories[1]
        names = []
        if not rva:
            return names
        at = self.offset(rva)
        while True:
            _, _, _, name, first_thunk = struct.unpack_from("<IIIII", self.data, at)
            if not name and not first_thunk:
                return names
            names.append(self.c_string(name))
            at += 20

    def resources(self):
        """{type: {id or name: bytes}}, first language of each."""
        rva, size = self.directories[2]
        found = {}
        if not rva:
            return found
        base = self.offset(rva)

        def entries(at):
            named, ids = struct.unpack_from("<HH", self.data, base + at + 12)
            for i in range(named + ids):
                name, target = struct.unpack_from("<II", self.data, base + at + 16 + 8 * i)
                yield name, target

        def leaf(target):
            while target & 0x80000000:
                target = next(entries(target & 0x7FFFFFFF))[1]
            data_rva, data_size = struct.unpack_from("<II", self.data, base + target)
            start = self.offset(data_rva)
            return self.data[start:start + data_size]

        for kind, kind_target in entries(0):
            found[kind] = {name: leaf(target) for name, target in entries(kind_target & 0x7FFFFFFF)}
        return found


def version_strings(record):
    """The key/value texts of a VS_VERSIONINFO block, with the block path as key prefix."""
    texts, fixed = {}, None

    def node(at, path):
        nonlocal fixed
        length, value_length, kind = struct.unpack_from("<HHH", record, at)
        end = at + length
        key_end = at + 6
        while record[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = record[at + 6:key_end].decode("utf-16-le")
        value_at = (key_end + 2 + 3) & ~3
        value_size = value_length * 2 if kind == 1 else value_length
        value = record[value_at:value_at + value_size]
        if key == "VS_VERSION_INFO":
            fixed = value
        elif kind == 1 and path:
            texts["/".join(path + [key])] = value.decode("utf-16-le").rstrip("\0")
        elif path and path[0] == "VarFileInfo":
            texts["/".join(path + [key])] = value
        child = (value_at + value_size + 3) & ~3
        while child < end:
            child_length = struct.unpack_from("<H", record, child)[0]
            if child_length == 0:
                break
            node(child, path + [key] if key != "VS_VERSION_INFO" else [])
            child = (child + child_length + 3) & ~3

    node(0, [])
    return texts, fixed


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


def check(path, program):
    faults = []
    with open(path, "rb") as f:
        pe = Pe(f.read())
    if pe.machine != IMAGE_FILE_MACHINE_I386 or pe.magic != PE32_MAGIC:
        faults.append(f"not a 32-bit i386 executable (machine {pe.machine:#x}, magic {pe.magic:#x})")
    if pe.characteristics & 0x2000:
        faults.append("is a DLL, not a program")
    if pe.subsystem != SUBSYSTEM_WINDOWS_GUI:
        faults.append(f"subsystem {pe.subsystem}, not Windows GUI (2)")
    foreign = [dll for dll in pe.imports() if dll.lower() not in SYSTEM_DLLS]
    if foreign:
        faults.append("imports DLLs that Windows does not ship: " + ", ".join(foreign))

    resources = pe.resources()
    if RT_MANIFEST in resources:
        faults.append("carries an application manifest")
    if RT_VERSION not in resources:
        faults.append("no version record")
    else:
        texts, fixed = version_strings(next(iter(resources[RT_VERSION].values())))
        for key, expected in VERSION_STRINGS[program].items():
            actual = texts.get("StringFileInfo/040904B0/" + key)
            if actual != expected:
                faults.append(f"version record {key} is {actual!r}, not {expected!r}")
        if texts.get("VarFileInfo/Translation") != struct.pack("<HH", 0x409, 1200):
            faults.append("version record Translation is not 0x409, 1200")
        one = (1 << 16, 0)
        if fixed is None or len(fixed) < 24 or struct.unpack_from("<I", fixed)[0] != 0xFEEF04BD:
            faults.append("version record has no fixed part")
        elif struct.unpack_from("<IIII", fixed, 8) != one + one:
            faults.append("numeric file or product version is not 1.0.0.0")

    groups = resources.get(RT_GROUP_ICON, {})
    if not groups or RT_ICON not in resources:
        faults.append("no icon")
    else:
        first = groups[min(k for k in groups)]
        images = group_images(first, resources[RT_ICON], cursor=False)
        if sorted(images) != sorted(ICON_IMAGES[program]):
            faults.append(f"icon images {images}, not {ICON_IMAGES[program]}")
    if program in CURSOR_IMAGES:
        cursors = resources.get(RT_GROUP_CURSOR, {})
        if not cursors or RT_CURSOR not in resources:
            faults.append("no mouse pointer")
        else:
            images = group_images(next(iter(cursors.values())), resources[RT_CURSOR], cursor=True)
            if images != CURSOR_IMAGES[program]:
                faults.append(f"pointer images {images}, not {CURSOR_IMAGES[program]}")
    return faults


failed = False
for program in VERSION_STRINGS:
    path = os.path.join(kit, program)
    if not os.path.isfile(path):
        faults = ["missing from the kit"]
    else:
        try:
            faults = check(path, program)
        except (ValueError, struct.error, IndexError, StopIteration) as error:
            faults = [f"unreadable: {error}"]
    for fault in faults:
        print(f"{program}: {fault}")
    failed = failed or bool(faults)
    if not faults:
        print(f"{program}: ok")

logo = os.path.join(kit, "logo.ico")
if not os.path.isfile(logo):
    print("logo.ico: missing from the kit")
    failed = True
else:
    with open(logo, "rb") as f:
        header = f.read(6)
    if len(header) < 6 or struct.unpack("<HHH", header)[:2] != (0, 1) or struct.unpack("<HHH", header)[2] == 0:
        print("logo.ico: not an icon file")
        failed = True
    else:
        print("logo.ico: ok")

sys.exit(1 if failed else 0)
PYTHON
