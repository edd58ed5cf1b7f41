#!/usr/bin/env python3
"""Reference cart script: answers the desk program's form posts the way a shop's
shopwarden.cgi does, with its state in a small SQLite file.

Run by the web server as a CGI (the state file is named by SHOPWARDEN_CART_STATE), or
from a shell as `shopwarden.cgi admin --state FILE <subcommand>` to set up and inspect
that state. The admin side is never reachable through the web: a request always carries
GATEWAY_INTERFACE, and then the command line is ignored.
"""

import argparse
import base64
import datetime as dt
import hashlib
import hmac
import html
import json
import os
import random
import re
import secrets
import sqlite3
import sys
import time
import urllib.parse

ORDER_FIELDS = [
    "INV", "CUSTID", "PASS", "EMAIL", "COMPANY", "NAME", "STREET", "CITY", "STATE", "ZIP",
    "COUNTRY", "PHONE", "SCOMPANY", "SNAME", "SSTREET", "SCITY", "SSTATE", "SZIP",
    "SCOUNTRY", "SPHONE", "NOTES", "IDATE", "TOTAL", "METHOD", "CARDNUM", "CARDTYPE",
    "CCMONTH", "CCYEAR", "CCPHONE", "PURCHASEORDER", "AFFILIATECODE", "COUPON",
    "ORDERSTATE",
]
ACCOUNT_FIELDS = [
    "CUSTID", "PASS", "EMAIL", "COMPANY", "NAME", "STREET", "CITY", "STATE", "ZIP",
    "COUNTRY", "PHONE", "SCOMPANY", "SNAME", "SSTREET", "SCITY", "SSTATE", "SZIP",
    "SCOUNTRY", "SPHONE", "NOTES", "SUBSCRIBE",
]
NOTE_FIELDS = ["INVOICE", "DATE", "TEXT"]
MARK_FIELDS = ["INVOICE", "STATE"]
STATUS_FIELDS = ["INVOICE", "TEXT"]

# The sections of a get_new_stuff reply, in the order they are sent, with the record
# kind each one carries.
SECTIONS = [
    ("Orders", "order"),
    ("Accounts", "account"),
    ("InvoiceStatus", "status"),
    ("InvMarks", "mark"),
    ("Notes", "note"),
]
PENDING_KINDS = ("order", "account", "status", "mark", "note")

DEFAULT_SETTINGS = {
    "date_format": "%m/%d/%y %I:%M:%S %p",
    "note_date_format": "%m/%d/%y",
    "decimal_point": ".",
    "locked": "0",
    "manual_unlock": "0",
    "batch": "0",
    "chunk_delay_ms": "0",
}

ISO_DATETIME = "%Y-%m-%d %H:%M:%S"
ISO_DATE = "%Y-%m-%d"
CANONICAL_AMOUNT = re.compile(r"^-?[0-9]+(\.[0-9]+)?$")
SITE_PASSWORD = re.compile(r"^[A-Za-z0-9_]{5,}$")
CHUNK_SIZE = 4096
PBKDF2_ROUNDS = 60000

SCHEMA = """
CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS records (
    id INTEGER PRIMARY KEY, kind TEXT NOT NULL, fields TEXT NOT NULL, page TEXT,
    batch INTEGER, delivered INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS requests (
    id INTEGER PRIMARY KEY, received TEXT NOT NULL, command TEXT NOT NULL, body BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS mailfixes (
    id INTEGER PRIMARY KEY, received TEXT NOT NULL, hacc TEXT, hinv TEXT,
    email TEXT NOT NULL, custid TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS configs (id INTEGER PRIMARY KEY, received TEXT NOT NULL, body BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS scripted (
    id INTEGER PRIMARY KEY, command TEXT NOT NULL, status INTEGER NOT NULL DEFAULT 200,
    body BLOB NOT NULL DEFAULT x'', cut INTEGER NOT NULL DEFAULT 0,
    hang_seconds INTEGER NOT NULL DEFAULT 0);
"""


class AdminError(Exception):
    """A subcommand that cannot be carried out; its text is shown as it stands."""


# ---------------------------------------------------------------------------
# State


