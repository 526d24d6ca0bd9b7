"""CALL in the simulator over the raw client: procedures of the registry
([procedure] sections and control commands), the marker format of a CALL,
its execution with the output row of result data and SQLERRD(1)/(2), its
result sets opened in order, closes with 0xF2, execute immediate, and the
errors. Expected bytes come from the tables, never from the simulator."""

import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))

from hostsim import HostSim, SqlClient, parse_format, parse_result, parse_sqlca  # noqa: E402

PROCEDURES = """
[procedure QGPL.MIXED]
parameter = IN A INTEGER NOT NULL
parameter = OUT B DECIMAL(11,2)
parameter = INOUT C VARCHAR(20)
parameter = OUT D TIMESTAMP
parameter = OUT E CLOB(100K)
parameter = OUT N VARCHAR(5)
remarks = Every kind of parameter
step = set B = :A * 1.5
step = set C = :C || '!'
step = set D = '2024-03-05 13:05:09.123456'
step = set E = replace(printf('%.*c', 25000, '*'), '*', 'wxyz')
step = exec INSERT INTO EMPTYT VALUES (:A, :C)
step = return :A + 100

[procedure MYLIB.THREE]
parameter = IN K INTEGER
result_sets = 3
step = result SELECT X FROM ONEROW
step = result SELECT ID, NAME FROM EMPTYT ORDER BY ID
step = result SELECT CAST(:K AS SMALLINT) AS K, CAST('abc' AS CHAR(3)) AS T

[procedure QGPL.NOSETS]
step = exec UPDATE ONEROW SET X = X

[procedure QGPL.FAILS]
parameter = IN A INTEGER
step = exec INSERT INTO EMPTYT VALUES (:A, 'before')
step = signal -545 The procedure refused the value.
step = exec INSERT INTO EMPTYT VALUES (:A + 1, 'never')
"""


def descriptor(fields):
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
    record = sum(len(v) for _, v in values)
    out = bytearray(struct.pack(">IIHHII", 0, 1, len(values), 2, 0, record))
    for ind, _ in values:
        out += struct.pack(">h", ind)
    for _, v in values:
        out += v
    return bytes(out)


def varchar(text, n):
    data = text.encode("cp037")
    return struct.pack(">H", len(data)) + data + b"\x00" * (n - len(data))


