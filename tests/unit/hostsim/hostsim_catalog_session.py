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
    extra = ""

    def setUp(self):
        self.sim = HostSim(host=self.host, extra=self.extra,
                           users=(("TESTUSER", "test-pass-1", ""), ("SECOND", "test-pass-2", "")))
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
                        codec = {1208: "utf-8", 1200: "utf-16-be", 13488: "utf-16-be"}.get(f["ccsid"], "cp037")
                        out.append((v[2:2 + n] if f["type"] == 448 else v).decode(codec))
                    elif f["type"] == 500:
                        out.append(struct.unpack(">h", v)[0])
                    elif f["type"] == 496:
                        out.append(struct.unpack(">i", v)[0])
                    elif f["type"] == 492:
                        out.append(struct.unpack(">q", v)[0])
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
        types = (" SELECT DISTINCT   CAST (NULL AS VARCHAR(128)) AS TABLE_CAT,   CAST (NULL AS VARCHAR(128)) AS "
                 "TABLE_SCHEM,   CAST (NULL AS VARCHAR(128))AS TABLE_NAME,   CASE \"TYPE\"  WHEN 'A' THEN 'ALIAS'  "
                 "WHEN 'L' THEN 'VIEW'   WHEN 'P' THEN 'TABLE'  WHEN 'T' THEN 'TABLE'  WHEN 'V' THEN 'VIEW'   WHEN 'M' "
                 "THEN 'MATERIALIZED QUERY TABLE'   ELSE 'SYSTEM TABLE'    END AS TABLE_TYPE,   CAST (NULL AS "
                 "VARCHAR(254)) REMARKS   FROM QSYS2.SYSTABLES  ORDER BY TABLE_TYPE  FOR FETCH ONLY WITH NC ")
        self.assertEqual([r[3] for r in self.open_rows(c, 7, types)[1]], ["ALIAS", "TABLE", "VIEW"])
        schemas = (" SELECT DISTINCT   CAST(CURRENT_SERVER AS VARCHAR(128)) AS TABLE_CAT,   DBNAME AS TABLE_SCHEM,   "
                   "CAST (NULL AS VARCHAR(128)) AS TABLE_NAME,   CAST (NULL AS VARCHAR(128)) AS TABLE_TYPE,   "
                   "CAST (NULL AS VARCHAR(254)) AS REMARKS  FROM QSYS2.SYSTABLES WHERE DBNAME IN ('MYLIB','OTHER') "
                   " ORDER BY 4, 1, 2, 3  FOR FETCH ONLY WITH NC ")
        self.assertEqual([r[1] for r in self.open_rows(c, 8, schemas)[1]], ["MYLIB", "OTHER"])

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


PROCEDURES = """
[procedure MYLIB.P_1]
parameter = IN A VARCHAR(30)
parameter = OUT B DECIMAL(11,2)
parameter = INOUT C TIMESTAMP
remarks = The first sample procedure of the catalog tests
[procedure MYLIB.PX1]
parameter = IN G GRAPHIC(10) CCSID 13488
parameter = IN H INTEGER NOT NULL
result_sets = 2
[procedure OTHER.P_1]
parameter = IN Z SMALLINT
"""