class State:
    """The cart's state file. Every change runs in one immediate transaction, so two
    requests arriving together never interleave their updates."""

    def __init__(self, path):
        if not path:
            raise AdminError("no state file given (SHOPWARDEN_CART_STATE is not set)")
        try:
            # The request log holds raw bodies, the site password among them.
            os.close(os.open(path, os.O_CREAT | os.O_EXCL | os.O_WRONLY, 0o600))
        except FileExistsError:
            pass
        self.db = sqlite3.connect(path, timeout=30, isolation_level=None)
        self.db.executescript(SCHEMA)

    def close(self):
        self.db.close()

    def transaction(self):
        return _Transaction(self.db)

    def setting(self, key):
        row = self.db.execute("SELECT value FROM settings WHERE key = ?", (key,)).fetchone()
        if row is not None:
            return row[0]
        return DEFAULT_SETTINGS.get(key, "")

    def set_setting(self, key, value):
        self.db.execute("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)", (key, str(value)))

    def flag(self, key):
        return self.setting(key) == "1"

    def set_flag(self, key, on):
        self.set_setting(key, "1" if on else "0")

    def set_password(self, password):
        salt = secrets.token_hex(16)
        digest = hashlib.pbkdf2_hmac("sha256", password.encode("utf-8"), bytes.fromhex(salt), PBKDF2_ROUNDS)
        self.set_setting("password", "pbkdf2-sha256$%d$%s$%s" % (PBKDF2_ROUNDS, salt, digest.hex()))

    def password_matches(self, password):
        stored = self.setting("password")
        try:
            scheme, rounds, salt, expected = stored.split("$")
        except ValueError:
            return False
        if scheme != "pbkdf2-sha256":
            return False
        digest = hashlib.pbkdf2_hmac("sha256", password.encode("utf-8"), bytes.fromhex(salt), int(rounds))
        return hmac.compare_digest(digest.hex(), expected)

    def add_record(self, kind, fields, page=None):
        self.db.execute("INSERT INTO records (kind, fields, page) VALUES (?, ?, ?)",
                        (kind, json.dumps(fields), page))

    def pending_counts(self):
        counts = {kind: 0 for kind in PENDING_KINDS}
        for kind, count in self.db.execute(
                "SELECT kind, COUNT(*) FROM records WHERE delivered = 0 GROUP BY kind"):
            if kind in counts:
                counts[kind] = count
        return counts

    def records(self, kind, where="delivered = 0", params=()):
        rows = self.db.execute(
            "SELECT fields, page FROM records WHERE kind = ? AND " + where + " ORDER BY id",
            (kind,) + tuple(params))
        return [(json.loads(fields), page) for fields, page in rows]

    def highest(self, kind):
        """Largest whole number in the first field of `kind` records, or 0."""
        best = 0
        for (fields_json,) in self.db.execute("SELECT fields FROM records WHERE kind = ?", (kind,)):
            first = json.loads(fields_json)[0]
            if first.strip().isdigit():
                best = max(best, int(first))
        return best

    def record_request(self, command, body):
        self.db.execute("INSERT INTO requests (received, command, body) VALUES (?, ?, ?)",
                        (now_text(), command, body))

    def take_scripted(self, command):
        row = self.db.execute(
            "SELECT id, status, body, cut, hang_seconds FROM scripted WHERE command = ? ORDER BY id LIMIT 1",
            (command,)).fetchone()
        if row is None:
            return None
        self.db.execute("DELETE FROM scripted WHERE id = ?", (row[0],))
        return {"status": row[1], "body": bytes(row[2]), "cut": bool(row[3]), "hang": row[4]}


class _Transaction:
    def __init__(self, db):
        self.db = db

    def __enter__(self):
        self.db.execute("BEGIN IMMEDIATE")
        return self

    def __exit__(self, kind, value, traceback):
        self.db.execute("COMMIT" if kind is None else "ROLLBACK")
        return False


def now_text():
    return dt.datetime.now().strftime(ISO_DATETIME)


# ---------------------------------------------------------------------------
# Wire formats
#
# Dates and amounts are kept in a canonical form (ISO date, point decimals) and written
# in the desk machine's formats, which the state's settings name. A value that is not in
# canonical form is sent as it stands, so tests can put malformed values on the wire.


def wire_datetime(state, text, setting):
    for layout in (ISO_DATETIME, ISO_DATE):
        try:
            return dt.datetime.strptime(text, layout).strftime(state.setting(setting))
        except ValueError:
            continue
    return text


def wire_amount(state, text):
    if CANONICAL_AMOUNT.match(text):
        return text.replace(".", state.setting("decimal_point"))
    return text


def wire_fields(state, kind, fields):
    fields = list(fields)
    if kind == "order":
        fields[21] = wire_datetime(state, fields[21], "date_format")
        fields[22] = wire_amount(state, fields[22])
    elif kind == "note" and fields[1]:
        fields[1] = wire_datetime(state, fields[1], "note_date_format")
    return "|".join(fields)


def response(messages, action=None):
    text = "OrvaneResponse: " + "".join(m + "::" for m in messages) + "\n"
    if action is not None:
        text += "OrvaneAction: " + action + "\n"
    return text


# ---------------------------------------------------------------------------
# Commands. Each takes the state and the request's pairs and returns the reply text;
# each runs inside the request's transaction.


