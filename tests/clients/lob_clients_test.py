"""LOBs, CALL and the SQL package in whole sessions of real clients through
the unixODBC Driver Manager against the host simulator, with MaxFieldLength
at its default so that LOBs of more than 32 KB travel as locators: pyodbc
inserts and reads back a 5 MB str and a 5 MB bytes value, calls a procedure
with parameters and walks its result sets with nextset(), and runs a
packaged statement on a second connection; isql shows a CALL's first
result set."""

import os
import subprocess
import sys
import tempfile
import unittest

_HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(_HERE), "support"))

from hostsim import HostSim  # noqa: E402

DRIVER = os.environ.get("ZEL_DRIVER_PATH", "")

PROCEDURES = """[procedure QGPL.SETS]
parameter = IN N INTEGER
result_sets = 3
step = result SELECT X FROM ONEROW
step = result SELECT ID, C_VARCHAR FROM ALLTYPES WHERE ID <= :N ORDER BY ID
step = result SELECT C_INTEGER, C_DATE FROM ALLTYPES WHERE ID = 1
"""


class Session:
    """A simulator with the registry's procedures above, and private ini
    files with a data source SIM (its extra values from `dsn`)."""

    def __init__(self, dsn=""):
        self.sim = HostSim(extra=PROCEDURES)
        self.dir = tempfile.TemporaryDirectory(prefix="zellob-")
        d = self.dir.name
        with open(os.path.join(d, "odbcinst.ini"), "w") as f:
            f.write("[zelodbc]\nDriver = %s\nThreading = 0\n" % DRIVER)
        with open(os.path.join(d, "odbc.ini"), "w") as f:
            f.write("[SIM]\nDriver = zelodbc\nSystem = 127.0.0.1:%d\nCCSID = 1208\n%s" % (self.sim.port, dsn))
        self.env = dict(os.environ, ODBCSYSINI=d, ODBCINSTINI="odbcinst.ini", ODBCINI=os.path.join(d, "odbc.ini"))

    def close(self):
        self.dir.cleanup()
        self.sim.__exit__(None, None, None)

    def python(self, script):
        p = subprocess.run(["/usr/bin/python3", "-c", script], env=self.env, capture_output=True, text=True,
                           timeout=120)
        return p.returncode, p.stdout + p.stderr

    def isql(self, statements):
        p = subprocess.run(["isql", "-b", "-c", "-d|", "SIM", "TESTUSER", "test-pass-1"],
                           input=("\n".join(statements) + "\n").encode(), env=self.env, capture_output=True,
                           timeout=60)
        return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


class LobsCallAndPackage(unittest.TestCase):
    def setUp(self):
        self.s = Session()

    def tearDown(self):
        self.s.close()

    def test_pyodbc_inserts_and_reads_back_large_values(self):
        code, out = self.s.python(r"""
import pyodbc
c = pyodbc.connect('DSN=SIM;UID=TESTUSER;PWD=test-pass-1', autocommit=True)
cur = c.cursor()
cur.execute("CREATE TABLE BIG (ID INTEGER, T CLOB(10M) CCSID 1208, B BLOB(10M))")
text = ("Grüße, café " * 500000)[:5 * 1024 * 1024]
data = bytes(range(256)) * (5 * 1024 * 1024 // 256)
cur.execute("INSERT INTO BIG VALUES (1, ?, ?)", text, data)
row = cur.execute("SELECT T, B FROM BIG WHERE ID = 1").fetchone()
assert row[0] == text, (len(row[0]), len(text))
assert row[1] == data, (len(row[1]), len(data))
print("ok", len(text), len(data))
""")
        self.assertEqual(code, 0, out)
        self.assertIn("ok", out)

    def test_pyodbc_walks_the_result_sets_of_a_call(self):
        code, out = self.s.python(r"""
import pyodbc
c = pyodbc.connect('DSN=SIM;UID=TESTUSER;PWD=test-pass-1', autocommit=True)
cur = c.cursor()
cur.execute("{call QGPL.SETS(?)}", 2)
sets = [[tuple(r) for r in cur.fetchall()]]
while cur.nextset():
    sets.append([tuple(r) for r in cur.fetchall()])
print(sets)
""")
        self.assertEqual(code, 0, out)
        self.assertIn("[[(1,)], [(1, 'Hello, world'), (2, '0123456789012345678901234567890123456789')], "
                      "[(123456, datetime.date(2024, 3, 5))]]", out)

    def test_pyodbc_runs_a_packaged_statement_on_a_second_connection(self):
        code, out = self.s.python(r"""
import pyodbc
cs = ('DSN=SIM;UID=TESTUSER;PWD=test-pass-1;ExtendedDynamic=1;DefaultPkgLibrary=QGPL;'
      'DefaultPackage=A/DEFAULT(ORV),2,0,0,1,512')
results = []
for _ in range(2):
    c = pyodbc.connect(cs, autocommit=True)
    results.append([tuple(r) for r in c.cursor().execute(
        "SELECT ID, C_VARCHAR FROM ALLTYPES WHERE ID <= ? ORDER BY ID", 2).fetchall()])
    c.close()
assert results[0] == results[1], results
print("ok", results[0])
""")
        self.assertEqual(code, 0, out)
        self.assertIn("ok", out)
        # The second connection found the statement in the package.
        self.assertEqual(len(self.s.sim.frames("in", "0x1803")), 1)

    def test_isql_shows_the_first_result_set_of_a_call(self):
        code, out, err = self.s.isql(["CALL QGPL.SETS(2)"])
        self.assertEqual(code, 0, err)
        # The first set, then (isql asks for more results) the others.
        self.assertEqual(out.rstrip("\n").split("\n")[:3], ["X", "1", "ID|C_VARCHAR"])


if __name__ == "__main__":
    unittest.main()
