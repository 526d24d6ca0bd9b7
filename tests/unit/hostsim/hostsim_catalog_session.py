"""The simulator's catalog over the raw client: libraries made by CREATE
SCHEMA, qualified names, aliases, the job library list, every request of
the catalog server (0xE006) with its reply checked field by field against
the reply rules, the catalog views on the SQL road with the dialect the
driver's catalog SQL needs, and the built-in SYSORV.SQLSTATISTICS.
Expected values come from the tables, never from the simulator."""

import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))

from hostsim import HostSim, SqlClient, parse_format, parse_sqlca  # noqa: E402

CATALOG = 0xE006

FIXTURE = [
    "CREATE SCHEMA MYLIB",
    "CREATE COLLECTION OTHER",
    "CREATE TABLE MYLIB.T1 (ID INTEGER NOT NULL PRIMARY KEY, NAME CHAR(10), AMT DECIMAL(11, 2), "
    "G GRAPHIC(10) CCSID 13488, TS TIMESTAMP, D DOUBLE)",
    "CREATE INDEX MYLIB.T1_NAME ON MYLIB.T1 (NAME DESC)",
    "CREATE VIEW MYLIB.V1 AS SELECT ID, NAME FROM MYLIB.T1",
    "CREATE ALIAS MYLIB.A1 FOR MYLIB.T1",
    "CREATE TABLE MYLIB.A_B (X INTEGER)",
    "CREATE TABLE MYLIB.AXB (X INTEGER)",
    "CREATE TABLE MYLIB.T2 (T1ID INTEGER REFERENCES MYLIB.T1 (ID) ON DELETE CASCADE)",
    "CREATE TABLE MYLIB.\"my tab\" (X INTEGER)",
    "CREATE TABLE MYLIB.NOKEY (X INTEGER)",
    "CREATE TABLE OTHER.T1 (Y INTEGER)",
    "INSERT INTO MYLIB.T1 (ID, NAME) VALUES (1, 'one'), (2, 'two')",
]


def e(text, codec="cp037"):
    return text.encode(codec)


def name_item(cp, text, ccsid=37, raw=None):
    data = raw if raw is not None else e(text)
    return cp, struct.pack(">HH", ccsid, len(data)) + data


def rows_of(reply):
    """(fields, rows) of a catalog reply: every field's bytes, indicators
    when the result data has them; the record length agreeing in both."""
    fmt = reply.item(0x380C)
    full = struct.pack(">IH", len(fmt) + 6, 0x380C) + fmt
    count, = struct.unpack_from(">I", full, 10)
    record, = struct.unpack_from(">I", full, 18)
    fields = []
    for i in range(count):
        f = full[22 + 64 * i:22 + 64 * (i + 1)]
        ftype, length, at8, at10, ccsid = struct.unpack_from(">HIHHH", f, 2)
        fields.append({"type": ftype & ~1, "nullable": bool(ftype & 1), "length": length, "ccsid": ccsid})
    data = reply.item(0x380E)
    full = struct.pack(">IH", len(data) + 6, 0x380E) + data
    nrows, = struct.unpack_from(">I", full, 10)
    cols, isize = struct.unpack_from(">HH", full, 14)
    row_length, = struct.unpack_from(">I", full, 22)
    assert cols == count and row_length == record == sum(f["length"] for f in fields), (cols, row_length, record)
    assert isize == (2 if any(f["nullable"] for f in fields) else 0), isize
    assert len(full) == 26 + nrows * (cols * isize + row_length)
    rows = []
    for r in range(nrows):
        at, row = 26 + nrows * cols * isize + r * row_length, []
        for c, f in enumerate(fields):
            ind = struct.unpack_from(">h", full, 26 + (r * cols + c) * 2)[0] if isize else 0
            value = full[at:at + f["length"]]
            at += f["length"]
            if ind < 0:
                row.append(None)
            elif f["type"] == 496:
                row.append(struct.unpack(">i", value)[0])
            elif f["type"] == 500:
                row.append(struct.unpack(">h", value)[0])
            elif f["type"] == 448:
                n, = struct.unpack_from(">H", value)
                row.append(value[2:2 + n].decode("cp037"))
            else:
                row.append(value.decode("cp037"))
        rows.append(row)
    return fields, rows


