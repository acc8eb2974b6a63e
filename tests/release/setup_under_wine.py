#!/usr/bin/python3
"""The setup as a Windows user runs it, silently, in a throwaway Wine prefix.

usage: setup_under_wine.py --wine-env scripts/wine-env.sh --display-state STATE
                           --setup SETUP.exe --kit KITDIR --kitrun kitrun.exe
                           --scratch DIR --script project.nsi
                           --standard-user-plugins DIR --version VERSION
                           --recorder command_line_recorder.exe
                           --page-driver uninstall_page_driver.exe

VERSION is the project's version, which the uninstall entry must show.
The recorder takes the place of an installed Remove.exe where a step must
show whether, how and with what wait the uninstaller starts it; the page
driver uninstalls through the uninstaller's page, as a user does.
The uninstaller that the first setup wrote is left as DIR/Uninstall.exe.

In order, in one prefix: a setup run by a user who is no administrator,
silent and not (the setup's script built with a stand-in UserInfo plugin
that says so, since Wine runs everything as an administrator); a silent
setup into Program Files; a second one over it into another folder; an
uninstall that Verbhook cannot finish, alone and under a new setup; a
silent uninstall; a silent uninstall that removes the kit's firewall rules
too; uninstalls through the uninstaller's page with its box for those rules
left unticked and ticked; a setup into a folder that the menu cannot name. After
each step the prefix's wineserver has ended (`wineserver -w`), so that every
program, the uninstaller's copy in %TEMP% too, is done and the registry is
on disk.

The display comes from the Wine fixtures' state (STATE/env); the prefix is the
test's own. Prints each fault and exits 1 if there was any.
"""
import argparse
import os
import re
import shlex
import shutil
import struct
import subprocess
import sys

# The classes whose right-click menu the kit writes. A class added to the
# menu is added here, and the test then checks it like these.
MENU_CLASSES = ["exefile", "comfile", "directory"]
# The classes whose entries start a tool on a folder: `/folder` before the "%1".
FOLDER_CLASSES = ["directory"]

KIT_FILES = ["Allow.exe", "Block.exe", "Remove.exe", "Rules.exe", "Verbhook.exe", "logo.ico"]
UNINSTALLER = "Uninstall.exe"
UNINSTALL_KEY = r"Software\Microsoft\Windows\CurrentVersion\Uninstall\Zelvane Firewall Kit"
START_MENU = r"ProgramData\Microsoft\Windows\Start Menu\Programs\Zelvane Firewall Kit"
# Each shortcut's target in the install folder, its arguments, and the file
# in that folder that it takes its icon from when it names one.
SHORTCUTS = {"Zelvane Right Click Menu.lnk": ("Verbhook.exe", "", None), "Uninstall.lnk": (UNINSTALLER, "", None),
             "Remove the Kit's Firewall Rules.lnk": ("Remove.exe", "/kitrules", "Remove.exe")}
DEFAULT_FOLDER = r"C:\Program Files\Zelvane"
OTHER_FOLDER = r"C:\Other Kit"
PERCENT_FOLDER = r"C:\Kit%Folder"
# The part of the kit's verbs' key names that is the kit's alone.
KIT_VERB = "zelvanewindowsfirewall"

faults = []


def fault(step, text):
    faults.append(f"[{step}] {text}")
    print(f"FAIL [{step}]: {text}")


def read_reg_file(path):
    """{lower-case key: (key, {lower-case value name: value})} of a Wine hive file.
    Strings are unescaped, dwords are ints, other types stay as written."""
    keys = {}
    current = None
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            header = re.match(r"^\[(.*)\](?: \d+)?$", line)
            if header:
                name = unescape(header.group(1))
                current = keys.setdefault(name.lower(), (name, {}))[1]
                continue
            value = re.match(r'^(@|"(?:[^"\\]|\\.)*")=(.*)$', line)
            if value and current is not None:
                name = "" if value.group(1) == "@" else unescape(value.group(1)[1:-1])
                current[name.lower()] = parse_data(value.group(2))
    return keys


def unescape(text):
    return re.sub(r"\\(x[0-9a-fA-F]{1,4}|.)",
                  lambda m: chr(int(m.group(1)[1:], 16)) if m.group(1)[0] == "x" and len(m.group(1)) > 1
                  else {"n": "\n", "r": "\r", "t": "\t", "0": "\0"}.get(m.group(1), m.group(1)), text)