class ProceduresAndPrivileges(CatalogSession):
    extra = PROCEDURES
    maxDiff = None

    def test_sysprocs_as_the_procedures_catalog_reads_it(self):
        text = ("SELECT CURRENT_SERVER, SPECIFIC_SCHEMA, SPECIFIC_NAME, IN_PARMS, OUT_PARMS, RESULT_SETS, "
                "VARCHAR(REMARKS, 30), 1 FROM QSYS2.SYSPROCS WHERE SPECIFIC_SCHEMA = 'MYLIB' ORDER BY SPECIFIC_SCHEMA, "
                "SPECIFIC_NAME ")
        df, rows = self.open_rows(self.c, 2, text)
        self.assertEqual([(f["type"], f["length"]) for f in df["fields"]][3:],
                         [(500, 2), (500, 2), (500, 2), (448, 32), (496, 4)])
        # Names sort by their bytes (UTF-8), so PX1 comes before P_1.
        self.assertEqual([r[1:] for r in rows], [["MYLIB", "PX1", 2, 0, 2, None, 1],
                                                 ["MYLIB", "P_1", 1, 1, 0, "The first sample procedure of ", 1]])
        like = text.replace("= 'MYLIB'", "= 'MYLIB' AND SPECIFIC_NAME LIKE 'P\\_1'  ESCAPE '\\'")
        self.assertEqual([r[2] for r in self.open_rows(self.c, 3, like)[1]], ["P_1"])
        hostile = text.replace("= 'MYLIB'", "= 'X'' OR ''A''=''A'")
        self.assertEqual(self.open_rows(self.c, 4, hostile)[1], [])
        # The registry's changes reach the view.
        self.sim.control('procedure add MYLIB.P_2 parameter="OUT R INTEGER"')
        self.assertEqual([r[2] for r in self.open_rows(self.c, 2, text)[1]], ["PX1", "P_1", "P_2"])

    def test_sysparms_on_the_rewrite_road(self):
        text = ("SELECT CURRENT_SERVER, SPECIFIC_SCHEMA, SPECIFIC_NAME, PARAMETER_NAME, PARAMETER_MODE, \"CCSID\", "
                "DATA_TYPE, NUMERIC_PRECISION, CHARACTER_MAXIMUM_LENGTH, NUMERIC_SCALE, NUMERIC_PRECISION_RADIX, "
                "IS_NULLABLE, VARCHAR(LONG_COMMENT, 254), ORDINAL_POSITION, CHARACTER_OCTET_LENGTH FROM QSYS2.SYSPARMS "
                "WHERE SPECIFIC_SCHEMA = 'MYLIB' ORDER BY SPECIFIC_SCHEMA, SPECIFIC_NAME, ORDINAL_POSITION")
        c = self.c
        c.create_rpb(2)
        r, df, _ = c.describe(2, text)
        self.ok(r)
        self.assertEqual([f["type"] for f in df["fields"]][4:],
                         [448, 496, 448, 496, 496, 496, 496, 448, 448, 496, 496])
        reply = c.open(2, rows=50)
        from hostsim import parse_result
        rows = parse_result(reply.item(0x380E), [f["length"] for f in df["fields"]])
        # VARCHAR slots are blank-padded: the rewrite compares type words in EBCDIC.
        mode, data_type = rows[2][4][1], rows[2][6][1]  # P_1's A, after PX1's two
        self.assertEqual(mode, b"\x00\x02" + e("IN") + b"\x40" * 3)
        self.assertEqual(data_type[:2 + 13], b"\x00\x11" + e("CHARACTER VAR"))
        self.assertEqual(data_type[2 + 17:], b"\x40" * 111)
        def value(row, k):
            ind, v = row[k]
            if ind < 0:
                return None
            if df["fields"][k]["type"] == 496:
                return struct.unpack(">i", v)[0]
            n, = struct.unpack_from(">H", v)
            return v[2:2 + n].decode("cp037")
        got = [[value(row, k) for k in (3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14)] for row in rows]
        self.assertEqual(got, [
            ["G", "IN", 13488, "GRAPHIC", None, 10, None, None, "YES", 1, 20],
            ["H", "IN", None, "INTEGER", 10, None, 0, 10, "NO", 2, None],
            ["A", "IN", 37, "CHARACTER VARYING", None, 30, None, None, "YES", 1, 30],
            ["B", "OUT", None, "DECIMAL", 11, None, 2, 10, "YES", 2, None],
            ["C", "INOUT", None, "TIMESTAMP", None, None, 6, None, "YES", 3, None]])
        self.assertEqual([r[0][0] for r in rows], [0] * 5)

    def test_sysparms_on_the_sql_road(self):
        text = ("SELECT CAST(CURRENT_SERVER AS VARCHAR(128)) AS PROCEDURE_CAT, SPECIFIC_SCHEMA AS PROCEDURE_SCHEM, "
                "SPECIFIC_NAME AS PROCEDURE_NAME, PARAMETER_NAME AS COLUMN_NAME, SMALLINT(CASE WHEN PARAMETER_MODE = "
                "'IN' THEN 1 WHEN PARAMETER_MODE = 'OUT' THEN 4 WHEN PARAMETER_MODE = 'INOUT' THEN 2 ELSE 0 END) AS "
                "COLUMN_TYPE, CAST(CASE WHEN SP.DATA_TYPE = 'GRAPHIC ' AND \"CCSID\" <> 13488 THEN 1 WHEN SP.DATA_TYPE = "
                "'GRAPHIC' AND \"CCSID\" = 13488 THEN -8 WHEN SP.DATA_TYPE = 'CHARACTER VARYING' AND \"CCSID\" <> 65535 "
                "THEN 12 WHEN SP.DATA_TYPE = 'DECIMAL' THEN 3 WHEN SP.DATA_TYPE = 'TIMESTAMP' THEN 93 ELSE 0 END AS "
                "SMALLINT) AS DATA_TYPE, CASE WHEN SP.DATA_TYPE = 'GRAPHIC' AND \"CCSID\" = 13488 THEN "
                "'GRAPHIC() CCSID 13488' WHEN SP.DATA_TYPE = 'CHARACTER VARYING' THEN 'VARCHAR' ELSE "
                "RTRIM(SP.DATA_TYPE) END AS TYPE_NAME, CASE WHEN SP.DATA_TYPE = 'TIMESTAMP' THEN 26 WHEN SP.DATA_TYPE "
                "= 'DECIMAL' THEN SP.NUMERIC_PRECISION ELSE SP.CHARACTER_MAXIMUM_LENGTH END AS COLUMN_SIZE, "
                "CAST(NUMERIC_SCALE AS SMALLINT) AS DECIMAL_DIGITS, VARCHAR(LONG_COMMENT, 254) AS REMARKS, "
                "CAST(NULL AS VARCHAR(10)) AS COLUMN_DEF, CAST(NULL AS SMALLINT) AS SQL_DATETIME_SUB, "
                "CASE SP.DATA_TYPE WHEN 'DATE' THEN NULL WHEN 'TIME' THEN NULL WHEN 'TIMESTAMP' THEN NULL ELSE "
                "SP.CHARACTER_OCTET_LENGTH END AS CHAR_OCTET_LENGTH, ORDINAL_POSITION, IS_NULLABLE FROM QSYS2.SYSPARMS SP "
                "WHERE specific_schema = ?  AND  specific_name LIKE ?  ESCAPE  '\\'  ORDER BY 2, 3, 14 FOR FETCH ONLY ")
        df, rows = self.open_rows(self.c, 2, text, ("MYLIB", "P%"))
        names = [f["name"] for f in df["fields"]]
        self.assertEqual(names[:6], ["PROCEDURE_CAT", "PROCEDURE_SCHEM", "PROCEDURE_NAME", "COLUMN_NAME",
                                     "COLUMN_TYPE", "DATA_TYPE"])
        self.assertEqual([f["type"] for f in df["fields"]][4:6] + [df["fields"][8]["type"], df["fields"][11]["type"]],
                         [500, 500, 500, 500])
        self.assertEqual(df["fields"][10]["length"], 12)  # VARCHAR(10)
        got = [(r[3], r[4], r[5], r[6], r[7], r[8]) for r in rows]
        # A CASE whose results are not all literals has no type of its own: a VARCHAR.
        self.assertEqual(got, [("G", 1, -8, "GRAPHIC() CCSID 13488", "10", None), ("H", 1, 0, "INTEGER", None, 0),
                               ("A", 1, 12, "VARCHAR", "30", None), ("B", 4, 3, "DECIMAL", "11", 2),
                               ("C", 2, 93, "TIMESTAMP", "26", 6)])

    def test_builtin_procedure_columns(self):
        c = self.c
        c.create_rpb(2, kind=3)
        r, df, mf = c.describe(2, "CALL sysorv/SQLProcedureCols(NULL,?,?,?,?)")
        self.ok(r)
        self.assertEqual([(f["type"], f["length"]) for f in mf["fields"]],
                         [(452, 130), (452, 128), (452, 128), (448, 4002)])
        desc = bytearray(struct.pack(">IIII", 0, 4, 0, 130 + 128 + 128 + 4002))
        for ftype, length in [(453, 130), (453, 128), (453, 128), (449, 4002)]:
            d = bytearray(64)
            struct.pack_into(">HHIHHH", d, 0, 64, ftype, length, 0, 0, 37)
            d[14] = 0xF0
            desc += d
        c.change_descriptor(2, bytes(desc))
        def run(schema, procedure, column):
            values = [(0, e(schema).ljust(130, b"\x40")), (0, e(procedure).ljust(128, b"\x40")),
                      (-1, b"\x00" * 128) if column is None else (0, e(column).ljust(128, b"\x40")),
                      (-1, b"\x00" * 4002)]
            data = struct.pack(">IIHHII", 0, 1, 4, 2, 0, 4388) + b"".join(struct.pack(">h", i) for i, _ in values) + \
                b"".join(v for _, v in values)
            self.ok(c.execute(2, data))
            reply = c.open(2, rows=100, bitmap=0x8E000000)
            fmt = parse_format(reply.item(0x380C))
            from hostsim import parse_result
            out = []
            for row in parse_result(reply.item(0x380E), [f["length"] for f in fmt["fields"]]) if reply.item(0x380E) else []:
                vals = []
                for f, (ind, v) in zip(fmt["fields"], row):
                    if ind < 0:
                        vals.append(None)
                    elif f["type"] == 448:
                        vals.append(v[2:2 + struct.unpack_from(">H", v)[0]].decode("cp037"))
                    elif f["type"] == 500:
                        vals.append(struct.unpack(">h", v)[0])
                    else:
                        vals.append(struct.unpack(">i", v)[0])
                out.append(vals)
            c.close_cursor(2)
            return fmt, out
        self.assertEqual([(r[2], r[3]) for r in run("MYLIB", "P_1", None)[1]],  # '_' is a wildcard
                         [("PX1", "G"), ("PX1", "H"), ("P_1", "A"), ("P_1", "B"), ("P_1", "C")])
        fmt, rows = run("MYLIB", "P\\_1", None)
        self.assertEqual([f["name"] for f in fmt["fields"]],
                         ["PROCEDURE_CAT", "PROCEDURE_SCHEM", "PROCEDURE_NAME", "COLUMN_NAME", "COLUMN_TYPE",
                          "DATA_TYPE", "TYPE_NAME", "COLUMN_SIZE", "BUFFER_LENGTH", "DECIMAL_DIGITS",
                          "NUM_PREC_RADIX", "NULLABLE", "REMARKS", "COLUMN_DEF", "SQL_DATA_TYPE", "SQL_DATETIME_SUB",
                          "CHAR_OCTET_LENGTH", "ORDINAL_POSITION", "IS_NULLABLE"])
        self.assertEqual(rows, [
            ["ZELHOST", "MYLIB", "P_1", "A", 1, 12, "VARCHAR", 30, 30, None, None, 1, None, None, 12, None, 30, 1, "YES"],
            ["ZELHOST", "MYLIB", "P_1", "B", 4, 3, "DECIMAL", 11, 13, 2, 10, 1, None, None, 3, None, None, 2, "YES"],
            ["ZELHOST", "MYLIB", "P_1", "C", 2, 93, "TIMESTAMP", 26, 16, 6, None, 1, None, None, 9, 3, None, 3, "YES"]])
        self.assertEqual([r[3] for r in run("MYLIB", "P%", "H")[1]], ["H"])
        self.assertEqual([(r[1], r[2]) for r in run("%", "P\\_1", None)[1]], [("MYLIB", "P_1")] * 3 + [("OTHER", "P_1")])
        self.assertEqual(run("X' OR 'A'='A", "P'--", None)[1], [])

    def test_privileges(self):
        c = self.c
        table = ("SELECT DISTINCT  TABLE_CAT,  TABLE_SCHEM,  TABLE_NAME,  GRANTOR,  GRANTEE,  PRIVILEGE,  IS_GRANTABLE  "
                 "FROM SYSORV.SQLTBLPRIV  WHERE TABLE_SCHEM = ?  AND  TABLE_NAME = ?  ORDER BY 1, 2, 3, 6, 4  "
                 "FOR FETCH ONLY WITH NC ")
        column = ("SELECT DISTINCT  TABLE_CAT,  TABLE_SCHEM,  TABLE_NAME,  COLUMN_NAME,  GRANTOR,  GRANTEE,  PRIVILEGE,  "
                  "IS_GRANTABLE  FROM SYSORV.SQLCOLPRIV  WHERE TABLE_SCHEM = ?  AND  TABLE_NAME = ?  AND  COLUMN_NAME "
                  "LIKE ?  ESCAPE  '\\'  ORDER BY 1, 2, 3, 4, 7  FOR FETCH ONLY WITH NC ")
        owner = [["ZELHOST", "MYLIB", "T1", "TESTUSER", "TESTUSER", p, "YES"]
                 for p in ("DELETE", "INSERT", "REFERENCES", "SELECT", "UPDATE")]
        self.assertEqual(self.open_rows(c, 2, table, ("MYLIB", "T1"))[1], owner)
        self.ok(c.execute_immediate(9, "GRANT SELECT ON TABLE MYLIB.T1 TO SECOND"))
        self.ok(c.execute_immediate(9, "GRANT UPDATE (NAME) ON MYLIB.T1 TO SECOND WITH GRANT OPTION"))
        rows = self.open_rows(c, 2, table, ("MYLIB", "T1"))[1]
        self.assertEqual(rows, owner[:4] + [["ZELHOST", "MYLIB", "T1", "TESTUSER", "SECOND", "SELECT", "NO"]] + owner[4:])
        df, rows = self.open_rows(c, 3, column, ("MYLIB", "T1", "N%"))
        self.assertEqual([f["name"] for f in df["fields"]][3], "COLUMN_NAME")
        self.assertEqual(sorted((r[3], r[5], r[6], r[7]) for r in rows),
                         [("NAME", "SECOND", "SELECT", "NO"), ("NAME", "SECOND", "UPDATE", "YES"),
                          ("NAME", "TESTUSER", "INSERT", "YES"), ("NAME", "TESTUSER", "REFERENCES", "YES"),
                          ("NAME", "TESTUSER", "SELECT", "YES"), ("NAME", "TESTUSER", "UPDATE", "YES")])
        self.assertEqual([r[6] for r in rows], sorted(r[6] for r in rows))  # ordered by privilege
        self.ok(c.execute_immediate(9, "REVOKE SELECT ON MYLIB.T1 FROM SECOND"))
        self.assertEqual(self.open_rows(c, 2, table, ("MYLIB", "T1"))[1], owner)
        for sql, sqlcode in [("GRANT SELECT ON MYLIB.NOSUCH TO SECOND", -204), ("GRANT EXECUTE ON MYLIB.T1 TO X", -104),
                             ("GRANT UPDATE (NOSUCH) ON MYLIB.T1 TO X", -206)]:
            self.ok(c.execute_immediate(9, sql), 1, sqlcode)
        self.assertEqual(len(self.open_rows(c, 2, table.replace("TABLE_NAME = ?", "TABLE_NAME LIKE ?  ESCAPE  '\\'"),
                                            ("MYLIB", "T%"))[1]), 10)


class ObjectOwner(CatalogSession):
    host = "mod_digits = 0015\nobject_owner = keeper\n"

    def test_the_configured_owner_holds_the_implied_grants(self):
        df, rows = self.open_rows(self.c, 2, "SELECT DISTINCT GRANTOR, GRANTEE FROM SYSORV.SQLTBLPRIV WHERE "
                                             "TABLE_SCHEM = 'MYLIB'")
        self.assertEqual(rows, [["KEEPER", "KEEPER"]])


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