def char(text, n):
    return text.ljust(n)


class CatalogSession(unittest.TestCase):
    host = "mod_digits = 0015\n"

    def setUp(self):
        self.sim = HostSim(host=self.host)
        self.addCleanup(self.finish)
        self.c = self.session()
        self.c.create_rpb(9, kind=1)
        for sql in FIXTURE:
            self.ok(self.c.execute_immediate(9, sql))

    def finish(self):
        try:
            for c in getattr(self, "_clients", []):
                c.close()
            stopped, errors = self.sim.stop(), self.sim.stderr_text()
        finally:
            self.sim.__exit__(None, None, None)
        self.assertTrue(stopped, errors)

    def session(self, **kw):
        c = SqlClient(**kw)
        c.open_session(self.sim.port)
        self.assertEqual(c.attributes().error_class, 0)
        self._clients = getattr(self, "_clients", []) + [c]
        return c

    def ok(self, reply, cls=0, rc=0):
        self.assertEqual((reply.error_class, reply.return_code), (cls, rc), self.sim.stderr_text())
        return reply

    def cat(self, request, items, c=None, found=True):
        reply = (c or self.c).exchange(CATALOG, request, 0x8C000000, items, 7)
        self.ok(reply, 0, 0 if found else 1)
        return rows_of(reply)

    # --- libraries and files -----------------------------------------------------------

    def test_libraries(self):
        sel = (0x381D, bytes.fromhex("C0000000"))
        fields, rows = self.cat(0x1800, [name_item(0x3801, "*USRLIBL"), (0x3816, b"\xF0"), sel])
        self.assertEqual([(f["type"], f["length"], f["ccsid"], f["nullable"]) for f in fields],
                         [(452, 10, 37, False), (452, 50, 37, False)])
        self.assertEqual(rows, [[char("QGPL", 10), char("", 50)], [char("MYLIB", 10), char("", 50)],
                                [char("OTHER", 10), char("", 50)]])
        _, rows = self.cat(0x1800, [name_item(0x3801, "%"), (0x3816, b"\xF1"), sel])
        self.assertEqual([r[0].strip() for r in rows], ["MYLIB", "OTHER", "QGPL", "QSYS", "QSYS2", "SYSORV"])
        # A library list sent by the client is the user part, in its order.
        c = self.session()
        block = struct.pack(">HH", 37, 2) + b"".join(b"\xC3" + struct.pack(">H", len(n)) + e(n)
                                                     for n in ("OTHER", "MYLIB"))
        self.ok(c.exchange(0xE005, 0x180C, 0x80000000, [(0x3813, block)]))
        _, rows = self.cat(0x1800, [name_item(0x3801, "*USRLIBL"), (0x3816, b"\xF0"), sel], c=c)
        self.assertEqual([r[0].strip() for r in rows], ["OTHER", "MYLIB"])
        # Names that are not ordinary identifiers come in double quotes.
        self.ok(self.c.execute_immediate(9, "CREATE SCHEMA \"a'b\""))
        _, rows = self.cat(0x1800, [name_item(0x3801, "%"), (0x3816, b"\xF1"), sel])
        self.assertIn(char("\"a'b\"", 10), [r[0] for r in rows])
        self.ok(self.c.execute_immediate(9, "CREATE SCHEMA MYLIB"), 1, -601)
        self.ok(self.c.execute_immediate(9, "CREATE SCHEMA ELEVENCHARS"), 1, -107)
        self.ok(self.c.execute_immediate(9, "CREATE TABLE NOLIB.T (X INTEGER)"), 1, -204)

    def test_files(self):
        def files(selector, table="%", pattern=b"\xF1", library="MYLIB", selection="B4000000"):
            items = []
            if library is not None:
                items += [name_item(0x3801, library), (0x3816, b"\xF0")]
            items += [name_item(0x3802, table), (0x3817, pattern), (0x382A, b"\xF0"),
                      (0x3809, struct.pack(">H", selector)), (0x3821, bytes.fromhex(selection)),
                      (0x382D, struct.pack(">H", 2))]
            return self.c.exchange(CATALOG, 0x1804, 0x8C000000, items, 7)

        reply = files(0x0001)
        fields, rows = rows_of(self.ok(reply))
        self.assertEqual([(f["length"]) for f in fields], [10, 128, 1, 50])
        self.assertEqual([(r[1].strip(), r[2]) for r in rows],
                         [("A1", "A"), ("AXB", "T"), ("A_B", "T"), ("NOKEY", "T"), ("T1", "T"), ("T2", "T"),
                          ("V1", "V"), ("my tab", "T")])
        _, rows = rows_of(self.ok(files(0x0004)))  # TABLE: aliases first
        self.assertEqual([r[1].strip() for r in rows], ["A1", "AXB", "A_B", "NOKEY", "T1", "T2", "my tab"])
        _, rows = rows_of(self.ok(files(0x000A)))
        self.assertEqual([r[1].strip() for r in rows], ["A1"])
        _, rows = rows_of(self.ok(files(0x0005)))
        self.assertEqual([r[1].strip() for r in rows], ["V1"])
        _, rows = rows_of(self.ok(files(0x0001, "A_B")))
        self.assertEqual([r[1].strip() for r in rows], ["AXB", "A_B"])
        _, rows = rows_of(self.ok(files(0x0001, "A\\_B")))
        self.assertEqual([r[1].strip() for r in rows], ["A_B"])
        _, rows = rows_of(self.ok(files(0x0001, "A_B", b"\xF0")))
        self.assertEqual([r[1].strip() for r in rows], ["A_B"])
        fields, rows = rows_of(self.ok(files(0x0001, "T1", b"\xF0", library=None, selection="F0000000")))
        self.assertEqual([f["length"] for f in fields], [10, 254, 128, 1])
        self.assertEqual([(r[0].strip(), r[2].strip()) for r in rows], [("MYLIB", "T1"), ("OTHER", "T1")])
        # Nothing found: a format, no rows, return code 1; hostile names match nothing.
        for table in ["NOSUCH", "T1'--", "X' OR 'A'='A"]:
            reply = files(0x0001, table, b"\xF0")
            self.ok(reply, 0, 1)
            self.assertEqual(rows_of(reply)[1], [])
        frame = self.sim.frames("in", "0x1804")[0]
        self.assertEqual([i["name"] for i in frame["items"]],
                         ["library", "library_pattern", "table", "table_pattern", "option_382A", "selector",
                          "selection", "option_382D"])
        self.assertEqual(frame["items"][0]["value"], "MYLIB")
        self.assertEqual(frame["items"][0]["ccsid"], 37)

    # --- columns, statistics, keys, special columns ----------------------------------------

    def test_columns(self):
        items = [name_item(0x3801, "MYLIB"), (0x3816, b"\xF0"), name_item(0x3802, "T1"), (0x3817, b"\xF0"),
                 (0x382A, b"\xF0"), (0x3824, bytes.fromhex("AFF70000")), (0x382E, struct.pack(">H", 2))]
        fields, rows = self.cat(0x1807, items)
        self.assertEqual([(f["type"], f["length"], f["nullable"]) for f in fields],
                         [(452, 10, False), (452, 128, False), (452, 128, False), (452, 50, False),
                          (452, 18, False), (496, 4, False), (452, 1, False), (496, 4, False), (496, 4, False),
                          (496, 4, False), (496, 4, False), (496, 4, False), (448, 2002, True)])
        self.assertEqual(fields[4]["ccsid"], 37)
        got = [(r[2].strip(), r[4].strip(), r[5], r[6], r[7], r[8], r[9], r[10], r[11], r[12]) for r in rows]
        self.assertEqual(got, [("ID", "INTEGER", 4, "N", 10, 4, 0, 0, 1, None),
                               ("NAME", "CHAR", 10, "Y", 0, 10, 0, 37, 2, None),
                               ("AMT", "DECIMAL", 11, "Y", 10, 11, 2, 0, 3, None),
                               ("G", "GRAPHIC", 10, "Y", 0, 10, 0, 13488, 4, None),
                               ("TS", "TIMESTAMP", 26, "Y", 0, 26, 6, 37, 5, None),
                               ("D", "FLOAT", 53, "Y", 2, 8, 0, 0, 6, None)])
        # A column pattern, the remarks selection, and an escaped name.
        items[5] = (0x3824, bytes.fromhex("EBF40000"))
        fields, rows = self.cat(0x1807, items[:5] + [name_item(0x380C, "%D"), (0x381B, b"\xF1")] + items[5:])
        self.assertEqual(fields[1]["length"], 254)  # the column comment second
        self.assertEqual([r[3].strip() for r in rows], ["ID", "D"])

    def test_statistics_keys_and_special_columns(self):
        def table(cp_lib, cp_table, name, library="MYLIB"):
            return [name_item(cp_lib, library), name_item(cp_table, name)]
        stats = lambda name, unique: self.c.exchange(  # noqa: E731
            CATALOG, 0x1808, 0x8C000000, table(0x3801, 0x3802, name) + [
                (0x382A, b"\xF0"), (0x380D, struct.pack(">H", unique)), (0x3825, bytes.fromhex("BDC00000"))], 7)
        _, rows = rows_of(self.ok(stats("T1", 4)))
        self.assertEqual([[v.strip() if isinstance(v, str) else v for v in r] for r in rows],
                         [["MYLIB", "T1", "U", "MYLIB", "T1_PK", "ID", 1, "A"],
                          ["MYLIB", "T1", "D", "MYLIB", "T1_NAME", "NAME", 1, "D"]])
        _, rows = rows_of(self.ok(stats("T1", 1)))
        self.assertEqual([r[4].strip() for r in rows], ["T1_PK"])
        self.assertEqual(rows_of(self.ok(stats("NOKEY", 4), 0, 1))[1], [])

        fk = lambda items: self.c.exchange(CATALOG, 0x1809, 0x8C000000, items + [  # noqa: E731
            (0x3826, bytes.fromhex("BBF80000")), (0x382A, b"\xF0")], 7)
        expect = [["MYLIB", "T1", "ID", "MYLIB", "T2", "T1ID", 1, 3, 0, "T2_FK1", "T1_PK"]]
        for items in (table(0x380E, 0x3810, "T1"), table(0x3811, 0x3813, "T2")):
            fields, rows = rows_of(self.ok(fk(items)))
            self.assertEqual([[v.strip() if isinstance(v, str) else v for v in r] for r in rows], expect)
            self.assertEqual([f["type"] for f in fields][6:9], [500, 500, 500])
        self.ok(fk(table(0x380E, 0x3810, "NOKEY")), 0, 1)

        pk = lambda name, selection: self.c.exchange(CATALOG, 0x180A, 0x8C000000, table(0x380E, 0x3810, name) + [  # noqa: E731
            (0x3827, bytes.fromhex(selection)), (0x382A, b"\xF0")], 7)
        fields, rows = rows_of(self.ok(pk("T1", "BC000000")))
        self.assertEqual([[v.strip() if isinstance(v, str) else v for v in r] for r in rows],
                         [["MYLIB", "T1", "ID", 1, "T1_PK"]])
        self.assertEqual(len(rows_of(self.ok(pk("T1", "B8000000")))[0]), 4)  # no key name below level 44
        self.ok(pk("NOKEY", "BC000000"), 0, 1)

        special = lambda name, selection: self.c.exchange(  # noqa: E731
            CATALOG, 0x180B, 0x8C000000, table(0x3801, 0x3802, name) + [
                (0x382A, b"\xF0"), (0x3814, b"\xF1"), (0x3828, bytes.fromhex(selection))], 7)
        fields, rows = rows_of(self.ok(special("T1", "1F000000")))
        self.assertEqual([f["type"] for f in fields], [452, 452, 496, 496, 500])
        self.assertEqual([[v.strip() if isinstance(v, str) else v for v in r] for r in rows],
                         [["ID", "INTEGER", 4, 4, 0]])
        self.ok(special("T1", "1F800000"), 0, 1)  # the row-version columns: none
        self.ok(special("NOKEY", "1F000000"), 0, 1)
        # No library: the first library of the job list that holds the table.
        _, rows = rows_of(self.ok(self.c.exchange(CATALOG, 0x180A, 0x8C000000, [
            name_item(0x3810, "T1"), (0x3827, bytes.fromhex("BC000000")), (0x382A, b"\xF0")], 7)))
        self.assertEqual(rows[0][0].strip(), "MYLIB")

    # --- the SQL road ----------------------------------------------------------------------

    def open_rows(self, c, stmt, sql, params=(), fields=None):
        """Prepares and opens a catalog query; (format, decoded rows)."""
        c.create_rpb(stmt)
        r, df, mf = c.describe(stmt, sql)
        self.ok(r)
        data = None
        if params:
            desc = bytearray(struct.pack(">IIII", 0, len(params), 0, 130 * len(params)))
            for _ in params:
                d = bytearray(64)
                struct.pack_into(">HHIHHH", d, 0, 64, 453, 130, 0, 0, 37)
                d[14] = 0xF0
                desc += d
            c.change_descriptor(stmt, bytes(desc))
            data = struct.pack(">IIHHII", 0, 1, len(params), 2, 0, 130 * len(params)) + b"\x00\x00" * len(params) + \
                b"".join(e(p).ljust(130, b"\x40") for p in params)
        reply = c.open(stmt, rows=200, data=data)
        self.assertIn((reply.error_class, reply.return_code), [(2, 700), (1, 100)], self.sim.stderr_text())
        rows = []
        item = reply.item(0x380E)
        if item:
            from hostsim import parse_result
            for row in parse_result(item, [f["length"] for f in df["fields"]]):
                out = []
                for f, (ind, v) in zip(df["fields"], row):
                    if ind < 0:
                        out.append(None)
                    elif f["type"] in (448, 452):
                        n = struct.unpack_from(">H", v)[0] if f["type"] == 448 else len(v)
                        out.append((v[2:2 + n] if f["type"] == 448 else v).decode("cp037"))
                    elif f["type"] == 500:
                        out.append(struct.unpack(">h", v)[0])
                    elif f["type"] == 496:
                        out.append(struct.unpack(">i", v)[0])
                    else:
                        out.append(v)
                rows.append(out)
        return df, rows

    def test_catalog_views_on_the_sql_road(self):
        c = self.c
        tables = (" SELECT DISTINCT   CAST(CURRENT_SERVER AS VARCHAR(128)) AS TABLE_CAT,   DBNAME AS TABLE_SCHEM,   "
                  "NAME AS TABLE_NAME,   CASE   WHEN \"TYPE\" = 'A' THEN 'ALIAS'  WHEN \"TYPE\" = 'M' THEN "
                  "'MATERIALIZED QUERY TABLE'  WHEN \"TYPE\" IN ('V', 'L') THEN 'VIEW'   WHEN (\"TYPE\" IN ('T', 'P') "
                  "AND DBNAME NOT LIKE 'QSYS%') THEN 'TABLE'  ELSE 'SYSTEM TABLE'   END AS TABLE_TYPE,   "
                  "TRIM(CAST (TABLE_TEXT AS VARCHAR(50))) AS REMARKS FROM QSYS2.SYSTABLES  WHERE  DBNAME = ?  AND  "
                  "NAME LIKE ?  ESCAPE '\\'  ORDER BY 4, 1, 2, 3  FOR FETCH ONLY WITH NC ")
        df, rows = self.open_rows(c, 2, tables, ("MYLIB", "T%"))
        self.assertEqual([(f["name"], f["type"], f["length"]) for f in df["fields"]],
                         [("TABLE_CAT", 448, 130), ("TABLE_SCHEM", 448, 130), ("TABLE_NAME", 448, 130),
                          ("TABLE_TYPE", 448, 26), ("REMARKS", 448, 52)])
        self.assertEqual([r[:4] for r in rows], [["ZELHOST", "MYLIB", "T1", "TABLE"], ["ZELHOST", "MYLIB", "T2", "TABLE"]])
        # LIKE is case-sensitive and takes its escape; a table made now is listed.
        self.assertEqual(self.open_rows(c, 3, tables, ("MYLIB", "t%"))[1], [])
        self.assertEqual([r[2] for r in self.open_rows(c, 3, tables, ("MYLIB", "A\\_B"))[1]], ["A_B"])
        self.ok(c.execute_immediate(9, "CREATE TABLE MYLIB.TNEW (X INTEGER)"))
        self.assertEqual([r[2] for r in self.open_rows(c, 3, tables, ("MYLIB", "T%"))[1]], ["T1", "T2", "TNEW"])
        # Under system naming the views take '/'.
        s = self.session()
        self.ok(s.attributes(extra=[]))
        items = [(0x380C, struct.pack(">H", 1))]
        self.ok(s.exchange(0xE004, 0x1F80, 0x80000000, items))
        df, rows = self.open_rows(s, 4, "SELECT NAME, \"TYPE\" FROM QSYS2/SYSTABLES WHERE DBNAME = 'QSYS2' "
                                        "ORDER BY 1 FOR FETCH ONLY")
        self.assertEqual([r[0] for r in rows], ["SYSCATALOGS", "SYSPARMS", "SYSPROCS", "SYSTABLES"])
        self.assertTrue(df["fields"][0]["type"] == 448)
        self.assertEqual(df["fields"][1]["length"], 1)
        # The unused rest of a view's VARCHAR is EBCDIC blanks.
        c.create_rpb(5)
        self.ok(c.prepare(5, "SELECT DBNAME FROM QSYS2.SYSTABLES WHERE NAME = 'NOKEY'"))
        raw = c.open(5, rows=5).item(0x380E)
        self.assertEqual(raw[20 + 2:20 + 2 + 2 + 5], b"\x00\x05" + e("MYLIB"))
        self.assertEqual(raw[20 + 2 + 7:20 + 2 + 130], b"\x40" * 123)
        catalogs = (" SELECT   TRIM(CAST(LOCATION AS VARCHAR(128))) AS TABLE_CAT,   CAST (NULL AS VARCHAR(128)) AS "
                    "TABLE_SCHEM,   CAST (NULL AS VARCHAR(128)) AS TABLE_NAME,   CAST (NULL AS VARCHAR(128)) AS "
                    "TABLE_TYPE,   TRIM(CAST (RDBTEXT AS VARCHAR(254))) AS REMARKS  FROM QSYS2.SYSCATALOGS  WHERE "
                    "RDBTYPE = 'LOCAL' AND RDBASPSTAT = 'AVAILABLE' ORDER BY RDBTEXT  FOR FETCH ONLY WITH NC ")
        df, rows = self.open_rows(c, 6, catalogs)
        self.assertEqual([r[:4] for r in rows], [["ZELHOST", None, None, None]])
        self.assertEqual([f["length"] for f in df["fields"]], [130, 130, 130, 130, 256])

    def test_builtin_statistics(self):
        c = self.c
        for stmt, text in [(2, "CALL SYSORV.SQLSTATISTICS(NULL,?,?,?,0,'')"),
                           (3, "CALL SYSORV/SQLSTATISTICS(NULL,?,?,?,0,'')")]:
            c.create_rpb(stmt, kind=3)
            r, df, mf = c.describe(stmt, text)
            self.ok(r)
            self.assertEqual([(f["type"], f["length"]) for f in mf["fields"]], [(452, 130), (452, 128), (500, 2)])
            desc = bytearray(struct.pack(">IIII", 0, 3, 0, 260))
            for ftype, length in [(453, 130), (453, 128), (501, 2)]:
                d = bytearray(64)
                struct.pack_into(">HHIHHH", d, 0, 64, ftype, length, 0, 0, 37 if ftype == 453 else 0)
                d[14] = 0xF0
                desc += d
            c.change_descriptor(stmt, bytes(desc))
            schema = "MYLIB" if stmt == 2 else "*USRLIBL"
            data = struct.pack(">IIHHII", 0, 1, 3, 2, 0, 260) + b"\x00" * 6 + e(schema).ljust(130, b"\x40") + \
                e("T1").ljust(128, b"\x40") + struct.pack(">h", 1)
            reply = self.ok(c.execute(stmt, data))
            self.assertEqual(parse_sqlca(reply.item(0x3807))["errd"][1], 1)
            reply = self.ok(c.open(stmt, rows=50, bitmap=0x8E000000), 2, 700)
            fmt = parse_format(reply.item(0x380C))
            self.assertEqual([f["name"] for f in fmt["fields"]],
                             ["TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "NON_UNIQUE", "INDEX_QUALIFIER", "INDEX_NAME",
                              "TYPE", "ORDINAL_POSITION", "COLUMN_NAME", "ASC_OR_DESC", "CARDINALITY", "PAGES",
                              "FILTER_CONDITION"])
            from hostsim import parse_result
            rows = parse_result(reply.item(0x380E), [f["length"] for f in fmt["fields"]])
            summary = [(r[6][1], r[3][0] < 0 or struct.unpack(">h", r[3][1])[0],
                        None if r[5][0] < 0 else r[5][1][2:].rstrip(b"\x00").decode("cp037"),
                        None if r[10][0] < 0 else struct.unpack(">i", r[10][1])[0]) for r in rows]
            self.assertEqual(summary, [(struct.pack(">h", 0), True, None, 2), (struct.pack(">h", 3), 0, "T1_PK", None),
                                       (struct.pack(">h", 3), 1, "T1_NAME", None)])