def parse_data(text):
    if text.startswith('"') and text.endswith('"'):
        return unescape(text[1:-1])
    if text.startswith("dword:"):
        return int(text[6:], 16)
    return text


class Prefix:
    def __init__(self, arguments):
        self.arguments = arguments
        self.path = os.path.join(arguments.scratch, "prefix")
        os.makedirs(arguments.scratch, exist_ok=True)
        self.env = dict(os.environ)
        # No menu entries on the Unix desktop for the Start menu's shortcuts.
        self.env["WINEDLLOVERRIDES"] = "mscoree=;mshtml=;winemenubuilder.exe=d"
        with open(os.path.join(arguments.display_state, "env"), encoding="utf-8") as f:
            for line in f:
                match = re.match(r"^export DISPLAY=(.*)$", line.strip())
                if match:
                    self.env["DISPLAY"] = shlex.split(match.group(1))[0]
        # The prefix from the cached template, as every Wine test gets it;
        # then no persistent wineserver, so that `wineserver -w` returns once
        # the last program has ended.
        subprocess.run(["bash", "-c", 'source "$1" && export WINEDLLOVERRIDES="$3" && zelvane_prepare_prefix "$2" '
                        '>/dev/null && wineserver -k',
                        "prepare", arguments.wine_env, self.path, self.env["WINEDLLOVERRIDES"]], check=True, env=self.env,
                       stdin=subprocess.DEVNULL)
        self.env.update(WINEPREFIX=self.path, WINEARCH="win32", WINEDEBUG="-all", LC_ALL="C.UTF-8")
        self.drive_c = os.path.join(self.path, "drive_c")

    def run(self, command_line):
        """Runs the exact Windows command line through kitrun, lets the
        prefix's programs end, and returns (exit code, message boxes shown)."""
        result = subprocess.run(["wine", self.arguments.kitrun, "--unquote", "--timeout", "60000", "--",
                                 command_line], env=self.env, stdin=subprocess.DEVNULL,
                                capture_output=True, text=True, errors="replace")
        self.settle()
        code = re.search(r"^exit code: (\d+)", result.stdout, re.M)
        boxes = re.findall(r"^message box: .*\n(?:text: .*\n(?:  .*\n)*)?", result.stdout, re.M)
        return (int(code.group(1)) if code else None), boxes

    def settle(self):
        subprocess.run(["wineserver", "-w"], env=self.env, check=True)

    def reg(self, *arguments):
        subprocess.run(["wine", "reg", *arguments, "/f"], env=self.env, stdin=subprocess.DEVNULL,
                       capture_output=True, check=True)
        self.settle()

    def unix(self, windows_path):
        assert windows_path[1:3] == ":\\"
        return os.path.join(self.drive_c, *windows_path[3:].split("\\"))

    def registry(self):
        return read_reg_file(os.path.join(self.path, "system.reg"))

    def files(self):
        """Every file and folder of drive C, relative and in lower case."""
        found = set()
        for folder, folders, names in os.walk(self.drive_c):
            for name in folders + names:
                found.add(os.path.relpath(os.path.join(folder, name), self.drive_c).lower())
        return found


def menu_keys(registry):
    """{class: {key: values}} of the kit's verbs, whatever class holds them."""
    found = {}
    for lower, (key, values) in registry.items():
        parts = lower.split("\\")
        if len(parts) >= 5 and parts[:2] == ["software", "classes"] and parts[3] == "shell" and KIT_VERB in parts[4]:
            found.setdefault(key.split("\\")[2], {})[key] = values
    return found