def cmd_check_data_integrity(state, pairs):
    state.set_setting("last_hacc", pairs.get("hacc", ""))
    state.set_setting("last_hinv", pairs.get("hinv", ""))
    if state.flag("locked"):
        return response(["Orvane is locked by another session."], "LOCKERROR")
    if not any(state.pending_counts().values()):
        return response(["No new orders or information waiting."], "NO_NEED")
    state.set_flag("locked", True)
    hacc = whole_number(pairs.get("hacc", ""))
    entries = []
    for fields, _ in state.records("account"):
        custid = whole_number(fields[0])
        if custid is not None and hacc is not None and custid <= hacc:
            entries.append(fields[0] + "^" + fields[2])
    # Every entry ends with "|", so a single entry still reads as a list.
    section = "DATAINTSTARTOrvaneResponse|" + "".join(e + "|" for e in entries) + "|DATAINTENDOrvaneResponse\n"
    return response(["Orvane locked for order retrieval.",
                     "%d account(s) to check." % len(entries)], "LOCKED") + section


def cmd_data_int_fix_acct(state, pairs):
    received = now_text()
    count = 0
    for entry in pairs.get("mailfix", "").split("|"):
        if not entry.strip():
            continue
        email, _, custid = entry.partition("::")
        state.db.execute(
            "INSERT INTO mailfixes (received, hacc, hinv, email, custid) VALUES (?, ?, ?, ?, ?)",
            (received, pairs.get("hacc", ""), pairs.get("hinv", ""), email, custid))
        count += 1
    return response(["Account data integrity noted for %d account(s)." % count], "FIXED")


def cmd_get_new_stuff(state, pairs):
    batch = int(state.setting("batch")) + 1
    state.set_setting("batch", batch)
    state.db.execute("UPDATE records SET batch = ? WHERE delivered = 0", (batch,))
    sent = "batch = ?"
    parts = []
    counts = []
    for name, kind in SECTIONS:
        lines = [wire_fields(state, kind, fields) for fields, _ in state.records(kind, sent, (batch,))]
        counts.append("%d %s" % (len(lines), name))
        parts.append("STARTOrvaneResponse|%s:\n%s%sENDOrvaneResponse|%s:\n"
                     % (name, "\n".join(lines), "\n" if lines else "", name))
    pages = []
    for fields, page in state.records("order", sent, (batch,)) + state.records("page", sent, (batch,)):
        if page is not None:
            pages.append("OrvaneBeginInvoice|%s<!--END-->%sOrvaneEndInvoice|\n" % (fields[0], page))
    parts.append("STARTOrvaneResponse|HTML:\n%sENDOrvaneResponse|HTML:\n" % "".join(pages))
    return response(["Sending " + ", ".join(counts) + "."], "DataSuccess") + "".join(parts)


def cmd_clean_up_invoice(state, pairs):
    state.db.execute("UPDATE records SET delivered = 1 WHERE batch = ? AND delivered = 0",
                     (int(state.setting("batch")),))
    state.set_flag("locked", False)
    return response(["Site cleaned up and unlocked."], "UNLOCKED!")


def cmd_lock_orvane(state, pairs):
    if state.flag("locked"):
        return response(["Orvane was already locked."], "LOCKED")
    state.set_flag("locked", True)
    return response(["Orvane is now locked."], "LOCKED")


def cmd_poll_server(state, pairs):
    orders = state.pending_counts()["order"]
    lock = "Site is locked." if state.flag("locked") else "Site is not locked."
    return response(["%d new orders waiting." % orders, lock])


def cmd_emergency_unlock(state, pairs):
    if not state.flag("locked"):
        return response(["Orvane was not locked."], "NOLOCKSTOP")
    if state.flag("manual_unlock"):
        return response(["The lock cannot be removed from here.",
                         "Remove the lock file on the web server by hand, then retrieve orders."],
                        "MANUALUNLOCK")
    state.set_flag("locked", False)
    return response(["Orvane was locked and is now unlocked."], "WASUNLOCK")


def cmd_changepass(state, pairs):
    new_password = pairs.get("newpass", "")
    if not SITE_PASSWORD.match(new_password):
        return response(["The new password must be at least 5 letters, digits or underscores.",
                         "Password not changed."], "PASSNOTCHANGED")
    state.set_password(new_password)
    return response(["Password changed."], "PASSCHANGED")


def cmd_genconfigs(state, pairs, body):
    state.db.execute("INSERT INTO configs (received, body) VALUES (?, ?)", (now_text(), body))
    return response(["Configuration received and stored."], "CONFIGURED")


COMMANDS = {
    "check_data_integrity": cmd_check_data_integrity,
    "data_int_fix_acct": cmd_data_int_fix_acct,
    "get_new_stuff": cmd_get_new_stuff,
    "clean_up_invoice": cmd_clean_up_invoice,
    "lock_orvane": cmd_lock_orvane,
    "poll_server": cmd_poll_server,
    "emergency_unlock": cmd_emergency_unlock,
    "changepass": cmd_changepass,
}