class EscapeFamily(unittest.TestCase):
    """A job CCSID whose backslash the client rewrites: the escape is the
    byte it rewrites it to."""

    def test_escaped_underscore_in_ccsid_930(self):
        with HostSim(host="job_ccsid = 930\n") as sim:
            c = SqlClient(job_ccsid=930)
            c.open_session(sim.port)
            c.attributes()
            c.create_rpb(9, kind=1)
            for sql in ["CREATE SCHEMA MYLIB", "CREATE TABLE MYLIB.A_B (X INTEGER)",
                        "CREATE TABLE MYLIB.AXB (X INTEGER)"]:
                self.assertEqual(c.execute_immediate(9, sql).error_class, 0)
            pattern = b"\xC1\xB2\x6D\xC2"  # A, the escape, _, B
            items = [name_item(0x3801, "MYLIB", 930), (0x3816, b"\xF0"), name_item(0x3802, "", 930, raw=pattern),
                     (0x3817, b"\xF1"), (0x382A, b"\xF0"), (0x3809, struct.pack(">H", 1)),
                     (0x3821, bytes.fromhex("B4000000")), (0x382D, struct.pack(">H", 2))]
            reply = c.exchange(CATALOG, 0x1804, 0x8C000000, items, 7)
            self.assertEqual((reply.error_class, reply.return_code), (0, 0))
            self.assertEqual([r[1].strip() for r in rows_of(reply)[1]], ["A_B"])
            c.close()


if __name__ == "__main__":
    unittest.main()