def check_menu(step, registry, folder):
    """The kit's verbs in every class of MENU_CLASSES and no other, each path
    in them inside `folder`, and the tools' commands there: the three that
    change rules on files and folders, Rules on files only."""
    menu = menu_keys(registry)
    if sorted(name.lower() for name in menu) != sorted(MENU_CLASSES):
        fault(step, f"menu keys in the classes {sorted(menu)}, not {MENU_CLASSES} (MENU_CLASSES lists the "
                    "classes the kit's menu goes to)")
    for file_class, keys in menu.items():
        commands = set()
        for key, values in keys.items():
            for value in values.values():
                if not isinstance(value, str) or ":\\" not in value:
                    continue
                if not value.lower().lstrip('"').startswith(folder.lower() + "\\"):
                    fault(step, f"{key} names {value}, outside {folder}")
                if key.lower().endswith("\\command"):
                    commands.add(value)
        folders = file_class.lower() in FOLDER_CLASSES
        between = '" /folder "' if folders else '""'
        for tool in ["Allow.exe", "Block.exe", "Remove.exe"] + ([] if folders else ["Rules.exe"]):
            if f'"{folder}\\{tool}{between}%1"' not in commands:
                fault(step, f"{file_class}: no command \"{folder}\\{tool}{between}%1\" among {sorted(commands)}")
        if folders and any("rules.exe" in command.lower() for command in commands):
            fault(step, f"{file_class}: a folder entry starts Rules.exe: {sorted(commands)}")


def check_no_menu(step, registry):
    menu = menu_keys(registry)
    if menu:
        fault(step, f"menu keys left: {sorted(key for keys in menu.values() for key in keys)}")


def check_files(step, prefix, folder, kit):
    unix = prefix.unix(folder)
    if not os.path.isdir(unix):
        fault(step, f"{folder} is missing")
        return
    present = sorted(os.listdir(unix))
    if present != sorted(KIT_FILES + [UNINSTALLER]):
        fault(step, f"{folder} holds {present}, not the kit's files and {UNINSTALLER}")
    for name in KIT_FILES:
        installed = os.path.join(unix, name)
        if os.path.isfile(installed):
            with open(installed, "rb") as a, open(os.path.join(kit, name), "rb") as b:
                if a.read() != b.read():
                    fault(step, f"{folder}\\{name} is not the kit's {name}")


def check_entry(step, registry, folder, version):
    entry = registry.get(UNINSTALL_KEY.lower())
    if entry is None:
        fault(step, "no uninstall entry")
        return
    values = entry[1]
    expected = {
        "displayname": "Zelvane Firewall Kit", "publisher": "Zelvane", "displayversion": version,
        "displayicon": f"{folder}\\Verbhook.exe,0",
        "uninstallstring": f'"{folder}\\{UNINSTALLER}"',
        "quietuninstallstring": f'"{folder}\\{UNINSTALLER}" /S',
        "nomodify": 1, "norepair": 1,
    }
    for name, wanted in expected.items():
        if values.get(name) != wanted:
            fault(step, f"uninstall entry {name} is {values.get(name)!r}, not {wanted!r}")
    entries = [key for lower, (key, values) in registry.items()
               if lower.startswith(r"software\microsoft\windows\currentversion\uninstall" + "\\")
               and "zelvane" in str(values.get("displayname", "")).lower()]
    if len(entries) != 1:
        fault(step, f"{len(entries)} uninstall entries of the kit: {entries}")


# The optional strings of a shell link, in the order and with the flag bits
# of the file format.
LINK_STRINGS = [(0x04, "name"), (0x08, "relative path"), (0x10, "working folder"), (0x20, "arguments"),
                (0x40, "icon")]


def link_strings(link):
    """{name: text} of the optional strings that the shell link holds."""
    flags = struct.unpack_from("<I", link, 0x14)[0]
    offset = 0x4C
    if flags & 0x01:  # an item ID list, with its size
        offset += 2 + struct.unpack_from("<H", link, offset)[0]
    if flags & 0x02:  # a link info block, its size included
        offset += struct.unpack_from("<I", link, offset)[0]
    width, encoding = (2, "utf-16-le") if flags & 0x80 else (1, "cp1252")
    strings = {}
    for bit, name in LINK_STRINGS:
        if flags & bit:
            count = struct.unpack_from("<H", link, offset)[0]
            # Wine counts and writes a terminating NUL as well; Windows does not.
            strings[name] = link[offset + 2:offset + 2 + count * width].decode(encoding).removesuffix("\0")
            offset += 2 + count * width
    return strings