def whole_number(text):
    text = text.strip()
    return int(text) if re.fullmatch(r"-?[0-9]+", text) else None


# ---------------------------------------------------------------------------
# CGI side


def parse_body(body):
    """The request's pairs (first occurrence of a name wins) and its command word. The
    genconfigs body reads "command=genconfigs=&...", so a trailing "=" is not part of
    the word."""
    text = body.decode("utf-8", "replace")
    pairs = {}
    for name, value in urllib.parse.parse_qsl(text, keep_blank_values=True, errors="replace"):
        pairs.setdefault(name, value)
    return pairs, pairs.get("command", "").rstrip("=")


def read_body():
    try:
        length = int(os.environ.get("CONTENT_LENGTH") or 0)
    except ValueError:
        length = 0
    chunks = []
    while length > 0:
        chunk = sys.stdin.buffer.read(min(length, 65536))
        if not chunk:
            break
        chunks.append(chunk)
        length -= len(chunk)
    return b"".join(chunks)


def send(status, body, content_length=None, delay=0.0):
    out = sys.stdout.buffer
    head = "Status: %d\r\nContent-Type: text/html\r\n" % status
    if content_length is not None:
        # Without "Connection: close" lighttpd keeps a short reply's connection open for
        # seconds, waiting for the rest of the announced length.
        head += "Content-Length: %d\r\nConnection: close\r\n" % content_length
    try:
        out.write((head + "\r\n").encode("ascii"))
        out.flush()
        # Written in pieces so the client sees the reply arrive in several transfers.
        for offset in range(0, len(body), CHUNK_SIZE):
            out.write(body[offset:offset + CHUNK_SIZE])
            out.flush()
            if delay:
                time.sleep(delay)
    except BrokenPipeError:
        pass  # the client went away; nothing is left to tell it