class CallSession(unittest.TestCase):
    def setUp(self):
        self.sim = HostSim(extra=PROCEDURES)
        self.addCleanup(self.finish)
        self.c = self.session()

    def finish(self):
        try:
            for c in getattr(self, "_clients", []):
                c.close()
            stopped, errors = self.sim.stop(), self.sim.stderr_text()
        finally:
            self.sim.__exit__(None, None, None)
        self.assertTrue(stopped, errors)

    def session(self):
        c = SqlClient()
        c.open_session(self.sim.port)
        self.assertEqual(c.attributes(extra=[(0x3822, struct.pack(">I", 32768))]).error_class, 0)
        self._clients = getattr(self, "_clients", []) + [c]
        return c

    def ok(self, reply, cls=0, rc=0):
        self.assertEqual((reply.error_class, reply.return_code), (cls, rc), self.sim.stderr_text())
        return reply

    def sqlca(self, reply):
        return parse_sqlca(reply.item(0x3807))

    def prepare_call(self, stmt, text, cls=0, rc=0):
        self.c.create_rpb(stmt, kind=3)
        r, df, mf = self.c.describe(stmt, text)
        self.ok(r, cls, rc)
        return df, mf

    def test_outputs_come_back_in_one_row_at_the_descriptor_places(self):
        c = self.c
        df, mf = self.prepare_call(2, "CALL QGPL.MIXED(?, ?, ?, ?, ?, ?)")
        self.assertIsNone(df)  # a CALL has no data format
        f = mf["fields"]
        self.assertEqual([(x["name"], x["type"], x["nullable"], x["direction"]) for x in f],
                         [("A", 496, False, 0xF0), ("B", 484, True, 0xF1), ("C", 448, True, 0xF2),
                          ("D", 392, True, 0xF1), ("E", 964, True, 0xF1), ("N", 448, True, 0xF1)])
        self.assertEqual([(x["length"], x["at8"], x["at10"]) for x in f[:3]], [(4, 0, 0), (6, 2, 11), (22, 0, 0)])
        self.assertEqual((f[4]["length"], f[4]["lob"]), (4, 102400))
        c.change_descriptor(2, descriptor(f))
        data = parameter_data([(0, struct.pack(">i", 7)), (-1, b"\x00" * 6), (0, varchar("in", 20)),
                               (-1, b"\x00" * 26), (-1, b"\x00" * 4), (-1, b"\x00" * 7)])
        reply = self.ok(c.execute(2, data, bitmap=0x86000000))
        sqlca = self.sqlca(reply)
        self.assertEqual(sqlca["errd"][:2], [107, 0])  # the return value; no result sets
        (row,) = parse_result(reply.item(0x380E), [x["length"] for x in f])
        self.assertEqual([ind for ind, _ in row], [0, 0, 0, 0, 0, -1])
        self.assertEqual(row[0][1], b"\x00" * 4)  # inputs are not sent back
        self.assertEqual(row[1][1], bytes.fromhex("00000001050F"))  # 10.50 packed
        self.assertEqual(row[2][1], varchar("in!", 20))
        self.assertEqual(row[3][1], "2024-03-05-13.05.09.123456".encode("cp037"))
        self.assertEqual(row[5][1], b"\x00" * 7)
        # The CLOB output is a locator read with retrieve LOB, column 0.
        locator = struct.unpack(">I", row[4][1])[0]
        items = [(0x3818, struct.pack(">I", locator)), (0x3819, struct.pack(">I", 200000)),
                 (0x381A, struct.pack(">I", 0)), (0x3828, struct.pack(">I", 0))]
        lob = self.ok(c.request(0x1816, 0x84000000, items, 2, pmd=True)).item(0x380F)
        self.assertEqual(lob[2:6], struct.pack(">I", 100000))
        self.assertEqual(lob[6:], ("wxyz" * 25000).encode("cp037"))
        # The body's statement ran; without the result-data bit the row stays away.
        self.assertEqual(self.sim.query("SELECT ID, NAME FROM EMPTYT"), [[7, "in!"]])
        reply = self.ok(c.execute(2, data.replace(struct.pack(">i", 7), struct.pack(">i", 8), 1)))
        self.assertIsNone(reply.item(0x380E))
        self.assertEqual(self.sqlca(reply)["errd"][0], 108)

    def test_result_sets_open_in_order(self):
        c = self.c
        c.create_rpb(9, kind=1)
        for sql in ["INSERT INTO EMPTYT VALUES (1, 'one')", "INSERT INTO EMPTYT VALUES (2, 'two')"]:
            self.ok(c.execute_immediate(9, sql))
        df, mf = self.prepare_call(2, "CALL MYLIB/THREE(?)")
        c.change_descriptor(2, descriptor(mf["fields"]))
        data = parameter_data([(0, struct.pack(">i", 42))])
        reply = self.ok(c.execute(2, data, bitmap=0x86000000))
        self.assertEqual(self.sqlca(reply)["errd"][1], 3)
        shapes = []
        for k in range(3):
            reply = self.ok(c.open(2, rows=10, bitmap=0x8E000000), 2, 700)
            fmt = parse_format(reply.item(0x380C))
            rows = parse_result(reply.item(0x380E), [x["length"] for x in fmt["fields"]])
            shapes.append(([(x["name"], x["type"]) for x in fmt["fields"]], [[v for _, v in r] for r in rows]))
            c.close_cursor(2, 0xF2)
        self.assertEqual(shapes[0], ([("X", 496)], [[struct.pack(">i", 1)]]))
        self.assertEqual(shapes[1][0], [("ID", 496), ("NAME", 448)])
        self.assertEqual([r[0] for r in shapes[1][1]], [struct.pack(">i", 1), struct.pack(">i", 2)])
        self.assertEqual(shapes[2], ([("K", 500), ("T", 452)], [[struct.pack(">h", 42), "abc".encode("cp037")]]))
        self.ok(c.open(2, rows=10), 1, 100)  # no set left
        # A close with 0xF1 drops the sets not opened; the CALL runs again.
        self.ok(c.execute(2, data))
        self.ok(c.open(2, fetch=False))
        self.ok(c.fetch(2, rows=5), 2, 700)
        c.close_cursor(2, 0xF1)
        self.ok(c.open(2, rows=10), 1, 100)
        # A procedure without result sets.
        self.prepare_call(3, "CALL NOSETS")
        self.assertEqual(self.sqlca(self.ok(c.execute(3)))["errd"][1], 0)
        self.ok(c.open(3, rows=10), 1, 100)

    def test_execute_immediate_runs_a_call_of_literals(self):
        c = self.c
        c.create_rpb(4, kind=3)
        reply = self.ok(c.execute_immediate(4, "CALL MYLIB.THREE(5)"))
        self.assertEqual(self.sqlca(reply)["errd"][1], 3)
        for cls, rc in [(2, 700), (1, 100)]:  # EMPTYT has no rows here
            self.ok(c.open(4, rows=5), cls, rc)
            c.close_cursor(4, 0xF2)
        reply = self.ok(c.open(4, rows=5, bitmap=0x8E000000), 2, 700)
        self.assertEqual(parse_result(reply.item(0x380E), [2, 3])[0][0], (0, struct.pack(">h", 5)))
        self.ok(c.execute_immediate(4, "CALL QGPL.MIXED(1, NULL, 'x', NULL, NULL, NULL)"))
        self.assertEqual(self.sim.query("SELECT NAME FROM EMPTYT"), [["x!"]])
        self.ok(c.execute_immediate(4, "CALL MYLIB.THREE(?)"), 1, -313)

    def test_errors(self):
        c = self.c
        for text in ["CALL NOSUCH(?)", "CALL QGPL.MIXED(?, ?)", "CALL OTHER.THREE(1)"]:
            self.prepare_call(5, text, 1, -204)
            self.assertEqual(c.message()[0], "SQL0204")
        self.prepare_call(5, "CALL QGPL.MIXED(?, CAST(? AS INTEGER), ?, ?, ?, ?)", 1, -104)
        # A signalled error: its SQLSTATE, its own text, and the steps
        # before it stay done.
        df, mf = self.prepare_call(6, "CALL FAILS(?)")
        c.change_descriptor(6, descriptor(mf["fields"]))
        reply = self.ok(c.execute(6, parameter_data([(0, struct.pack(">i", 3))])), 1, -545)
        self.assertEqual(self.sqlca(reply)["state"], "23513")
        self.assertEqual(c.message()[:2], ("SQL0545", "The procedure refused the value."))
        self.assertEqual(self.sim.query("SELECT ID FROM EMPTYT"), [[3]])

    def test_registry_changes_by_control_commands(self):
        c = self.c
        ok, answer = self.sim.control('procedure add QGPL.TWICE parameter="IN X INTEGER" step="return :X * 2"')
        self.assertEqual((ok, answer), (True, "ok"))
        c.create_rpb(7, kind=3)
        self.assertEqual(self.sqlca(self.ok(c.execute_immediate(7, "CALL TWICE(21)")))["errd"][0], 42)
        refusals = ['procedure add QGPL.BAD parameter="IN X NOSUCHTYPE"',
                    'procedure add QGPL.BAD step="set Y = 1"',
                    'procedure add QGPL.BAD parameter="IN X INTEGER" parameter="OUT X INTEGER"',
                    'procedure add QGPL.BAD step="jump 1"',
                    "procedure remove QGPL.NOSUCH",
                    "procedure remove SYSORV.SQLSTATISTICS"]
        for command in refusals:
            self.assertFalse(self.sim.control(command)[0], command)
        self.assertEqual(self.sim.control("procedure remove QGPL.TWICE"), (True, "ok"))
        self.ok(c.execute_immediate(7, "CALL TWICE(21)"), 1, -204)


if __name__ == "__main__":
    unittest.main()