def check_shortcuts(step, prefix, folder):
    menu = os.path.join(prefix.drive_c, *START_MENU.split("\\"))
    present = sorted(os.listdir(menu)) if os.path.isdir(menu) else []
    if present != sorted(SHORTCUTS):
        fault(step, f"Start menu folder holds {present}, not {sorted(SHORTCUTS)}")
    for name, (target, arguments, icon) in SHORTCUTS.items():
        path = os.path.join(menu, name)
        if not os.path.isfile(path):
            continue
        with open(path, "rb") as f:
            link = f.read()
        wanted = f"{folder}\\{target}"
        if wanted.encode("ascii") not in link and wanted.encode("utf-16-le") not in link:
            fault(step, f"{name} does not point to {wanted}")
        strings = link_strings(link)
        if strings.get("arguments", "") != arguments:
            fault(step, f"{name} passes {strings.get('arguments', '')!r}, not {arguments!r}")
        wanted_icon = f"{folder}\\{icon}" if icon else ""
        if strings.get("icon", "") != wanted_icon:
            fault(step, f"{name} takes its icon from {strings.get('icon', '')!r}, not {wanted_icon!r}")


class Recorder:
    """The recorder, put in place of an installed Remove.exe, and the lines it wrote."""

    def __init__(self, arguments, prefix):
        self.program = arguments.recorder
        self.record = os.path.join(os.path.abspath(arguments.scratch), "remove-record.txt")
        # Outside drive C, so that no step sees it as a file left behind.
        prefix.env["ZELVANE_RECORD"] = "Z:" + self.record.replace("/", "\\")

    def put_in(self, prefix, folder):
        if os.path.exists(self.record):
            os.remove(self.record)
        shutil.copyfile(self.program, os.path.join(prefix.unix(folder), "Remove.exe"))

    def lines(self):
        if not os.path.isfile(self.record):
            return []
        with open(self.record, encoding="utf-8", errors="replace") as f:
            return f.read().splitlines()


def check_not_started(step, recorder):
    if recorder.lines():
        fault(step, f"Remove.exe was started: {recorder.lines()}")


def check_started_and_waited(step, recorder, folder, switches):
    """Remove.exe started once with exactly `switches`, and the install
    folder still whole when it ended."""
    lines = recorder.lines()
    wanted = f'command line: "{folder}\\Remove.exe" {switches}'
    if not lines or lines[0] != wanted:
        fault(step, f"Remove.exe's record starts {lines[:1]}, not [{wanted!r}]")
    at_exit = "folder at exit: "
    if len(lines) != 2 or not lines[1].startswith(at_exit):
        fault(step, f"Remove.exe did not end once, as its record shows: {lines}")
        return
    names = sorted(name for name in lines[1][len(at_exit):].split("|") if name)
    if names != sorted(KIT_FILES + [UNINSTALLER]):
        fault(step, f"the uninstall went on before Remove.exe ended: its folder then held {names}")


def uninstall_through_page(prefix, driver, step, tick):
    """Uninstalls from DEFAULT_FOLDER through the page with the driver, and
    takes away what an uninstaller run in place leaves: itself and the folder."""
    result = subprocess.run(["wine", driver, *(["--tick"] if tick else []),
                             f"{DEFAULT_FOLDER}\\{UNINSTALLER}", DEFAULT_FOLDER],
                            env=prefix.env, stdin=subprocess.DEVNULL, capture_output=True, text=True, errors="replace")
    prefix.settle()
    if result.stdout.strip() != "exit code: 0":
        fault(step, f"the page driver reports {result.stdout.strip()!r}, not the uninstaller's exit code 0")
    folder = prefix.unix(DEFAULT_FOLDER)
    present = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
    if present != [UNINSTALLER]:
        fault(step, f"{DEFAULT_FOLDER} holds {present} after the uninstall, not only {UNINSTALLER}")
    shutil.rmtree(folder, ignore_errors=True)


# Two rules of the user's and none of the kit's: what must stay.
USERS_RULES = [
    "rule\tName=other.exe\tDescription=old\tApplicationName=C:\\Other\\other.exe\tProtocol=6\tEnabled=-1"
    "\tProfiles=2147483647\tAction=1\tDirection=1\tEdgeTraversal=0",
    "rule\tName=Web server\tDescription=port 80\tApplicationName\tProtocol=6\tEnabled=-1"
    "\tProfiles=2147483647\tAction=1\tDirection=1\tEdgeTraversal=0",
]