def serve_request():
    body = read_body()
    pairs, command = parse_body(body)
    try:
        state = State(os.environ.get("SHOPWARDEN_CART_STATE", ""))
    except (AdminError, sqlite3.Error) as error:
        send(500, ("Cart state unavailable: %s\n" % error).encode("utf-8"))
        return
    with state.transaction():
        state.record_request(command, body)
        scripted = state.take_scripted(command)
    if scripted is not None:
        if scripted["hang"]:
            time.sleep(scripted["hang"])
            return
        content_length = len(scripted["body"]) + 1000 if scripted["cut"] else None
        send(scripted["status"], scripted["body"], content_length)
        return
    with state.transaction():
        mangle = state.setting("mangle_" + command)
        if mangle:
            state.set_setting("mangle_" + command, "")
        if not state.password_matches(pairs.get("crypt_keeper", "")):
            reply = response(["Invalid password."], "PASS_INVALID")
        elif command == "genconfigs":
            reply = cmd_genconfigs(state, pairs, body)
        elif command in COMMANDS:
            reply = COMMANDS[command](state, pairs)
        else:
            reply = response(["Unknown command."], "UNKNOWN_COMMAND")
        delay = int(state.setting("chunk_delay_ms") or 0) / 1000.0
    state.close()
    body = reply.encode("utf-8")
    # A mangled answer: the command has changed the state as usual, but the desk receives
    # less than it was sent.
    kind, _, argument = mangle.partition(":")
    if kind == "cut-inside":
        start = body.find(("STARTOrvaneResponse|%s:" % argument).encode("ascii"))
        end = body.find(("ENDOrvaneResponse|%s:" % argument).encode("ascii"))
        if start >= 0 and end > start:
            body = body[:(start + end) // 2]  # HTTP still ends cleanly
    elif kind == "no-answer":
        time.sleep(int(argument or 600))
        return
    send(200, body, delay=delay)


# ---------------------------------------------------------------------------
# Realistic sample data

FIRST_NAMES = ["Alice", "Bernard", "Chloe", "Dmitri", "Elena", "Farid", "Grace", "Hiro", "Ines",
               "Jonas", "Keiko", "Liam", "Maya", "Nils", "Olga", "Pedro", "Quinn", "Rosa",
               "Samir", "Tess", "Umar", "Vera", "Walter", "Xenia", "Yusuf", "Zoe"]
LAST_NAMES = ["Andersen", "Becker", "Castillo", "Dubois", "Eriksen", "Fischer", "Garcia",
              "Hughes", "Ivanova", "Jensen", "Kowalski", "Lindqvist", "Moreau", "Nakamura",
              "O'Brien", "Petrov", "Rossi", "Schmidt", "Tanaka", "Underwood", "Vasquez", "Weber"]
STREETS = ["Maple Ave", "Oak Street", "Harbor Road", "Mill Lane", "Cedar Court", "Station Road",
           "Elm Drive", "Bridge Street", "Orchard Way", "Hillside Blvd"]
CITIES = [("Portland", "OR", "97205"), ("Austin", "TX", "78701"), ("Madison", "WI", "53703"),
          ("Savannah", "GA", "31401"), ("Boulder", "CO", "80302"), ("Burlington", "VT", "05401"),
          ("Tucson", "AZ", "85701"), ("Ithaca", "NY", "14850"), ("Eugene", "OR", "97401")]
COMPANIES = ["", "", "", "Bluebird Crafts", "Northwind Traders", "Copper Kettle Cafe",
             "Lumen Studio", ""]
PRODUCTS = [("Hand-thrown mug", "14.50"), ("Linen tea towel", "9.95"), ("Beeswax candle", "12.00"),
            ("Walnut cutting board", "48.00"), ("Wool throw", "89.00"), ("Ceramic bowl", "22.75"),
            ("Notebook, A5", "7.25"), ("Copper watering can", "36.40")]
CARD_TYPES = ["Visa", "MasterCard", "American Express", "Discover"]
ORDER_NOTES = ["Please gift wrap.", "Leave the parcel with the neighbour if nobody is home.",
               "Customer called: change of delivery address confirmed.", "Rush order for a birthday."]
STATUS_TEXTS = ["Payment authorised", "Awaiting stock", "Card declined, customer contacted",
                "Address verified"]
MARK_STATES = ["Payment Received", "Status Pending", "Shipped"]


def make_customer(rng, custid):
    first, last = rng.choice(FIRST_NAMES), rng.choice(LAST_NAMES)
    city, st, zip_code = rng.choice(CITIES)
    street = "%d %s" % (rng.randint(1, 2999), rng.choice(STREETS))
    phone = "(%03d) 555-%04d" % (rng.randint(201, 989), rng.randint(0, 9999))
    email = "%s.%s%d@example.com" % (first.lower(), re.sub(r"[^a-z]", "", last.lower()), custid)
    company = rng.choice(COMPANIES)
    name = first + " " + last
    return {
        "CUSTID": str(custid), "PASS": "%08x" % rng.getrandbits(32), "EMAIL": email, "COMPANY": company,
        "NAME": name, "STREET": street, "CITY": city, "STATE": st, "ZIP": zip_code,
        "COUNTRY": "USA", "PHONE": phone, "SCOMPANY": company, "SNAME": name,
        "SSTREET": street, "SCITY": city, "SSTATE": st, "SZIP": zip_code, "SCOUNTRY": "USA",
        "SPHONE": phone, "NOTES": "", "SUBSCRIBE": rng.choice(["1", "0"]),
    }


def invoice_page(order, items):
    esc = lambda key: html.escape(order.get(key, ""))
    rows = "".join("<tr><td>%s</td><td>%d</td><td align=\"right\">%s</td></tr>\n"
                   % (html.escape(name), qty, price) for name, qty, price in items)
    return ("<html><head><title>Invoice %s</title></head>\n<body>\n"
            "<h2>Invoice %s</h2>\n<p>%s<br>%s<br>%s, %s %s</p>\n"
            "<table border=\"1\">\n<tr><th>Item</th><th>Qty</th><th>Price</th></tr>\n%s</table>\n"
            "<p><b>Total: %s</b></p>\n</body></html>"
            % (esc("INV"), esc("INV"), esc("NAME"), esc("STREET"), esc("CITY"), esc("STATE"),
               esc("ZIP"), rows, esc("TOTAL")))


def make_order(rng, inv, customer, when):
    items = [(name, rng.randint(1, 3), price) for name, price in rng.sample(PRODUCTS, rng.randint(1, 3))]
    total = sum(int(round(float(price) * 100)) * qty for _, qty, price in items) + 695
    method = rng.choice(["1", "1", "1", "2", "3", "4", "5", "6"])
    order = {key: customer.get(key, "") for key in ORDER_FIELDS}
    order.update({
        "INV": str(inv), "NOTES": "", "IDATE": when.strftime(ISO_DATETIME),
        "TOTAL": "%d.%02d" % (total // 100, total % 100), "METHOD": method,
        "AFFILIATECODE": rng.choice(["0", "0", "0", "17"]), "COUPON": rng.choice(["", "", "SPRING10"]),
        "ORDERSTATE": "New",
    })
    if method in ("1", "2", "5"):
        order.update({"CARDNUM": "XXXXXXXXXXXX%04d" % rng.randint(0, 9999),
                      "CARDTYPE": rng.choice(CARD_TYPES), "CCMONTH": "%02d" % rng.randint(1, 12),
                      "CCYEAR": "%02d" % ((when.year + rng.randint(1, 4)) % 100)})
        if method == "2":
            order["CCPHONE"] = customer["PHONE"]
    if method == "4":
        order["PURCHASEORDER"] = "PO-%05d" % rng.randint(1, 99999)
    return order, invoice_page(order, items)


def seed(state, args):
    rng = random.Random(args.seed)
    first_inv = args.first_inv if args.first_inv is not None else max(state.highest("order"), 1000) + 1
    first_custid = max(state.highest("account"), 500) + 1
    # Returning shoppers: accounts the site delivered before come back with new orders.
    known = [dict(zip(ACCOUNT_FIELDS, fields)) for fields, _ in
             state.records("account", "delivered = 1")]
    customers = []
    count = max(1, args.accounts if args.accounts is not None else (args.orders * 4) // 5)
    returning = known[: count // 4]
    for customer in returning:
        customer["PHONE"] = customer["SPHONE"] = "(%03d) 555-%04d" % (rng.randint(201, 989), rng.randint(0, 9999))
        customers.append(customer)
    for number in range(count - len(returning)):
        customers.append(make_customer(rng, first_custid + number))
    start = dt.datetime.now().replace(microsecond=0) - dt.timedelta(hours=args.orders * 3)
    invoices = []
    for number in range(args.orders):
        customer = customers[number % len(customers)] if number < len(customers) else rng.choice(customers)
        when = start + dt.timedelta(hours=3 * number, minutes=rng.randint(0, 59))
        order, page = make_order(rng, first_inv + number, customer, when)
        state.add_record("order", [order[key] for key in ORDER_FIELDS], page)
        invoices.append((order["INV"], when))
    for customer in customers:
        state.add_record("account", [customer[key] for key in ACCOUNT_FIELDS])
    for inv, when in rng.sample(invoices, min(args.notes, len(invoices))):
        state.add_record("note", [inv, when.strftime(ISO_DATE), rng.choice(ORDER_NOTES)])
    for inv, _ in rng.sample(invoices, min(args.marks, len(invoices))):
        state.add_record("mark", [inv, rng.choice(MARK_STATES)])
    for inv, _ in rng.sample(invoices, min(args.statuses, len(invoices))):
        state.add_record("status", [inv, rng.choice(STATUS_TEXTS)])
    return {"orders": len(invoices), "accounts": len(customers), "first_inv": first_inv}


# ---------------------------------------------------------------------------
# Admin command line


def record_from_json(text, names, defaults):
    """A record from a JSON object keyed by field name (any case) or a JSON list of the
    fields in wire order. Missing fields take `defaults` or the empty text."""
    try:
        value = json.loads(text)
    except ValueError as error:
        raise AdminError("not valid JSON: %s" % error)
    if isinstance(value, list):
        if len(value) != len(names):
            raise AdminError("expected %d fields, got %d" % (len(names), len(value)))
        return {name: str(item) for name, item in zip(names, value)}, None
    if not isinstance(value, dict):
        raise AdminError("expected a JSON object or list")
    given = {key.upper(): ("" if item is None else str(item)) for key, item in value.items()}
    unknown = set(given) - set(names) - {"PAGE"}
    if unknown:
        raise AdminError("unknown field(s): " + ", ".join(sorted(unknown)))
    record = dict(defaults)
    record.update({k: v for k, v in given.items() if k in names})
    page = value.get("page", value.get("PAGE", ""))
    return {name: record.get(name, "") for name in names}, page


def admin_add_order(state, args):
    defaults = {"INV": str(max(state.highest("order"), 1000) + 1), "IDATE": now_text(),
                "TOTAL": "0.00", "METHOD": "1", "ORDERSTATE": "New"}
    order, page = record_from_json(args.json, ORDER_FIELDS, defaults)
    if page == "":
        page = invoice_page(order, [])
    state.add_record("order", [order[key] for key in ORDER_FIELDS], page)
    return order["INV"]


def admin_add_account(state, args):
    defaults = {"CUSTID": str(max(state.highest("account"), 500) + 1), "SUBSCRIBE": "0"}
    account, _ = record_from_json(args.json, ACCOUNT_FIELDS, defaults)
    state.add_record("account", [account[key] for key in ACCOUNT_FIELDS])
    return account["CUSTID"]


def read_text_argument(value, path):
    if path is not None:
        with open(path, "rb") as handle:
            return handle.read()
    return (value or "").encode("utf-8")


def build_parser():
    parser = argparse.ArgumentParser(prog="shopwarden.cgi admin",
                                     description="Set up and inspect the reference cart's state.")
    parser.add_argument("--state", required=True, help="the SQLite state file (created when missing)")
    sub = parser.add_subparsers(dest="action", required=True)

    p = sub.add_parser("init", help="set the site password and the desk's formats")
    group = p.add_mutually_exclusive_group(required=True)
    group.add_argument("--password")
    group.add_argument("--password-file", help="file whose first line is the password")
    p.add_argument("--date-format", help="strftime format of order dates (IDATE)")
    p.add_argument("--note-date-format", help="strftime format of note dates")
    p.add_argument("--decimal-point", help="decimal separator of totals")
    p.add_argument("--reset", action="store_true", help="forget everything else first (as reset)")

    p = sub.add_parser("set", help="change one setting (date_format, note_date_format, "
                                   "decimal_point, chunk_delay_ms)")
    p.add_argument("key", choices=["date_format", "note_date_format", "decimal_point", "chunk_delay_ms"])
    p.add_argument("value")

    p = sub.add_parser("seed", help="add realistic orders, accounts, notes, marks and statuses")
    p.add_argument("--orders", type=int, default=25)
    p.add_argument("--first-inv", type=int)
    p.add_argument("--accounts", type=int, help="distinct shoppers (default 4/5 of the orders)")
    p.add_argument("--notes", type=int, default=3)
    p.add_argument("--marks", type=int, default=2)
    p.add_argument("--statuses", type=int, default=2)
    p.add_argument("--seed", type=int, default=1, help="random seed, for repeatable data")

    p = sub.add_parser("add-order", help="add one order from JSON (field names as keys, or a list of 33)")
    p.add_argument("json")
    p = sub.add_parser("add-account", help="add one account from JSON (field names as keys, or a list of 21)")
    p.add_argument("json")
    for name, help_text, fields in (("add-note", "add one order note", NOTE_FIELDS),
                                    ("add-mark", "add one invoice mark", MARK_FIELDS),
                                    ("add-status", "add one invoice status", STATUS_FIELDS)):
        p = sub.add_parser(name, help=help_text)
        # Prefixed, so a field named like an option ("state") cannot replace --state.
        for field in fields:
            p.add_argument("field_" + field.lower(), metavar=field.lower())
    p = sub.add_parser("add-page", help="add an invoice page that belongs to no order of the batch")
    p.add_argument("invoice")
    p.add_argument("--html", default="<html><body>Stray page</body></html>")

    p = sub.add_parser("set-lock", help="lock or unlock the site")
    p.add_argument("value", choices=["on", "off"])
    p = sub.add_parser("set-manual-unlock", help="make emergency_unlock answer MANUALUNLOCK")
    p.add_argument("value", choices=["on", "off"])

    p = sub.add_parser("script", help="answer the next request of COMMAND with this reply, once")
    p.add_argument("command")
    p.add_argument("--status", type=int, default=200)
    group = p.add_mutually_exclusive_group()
    group.add_argument("--body-file")
    group.add_argument("--body")
    p.add_argument("--cut", action="store_true",
                   help="announce a longer Content-Length than the body, so the reply ends early")
    p = sub.add_parser("mangle", help="run the next request of COMMAND as usual (its state changes), but cut its "
                                      "reply inside a section or send no answer at all, once")
    p.add_argument("command")
    group = p.add_mutually_exclusive_group(required=True)
    group.add_argument("--cut-inside", metavar="SECTION", help="end the reply half way into this data section")
    group.add_argument("--no-answer", type=int, metavar="SECONDS", help="wait this long, then close without a reply")
    p = sub.add_parser("hang", help="let the next request of COMMAND wait without answering, once")
    p.add_argument("command")
    p.add_argument("--seconds", type=int, default=600)

    p = sub.add_parser("requests", help="requests received, oldest first, as JSON (bodies in base64)")
    p.add_argument("--command")
    p.add_argument("--out", help="also write each raw body to a file in this folder")
    sub.add_parser("mailfixes", help="account fixes received, as JSON")
    p = sub.add_parser("genconfigs", help="write the raw body of the last genconfigs request to stdout")
    sub.add_parser("show", help="the state as JSON")
    sub.add_parser("reset", help="forget everything: password, settings, records, requests, replies")
    p = sub.add_parser("check-password", help="exit 0 when the password is the site's")
    p.add_argument("password")
    return parser


def show(state):
    delivered = {kind: 0 for kind in PENDING_KINDS}
    for kind, count in state.db.execute(
            "SELECT kind, COUNT(*) FROM records WHERE delivered = 1 GROUP BY kind"):
        if kind in delivered:
            delivered[kind] = count
    return {
        "locked": state.flag("locked"),
        "manual_unlock": state.flag("manual_unlock"),
        "password_set": bool(state.setting("password")),
        "pending": state.pending_counts(),
        "delivered": delivered,
        "settings": {key: state.setting(key) for key in
                     ("date_format", "note_date_format", "decimal_point", "chunk_delay_ms")},
        "last_integrity_check": {"hacc": state.setting("last_hacc"), "hinv": state.setting("last_hinv")},
        "requests": state.db.execute("SELECT COUNT(*) FROM requests").fetchone()[0],
        "configs": state.db.execute("SELECT COUNT(*) FROM configs").fetchone()[0],
    }


def run_admin(argv):
    args = build_parser().parse_args(argv)
    state = State(args.state)
    out = sys.stdout
    with state.transaction():
        if args.action == "reset" or (args.action == "init" and args.reset):
            for table in ("settings", "records", "requests", "mailfixes", "configs", "scripted"):
                state.db.execute("DELETE FROM " + table)
        if args.action == "init":
            password = args.password
            if args.password_file:
                with open(args.password_file, encoding="utf-8") as handle:
                    password = handle.readline().rstrip("\r\n")
            if not password:
                raise AdminError("the password must not be empty")
            state.set_password(password)
            for key in ("date_format", "note_date_format", "decimal_point"):
                if getattr(args, key) is not None:
                    state.set_setting(key, getattr(args, key))
        elif args.action == "set":
            state.set_setting(args.key, args.value)
        elif args.action == "seed":
            json.dump(seed(state, args), out)
            out.write("\n")
        elif args.action == "add-order":
            out.write(admin_add_order(state, args) + "\n")
        elif args.action == "add-account":
            out.write(admin_add_account(state, args) + "\n")
        elif args.action in ("add-note", "add-mark", "add-status"):
            kind = args.action[len("add-"):]
            names = {"note": NOTE_FIELDS, "mark": MARK_FIELDS, "status": STATUS_FIELDS}[kind]
            state.add_record(kind, [getattr(args, "field_" + name.lower()) for name in names])
        elif args.action == "add-page":
            state.add_record("page", [args.invoice], args.html)
        elif args.action == "set-lock":
            state.set_flag("locked", args.value == "on")
        elif args.action == "set-manual-unlock":
            state.set_flag("manual_unlock", args.value == "on")
        elif args.action == "script":
            body = read_text_argument(args.body, args.body_file)
            state.db.execute("INSERT INTO scripted (command, status, body, cut) VALUES (?, ?, ?, ?)",
                             (args.command, args.status, body, int(args.cut)))
        elif args.action == "mangle":
            how = ("cut-inside:" + args.cut_inside) if args.cut_inside else ("no-answer:%d" % args.no_answer)
            state.set_setting("mangle_" + args.command, how)
        elif args.action == "hang":
            state.db.execute("INSERT INTO scripted (command, hang_seconds) VALUES (?, ?)",
                             (args.command, max(1, args.seconds)))
        elif args.action == "requests":
            query = "SELECT id, received, command, body FROM requests"
            params = ()
            if args.command is not None:
                query += " WHERE command = ?"
                params = (args.command,)
            rows = state.db.execute(query + " ORDER BY id", params).fetchall()
            if args.out:
                os.makedirs(args.out, exist_ok=True)
                for row_id, _, command, body in rows:
                    safe = re.sub(r"[^A-Za-z0-9_]", "_", command) or "none"
                    with open(os.path.join(args.out, "%04d-%s.body" % (row_id, safe)), "wb") as handle:
                        handle.write(body)
            json.dump([{"id": r[0], "received": r[1], "command": r[2],
                        "body": base64.b64encode(bytes(r[3])).decode("ascii")} for r in rows], out)
            out.write("\n")
        elif args.action == "mailfixes":
            rows = state.db.execute("SELECT received, hacc, hinv, email, custid FROM mailfixes ORDER BY id")
            json.dump([dict(zip(("received", "hacc", "hinv", "email", "custid"), r)) for r in rows], out)
            out.write("\n")
        elif args.action == "genconfigs":
            row = state.db.execute("SELECT body FROM configs ORDER BY id DESC LIMIT 1").fetchone()
            if row is None:
                raise AdminError("no genconfigs request received yet")
            out.flush()
            sys.stdout.buffer.write(bytes(row[0]))
        elif args.action == "show":
            json.dump(show(state), out, indent=1)
            out.write("\n")
        elif args.action == "check-password":
            if not state.password_matches(args.password):
                raise AdminError("the password does not match")
    state.close()
    return 0


def main():
    if "GATEWAY_INTERFACE" in os.environ:
        try:
            serve_request()
        except Exception as error:  # a request must get an answer, whatever went wrong
            send(500, ("Cart script error: %s\n" % error).encode("utf-8", "replace"))
        return 0
    if len(sys.argv) < 2 or sys.argv[1] != "admin":
        sys.stderr.write("usage: shopwarden.cgi admin --state FILE <subcommand> ...\n"
                         "(as a CGI the web server runs it without arguments)\n")
        return 2
    try:
        return run_admin(sys.argv[2:])
    except (AdminError, OSError, sqlite3.Error) as error:
        sys.stderr.write("shopwarden.cgi admin: %s\n" % error)
        return 1


if __name__ == "__main__":
    sys.exit(main())
