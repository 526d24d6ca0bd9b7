"""LOB locators of the simulator over the raw client: LOB columns and
markers beyond the connection's field length limit travel as locators,
values are written into parameter locators (0x1817) and read from result
locators (0x1816) in pieces, and every misuse answers its SQLCODE. Expected
bytes come from Python's own codecs, never from the simulator."""

import os
import sqlite3
import struct
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))

from hostsim import HostSim, SqlClient, parse_format, parse_result, parse_sqlca  # noqa: E402

SQL = 0xE004
LIMIT = 32768  # the field length limit the sessions announce (0x3822)

BLOB_LOC, CLOB_LOC, DBCLOB_LOC = 960, 964, 968


def descriptor(fields):
    """A marker descriptor that repeats the marker format's fields (type,
    length, slots, CCSID, direction, LOB maximum)."""
    body = bytearray(struct.pack(">IIII", 0, len(fields), 0, sum(f["length"] for f in fields)))
    for f in fields:
        d = bytearray(64)
        struct.pack_into(">HHIHHH", d, 0, 64, f["type"] + (1 if f["nullable"] else 0), f["length"], f["at8"],
                         f["at10"], f["ccsid"])
        d[14] = f["direction"]
        struct.pack_into(">I", d, 26, f["lob"])
        body += d
    return bytes(body)


def parameter_data(values):
    """One row of parameter data: (indicator, field bytes) per parameter."""
    record = sum(len(v) for _, v in values)
    out = bytearray(struct.pack(">IIHHII", 0, 1, len(values), 2, 0, record))
    for ind, _ in values:
        out += struct.pack(">h", ind)
    for _, v in values:
        out += v
    return bytes(out)


