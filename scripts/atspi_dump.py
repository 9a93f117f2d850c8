#!/usr/bin/python3
"""Prints what a screen reader sees of a running program over the accessibility bus (AT-SPI):
one line per object with its role, name, the states that matter, its text (after "=") where it
has one, and, for controls, whether they can take the focus. Objects that are not showing are
left out unless --all is given.

Usage (inside the session whose accessibility bus the program uses):
    scripts/atspi_dump.py [--app Trelvane] [--all] [--check] [--press "ROLE:NAME"]

--check ends with status 1 when a showing control is not readable: a focusable control without
a name, a selector (combo box) without its choice as readable text, a label whose name does
not say the text it shows (a value label named only by its caption: "Elapsed time" without
the time), two controls of one window that a screen reader names alike (two "Restore" buttons,
a "Volume" slider and a "Volume" selector), or a cell that is checked but not checkable (its
check box's state is then never spoken).
--press "menu item:Preferences..." does the first action of an object with that role and name
(one that shows where there is one) (opens a dialog, presses a button) instead of printing, so that each dialog can be
listened to without a mouse.
Needs python3-gi (Gio) and at-spi2-core; start the program with
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 so that Qt joins the bus without an assistive tool running.
"""
import argparse
import sys

from gi.repository import Gio, GLib

ACC = "org.a11y.atspi.Accessible"
TEXT = "org.a11y.atspi.Text"
# AT-SPI state numbers (atspi-constants.h).
STATES = {8: "enabled", 11: "focusable", 12: "focused", 24: "sensitive", 41: "checkable"}
STATE_CHECKABLE = 41
STATE_CHECKED = 4
STATE_SHOWING = 25
STATE_VISIBLE = 30
STATE_FOCUSABLE = 11
CONTROL_ROLES = {"push button", "check box", "radio button", "combo box", "slider", "text",
                 "toggle button", "menu item", "table cell", "tree table", "table", "spin button",
                 "tree", "list", "page tab", "page tab list", "filler", "panel",
                 "spin box"}
# Controls a person tells apart by their names alone (cells and list rows may repeat a value).
NAMED_ROLES = {"push button", "check box", "radio button", "combo box", "slider", "text",
               "toggle button", "spin button", "spin box", "menu button"}
CELL_ROLES = {"table cell", "tree item", "list item"}

def a11y_bus():
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    reply = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                              None, GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, 5000, None)
    address = reply.unpack()[0]
    flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
             | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
    return Gio.DBusConnection.new_for_address_sync(address, flags, None, None)


def call(bus, name, path, method, signature=None, args=None, iface=ACC):
    reply = bus.call_sync(name, path, iface, method, args,
                          GLib.VariantType(signature) if signature else None,
                          Gio.DBusCallFlags.NONE, 5000, None)
    return reply.unpack()


def prop(bus, name, path, key):
    return call(bus, name, path, "Get", "(v)", GLib.Variant("(ss)", (ACC, key)),
                iface="org.freedesktop.DBus.Properties")[0]


def states(bus, name, path):
    words = call(bus, name, path, "GetState", "(au)")[0]
    bits = set()
    for i, word in enumerate(words):
        for b in range(32):
            if word & (1 << b):
                bits.add(i * 32 + b)
    return bits


def shown_text(bus, name, path):
    """The object's text (what a reader reads as its content or value), None without one."""
    if TEXT not in call(bus, name, path, "GetInterfaces", "(as)")[0]:
        return None
    return call(bus, name, path, "GetText", "(s)", GLib.Variant("(ii)", (0, -1)), iface=TEXT)[0]


def walk(bus, name, path, depth, out, show_all, window=None):
    role = call(bus, name, path, "GetRoleName", "(s)")[0]
    label = prop(bus, name, path, "Name")
    bits = states(bus, name, path)
    showing = STATE_SHOWING in bits and STATE_VISIBLE in bits
    if show_all or showing or depth == 0:
        flags = [STATES[b] for b in sorted(bits) if b in STATES]
        if STATE_CHECKED in bits:
            flags.append("checked")
        text = shown_text(bus, name, path) if role in ("combo box", "label") else None
        choices = None
        if role == "combo box":
            # The choices: the items of the list the selector opens.
            lists = call(bus, name, path, "GetChildren", "(a(so))")[0]
            choices = sum(prop(bus, n, p, "ChildCount") for n, p in lists)
        checked_only = (role in CELL_ROLES and STATE_CHECKED in bits
                        and STATE_CHECKABLE not in bits)
        out.append((depth, role, label, flags, showing, STATE_FOCUSABLE in bits, text, choices,
                    window, checked_only))
    if not showing and depth > 1 and not show_all:
        return  # a hidden window or part: its children do not show either
    children = call(bus, name, path, "GetChildren", "(a(so))")[0]
    for n, (child_name, child_path) in enumerate(children):
        # The windows are the application's children; everything below belongs to one.
        walk(bus, child_name, child_path, depth + 1, out, show_all,
             n if depth == 0 else window)