def rule_lines(path):
    with open(path, encoding="utf-8") as f:
        return [line.rstrip("\r\n") for line in f if line.startswith("rule\t")]


def check_real_kit_rules_removed(prefix, arguments):
    """The end to end: the stand-in firewall in the prefix, the installed
    tools writing their pairs, then `/S /kitrules` and the real Remove.exe,
    after which only the user's rules are left."""
    step = "uninstall /S /kitrules with the real Remove.exe"
    subprocess.run(["bash", "-c", 'source "$1" && zelvane_register_standin "$2" && wineserver -w',
                    "register", arguments.wine_env, arguments.standin], check=True, env=prefix.env,
                   stdin=subprocess.DEVNULL)
    state = prefix.unix(r"C:\testbed\firewall.txt")
    with open(state, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(USERS_RULES) + "\n")
    prefix.env["ZELVANE_STANDIN_STATE"] = r"C:\testbed\firewall.txt"
    try:
        run_silent(prefix, f"setup /S before: {step}", r"C:\setup.exe /S", 0)
        for tool, program in [("Allow", r"C:\Games\game.exe"), ("Block", r"C:\Games\tool.exe")]:
            run_silent(prefix, f"{tool} /quiet before: {step}", rf'"{DEFAULT_FOLDER}\{tool}.exe" /quiet {program}', 0)
        if len(rule_lines(state)) != len(USERS_RULES) + 4:
            fault(step, f"the tools did not write their pairs: {rule_lines(state)}")
        run_silent(prefix, step, rf'"{DEFAULT_FOLDER}\{UNINSTALLER}" /S /kitrules', 0)
        if rule_lines(state) != USERS_RULES:
            fault(step, f"the rules left are {rule_lines(state)}, not only the user's")
        if os.path.exists(prefix.unix(DEFAULT_FOLDER)):
            fault(step, f"{DEFAULT_FOLDER} is still there")
    finally:
        del prefix.env["ZELVANE_STANDIN_STATE"]


def check_silent(step, boxes):
    if boxes:
        fault(step, f"a silent run showed {len(boxes)} message box(es): {''.join(boxes).strip()}")


def run_silent(prefix, step, command, wanted_code, wanted=None):
    """Runs a step of the silent setup or uninstall: its exit code, and no box."""
    code, boxes = prefix.run(command)
    if code != wanted_code:
        fault(step, f"exit code {code}, not {wanted or wanted_code}")
    check_silent(step, boxes)