class LobSession(unittest.TestCase):
    limit = LIMIT

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="zellob-")
        self.db = os.path.join(self.dir, "host.db")
        self.sim = HostSim(host="database = %s\n" % self.db)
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

    def session(self, limit=None):
        c = SqlClient()
        c.open_session(self.sim.port)
        limit = self.limit if limit is None else limit
        extra = [(0x3822, struct.pack(">I", limit))] if limit else []
        self.assertEqual(c.attributes(extra=extra).error_class, 0)
        self._clients = getattr(self, "_clients", []) + [c]
        return c

    def ok(self, reply, cls=0, rc=0):
        self.assertEqual((reply.error_class, reply.return_code), (cls, rc), self.sim.stderr_text())
        return reply

    def run_sql(self, c, sql, cls=0, rc=0):
        if not getattr(c, "_rpb9", False):
            c.create_rpb(9, kind=1)
            c._rpb9 = True
        return self.ok(c.execute_immediate(9, sql), cls, rc)

    # --- the LOB requests -----------------------------------------------------------------

    def retrieve(self, c, stmt, locator, offset, length, column=None, bitmap=0x86000000):
        items = [(0x3818, struct.pack(">I", locator)), (0x3819, struct.pack(">I", length)),
                 (0x381A, struct.pack(">I", offset))]
        if column is not None:
            items.append((0x3828, struct.pack(">I", column)))
        items.append((0x3821, b"\xF1"))
        return c.request(0x1816, bitmap, items, stmt, pmd=True)

    def piece(self, reply):
        """(CCSID, characters, bytes) of 0x380F, and the total of 0x3810."""
        data, total = reply.item(0x380F), reply.item(0x3810)
        self.assertEqual(len(total), 6)
        got = None
        if data is not None:
            ccsid, n = struct.unpack_from(">HI", data, 0)
            got = (ccsid, n, data[6:])
        return got, struct.unpack_from(">I", total, 2)[0]

    def write(self, c, stmt, locator, offset, data, ccsid, unit=1, length=None):
        n = len(data) // unit
        items = [(0x3818, struct.pack(">I", locator)), (0x3819, struct.pack(">I", n if length is None else length)),
                 (0x381A, struct.pack(">I", offset)), (0x381D, struct.pack(">HI", ccsid, n) + data)]
        return c.request(0x1817, 0x82000000, items, stmt, pmd=True)

    def write_all(self, c, stmt, locator, data, ccsid, unit=1, piece=65536):
        for at in range(0, len(data), piece):
            self.ok(self.write(c, stmt, locator, at // unit, data[at:at + piece], ccsid, unit))

    def read_all(self, c, stmt, locator, unit=1, piece=65535, column=None):
        """The whole value in pieces of `piece` characters; the offsets asked."""
        out, offsets, offset = b"", [], 0
        while True:
            reply = self.ok(self.retrieve(c, stmt, locator, offset, piece, column))
            (ccsid, n, data), total = self.piece(reply)
            offsets.append(offset)
            self.assertEqual(len(data), n * unit)
            if n == 0:
                break
            out += data
            offset += n
            if offset >= total:
                break
        self.assertEqual(len(out), total * unit)
        return out, offsets

    # --- the cases ----------------------------------------------------------------------------

    def test_values_written_in_pieces_and_read_in_pieces(self):
        c = self.c
        self.run_sql(c, "CREATE TABLE BIG (ID INTEGER NOT NULL, C CLOB(5M) CCSID 1208, E CLOB(1M) CCSID 37, "
                        "B BLOB(8M), D DBCLOB(1M) CCSID 1200, S CLOB(1K))")
        c.create_rpb(2, kind=1)
        r, _, mf = c.describe(2, "INSERT INTO BIG VALUES (?, ?, ?, ?, ?, ?)")
        self.ok(r)
        f = mf["fields"]
        self.assertEqual([x["type"] for x in f], [496, CLOB_LOC, CLOB_LOC, BLOB_LOC, DBCLOB_LOC, 408])
        self.assertEqual([x["length"] for x in f], [4, 4, 4, 4, 4, 1028])
        self.assertEqual([x["lob"] for x in f], [0, 5 << 20, 1 << 20, 8 << 20, 1 << 20, 1024])
        self.assertEqual([x["ccsid"] for x in f][1:5], [1208, 37, 65535, 1200])
        handles = [x["locator"] for x in f[1:5]]
        self.assertNotIn(0, handles)
        self.assertEqual(len(set(handles)), 4)
        self.assertEqual([x["locator"] for x in (f[0], f[5])], [0, 0])

        clob = ("aé€z" * 150000).encode()           # 1,050,000 bytes of UTF-8
        text37 = "Grüße, café; " * 20000
        blob = bytes(range(256)) * 8192                # 2 MiB
        dbclob = ("日𝄞x" * 100000).encode("utf-16-be")  # 400,000 UTF-16 units
        self.write_all(c, 2, handles[0], clob, 1208)
        # Character data in another CCSID is stored in the locator's.
        half = len(text37) // 2
        self.ok(self.write(c, 2, handles[1], 0, text37[:half].encode("cp037"), 37))
        self.ok(self.write(c, 2, handles[1], half, text37[half:].encode(), 1208))
        self.write_all(c, 2, handles[2], blob, 65535)
        self.write_all(c, 2, handles[3], dbclob, 1200, unit=2)
        c.change_descriptor(2, descriptor(f))
        row = [(0, struct.pack(">i", 1))] + [(0, struct.pack(">I", h)) for h in handles] + \
              [(0, struct.pack(">I", 3) + b"\x81\x82\x83" + b"\x00" * 1021)]
        self.ok(c.execute(2, parameter_data(row)))
        # The values stored, read back from the file itself.
        db = sqlite3.connect(self.db)
        got = db.execute("SELECT C, E, B, D, S FROM BIG").fetchone()
        db.close()
        self.assertEqual(got, (clob.decode(), text37, blob, dbclob.decode("utf-16-be"), "abc"))
        # A parameter locator holds its value for one execution: run again
        # without writing, and the row gets empty values.
        row[0] = (0, struct.pack(">i", 2))
        self.ok(c.execute(2, parameter_data(row)))
        self.assertEqual(self.sim.query("SELECT length(C), length(B) FROM BIG WHERE ID = 2"), [[0, 0]])

        c.create_rpb(3)
        r, df, _ = c.describe(3, "SELECT ID, C, E, B, D, S FROM BIG WHERE ID = 1")
        self.ok(r)
        cols = df["fields"]
        self.assertEqual([(x["type"], x["length"], x["lob"]) for x in cols],
                         [(496, 4, 0), (CLOB_LOC, 4, 5 << 20), (CLOB_LOC, 4, 1 << 20), (BLOB_LOC, 4, 8 << 20),
                          (DBCLOB_LOC, 4, 1 << 20), (408, 1028, 1024)])
        reply = self.ok(c.open(3, rows=10), 2, 700)
        (values,) = parse_result(reply.item(0x380E), [x["length"] for x in cols])
        locators = [struct.unpack(">I", v)[0] for _, v in values[1:5]]
        self.assertNotIn(0, locators)
        self.assertTrue(set(locators).isdisjoint(handles))

        value, offsets = self.read_all(c, 3, locators[0], column=2)
        self.assertEqual(value, clob)
        self.assertEqual(offsets[:3], [0, 65535, 131070])
        self.assertEqual(self.read_all(c, 3, locators[1])[0], text37.encode("cp037"))
        self.assertEqual(self.read_all(c, 3, locators[2], piece=1 << 20)[0], blob)
        value, offsets = self.read_all(c, 3, locators[3], unit=2, piece=32767)
        self.assertEqual(value, dbclob)
        self.assertEqual(offsets[1], 32767)  # DBCLOB offsets count UTF-16 units
        # Length 0 asks for the total alone; a piece past the end is empty.
        reply = self.ok(self.retrieve(c, 3, locators[3], 0, 0))
        self.assertIsNone(reply.item(0x380F))
        self.assertEqual(self.piece(reply)[1], 400000)
        reply = self.ok(self.retrieve(c, 3, locators[0], len(clob) + 5, 100))
        self.assertEqual(self.piece(reply), ((1208, 0, b""), len(clob)))
        reply = self.ok(self.retrieve(c, 3, locators[0], len(clob) - 3, 100))
        self.assertEqual(self.piece(reply)[0], (1208, 3, clob[-3:]))
        # The wire log names the items of both requests.
        frame = self.sim.frames("in", "0x1816")[0]
        self.assertEqual([i["name"] for i in frame["items"]], ["locator", "length", "offset", "column", "option_3821"])
        out = self.sim.frames("out", "0x1816")[0]
        self.assertEqual([i["name"] for i in out["items"]], ["sqlca", "lob_data", "lob_length"])
        self.assertEqual(self.sim.frames("in", "0x1817")[0]["items"][3]["name"], "piece")

    def test_misuse_answers_its_sqlcode(self):
        c = self.c
        self.run_sql(c, "CREATE TABLE L (ID INTEGER, C CLOB(40K), B BLOB(1M))")
        c.create_rpb(2, kind=1)
        r, _, mf = c.describe(2, "INSERT INTO L VALUES (?, ?, ?)")
        self.ok(r)
        clob, blob = mf["fields"][1]["locator"], mf["fields"][2]["locator"]
        self.ok(self.write(c, 2, clob, 0, b"\x81" * 100, 37))
        cases = [
            ("unknown locator", self.write(c, 2, 0x7FFFFFF0, 0, b"\x81", 37), -423, "0F001"),
            ("offset beyond the value", self.write(c, 2, clob, 101, b"\x81", 37), -138, "22011"),
            ("length words disagree", self.write(c, 2, clob, 0, b"\x81\x82", 37, length=3), -302, "22023"),
            ("beyond the LOB maximum", self.write(c, 2, clob, 100, b"\x81" * 40900, 37), -404, "22001"),
            ("retrieve of an unknown locator", self.retrieve(c, 2, 0x7FFFFFF0, 0, 10), -423, "0F001"),
        ]
        for name, reply, sqlcode, state in cases:
            self.ok(reply, 1, sqlcode)
            self.assertEqual(parse_sqlca(reply.item(0x3807))["state"], state, name)
        self.assertEqual(c.message()[0], "SQL0423")
        # The refused writes left the value as it was.
        c.change_descriptor(2, descriptor(mf["fields"]))
        self.ok(c.execute(2, parameter_data([(0, struct.pack(">i", 1)), (0, struct.pack(">I", clob)),
                                             (-1, b"\x00" * 4)])))
        self.assertEqual(self.sim.query("SELECT length(C), B IS NULL FROM L"), [[100, 1]])
        # A result locator: another column's number, a write, and its cursor closed.
        c.create_rpb(3)
        r, df, _ = c.describe(3, "SELECT ID, C FROM L")
        reply = self.ok(c.open(3, rows=5), 2, 700)
        (row,) = parse_result(reply.item(0x380E), [4, 4])
        result = struct.unpack(">I", row[1][1])[0]
        self.ok(self.retrieve(c, 3, result, 0, 10, column=2))
        self.ok(self.retrieve(c, 3, result, 0, 10, column=0))
        self.ok(self.retrieve(c, 3, result, 0, 10, column=1), 1, -423)
        self.ok(self.write(c, 3, result, 0, b"\x81", 37), 1, -423)
        c.close_cursor(3)
        self.ok(self.retrieve(c, 3, result, 0, 10), 1, -423)
        # A statement that goes takes its locators along.
        c.free(2)
        self.ok(self.write(c, 3, blob, 0, b"\x00", 65535), 1, -423)

    def test_limits_decide_locator_or_inline(self):
        for limit, expect in [(0, [408, 408]), (65536, [408, CLOB_LOC]), (1 << 21, [408, 408])]:
            c = self.session(limit)
            c.create_rpb(4)
            r, df, _ = c.describe(4, "SELECT C_CLOB, CAST(C_CLOB AS CLOB(1048576)) AS WIDE FROM LOBTYPES")
            self.ok(r)
            self.assertEqual([x["type"] for x in df["fields"]], expect, limit)


if __name__ == "__main__":
    unittest.main()