def find(bus, name, path, role, label, hits):
    """Every object with that role and name, with whether it shows."""
    if call(bus, name, path, "GetRoleName", "(s)")[0] == role and \
            prop(bus, name, path, "Name") == label:
        bits = states(bus, name, path)
        hits.append(((name, path), STATE_SHOWING in bits and STATE_VISIBLE in bits))
    for child_name, child_path in call(bus, name, path, "GetChildren", "(a(so))")[0]:
        find(bus, child_name, child_path, role, label, hits)
    return hits


def press(bus, target, what):
    role, _, label = what.partition(":")
    hits = find(bus, target[0], target[1], role, label, [])
    if not hits:
        print("nothing named %r with role %r" % (label, role), file=sys.stderr)
        return 2
    # One that shows (a button of the open dialog, not of a hidden one), the last opened first;
    # else the first (an item of a closed menu).
    showing = [h for h, shows in hits if shows]
    hit = showing[-1] if showing else hits[0][0]
    # Without waiting for the reply: a modal dialog answers only once it closes.
    bus.call(hit[0], hit[1], "org.a11y.atspi.Action", "DoAction", GLib.Variant("(i)", (0,)),
             None, Gio.DBusCallFlags.NONE, -1, None, None)
    bus.flush_sync(None)
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", default="Trelvane")
    parser.add_argument("--all", action="store_true")
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--press")
    args = parser.parse_args()

    bus = a11y_bus()
    root = ("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root")
    apps = call(bus, *root, "GetChildren", "(a(so))")[0]
    target = None
    for name, path in apps:
        if prop(bus, name, path, "Name") == args.app:
            target = (name, path)
    if not target:
        print("no application named %r on the accessibility bus" % args.app, file=sys.stderr)
        return 2
    if args.press:
        return press(bus, target, args.press)
    out = []
    walk(bus, target[0], target[1], 0, out, args.all)
    faults = 0
    names = {}
    for _, role, label, _, showing, _, _, _, window, _ in out:
        if showing and label and role in NAMED_ROLES:
            names[(window, label)] = names.get((window, label), 0) + 1
    # A bridge that reports "checkable" for no check box at all (Qt 6.4's) cannot report it for a
    # cell either: there the mark is a note, not a fault.
    bridge_says_checkable = any(r == "check box" and "checkable" in f
                                for _, r, _, f, *_ in out)
    for depth, role, label, flags, showing, focusable, text, choices, window, checked_only in out:
        mark = ""
        if showing and focusable and role in CONTROL_ROLES and not label:
            mark = "   <-- no name"
        elif showing and role == "combo box" and text is None:
            mark = "   <-- no readable value"
        elif showing and role == "combo box" and not text and choices:
            mark = "   <-- no readable value (%d choices)" % choices
        elif role == "combo box" and not choices:
            mark = "   (no choices)"
        elif showing and role == "label" and text and text.strip() not in label:
            mark = "   <-- does not speak its value"
        elif showing and role in NAMED_ROLES and label and names.get((window, label), 0) > 1:
            mark = "   <-- named like another control of its window"
        elif showing and checked_only and bridge_says_checkable:
            mark = "   <-- checked but not checkable"
        elif showing and checked_only:
            mark = "   (checked; this toolkit's bridge reports no checkable state at all)"
        faults += "<--" in mark
        value = "" if text is None else " = \"%s\"" % text
        print("%s%s \"%s\"%s [%s]%s" % ("  " * depth, role, label, value, ", ".join(flags), mark))
    if args.check and faults:
        print("%d controls a screen reader cannot read (marked <--)" % faults, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