def main(argv):
    parser = argparse.ArgumentParser()
    for option in ["--wine-env", "--display-state", "--setup", "--kit", "--kitrun", "--scratch", "--script",
                   "--standard-user-plugins", "--version"]:
        parser.add_argument(option, required=True)
    parser.add_argument("--recorder", required=True)
    parser.add_argument("--page-driver", required=True)
    parser.add_argument("--standin", required=True)
    arguments = parser.parse_args(argv)

    prefix = Prefix(arguments)
    recorder = Recorder(arguments, prefix)
    with open(arguments.setup, "rb") as f, open(prefix.unix(r"C:\setup.exe"), "wb") as copy:
        copy.write(f.read())
    standard_user_setup = os.path.join(arguments.scratch, "standard-user-setup.exe")
    subprocess.run(["makensis", "-V2", f"-X!addplugindir /x86-unicode {arguments.standard_user_plugins}",
                    arguments.script, f"-XOutFile {standard_user_setup}"], check=True, stdin=subprocess.DEVNULL)
    with open(standard_user_setup, "rb") as f, open(prefix.unix(r"C:\standard-user-setup.exe"), "wb") as copy:
        copy.write(f.read())
    files_before = prefix.files()
    keys_before = set(prefix.registry())

    # Nothing at all for a user who is no administrator: a box that says
    # why, or under /S none, and ERROR_ELEVATION_REQUIRED.
    for step, line, wanted_boxes in [
            ("standard user, setup /S", r"C:\standard-user-setup.exe /S", []),
            ("standard user, setup", r"C:\standard-user-setup.exe",
             ["message box: Zelvane Firewall Kit Setup\ntext: Installing the kit needs administrator rights.\n"])]:
        code, boxes = prefix.run(line)
        if code != 740:
            fault(step, f"exit code {code}, not 740")
        if boxes != wanted_boxes:
            fault(step, f"message boxes {boxes}, not {wanted_boxes}")
        new_files = sorted(prefix.files() - files_before)
        new_keys = sorted(set(prefix.registry()) - keys_before)
        if new_files or new_keys:
            fault(step, f"it left files {new_files} and keys {new_keys}")

    step = "setup /S"
    run_silent(prefix, step, r"C:\setup.exe /S", 0)
    registry = prefix.registry()
    check_files(step, prefix, DEFAULT_FOLDER, arguments.kit)
    check_menu(step, registry, DEFAULT_FOLDER)
    check_entry(step, registry, DEFAULT_FOLDER, arguments.version)
    check_shortcuts(step, prefix, DEFAULT_FOLDER)
    # The uninstaller as the setup wrote it, for the check of its imports.
    installed_uninstaller = os.path.join(prefix.unix(DEFAULT_FOLDER), UNINSTALLER)
    if os.path.isfile(installed_uninstaller):
        with open(installed_uninstaller, "rb") as f, open(os.path.join(arguments.scratch, UNINSTALLER), "wb") as copy:
            copy.write(f.read())

    # Over the first install, into another folder: the old one's uninstaller
    # takes its files, folder and menu, and leaves the kit's rules: it never
    # starts Remove.exe. One install, one entry.
    step = "second setup /S /D= another folder"
    recorder.put_in(prefix, DEFAULT_FOLDER)
    run_silent(prefix, step, rf"C:\setup.exe /S /D={OTHER_FOLDER}", 0)
    check_not_started(step, recorder)
    registry = prefix.registry()
    if os.path.exists(prefix.unix(DEFAULT_FOLDER)):
        fault(step, f"{DEFAULT_FOLDER} is still there: {sorted(os.listdir(prefix.unix(DEFAULT_FOLDER)))}")
    check_files(step, prefix, OTHER_FOLDER, arguments.kit)
    check_menu(step, registry, OTHER_FOLDER)
    check_entry(step, registry, OTHER_FOLDER, arguments.version)
    check_shortcuts(step, prefix, OTHER_FOLDER)

    # A key of someone else's below the kit's keeps Verbhook /remove from
    # finishing: the uninstaller, run in place so that its exit code shows,
    # must stop with 1 before it deletes anything.
    step = "uninstall that Verbhook /remove cannot finish"
    command_key = next(key for key in menu_keys(registry).get("exefile", {}) if key.lower().endswith("\\command"))
    blocker = "HKLM\\" + command_key + "\\Blocker"
    prefix.reg("add", blocker)
    run_silent(prefix, step, rf'"{OTHER_FOLDER}\{UNINSTALLER}" /S _?={OTHER_FOLDER}', 1)
    registry = prefix.registry()
    if os.path.isdir(prefix.unix(OTHER_FOLDER)):
        present = sorted(os.listdir(prefix.unix(OTHER_FOLDER)))
        if present != sorted(KIT_FILES + [UNINSTALLER]):
            fault(step, f"{OTHER_FOLDER} holds {present} after the failed uninstall")
    else:
        fault(step, f"{OTHER_FOLDER} is gone after the failed uninstall")
    check_entry(step, registry, OTHER_FOLDER, arguments.version)
    check_shortcuts(step, prefix, OTHER_FOLDER)
    # A setup over an install whose uninstaller fails stops with its code
    # and leaves that install as it was.
    step = "setup /S over an install that cannot be uninstalled"
    run_silent(prefix, step, r"C:\setup.exe /S", 1, "the uninstaller's 1")
    if os.path.exists(prefix.unix(DEFAULT_FOLDER)):
        fault(step, f"it installed into {DEFAULT_FOLDER}")
    check_files(step, prefix, OTHER_FOLDER, arguments.kit)
    check_entry(step, prefix.registry(), OTHER_FOLDER, arguments.version)
    check_shortcuts(step, prefix, OTHER_FOLDER)
    prefix.reg("delete", blocker)

    # As Apps & features starts it: the uninstaller copies itself to %TEMP%
    # and returns at once; its copy does the work. Not asked to, it leaves
    # the kit's rules.
    step = "uninstall /S"
    recorder.put_in(prefix, OTHER_FOLDER)
    run_silent(prefix, step, rf'"{OTHER_FOLDER}\{UNINSTALLER}" /S', 0)
    check_not_started(step, recorder)
    registry = prefix.registry()
    check_no_menu(step, registry)
    # What is new since before the first setup. The classes' own "Shell"
    # keys stay by design (Windows has them; Wine's fresh prefix lacks comfile).
    new_keys = sorted(registry[key][0] for key in set(registry) - keys_before
                      if not re.fullmatch(r"software\\classes\\[^\\]+(\\shell)?", key))
    if new_keys:
        fault(step, f"registry keys left: {new_keys}")
    with open(os.path.join(prefix.path, "system.reg"), encoding="utf-8", errors="replace") as f:
        mentions = [line for line in f if "zelvane" in line.lower()]
    if mentions:
        fault(step, f"the registry still names the kit: {mentions[:5]}")
    # NSIS's own ~nsu*.tmp folder in %TEMP% aside.
    new_files = sorted(path for path in prefix.files() - files_before
                       if not re.search(r"(^|\\)temp\\~nsu[^\\]*(\\|$)", path.replace("/", "\\")))
    if new_files:
        fault(step, f"files left: {new_files}")

    # A word that only begins with the switch asks for nothing.
    run_silent(prefix, "setup /S again", r"C:\setup.exe /S", 0)
    step = "uninstall /S /kitrulesx"
    recorder.put_in(prefix, DEFAULT_FOLDER)
    run_silent(prefix, step, rf'"{DEFAULT_FOLDER}\{UNINSTALLER}" /S /kitrulesx', 0)
    check_not_started(step, recorder)

    # Asked on its command line, a silent uninstall has Remove.exe remove the
    # kit's rules without a question, waits for it, and then goes on.
    run_silent(prefix, "setup /S again", r"C:\setup.exe /S", 0)
    step = "uninstall /S /kitrules"
    recorder.put_in(prefix, DEFAULT_FOLDER)
    run_silent(prefix, step, rf'"{DEFAULT_FOLDER}\{UNINSTALLER}" /S /kitrules', 0)
    check_started_and_waited(step, recorder, DEFAULT_FOLDER, "/quiet /kitrules")
    if os.path.exists(prefix.unix(DEFAULT_FOLDER)):
        fault(step, f"{DEFAULT_FOLDER} is still there: {sorted(os.listdir(prefix.unix(DEFAULT_FOLDER)))}")
    if os.path.exists(os.path.join(prefix.drive_c, *START_MENU.split("\\"))):
        fault(step, "the Start menu folder is still there")
    check_no_menu(step, prefix.registry())
    check_real_kit_rules_removed(prefix, arguments)

    # Through the page, as a user uninstalls: the box starts unticked and so
    # leaves the kit's rules; ticked, Remove.exe removes them, asking its own
    # question, and the uninstall waits for it.
    for tick, switches in [(False, None), (True, "/kitrules")]:
        step = "uninstall through the page, the rules' box " + ("ticked" if tick else "left")
        run_silent(prefix, f"setup /S before: {step}", r"C:\setup.exe /S", 0)
        recorder.put_in(prefix, DEFAULT_FOLDER)
        uninstall_through_page(prefix, arguments.page_driver, step, tick)
        if switches:
            check_started_and_waited(step, recorder, DEFAULT_FOLDER, switches)
        else:
            check_not_started(step, recorder)

    # A folder the menu cannot name: the files and the entry are installed,
    # the menu is not, and the setup ends with Verbhook's exit code.
    step = "setup /S /D= a folder with %"
    code, boxes = prefix.run(rf"C:\setup.exe /S /D={PERCENT_FOLDER}")
    if not code:
        fault(step, f"exit code {code}, not one that says the menu is missing")
    check_silent(step, boxes)
    registry = prefix.registry()
    check_files(step, prefix, PERCENT_FOLDER, arguments.kit)
    check_no_menu(step, registry)
    check_entry(step, registry, PERCENT_FOLDER, arguments.version)
    check_shortcuts(step, prefix, PERCENT_FOLDER)

    if faults:
        print(f"{len(faults)} fault(s)")
        return 1
    print("setup, update, refused uninstall, uninstalls with and without the kit's rules and a refused folder behave")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
