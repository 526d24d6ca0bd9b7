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
        for c in getattr(self, "_clients", []):
            c.close()
        self.assertTrue(self.sim.stop(), self.sim.stderr_text())
        self.sim.__exit__(None, None, None)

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
        self.assertEqual([f["lob"] for f in df["fields"]][3:], [65536, 65536, 65536, 16384, 0])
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


if __name__ == "__main__":
    unittest.main()
