"""The simulator's SQL service driven as the driver drives it, over the raw
client of tests/support/hostsim.py: request parameter blocks, prepare and
describe, marker descriptors, open with a first block, fetch, close,
execute, commit and rollback over the sample database. Expected bytes are
computed here from the wire tables (Python's own codecs, a decimal and a
densely-packed-decimal encoder of this file), never taken from the
simulator."""

import decimal
import os
import sqlite3
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))

from hostsim import HostSim, SqlClient, parse_format, parse_result, parse_sqlca, simulator_path  # noqa: E402

D = decimal.Decimal
decimal.getcontext().prec = 80  # the host's widest decimals have 63 digits

# --- the host's encodings, written from the tables -----------------------------------


def i16(v):
    return struct.pack(">h", v)


def i32(v):
    return struct.pack(">i", v)


def i64(v):
    return struct.pack(">q", v)


def packed(value, p, s):
    q = D(value).scaleb(s)
    digits = str(abs(int(q))).rjust(p // 2 * 2 + 1, "0")
    sign = "d" if D(value) < 0 else "f"
    return bytes.fromhex(digits + sign)


def zoned(value, p, s):
    q = D(value).scaleb(s)
    digits = str(abs(int(q))).rjust(p, "0")
    out = bytearray(0xF0 | int(c) for c in digits)
    if D(value).is_signed():
        out[-1] = 0xD0 | (out[-1] & 0x0F)
    return bytes(out)


def declet(a, b, c):
    """Three digits in ten bits of densely packed decimal (the table of
    IEEE 754, by which digits are 8 or 9)."""
    big = (a > 7, b > 7, c > 7)
    y = c & 1
    table = {
        (False, False, False): (a << 7) | (b << 4) | c,
        (False, False, True): (a << 7) | (b << 4) | 0b1000 | y,
        (False, True, False): (a << 7) | ((c >> 1 & 3) << 5) | ((b & 1) << 4) | 0b1010 | y,
        (True, False, False): ((c >> 1 & 3) << 8) | ((a & 1) << 7) | (b << 4) | 0b1100 | y,
        (False, True, True): (a << 7) | (0b10 << 5) | ((b & 1) << 4) | 0b1110 | y,
        (True, False, True): ((b >> 1 & 3) << 8) | ((a & 1) << 7) | (0b01 << 5) | ((b & 1) << 4) | 0b1110 | y,
        (True, True, False): ((c >> 1 & 3) << 8) | ((a & 1) << 7) | ((b & 1) << 4) | 0b1110 | y,
        (True, True, True): ((a & 1) << 7) | (0b11 << 5) | ((b & 1) << 4) | 0b1110 | y,
    }
    return table[big]


def decfloat(value, size):
    """IEEE 754 decimal64 (8 bytes) or decimal128 (16 bytes), values whose
    digits fit (the sample's)."""
    digits, bias, ebits = (16, 398, 8) if size == 8 else (34, 6176, 12)
    t = D(value).as_tuple()
    coeff = "".join(map(str, t.digits)).rjust(digits, "0")
    assert len(coeff) == digits
    biased = t.exponent + bias
    msd = int(coeff[0])
    high = biased >> ebits
    combo = (high << 3 | msd) if msd < 8 else (0b11000 | high << 1 | (msd - 8))
    bits = t.sign
    bits = bits << 5 | combo
    bits = bits << ebits | (biased & ((1 << ebits) - 1))
    for k in range(1, digits, 3):
        bits = bits << 10 | declet(int(coeff[k]), int(coeff[k + 1]), int(coeff[k + 2]))
    return bits.to_bytes(size, "big")


def ebcdic(text, codec="cp037"):
    """Text in an EBCDIC CCSID; what it cannot hold becomes the
    substitute 0x3F, one for each character."""
    out = b""
    for ch in text:
        try:
            out += ch.encode(codec)
        except UnicodeEncodeError:
            out += b"\x3f"
    return out


def fixed(data, n, pad):
    assert len(data) <= n
    return data + pad * ((n - len(data)) // len(pad))


def varying(data, n, count=None):
    return struct.pack(">H", len(data) if count is None else count) + data + b"\x00" * (n - len(data))


def lob(data, n, count=None):
    return struct.pack(">I", len(data) if count is None else count) + data + b"\x00" * (n - len(data))


def utf16(text):
    return text.encode("utf-16-be")


def graphic(text, n):
    return fixed(utf16(text), 2 * n, b"\x00\x20")


def vargraphic(text, n):
    return varying(utf16(text), 2 * n, len(utf16(text)) // 2)


def host_date(y, m, d, fmt, sep):
    s = {0: "/", 1: "-", 2: ".", 3: ",", 4: " "}[sep]
    yy = "%02d" % (y % 100)
    return {1: "%02d%s%02d%s%s" % (m, s, d, s, yy), 5: "%04d%s%02d%s%02d" % (y, s, m, s, d),
            6: "%02d%s%02d%s%04d" % (d, s, m, s, y)}[fmt].encode("cp037")


def host_time(h, mi, sec, fmt, sep):
    s = {0: ":", 1: ".", 2: ",", 3: " "}[sep]
    if fmt == 1:
        hh = h % 12 or 12
        return ("%02d%s%02d %s" % (hh, s, mi, "PM" if 12 <= h < 24 else "AM")).encode("cp037")
    return ("%02d%s%02d%s%02d" % (h, s, mi, s, sec)).encode("cp037")


NULL = None  # an expected NULL: indicator -1, the field zero


# --- the session ---------------------------------------------------------------------

class SqlSessionCase(unittest.TestCase):
    level = (7, 1)
    host = ""
    extra = ""

    def setUp(self):
        self.sim = HostSim(host="version = %d\nrelease = %d\n%s" % (self.level + (self.host,)), extra=self.extra)
        self.addCleanup(self.finish)
        self.c = self.session()

    def finish(self):
        try:
            for c in getattr(self, "_clients", []):
                c.close()
            stopped, errors = self.sim.stop(), self.sim.stderr_text()
        finally:
            self.sim.__exit__(None, None, None)
        self.assertTrue(stopped, errors)  # status 0: also no sanitizer report

    def session(self, **formats):
        c = SqlClient()
        c.open_session(self.sim.port)
        reply = c.attributes(**formats)
        self.assertEqual(reply.error_class, 0)
        self._clients = getattr(self, "_clients", []) + [c]
        return c

    def ok(self, reply, cls=0, rc=0):
        self.assertEqual((reply.error_class, reply.return_code), (cls, rc), self.sim.stderr_text())
        return reply

    def sqlca(self, reply):
        return parse_sqlca(reply.item(0x3807))

    def select(self, c, stmt, sql, rows=100, **open_args):
        """Prepares and opens with the first block; (format, rows, reply)."""
        c.create_rpb(stmt)
        r, df, _ = c.describe(stmt, sql)
        self.ok(r)
        reply = c.open(stmt, rows=rows, **open_args)
        data = reply.item(0x380E)
        rows = parse_result(data, [f["length"] for f in df["fields"]]) if data else []
        return df, rows, reply

    def assertRowBytes(self, df, got, expected, table):
        """Every field of every row equals what the tables say."""
        for r, (grow, erow) in enumerate(zip(got, expected)):
            for f, (ind, data), want in zip(df["fields"], grow, erow):
                where = "%s row %d column %s" % (table, r + 1, f["name"])
                if want is NULL:
                    self.assertEqual(ind, -1, where)
                    self.assertEqual(data, b"\x00" * f["length"], where)
                else:
                    self.assertEqual(ind, 0, where)
                    self.assertEqual(data.hex(), want.hex(), where)
        self.assertEqual(len(got), len(expected), table)


def alltypes_rows(date_fmt, date_sep, time_fmt, time_sep):
    ts = lambda s: s.encode("cp037")  # noqa: E731
    return [
        [i32(1), i16(12), i32(123456), i64(1234567890123), struct.pack(">f", 1.5), struct.pack(">d", 3.25),
         packed("12345.67", 15, 2), packed("1234.5678901234", 31, 10), zoned("12.300", 9, 3), decfloat("1.0", 8),
         decfloat("3.141592653589793238462643383279503", 16), fixed(ebcdic("Hello"), 10, b"\x40"),
         varying(ebcdic("Hello, world"), 40), bytes.fromhex("0102030405060708"), bytes.fromhex("0011223344556677"),
         varying(bytes.fromhex("CAFE"), 16), graphic("Grüße", 10), vargraphic("Ünïcödé text", 40),
         host_date(2024, 3, 5, date_fmt, date_sep), host_time(13, 5, 9, time_fmt, time_sep),
         ts("2024-03-05-13.05.09.123456"), varying(ebcdic("http://zelhost.example/doc.txt"), 200),
         varying(bytes.fromhex("00000000000000000001"), 40)],
        [i32(2), i16(-32768), i32(2147483647), i64(-9223372036854775808), bytes.fromhex("7F7FFFFF"),
         struct.pack(">d", -1.7976931348623157e+308), packed("-9999999999999.99", 15, 2),
         packed("999999999999999999999.9999999999", 31, 10), zoned("-999999.999", 9, 3),
         decfloat("9.999999999999999E+384", 8), decfloat("-9.999999999999999999999999999999999E+6144", 16),
         ebcdic("ZZZZZZZZZZ"), varying(ebcdic("0123456789" * 4), 40), b"\xFF" * 8, b"\xFF" * 8,
         varying(bytes.fromhex("00112233445566778899AABBCCDDEEFF"), 16), graphic("ÀÉÎÕÜàéîõü", 10),
         vargraphic("".join(chr(0x100 + i) for i in range(40)), 40), host_date(2039, 12, 31, date_fmt, date_sep),
         host_time(23, 59, 59, time_fmt, time_sep), ts("9999-12-31-23.59.59.999999"),
         varying(ebcdic("http://zelhost.example/" + ("abcdefghij" * 20)[:177]), 200),
         varying(bytes(range(1, 40)) + b"\xFF", 40)],
        [i32(3)] + [NULL] * 22,
        [i32(4), i16(0), i32(0), i64(0), b"\x00" * 4, b"\x00" * 8, packed("0.00", 15, 2), packed("0", 31, 10),
         zoned("-0.000", 9, 3), decfloat("0", 8), decfloat("0.00", 16), b"\x40" * 10, varying(ebcdic("abc   "), 40),
         b"\x00" * 8, b"\x00" * 8, varying(b"", 16), graphic("", 10), vargraphic("", 40),
         host_date(1970, 1, 1, date_fmt, date_sep), host_time(0, 0, 0, time_fmt, time_sep),
         ts("1970-01-01-00.00.00.000000"), varying(b"", 200), varying(b"", 40)],
    ]


# name, type, length, at8, at10, ccsid, nullable
ALLTYPES_FORMAT = [
    ("ID", 496, 4, 0, 0, 0, False), ("C_SMALLINT", 500, 2, 0, 0, 0, True), ("C_INTEGER", 496, 4, 0, 0, 0, True),
    ("C_BIGINT", 492, 8, 0, 0, 0, True), ("C_REAL", 480, 4, 0, 0, 0, True), ("C_DOUBLE", 480, 8, 0, 0, 0, True),
    ("C_DEC15", 484, 8, 2, 15, 0, True), ("C_DEC31", 484, 16, 10, 31, 0, True),
    ("C_NUMERIC", 488, 9, 3, 9, 0, True), ("C_DECFLOAT16", 996, 8, 0, 16, 0, True),
    ("C_DECFLOAT34", 996, 16, 0, 34, 0, True), ("C_CHAR", 452, 10, 0, 0, 37, True),
    ("C_VARCHAR", 448, 42, 0, 0, 37, True), ("C_CHARBIT", 452, 8, 0, 0, 65535, True),
    ("C_BINARY", 912, 8, 0, 0, 65535, True), ("C_VARBINARY", 908, 18, 0, 0, 65535, True),
    ("C_GRAPHIC", 468, 20, 0, 0, 1200, True), ("C_VARGRAPHIC", 464, 82, 0, 0, 13488, True),
    ("C_DATE", 384, None, 0, 0, 37, True), ("C_TIME", 388, 8, 0, 0, 37, True),
    ("C_TIMESTAMP", 392, 26, None, None, 37, True), ("C_DATALINK", 396, 202, 0, 0, 37, True),
    ("C_ROWID", 904, 42, 0, 0, 65535, True),
]


class SampleTypes(SqlSessionCase):
    """Every column of ALLTYPES, LOBTYPES and TEXTS, as the data format
    describes it and as the rows carry it."""

    def check_alltypes(self, c, date_fmt, date_sep, time_fmt, time_sep):
        df, rows, reply = self.select(c, 2, "SELECT * FROM ALLTYPES ORDER BY ID")
        self.ok(reply, 2, 700)  # one block holds them all: the last block
        self.assertEqual(df["codes"], (date_fmt, time_fmt, date_sep, time_sep))
        level72 = self.level >= (7, 2)
        for f, (name, ftype, length, at8, at10, ccsid, nullable) in zip(df["fields"], ALLTYPES_FORMAT):
            if name == "C_DATE":
                length = 8 if date_fmt == 1 else 10
            if name == "C_TIMESTAMP":
                at8, at10 = (26, 6) if level72 else (0, 0)
            self.assertEqual((f["name"], f["type"], f["length"], f["at8"], f["at10"], f["ccsid"], f["nullable"]),
                             (name, ftype, length, at8, at10, ccsid, nullable))
        self.assertEqual(df["record"], sum(f["length"] for f in df["fields"]))
        self.assertRowBytes(df, rows, alltypes_rows(date_fmt, date_sep, time_fmt, time_sep), "ALLTYPES")

    def test_alltypes_iso(self):
        self.check_alltypes(self.c, 5, 1, 0, 0)

    def test_alltypes_mdy_usa(self):
        c = self.session(date_format=1, date_separator=0, time_format=1, time_separator=1)
        self.check_alltypes(c, 1, 0, 1, 1)

    def test_lobtypes(self):
        df, rows, reply = self.select(self.c, 3, "SELECT * FROM LOBTYPES ORDER BY ID")
        self.ok(reply, 2, 700)
        want = [("ID", 496, 4, 0), ("C_LONGVARCHAR", 456, 32741, 37), ("C_LONGVARGRAPHIC", 472, 32740, 1200),
                ("C_CLOB", 408, 65540, 37), ("C_CLOB1208", 408, 65540, 1208), ("C_BLOB", 404, 65540, 65535),
                ("C_DBCLOB", 412, 32772, 1200), ("C_XML", 988, 32772, 1208)]
        self.assertEqual([(f["name"], f["type"], f["length"], f["ccsid"]) for f in df["fields"]], want)
        self.assertEqual([f["lob"] for f in df["fields"]][3:], [65536, 65536, 65536, 16384, 32768])
        big_xml = "<doc>" + "<i>text</i>" * 300 + "</doc>"
        expected = [
            [i32(1), varying(ebcdic("long text"), 32739), vargraphic("graphic ÄÖÜ", 16369),
             lob(ebcdic("clob text"), 65536), lob("clob 1208 €".encode(), 65536), lob(bytes.fromhex("00FF10"), 65536),
             lob(utf16("dbclob 日本"), 32768, 9), lob(b"<doc>small</doc>", 32768)],
            [i32(2), varying(ebcdic("0123456789" * 300), 32739), vargraphic("Ωmega-ÄÖÜ" * 200, 16369),
             lob(ebcdic("ABCDEFGHIJ" * 500), 65536), lob(("čšž€12345" * 400).encode(), 65536),
             lob(b"binary-" * 600, 65536), lob(utf16("日本語" * 1000), 32768, 3000), lob(big_xml.encode(), 32768)],
            [i32(3)] + [NULL] * 7,
            [i32(4), varying(b"", 32739), vargraphic("", 16369), lob(b"", 65536), lob(b"", 65536), lob(b"", 65536),
             lob(b"", 32768), lob(b"", 32768)],
        ]
        self.assertRowBytes(df, rows, expected, "LOBTYPES")

    def test_texts(self):
        df, rows, reply = self.select(self.c, 4, "SELECT * FROM TEXTS ORDER BY ID")
        self.ok(reply, 2, 700)
        self.assertEqual([(f["name"], f["type"], f["length"], f["ccsid"]) for f in df["fields"]],
                         [("ID", 496, 4, 0), ("T37", 448, 42, 37), ("T273", 448, 42, 273), ("T937", 448, 62, 937),
                          ("T1208", 448, 82, 1208), ("C37", 452, 20, 37), ("G1200", 464, 82, 1200),
                          ("G13488", 468, 40, 13488), ("TBIT", 448, 42, 65535)])
        # CCSID 937 as ICU's tables of the mixed CCSID give it (shift-out
        # 0E, shift-in 0F around double-byte characters, FEFE their
        # substitute, 3F the single-byte one).
        in937 = {"Hello World": "c88593939640e696999384", "[]{}!|~^@#$\\": "babbc0d05a4fa1b07c7b5be0",
                 "Grüße, café, Ñandú": "c7993f3f856b408381863f6b403f8195843f", "中文字串": "0e4c844cc54df24e8c0f",
                 "A𝄞B": "c10efefe0fc2", "": ""}
        expected = []
        for k, text in enumerate(["Hello World", "[]{}!|~^@#$\\", "Grüße, café, Ñandú", "中文字串", "A𝄞B", ""]):
            expected.append([i32(k + 1), varying(ebcdic(text), 40), varying(ebcdic(text, "cp273"), 40),
                             varying(bytes.fromhex(in937[text]), 60), varying(text.encode(), 80),
                             fixed(ebcdic(text), 20, b"\x40"), vargraphic(text, 40), graphic(text, 20),
                             varying(text.encode(), 40)])
        expected.append([i32(7)] + [NULL] * 8)
        self.assertRowBytes(df, rows, expected, "TEXTS")


class SampleTypesLevel72(SampleTypes):
    level = (7, 2)


def descriptor(fields):
    """A parameter-marker descriptor: (type, nullable, length, at8, at10,
    CCSID) per field, direction in."""
    body = bytearray(struct.pack(">IIII", 0, len(fields), 0, sum(f[2] for f in fields)))
    for ftype, nullable, length, at8, at10, ccsid in fields:
        d = bytearray(64)
        struct.pack_into(">HHIHHH", d, 0, 64, ftype + (1 if nullable else 0), length, at8, at10, ccsid)
        d[14] = 0xF0
        body += d
    return bytes(body)


def parameter_data(rows, record):
    """Parameter data: rows of (indicator, field bytes)."""
    count = len(rows[0])
    out = bytearray(struct.pack(">IIHHII", 0, len(rows), count, 2, 0, record))
    for row in rows:
        for ind, _ in row:
            out += struct.pack(">h", ind)
    for row in rows:
        data = b"".join(v for _, v in row)
        assert len(data) == record
        out += data
    return bytes(out)


def values(rows):
    """Rows of expected field bytes as parameter rows (NULL as -1)."""
    return [[(-1, None) if v is NULL else (0, v) for v in row] for row in rows]


def with_nulls(rows, lengths):
    return [[(ind, b"\x00" * n if v is None else v) for (ind, v), n in zip(row, lengths)] for row in rows]


class Statements(SqlSessionCase):
    def immediate(self, sql, stmt=9, cls=0, rc=0):
        c = self.c
        if not getattr(self, "_rpb9", False):
            c.create_rpb(stmt, kind=1)
            self._rpb9 = True
        return self.ok(c.execute_immediate(stmt, sql), cls, rc)

    def rows(self, reply, df):
        return parse_result(reply.item(0x380E), [f["length"] for f in df["fields"]])

    def ints(self, reply, df):
        return [struct.unpack(">i", r[0][1])[0] for r in self.rows(reply, df)]

    def test_parameters_of_every_host_type_read_back(self):
        c = self.c
        c.create_rpb(2, kind=1)
        r, _, mf = c.describe(2, "INSERT INTO ALLTYPES VALUES (" + ", ".join(["?"] * 23) + ")")
        self.ok(r)
        # The marker format describes the target columns, names included.
        self.assertEqual([(f["name"], f["type"], f["nullable"], f["direction"]) for f in mf["fields"]],
                         [(n, t, nl, 0xF0) for n, t, _, _, _, _, nl in ALLTYPES_FORMAT])
        fields = [(f["type"], f["nullable"], f["length"], f["at8"], f["at10"], f["ccsid"]) for f in mf["fields"]]
        lengths = [f[2] for f in fields]
        c.change_descriptor(2, descriptor(fields))
        sent = alltypes_rows(5, 1, 0, 0)
        sent = [[i32(10 + k)] + row[1:] for k, row in enumerate(sent)]
        for row in sent:
            reply = self.ok(c.execute(2, parameter_data(with_nulls(values([row]), lengths), sum(lengths))))
            self.assertEqual(self.sqlca(reply)["errd"][2], 1)
        df, got, reply = self.select(c, 3, "SELECT * FROM ALLTYPES WHERE ID >= 10 ORDER BY ID")
        self.assertRowBytes(df, got, sent, "ALLTYPES read back")
        # Exact decimals went through as text.
        self.assertEqual(self.sim.query("SELECT C_DEC31, C_DECFLOAT34 FROM ALLTYPES WHERE ID = 11"),
                         [["999999999999999999999.9999999999", "-9.999999999999999999999999999999999E+6144"]])

    def test_lob_parameters_read_back(self):
        c = self.c
        c.create_rpb(2, kind=1)
        r, _, mf = c.describe(2, "INSERT INTO LOBTYPES VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
        self.ok(r)
        fields = [(f["type"], f["nullable"], f["length"], f["at8"], f["at10"], f["ccsid"]) for f in mf["fields"]]
        self.assertEqual([f[0] for f in fields], [496, 456, 472, 408, 408, 404, 412, 988])
        lengths = [f[2] for f in fields]
        c.change_descriptor(2, descriptor(fields))
        row = [i32(10), varying(ebcdic("long ÄÖ"), 32739), vargraphic("ĀĂ日本", 16369), lob(ebcdic("clob"), 65536),
               lob("é€".encode(), 65536), lob(b"\x00\x01\xFF", 65536), lob(utf16("本"), 32768, 1),
               lob(b"<x/>", 32768)]
        self.ok(c.execute(2, parameter_data(values([row]), sum(lengths))))
        df, got, _ = self.select(c, 3, "SELECT * FROM LOBTYPES WHERE ID = 10")
        self.assertRowBytes(df, got, [row], "LOBTYPES read back")

    def test_character_strings_for_dates_defaults_and_long_timestamps(self):
        c = self.c
        self.immediate("CREATE TABLE P (D DATE, T TIME, S TIMESTAMP(12), N VARCHAR(10) DEFAULT 'dflt')")
        c.create_rpb(2, kind=1)
        r, _, mf = c.describe(2, "INSERT INTO P VALUES (?, ?, ?, ?)")
        self.ok(r)
        # A date, time or timestamp bound as character data comes as CHAR or VARCHAR.
        fields = [(452, True, 10, 0, 0, 37), (448, True, 10, 0, 0, 37), (452, True, 32, 0, 0, 37),
                  (448, True, 12, 0, 0, 37)]
        c.change_descriptor(2, descriptor(fields))
        row = [(0, b"03/05/2024".decode().encode("cp037")), (0, varying(ebcdic("13.05.09"), 8)),
               (0, ebcdic("2024-03-05-13.05.09.123456789012")), (-5, b"\x00" * 12)]
        self.ok(c.execute(2, parameter_data([row], 64)))
        self.assertEqual(self.sim.query("SELECT D, T, S, N FROM P"),
                         [["2024-03-05", "13:05:09", "2024-03-05 13:05:09.123456789012", "dflt"]])
        df, got, _ = self.select(c, 3, "SELECT D, T, S FROM P")
        self.assertEqual(df["fields"][2]["length"], 26 if self.level < (7, 2) else 32)
        stamp = "2024-03-05-13.05.09.123456" + ("789012" if self.level >= (7, 2) else "")
        self.assertEqual(got[0][2][1], ebcdic(stamp))
        # Values that cannot be decoded answer an error and nothing runs.
        bad = [("month 13", [(0, ebcdic("2024-13-05")), (-1, b"\0" * 10), (-1, b"\0" * 32), (-1, b"\0" * 12)], -180),
               ("too long", [(-1, b"\0" * 10), (-1, b"\0" * 10), (-1, b"\0" * 32), (0, varying(ebcdic("x" * 10) + b"y", 10)[:12])], -302),
               ("longer than the column", [(-1, b"\0" * 10), (-1, b"\0" * 10), (-1, b"\0" * 32), (0, b"\x00\x0b" + b"\x81" * 10)], -302)]
        for name, row, sqlcode in bad:
            reply = c.execute(2, parameter_data([row], 64))
            self.assertEqual((reply.error_class, reply.return_code), (1, sqlcode), name)
        fields[3] = (448, True, 22, 0, 0, 37)  # a longer field than the column: the value decides
        c.change_descriptor(2, descriptor(fields))
        row = [(-1, b"\0" * 10), (-1, b"\0" * 10), (-1, b"\0" * 32), (0, varying(ebcdic("x" * 11), 20))]
        self.ok(c.execute(2, parameter_data([row], 74)), 1, -404)
        self.assertEqual(len(self.sim.query("SELECT * FROM P")), 1)

    def test_array_with_a_duplicate_in_row_two(self):
        c = self.c
        self.immediate("CREATE TABLE ARR (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(10))")
        c.create_rpb(2, kind=7)
        r, _, mf = c.describe(2, "INSERT INTO ARR ? ROWS VALUES (?, ?)")
        self.ok(r)
        self.assertEqual(len(mf["fields"]), 2)
        c.change_descriptor(2, descriptor([(496, False, 4, 0, 0, 0), (448, True, 12, 0, 0, 37)]))
        rows = [[(0, i32(1)), (0, varying(ebcdic("a"), 10))], [(0, i32(1)), (0, varying(ebcdic("b"), 10))],
                [(0, i32(3)), (0, varying(ebcdic("c"), 10))]]
        reply = self.ok(c.execute(2, parameter_data(rows, 16)), 1, -803)
        ca = self.sqlca(reply)
        self.assertEqual((ca["state"], ca["errd"][2]), ("23505", 1))
        self.assertEqual(self.sim.query("SELECT ID, NAME FROM ARR"), [[1, "a"]])
        # A value that cannot be decoded, in row 3: nothing runs.
        rows = [[(0, i32(5)), (0, varying(ebcdic("e"), 10))], [(0, i32(6)), (0, varying(ebcdic("f"), 10))],
                [(0, i32(7)), (0, b"\x00\x0b" + b"\x81" * 10)]]
        reply = self.ok(c.execute(2, parameter_data(rows, 16)), 1, -302)
        self.assertEqual(self.sqlca(reply)["errd"][2], 2)
        self.assertEqual(self.sim.query("SELECT count(*) FROM ARR"), [[1]])

    def test_blocks_by_rows_by_bytes_and_capped(self):
        c = self.c
        self.immediate("CREATE TABLE B (N INTEGER NOT NULL)")
        reply = self.immediate("INSERT INTO B WITH RECURSIVE C(X) AS (SELECT 1 UNION ALL SELECT X + 1 FROM C "
                               "WHERE X < 20) SELECT X FROM C")
        self.assertEqual(self.sqlca(reply)["errd"][2], 20)
        df, rows, reply = self.select(c, 2, "SELECT N FROM B ORDER BY N", rows=3)
        self.ok(reply)
        self.assertEqual(self.ints(reply, df), [1, 2, 3])
        self.assertEqual(self.ints(self.ok(c.fetch(2, rows=4)), df), [4, 5, 6, 7])
        self.assertEqual(self.ints(self.ok(c.fetch(2, byte_size=31)), df), [8, 9, 10, 11, 12])  # 6 bytes a row
        self.assertEqual(self.ints(self.ok(c.fetch(2, byte_size=1)), df), [13])  # at least one row
        self.assertEqual(self.sim.control("set max_block_rows 2"), (True, "ok"))
        self.assertEqual(self.ints(self.ok(c.fetch(2, rows=10)), df), [14, 15])
        self.assertEqual(self.ints(self.ok(c.fetch(2, byte_size=1000)), df), [16, 17])
        self.sim.control("set max_block_rows 0")
        last = self.ok(c.fetch(2, rows=0), 2, 700)  # 0: the host chooses
        self.assertEqual(self.ints(last, df), [18, 19, 20])

    def test_every_end_of_data_mode(self):
        c = self.c
        modes = [("700", 2, 700, 0), ("701", 2, 701, 0), ("plus700", 1, 700, 700), ("none", 0, 0, 0)]
        for k, (mode, cls, rc, sqlcode) in enumerate(modes):
            self.assertEqual(self.sim.control("set end_of_data " + mode), (True, "ok"))
            stmt = 20 + k
            df, rows, reply = self.select(c, stmt, "SELECT X FROM ONEROW", rows=10)
            self.ok(reply, cls, rc)
            self.assertEqual(len(rows), 1, mode)
            ca = self.sqlca(reply)
            self.assertEqual((ca["sqlcode"], ca["state"]), (sqlcode, "02000" if cls else "00000"), mode)
            if cls:
                self.assertEqual(c.message()[1], "Cursor closed at end of data.")
            after = c.fetch(stmt, rows=10)
            self.assertEqual((after.error_class, after.return_code, after.item(0x380E)), (1, 100, None), mode)
            self.assertEqual(self.sqlca(after)["state"], "02000")
            c.close_cursor(stmt)  # after the end: nothing to close, no error
            self.ok(c.fetch(stmt), 1, -501)
        # Empty results: 100 on open-with-fetch, class 0 on open and 100 on
        # the first FETCH.
        df, rows, reply = self.select(c, 30, "SELECT * FROM EMPTYT", rows=10)
        self.assertEqual((reply.error_class, reply.return_code, reply.item(0x380E)), (1, 100, None))
        c.create_rpb(31)
        self.ok(c.prepare(31, "SELECT * FROM EMPTYT"))
        self.ok(c.open(31, fetch=False))
        self.ok(c.fetch(31, rows=10), 1, 100)

    def test_scrollable_cursor_through_every_orientation(self):
        c = self.c
        self.immediate("CREATE TABLE B (N INTEGER NOT NULL)")
        self.immediate("INSERT INTO B WITH RECURSIVE C(X) AS (SELECT 1 UNION ALL SELECT X + 1 FROM C "
                       "WHERE X < 20) SELECT X FROM C")
        c.create_rpb(2)
        r, df, _ = c.describe(2, "SELECT N FROM B ORDER BY N")
        opened = self.ok(c.open(2, fetch=False, sensitivity=1))
        self.assertEqual(self.sqlca(opened)["errd"][1:3], [20, 20])  # the total, counted

        def block(orientation, offset=None, rows=3, cls=0, rc=0):
            reply = self.ok(c.fetch(2, rows=rows, orientation=orientation, offset=offset), cls, rc)
            self.assertEqual(self.sqlca(reply)["errd"][2], 0)  # no FETCH changes the total
            return self.ints(reply, df) if reply.item(0x380E) else None

        def move(orientation, offset=None, cls=0, rc=0):
            reply = self.ok(c.fetch(2, rows=1, orientation=orientation, offset=offset, bitmap=0x82000000), cls, rc)
            self.assertIsNone(reply.item(0x380E))

        self.assertEqual(block(0), [1, 2, 3])
        move(7, -1)                                     # relative -1: on row 2
        self.assertEqual(block(0, rows=2), [3, 4])
        self.assertEqual(block(8, 18, rows=5), [18, 19, 20])  # the end, never 700
        self.assertIsNone(block(0, cls=1, rc=100))
        move(4)                                         # before the first row
        self.assertEqual(block(0, rows=1), [1])
        move(3)                                         # on the last row
        move(7, -2)
        self.assertEqual(block(0, rows=5), [19, 20])
        move(7, 100, 1, 100)                            # beyond the end: after the last row
        self.assertIsNone(block(0, cls=1, rc=100))
        move(7, -100, 1, 100)                           # before the start
        self.assertEqual(block(0, rows=1), [1])
        move(5)
        self.assertIsNone(block(0, cls=1, rc=100))
        self.assertIsNone(block(8, 0, cls=1, rc=100))
        self.assertIsNone(block(8, 21, cls=1, rc=100))
        self.assertEqual(block(8, 20), [20])
        # A scrollable open with the first block.
        c.create_rpb(3)
        self.ok(c.prepare(3, "SELECT N FROM B ORDER BY N"))
        first = self.ok(c.open(3, rows=50, sensitivity=3))
        self.assertEqual(len(self.rows(first, df)), 20)
        self.assertEqual(self.sqlca(first)["errd"][2], 20)

    def test_where_current_of(self):
        c = self.c
        self.immediate("CREATE TABLE CUR (ID INTEGER, NAME VARCHAR(10))")
        self.immediate("INSERT INTO CUR VALUES (1, 'one'), (2, 'two'), (3, 'three')")
        c.create_rpb(2, cursor="C1")
        r, df, _ = c.describe(2, "SELECT ID, NAME FROM CUR ORDER BY ID FOR UPDATE")
        self.assertEqual([f["name"] for f in df["fields"]], ["ID", "NAME"])  # the rowid is not sent
        c.create_rpb(3, kind=1)
        self.ok(c.prepare(3, "UPDATE CUR SET NAME = 'changed' WHERE CURRENT OF C1"))
        self.ok(c.execute(3), 1, -508)  # C1 is not open
        self.ok(c.open(2, fetch=False, cursor="C1"))
        self.ok(c.execute(3), 1, -508)  # open, on no row
        self.assertEqual(self.ints(self.ok(c.fetch(2, rows=1)), df), [1])
        self.assertEqual(self.sqlca(self.ok(c.execute(3)))["errd"][2], 1)
        self.assertEqual(self.ints(self.ok(c.fetch(2, rows=1)), df), [2])
        c.create_rpb(4, kind=1)
        self.ok(c.prepare(4, "DELETE FROM CUR WHERE CURRENT OF C1"))
        self.ok(c.execute(4))
        self.assertEqual(self.sim.query("SELECT ID, NAME FROM CUR ORDER BY ID"), [[1, "changed"], [3, "three"]])

    def test_malformed_descriptor_reported_by_the_next_execute(self):
        c = self.c
        self.immediate("CREATE TABLE ARR (ID INTEGER, NAME VARCHAR(10))")
        c.create_rpb(2, kind=1)
        self.ok(c.prepare(2, "INSERT INTO ARR VALUES (?, ?)"))
        c.change_descriptor(2, struct.pack(">IIII", 0, 5, 0, 8))  # five fields announced, none there
        reply = self.ok(c.execute(2, parameter_data([[(0, i32(1)), (0, i32(2))]], 8)), 3, -1)
        self.assertIsNotNone(reply.item(0x3807))
        self.assertEqual(c.message()[0], "ZHS0301")
        reply = self.ok(c.execute(2), 1, -313)  # the error was told once; there is no descriptor
        self.assertEqual(self.sqlca(reply)["state"], "07001")
        self.assertEqual(self.sim.query("SELECT count(*) FROM ARR"), [[0]])
        failed = self.sim.events("request_failed")
        self.assertEqual((failed[0]["statement"], failed[0]["request"]), (2, "0x1E00"))

    def test_message_texts_and_error_positions(self):
        c = self.c
        c.create_rpb(2)
        reply = self.ok(c.prepare(2, "SELECT * FROM NOSUCH"), 1, -204)
        ca = self.sqlca(reply)
        self.assertEqual(ca["state"], "42704")
        self.assertEqual(ca["errmc"][:8], b"\x00\x06" + "NOSUCH".encode("cp037"))
        mid, first, second = c.message()
        self.assertEqual((mid, first), ("SQL0204", "NOSUCH not found."))
        self.assertTrue(second.startswith("Cause . . . . . :   NOSUCH was not found."), second)
        self.assertIn("Recovery  . . . :", second)
        text = "SELECT X FROM ONEROW WHERE X = = 1"
        reply = self.ok(c.prepare(2, text), 1, -104)
        self.assertEqual(self.sqlca(reply)["errd"][4], text.rindex("=") + 1)
        self.assertEqual(c.message(second=False)[1], "Token = was not valid.")
        self.ok(c.prepare(2, "SELECT 1 FROM ONEROW; DROP TABLE ONEROW"), 1, -104)
        self.ok(c.prepare(2, "SELECT * FROM OTHER.ONEROW"), 1, -204)
        for sql, sqlcode, state in [("UPDATE ONEROW SET NOSUCH = 1", -206, "42703"),
                                    ("SELECT X FROM ONEROW", -84, "42612"),  # queries are opened, not run
                                    ("INSERT INTO ALLTYPES (ID) VALUES (1)", -803, "23505"),
                                    ("CREATE TABLE ONEROW (X INTEGER)", -601, "42710")]:
            reply = c.execute_immediate(2, sql)
            self.assertEqual((reply.error_class, reply.return_code, self.sqlca(reply)["state"]), (1, sqlcode, state), sql)

    def test_statement_id_freed_and_reused(self):
        c = self.c
        df, rows, reply = self.select(c, 5, "SELECT X FROM ONEROW", rows=10)
        self.assertEqual(len(rows), 1)
        c.free(5)
        self.ok(c.prepare(5, "SELECT X FROM ONEROW"), 3, -2)  # no request parameter block any more
        c.create_rpb(5)
        r, df, _ = c.describe(5, "SELECT ID FROM ALLTYPES ORDER BY ID")
        self.ok(r)
        self.assertEqual(df["fields"][0]["name"], "ID")
        self.assertEqual(len(parse_result(self.ok(c.open(5, rows=10), 2, 700).item(0x380E), [4])), 4)
        # The connection's own handle has no statement.
        self.ok(c.request(0x1803, 0x82000000, [], 1), 2, -1)

    def test_wire_log_shows_statements_values_and_rows(self):
        c = self.c
        c.create_rpb(2, kind=1)
        self.ok(c.prepare(2, "INSERT INTO EMPTYT VALUES (?, ?)"))
        c.change_descriptor(2, descriptor([(496, True, 4, 0, 0, 0), (448, True, 22, 0, 0, 37)]))
        self.ok(c.execute(2, parameter_data([[(0, i32(7)), (0, varying(ebcdic("seven"), 20))]], 26)))
        self.select(c, 3, "SELECT ID, NAME FROM EMPTYT", rows=5)
        prepare = [e for e in self.sim.events("prepare") if e["statement"] == 2][0]
        self.assertEqual(prepare["text"], "INSERT INTO EMPTYT VALUES (?, ?)")
        self.assertEqual(prepare["sqlite"], "INSERT INTO EMPTYT VALUES (?, ?)")
        statement = self.sim.frames("in", "0x1803")[0]["items"][0]
        self.assertEqual(statement["hex"], "INSERT INTO EMPTYT VALUES (?, ?)".encode("utf-16-be").hex().upper())
        params = self.sim.frames("in", "0x1805")[0]["items"][0]["value"]
        self.assertEqual(params["values"], [[7, "seven"]])
        out = self.sim.frames("out", "0x180E")[0]["items"]
        block = [i for i in out if i["name"] == "result_data"][0]["value"]
        self.assertEqual(block["values"], [[7, "seven"]])
        actions = [e["action"] for e in self.sim.events("cursor")]
        self.assertIn("open", actions)
        self.assertIn("host_closed", actions)


    def test_untyped_columns_extended_information_and_formats(self):
        c = self.c
        c.create_rpb(2)
        r, df, _ = c.describe(2, "SELECT COUNT(*), CAST(X AS DECIMAL(5, 1)) AS D, X + 1, 'abc', 1.5, X'00', NULL, "
                                 "X AS ALIAS, X FROM ONEROW", extended=True)
        self.ok(r)
        got = [(f["type"], f["length"], f["ccsid"]) for f in df["fields"]]
        self.assertEqual(got, [(496, 4, 0), (484, 3, 0), (492, 8, 0), (448, 258, 1208), (480, 8, 0),
                               (908, 258, 65535), (448, 258, 1208), (496, 4, 0), (496, 4, 0)])
        self.assertEqual([f["name"] for f in df["fields"]][7:], ["ALIAS", "X"])
        info = r.item(0x3811)
        count, = struct.unpack_from(">I", info, 0)
        self.assertEqual(count, 9)

        def entry(i):  # column i from 1; offsets count from the item's start
            at = 16 * i - 6
            upd, search, flags, off, length = struct.unpack_from(">BBHII", info, at)
            subs, pos = {}, off - 6
            while pos < off - 6 + length:
                ll, cp = struct.unpack_from(">IH", info, pos)
                subs[cp] = info[pos + 6:pos + ll]
                pos += ll
            return upd, search, flags, subs

        upd, search, flags, subs = entry(8)
        self.assertEqual((upd, search, flags), (0xF1, 0xF3, 0))
        self.assertEqual(subs[0x3900], ebcdic("X"))
        self.assertEqual(subs[0x3901], ebcdic("ONEROW"))
        self.assertEqual(subs[0x3902], struct.pack(">H", 37) + ebcdic("ALIAS"))
        self.assertEqual(subs[0x3904], ebcdic("QGPL"))
        self.assertEqual(entry(9)[3].get(0x3902), None)  # not aliased: no label
        self.assertEqual(entry(3)[3], {})                # an expression: no sub-items
        r = self.ok(c.prepare(2, "SELECT ID FROM ALLTYPES", extended=True))
        self.assertEqual(struct.unpack_from(">H", r.item(0x3811), 16 - 6 + 2)[0], 0x8000)  # INTEGER PRIMARY KEY
        # Read-only queries are not updatable.
        r = self.ok(c.prepare(2, "SELECT X FROM ONEROW FOR READ ONLY", extended=True))
        self.assertEqual(r.item(0x3811)[10], 0xF0)
        # The extended family of formats: 48-byte entries with the names
        # in variable information.
        self.sim.control("set formats extended")
        c.create_rpb(3, kind=1)
        r = self.ok(c.prepare(3, "SELECT X, 'a' AS LETTER FROM ONEROW WHERE X = ?"))
        self.assertIsNone(r.item(0x380C))
        sx = parse_format(r.item(0x3812), sx=True)
        self.assertEqual([(f["name"], f["type"]) for f in sx["fields"]], [("X", 496), ("LETTER", 448)])
        marker = parse_format(r.item(0x3813), sx=True)
        self.assertEqual([(f["name"], f["type"], f["direction"]) for f in marker["fields"]], [("X", 496, 0xF0)])

    def test_for_update_that_cannot_be_granted_no_row_sqlcode_and_connect(self):
        c = self.c
        df, rows, reply = self.select(c, 2, "SELECT A.X FROM ONEROW A, ONEROW B FOR UPDATE", rows=5)
        self.assertEqual(self.sqlca(reply)["warn"][5], 0xF1)   # opened read-only
        df, rows, reply = self.select(c, 3, "SELECT X FROM ONEROW FOR UPDATE", rows=5)
        self.assertEqual(self.sqlca(reply)["warn"][5], 0x40)
        c.create_rpb(4, kind=1)
        reply = self.ok(c.execute_immediate(4, "UPDATE EMPTYT SET NAME = 'x'"))
        self.assertEqual(self.sqlca(reply)["errd"][2], 0)
        self.sim.control("set no_row_sqlcode 100")
        self.ok(c.execute_immediate(4, "UPDATE EMPTYT SET NAME = 'x'"), 1, 100)
        self.ok(c.execute_immediate(4, "INSERT INTO EMPTYT SELECT * FROM EMPTYT"), 1, 100)
        self.ok(c.execute_immediate(4, "INSERT INTO EMPTYT VALUES (1, 'x')"))  # not a searched statement
        c.create_rpb(5, kind=6)
        for sql, cls, rc in [("CONNECT TO ZELHOST", 0, 0), ("CONNECT RESET", 0, 0), ("DISCONNECT CURRENT", 0, 0),
                             ("RELEASE ALL", 0, 0), ("CONNECT TO OTHERDB", 1, -950)]:
            reply = c.request(0x1809, 0x82000000, [(0x3807, struct.pack(">HH", 13488, len(sql) * 2) + sql.encode("utf-16-be")),
                                                  (0x3812, struct.pack(">H", 6))], 5)
            self.ok(reply, cls, rc)

class StatementsLevel72(Statements):
    level = (7, 2)


class Transactions(SqlSessionCase):
    def setUp(self):
        super().setUp()
        self.c.create_rpb(9, kind=1)

    def run_sql(self, sql, cls=0, rc=0):
        return self.ok(self.c.execute_immediate(9, sql), cls, rc)

    def names(self):
        return [r[0] for r in self.sim.query("SELECT NAME FROM EMPTYT ORDER BY ID")]

    def test_commitment_control_commit_and_rollback(self):
        c, other = self.c, self.session()
        other.create_rpb(2)
        self.ok(c.set_commitment(2, autocommit=False))
        self.run_sql("INSERT INTO EMPTYT VALUES (1, 'one')")
        self.assertEqual(self.names(), [])                      # not yet committed
        df, rows, reply = self.select(other, 2, "SELECT NAME FROM EMPTYT", rows=10)
        self.assertEqual(rows, [])                               # another session sees committed work only
        self.ok(c.commit())
        self.assertEqual(self.names(), ["one"])
        self.run_sql("INSERT INTO EMPTYT VALUES (2, 'two')")
        self.ok(c.rollback())
        self.assertEqual(self.names(), ["one"])
        self.ok(c.commit())                                      # class 0 when none is open
        # A failing statement leaves the transaction open.
        self.run_sql("INSERT INTO EMPTYT VALUES (3, 'three')")
        self.run_sql("INSERT INTO NOSUCH VALUES (1)", 1, -204)
        self.ok(c.commit())
        self.assertEqual(self.names(), ["one", "three"])
        # When commitment control ends, the open transaction is committed.
        self.run_sql("INSERT INTO EMPTYT VALUES (4, 'four')")
        self.ok(c.set_commitment(2, autocommit=True))
        self.assertEqual(self.names(), ["one", "three", "four"])
        actions = [e["action"] for e in self.sim.events("transaction")]
        self.assertEqual(actions[:3], ["begin", "commit", "begin"])
        self.assertIn("autocommit", actions)

    def test_without_commitment_control_each_statement_commits(self):
        for level, autocommit in [(0, False), (2, True)]:
            self.ok(self.c.set_commitment(level, autocommit))
            self.run_sql("INSERT INTO EMPTYT VALUES (%d, 'at once')" % (level + 1))
        self.assertEqual(self.names(), ["at once", "at once"])
        # SET TRANSACTION ISOLATION LEVEL sets the commit level too.
        self.ok(self.c.set_commitment(0, autocommit=False))
        self.run_sql("SET TRANSACTION ISOLATION LEVEL CS")
        self.run_sql("INSERT INTO EMPTYT VALUES (9, 'pending')")
        self.assertEqual(len(self.names()), 2)
        self.ok(self.c.rollback())
        self.assertEqual(len(self.names()), 2)
        # The connect sequence sends it on the connection's own handle.
        self.run_sql("SET TRANSACTION ISOLATION LEVEL NONE")
        self.run_sql("INSERT INTO EMPTYT VALUES (10, 'none')")
        self.assertEqual(len(self.names()), 3)
        self.ok(self.c.execute_immediate(1, "SET TRANSACTION ISOLATION LEVEL RR", bitmap=0x80000000))
        self.run_sql("INSERT INTO EMPTYT VALUES (11, 'serializable')")
        self.assertEqual(len(self.names()), 3)
        self.ok(self.c.commit())
        self.assertEqual(len(self.names()), 4)

    def test_cursor_hold(self):
        c = self.c
        self.run_sql("CREATE TABLE B (N INTEGER NOT NULL)")
        self.run_sql("INSERT INTO B WITH RECURSIVE C(X) AS (SELECT 1 UNION ALL SELECT X + 1 FROM C WHERE X < 9) "
                     "SELECT X FROM C")
        self.ok(c.set_commitment(2, autocommit=False))
        df, rows, reply = self.select(c, 2, "SELECT N FROM B ORDER BY N", rows=2)
        self.ok(c.commit(hold=1))
        ints = lambda r: [struct.unpack(">i", row[0][1])[0] for row in parse_result(r.item(0x380E), [4])]  # noqa: E731
        self.assertEqual(ints(self.ok(c.fetch(2, rows=2))), [3, 4])
        # A ROLLBACK of a transaction that wrote: the held cursor read its rest first.
        self.run_sql("INSERT INTO EMPTYT VALUES (1, 'x')")
        self.ok(c.rollback(hold=1))
        self.assertEqual(ints(self.ok(c.fetch(2, rows=2))), [5, 6])
        self.assertIn("read_into_memory", [e["action"] for e in self.sim.events("cursor")])
        self.ok(c.commit(hold=0))
        self.ok(c.fetch(2, rows=2), 1, -501)


class Busy(SqlSessionCase):
    extra = "[sql]\nbusy_timeout_ms = 300\n"

    def test_a_lock_held_by_another_session_answers_913(self):
        c, other = self.c, self.session()
        c.create_rpb(9, kind=1)
        other.create_rpb(9, kind=1)
        self.ok(c.set_commitment(2, autocommit=False))
        self.ok(c.execute_immediate(9, "INSERT INTO EMPTYT VALUES (1, 'held')"))
        started = time.monotonic()
        reply = self.ok(other.execute_immediate(9, "INSERT INTO EMPTYT VALUES (2, 'waits')"), 1, -913)
        self.assertGreaterEqual(time.monotonic() - started, 0.25)
        self.assertEqual(self.sqlca(reply)["state"], "57033")
        self.ok(c.commit())
        self.ok(other.execute_immediate(9, "INSERT INTO EMPTYT VALUES (2, 'now')"))


class Cancel(SqlSessionCase):
    endless = "WITH RECURSIVE C(X) AS (SELECT 1 UNION ALL SELECT X + 1 FROM C) SELECT COUNT(*) FROM C"

    def in_thread(self, fn):
        result = {}
        t = threading.Thread(target=lambda: result.setdefault("reply", fn()))
        t.start()
        return t, result

    def cancel_from(self, busy, as_driver=False):
        helper = self.session()
        # The driver sends the identity as {u16 CCSID, u16 26, 26 bytes}.
        job = struct.pack(">HH", 37, 26) + busy.job_id if as_driver else busy.job_id
        reply = helper.exchange(0xE004, 0x1818, 0x80000000, [(0x3826, job)])
        self.assertEqual(reply.error_class, 0)

    def wait_busy(self, event, **match):
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            if any(all(e.get(k) == v for k, v in match.items()) for e in self.sim.events(event)):
                return
            time.sleep(0.01)
        self.fail("no %s event" % event)

    def test_cancel_ends_a_long_select_and_the_session_goes_on(self):
        c = self.c
        c.create_rpb(2)
        self.ok(c.prepare(2, self.endless))
        started = time.monotonic()
        t, result = self.in_thread(lambda: c.open(2, rows=1))
        time.sleep(0.3)  # the query is stepping
        self.cancel_from(c, as_driver=True)
        t.join(10)
        self.ok(result["reply"], 1, -952)
        self.assertLess(time.monotonic() - started, 5)
        self.assertEqual(self.sqlca(result["reply"])["state"], "57014")
        self.assertIn("cancel", [e["reason"] for e in self.sim.events("interrupt")])
        df, rows, reply = self.select(c, 3, "SELECT X FROM ONEROW", rows=5)  # the session goes on
        self.assertEqual(len(rows), 1)

    def test_cancel_ends_a_delay(self):
        c = self.c
        c.create_rpb(2)
        self.ok(c.prepare(2, "SELECT X FROM ONEROW"))
        self.sim.control("fault 0x180E delay_ms=8000 times=1")
        t, result = self.in_thread(lambda: c.open(2, rows=1))
        self.wait_busy("fault", fault="delay")
        self.cancel_from(c)
        t.join(10)
        self.ok(result["reply"], 1, -952)
        self.ok(c.open(2, rows=1), 2, 700)

    def test_query_timeout(self):
        c = self.c
        c.create_rpb(2, timeout=1)
        self.ok(c.prepare(2, self.endless))
        started = time.monotonic()
        reply = self.ok(c.open(2, rows=1), 1, -666)
        self.assertGreaterEqual(time.monotonic() - started, 0.9)
        self.assertEqual(self.sqlca(reply)["state"], "57005")
        self.assertEqual(c.message()[0], "SQL0666")
        # Describing an untyped column steps the statement once: the
        # timeout ends that too.
        reply = self.ok(c.prepare(2, self.endless.replace("COUNT(*)", "MAX(X)")), 1, -666)
        self.assertIsNone(reply.item(0x380C))
        c.create_rpb(2, timeout=0xFFFFFFFF, change=True)  # no timeout
        self.ok(c.prepare(2, "SELECT X FROM ONEROW"))
        self.ok(c.open(2, rows=1), 2, 700)


class Faults(SqlSessionCase):
    def test_faults_on_statement_requests(self):
        c = self.c
        ctl = self.sim.control
        for stmt in (6, 7):
            c.create_rpb(stmt)
        self.assertEqual(ctl("fault 0x1803 class=1 rc=-204 sqlstate=42S02 server=0xE004 statement=7"), (True, "ok"))
        self.ok(c.prepare(6, "SELECT X FROM ONEROW"))            # another statement: not hit
        reply = self.ok(c.prepare(7, "SELECT X FROM ONEROW"), 1, -204)
        self.assertIsNone(reply.item(0x380C))
        self.assertEqual(self.sqlca(reply)["state"], "42S02")
        self.assertEqual(c.message()[1], "Object not found.")  # a forced error names no object
        ctl("fault 0x1803 class=1 rc=-206 statement=7 times=1")
        self.ok(c.prepare(7, "SELECT X FROM ONEROW"), 1, -206)
        self.assertEqual(c.message()[1], "Column *N not in specified tables.")
        # A warning keeps the handler's reply; SQLERRD words are set on it.
        ctl("fault 0x1805 class=1 rc=462 errd3=42 errd5=7 times=1")
        c.create_rpb(8, kind=1)
        self.ok(c.prepare(8, "INSERT INTO EMPTYT VALUES (1, 'w')"))
        reply = self.ok(c.execute(8), 1, 462)
        self.assertEqual(self.sqlca(reply)["errd"][2:5], [42, 0, 7])
        self.assertEqual(self.sim.query("SELECT count(*) FROM EMPTYT"), [[1]])  # the handler ran
        # The host's own words for a forced error.
        ctl('fault 0x1803 class=1 rc=-438 message_id=USR0001 first_level="Raised by the test." '
            'second_level="Cause . . . : nothing. Recovery . . . : none."')
        self.ok(c.prepare(6, "SELECT X FROM ONEROW"), 1, -438)
        self.assertEqual(c.message(), ("USR0001", "Raised by the test.", "Cause . . . : nothing. Recovery . . . : none."))
        # class = 0 skips the handler: the reply has no formats.
        ctl("fault 0x1803 class=0 rc=0")
        reply = self.ok(c.prepare(6, "SELECT X FROM ONEROW"))
        self.assertIsNone(reply.item(0x380C))
        self.assertIsNotNone(reply.item(0x3807))
        # keep_reply = 1 runs the handler under an error.
        ctl("fault 0x1803 class=1 rc=-901 keep_reply=1")
        reply = self.ok(c.prepare(6, "SELECT X FROM ONEROW"), 1, -901)
        self.assertIsNotNone(reply.item(0x380C))
        ctl("fault 0x1803 off")
        # A delay on a fetch, once.
        ctl("fault 0x180B delay_ms=300 times=1")
        self.ok(c.prepare(6, "SELECT X FROM ONEROW"))
        self.ok(c.open(6, fetch=False))
        started = time.monotonic()
        self.ok(c.fetch(6, rows=5), 2, 700)
        self.assertGreaterEqual(time.monotonic() - started, 0.28)

    def test_a_fault_on_a_request_without_reply_shows_in_the_next_reply(self):
        c = self.c
        c.create_rpb(6)
        self.sim.control("fault 0x1D03 class=1 rc=-901 times=1 first_level=\"RPB change failed.\"")
        c.create_rpb(6, change=True)
        reply = self.ok(c.prepare(6, "SELECT X FROM ONEROW"), 1, -901)  # answered, not run
        self.assertIsNone(reply.item(0x380C))
        self.assertEqual(c.message()[1], "RPB change failed.")
        self.assertIsNotNone(self.ok(c.prepare(6, "SELECT X FROM ONEROW")).item(0x380C))


class Database(unittest.TestCase):
    """What `database` serves: a pre-loaded file as it is, a missing one made
    with the sample (or empty), and a private file that goes at the end."""

    def run_select(self, sim, sql):
        c = SqlClient()
        c.open_session(sim.port)
        c.attributes()
        c.create_rpb(2)
        r = c.prepare(2, sql)
        if r.error_class:
            c.close()
            return r.error_class, r.return_code
        reply = c.open(2, rows=100)
        c.close()
        return reply.error_class, reply.return_code

    def test_preloaded_missing_and_private_files(self):
        with tempfile.TemporaryDirectory() as d:
            pre = os.path.join(d, "pre.db")
            db = sqlite3.connect(pre)
            db.execute('CREATE TABLE KEEP (A "INTEGER")')
            db.execute("INSERT INTO KEEP VALUES (5)")
            db.commit()
            db.close()
            with HostSim(host="database = %s\n" % pre) as sim:
                self.assertEqual(self.run_select(sim, "SELECT A FROM KEEP"), (2, 700))
                self.assertEqual(self.run_select(sim, "SELECT * FROM ALLTYPES"), (1, -204))  # no sample
                self.assertEqual(sim.query("SELECT A FROM KEEP"), [[5]])
            self.assertEqual(sqlite3.connect(pre).execute("SELECT A FROM KEEP").fetchall(), [(5,)])

            missing = os.path.join(d, "new.db")
            with HostSim(host="database = %s\n" % missing) as sim:
                self.assertEqual(sim.query("SELECT count(*) FROM ALLTYPES"), [[4]])
            self.assertEqual(sqlite3.connect(missing).execute("SELECT count(*) FROM TEXTS").fetchall(), [(7,)])

            empty = os.path.join(d, "empty.db")
            with HostSim(host="database = %s\n" % empty, extra="[sql]\nsample = 0\n") as sim:
                self.assertEqual(sim.query("SELECT count(*) FROM sqlite_master"), [[0]])

            private = os.path.join(d, "tmp")
            os.mkdir(private)
            with HostSim(env={"TMPDIR": private}) as sim:
                self.assertEqual(len(os.listdir(private)), 1)
                self.assertEqual(self.run_select(sim, "SELECT X FROM ONEROW"), (2, 700))
                self.assertTrue(sim.stop())
            self.assertEqual(os.listdir(private), [])

            made = os.path.join(d, "made.db")
            subprocess.run([simulator_path(), "--make-database", made], check=True, timeout=30)
            self.assertEqual(sqlite3.connect(made).execute("SELECT X FROM ONEROW").fetchall(), [(1,)])
            self.assertNotEqual(subprocess.run([simulator_path(), "--make-database", made],
                                               capture_output=True, timeout=30).returncode, 0)

    def test_query_refuses_writes(self):
        with HostSim() as sim:
            ok, answer = sim.control("query DELETE FROM ONEROW")
            self.assertFalse(ok)
            self.assertEqual(sim.query("SELECT X FROM ONEROW"), [[1]])


if __name__ == "__main__":
    unittest.main()
