#!/usr/bin/env python3
"""Prepares an update of Trelvane for serving over HTTPS.

Given a folder that holds the new files laid out as in the program folder (for example
"Trelvane", "Upgrade", "format.dat", "LibAV/libtrelvane_engine.so"), it writes a document
root for the update server:

  OUT/update/trelvanepro/up.txt                     the manifest the program checks
  OUT/update/trelvanepro/VERSION/<path><suffix>     each new file, named with one extra
                                                    character (Upgrade drops it when it
                                                    installs the file over the old one)

A file with an executable bit is marked as a program in the manifest ("Program:" as the
first 8 characters of its target line), so that a new file of the update is executable too.
The version must read, as the program reads it (a decimal number), greater than the version
being replaced: "4.10" reads as 4.1 and is refused after 4.5; "5.0" and "4.60" are taken.

Serve OUT as the web root of the host the program was built for (TRELVANE_UPDATE_HOST) or of
a mirror named by "UpdateURL" in "Setup.ini"; --base-url is the address OUT is served at.
Names the program would refuse (escapes, separators, its own settings files) are refused here.
"""
import argparse
import os
import re
import shutil
import sys
import urllib.parse

PROTECTED = {"update.dat", "setup.ini", "user.ini", "window.ini", "tasks.journal",
             "tasks.journal.damaged"}
PROTECTED_FOLDERS = {"merge", "output", "snapshot"}
UPDATER = "upgrade"
VERSION = re.compile(r"^[0-9]+(\.[0-9]+)?$")
SAFE_NAME = re.compile(r"^[A-Za-z0-9._+\-~=@,]+$")
MANIFEST_DIR = "update/trelvanepro"


def is_protected(name):
    """A file the program writes for itself, or one written on its way ("Setup.ini.XXXXXX",
    "Tasks.journal.damaged-2"), as the program's confinement rules see it."""
    low = name.lower()
    return any(low == p or low.startswith(p + ".") or low.startswith(p + "-") for p in PROTECTED)


def fail(text):
    sys.exit("publish_update: " + text)


def project_version():
    """The version in the project's CMakeLists.txt (project(... VERSION x.y ...))."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "CMakeLists.txt")
    try:
        with open(path, encoding="utf-8") as f:
            m = re.search(r"project\s*\([^)]*\bVERSION\s+([0-9.]+)", f.read())
        return m.group(1) if m else None
    except OSError:
        return None


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--version", required=True, help="the new version number, e.g. 4.6")
    ap.add_argument("--current-version",
                    help="the version the update replaces (default: the project's, from "
                         "CMakeLists.txt beside this tool)")
    ap.add_argument("--base-url", required=True,
                    help="https address the output folder is served at, e.g. "
                         "https://updates.example.org")
    ap.add_argument("--message", help="the message shown to the user (default: a short one)")
    ap.add_argument("--message-file", help="read the message from this file (UTF-8)")
    ap.add_argument("--link", help="instead of downloads: a web page the message offers")
    ap.add_argument("--suffix", default="_",
                    help="the extra character of the downloaded names (default: _)")
    ap.add_argument("new_files", help="folder with the new files, laid out as the program folder")
    ap.add_argument("out", help="output folder (the server's document root)")
    a = ap.parse_args()

    if not VERSION.match(a.version):
        fail("the version must be a decimal number such as 4.6, not %r" % a.version)
    current = a.current_version or project_version()
    if not VERSION.match(current or ""):
        fail("the current version %r is not a decimal number; give --current-version" % current)
    # The program reads both as decimal numbers: 5.0 and 4.60 are newer than 4.5, 4.10 (4.1)
    # and 4.50 (4.5) are not.
    if float(a.version) <= float(current):
        fail("the version %s reads as %s, which is not greater than the current %s: the program "
             "reads versions as decimal numbers (4.10 is 4.1)"
             % (a.version, repr(float(a.version)), current))
    base = urllib.parse.urlsplit(a.base_url)
    if base.scheme != "https" or not base.netloc:
        fail("--base-url must be an https: address")
    if len(a.suffix) != 1 or not SAFE_NAME.match(a.suffix):
        fail("--suffix must be one plain character")
    if a.message_file:
        with open(a.message_file, encoding="utf-8") as f:
            message = f.read()
    else:
        message = a.message or ("Trelvane %s is available. Download and install it now?" % a.version)
    message = message.replace("\r\n", "\n").rstrip("\n") + "\n"
    if "<download>" in message or "<link>" in message:
        fail("the message must not hold <download> or <link>")
    if a.link:
        link = urllib.parse.urlsplit(a.link)
        if link.scheme not in ("http", "https") or not link.netloc or "\n" in a.link:
            fail("--link must be an http: or https: address")
        message = message.rstrip("\n") + " <link>" + a.link + "\n"

    pairs = []
    release = os.path.join(a.out, MANIFEST_DIR, a.version)
    if not a.link:
        if not os.path.isdir(a.new_files):
            fail("%s is not a folder" % a.new_files)
        for folder, dirs, files in os.walk(a.new_files):
            dirs.sort()
            rel_folder = os.path.relpath(folder, a.new_files)
            parts = [] if rel_folder == "." else rel_folder.split(os.sep)
            for part in parts:
                if not SAFE_NAME.match(part) or part in (".", ".."):
                    fail("folder name %r needs characters the update cannot carry" % part)
            if parts and parts[0].lower() in PROTECTED_FOLDERS:
                fail("%s is a folder the program writes into; it cannot be updated" % folder)
            for name in sorted(files):
                src = os.path.join(folder, name)
                if os.path.islink(src):
                    fail("%s is a symbolic link; publish the file itself" % src)
                if not SAFE_NAME.match(name):
                    fail("file name %r needs characters the update cannot carry" % name)
                if is_protected(name) or is_protected(name + a.suffix):
                    fail("%s is the program's own settings file; it cannot be updated" % name)
                download = name + a.suffix
                if download.lower() == UPDATER:
                    fail("%s would be downloaded as the updater's own name" % src)
                dest_dir = os.path.join(release, *parts)
                os.makedirs(dest_dir, exist_ok=True)
                shutil.copy2(src, os.path.join(dest_dir, download))
                address = "/".join([a.base_url.rstrip("/"), MANIFEST_DIR, a.version] + parts
                                   + [download])
                # The target line: 8 characters that are skipped (they mark a program), then
                # the folder.
                tag = "Program:" if os.stat(src).st_mode & 0o111 else "Folder: "
                target = tag + ("\\" + "\\".join(parts) + "\\" if parts else "")
                pairs.append((address, target))

    os.makedirs(os.path.join(a.out, MANIFEST_DIR), exist_ok=True)
    manifest = a.version + "\n" + message + "<download>\n"
    for address, target in pairs:
        manifest += address + "\n" + target + "\n"
    manifest += "<end>\n"
    path = os.path.join(a.out, MANIFEST_DIR, "up.txt")
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(manifest)
    print("wrote %s with %d download(s)" % (path, len(pairs)))


if __name__ == "__main__":
    main()
