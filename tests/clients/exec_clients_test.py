"""Statements in whole sessions of real clients through the unixODBC Driver
Manager against the host simulator on a database file: isql (prepared and
executed directly) and iusql run DDL and DML with an escape clause and
report the row counts, a failing statement shows the host's message, and
pyodbc executes with parameters of every type class it binds and sends
executemany as one parameter array. The tests read the file back."""

import os
import sqlite3
import subprocess
import sys
import tempfile
import unittest

_HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(_HERE), "support"))

from hostsim import HostSim  # noqa: E402

DRIVER = os.environ.get("ZEL_DRIVER_PATH", "")


class Session:
    """A simulator serving a database file of its own, and private ini
    files with a data source SIM."""

    def __init__(self):
        self.dir = tempfile.TemporaryDirectory(prefix="zelexec-")
        d = self.dir.name
        self.database = os.path.join(d, "exec.db")
        self.sim = HostSim(host="database = %s\n" % self.database)
        with open(os.path.join(d, "odbcinst.ini"), "w") as f:
            f.write("[zelodbc]\nDriver = %s\nThreading = 0\n" % DRIVER)
        with open(os.path.join(d, "odbc.ini"), "w") as f:
            f.write("[SIM]\nDriver = zelodbc\nSystem = 127.0.0.1:%d\n" % self.sim.port)
        self.env = dict(os.environ, ODBCSYSINI=d, ODBCINSTINI="odbcinst.ini", ODBCINI=os.path.join(d, "odbc.ini"))

    def close(self):
        self.sim.__exit__(None, None, None)
        self.dir.cleanup()

    def client(self, args, statements):
        env = self.env
        if args[0] == "iusql" and "ASAN_OPTIONS" in env:
            # iusql copies a statement's text onto itself (strncpy with one
            # buffer as source and target), which the sanitizer's string
            # checks stop before the driver is called.
            env = dict(env, ASAN_OPTIONS=env["ASAN_OPTIONS"] + ":replace_str=0")
        p = subprocess.run(args + ["SIM", "TESTUSER", "test-pass-1"], input="\n".join(statements) + "\n",
                           env=env, capture_output=True, text=True, timeout=60)
        return p.returncode, p.stdout, p.stderr

    def python(self, script):
        p = subprocess.run(["/usr/bin/python3", "-c", script], env=self.env, capture_output=True, text=True,
                           timeout=60)
        return p.returncode, p.stdout + p.stderr

    def rows(self, query):
        with sqlite3.connect(self.database) as db:
            return db.execute(query).fetchall()

    def tables(self):
        return [r[0] for r in self.rows("SELECT name FROM sqlite_master WHERE type = 'table'")]


CHANGES = [
    "CREATE TABLE T1 (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20), D DATE)",
    "INSERT INTO T1 VALUES (1, 'one', {d '2024-03-05'}), (2, 'two', {d '2024-03-06'}), "
    "(3, {fn UCASE('three')}, NULL)",
    "UPDATE T1 SET NAME = 'TWO' WHERE ID >= 2",
    "DELETE FROM T1 WHERE ID = 3",
]


class IsqlRunsStatements(unittest.TestCase):
    # isql prepares each statement, or with -e executes it directly; -3
    # makes it an ODBC 3 application, to which the Driver Manager passes
    # the driver's SQLSTATEs as they stand.
    ROADS = [("isql", ["isql", "-b", "-v", "-3"], "[42S02]"),
             ("isql -e", ["isql", "-b", "-v", "-3", "-e"], "[42S02]"),
             ("isql, ODBC 2", ["isql", "-b", "-v"], "[S0002]"),
             # iusql prints the message without its SQLSTATE.
             ("iusql", ["iusql", "-b", "-v"], "")]

    def test_ddl_and_dml_report_row_counts_and_errors(self):
        for name, args, state in self.ROADS:
            with self.subTest(name):
                s = Session()
                try:
                    code, out, err = s.client(args, CHANGES)
                    self.assertEqual(code, 0, err)
                    counts = [line for line in out.split("\n") if line.startswith("SQLRowCount")]
                    self.assertEqual(counts, ["SQLRowCount returns %d" % n for n in (0, 3, 2, 1)], out)
                    self.assertEqual(s.rows("SELECT ID, NAME, D FROM T1 ORDER BY ID"),
                                     [(1, "one", "2024-03-05"), (2, "TWO", "2024-03-06")])

                    code, out, err = s.client(args, ["SELECT * FROM NOSUCH", "DROP TABLE T1"])
                    self.assertEqual(code, 0, err)
                    self.assertIn(state + "[Nimbrel][ODBC Driver][Host]SQL0204 - NOSUCH not found.", out)
                    self.assertNotIn("T1", s.tables())
                finally:
                    s.close()


PYODBC_SCRIPT = r"""
import datetime, decimal, pyodbc
c = pyodbc.connect('DSN=SIM;UID=TESTUSER;PWD=test-pass-1', autocommit=True)
cur = c.cursor()
cur.execute('CREATE TABLE P (ID INTEGER, I INTEGER, BI BIGINT, F DOUBLE, N DECIMAL(15,2), S VARCHAR(40), '
            'W VARGRAPHIC(40) CCSID 1200, B VARBINARY(16), BO SMALLINT, D DATE, T TIME, TS TIMESTAMP, Z INTEGER)')
insert = 'INSERT INTO P VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)'
cur.execute(insert, 1, 42, -9007199254740993, 2.5, decimal.Decimal('-1234.56'), 'Gr\u00fc\u00dfe',
            '\u4e2d\u6587 text', b'\x00\x01\xfe', True, datetime.date(2024, 3, 5), datetime.time(13, 5, 9),
            datetime.datetime(2024, 3, 5, 13, 5, 9), None)
print('rowcount', cur.rowcount)
cur.execute(insert, 2, None, None, None, None, None, None, None, False, None, None, None, None)
cur.execute('CREATE TABLE M (ID INTEGER, V VARCHAR(10))')
cur.fast_executemany = True
cur.executemany('INSERT INTO M VALUES (?, ?)', [(i, 'v%d' % i) for i in range(5)])
c.close()
"""


class PyodbcParameters(unittest.TestCase):
    def test_every_type_class_and_one_array_for_executemany(self):
        s = Session()
        try:
            code, out = s.python(PYODBC_SCRIPT)
            self.assertEqual(code, 0, out)
            self.assertEqual(out.strip(), "rowcount 1")
            # pyodbc takes a timestamp's fraction digits from SQLGetTypeInfo,
            # which the driver does not answer yet: it sends whole seconds.
            self.assertEqual(s.rows("SELECT * FROM P ORDER BY ID"), [
                (1, 42, -9007199254740993, 2.5, "-1234.56", "Gr\u00fc\u00dfe", "\u4e2d\u6587 text", b"\x00\x01\xfe",
                 1, "2024-03-05", "13:05:09", "2024-03-05 13:05:09.000000", None),
                (2, None, None, None, None, None, None, None, 0, None, None, None, None)])
            self.assertEqual(s.rows("SELECT ID, V FROM M ORDER BY ID"), [(i, "v%d" % i) for i in range(5)])
            # executemany: one execute carrying the five rows.
            executes = [e for e in s.sim.wire_log() if e.get("dir") == "in" and e.get("request") == "0x1805"]
            data = [i["value"]["rows"] for e in executes for i in e.get("items", []) if i.get("cp") == "0x381F"]
            self.assertEqual(data[-1], 5)
            self.assertEqual(len(executes), 3)
        finally:
            s.close()


if __name__ == "__main__":
    unittest.main()
