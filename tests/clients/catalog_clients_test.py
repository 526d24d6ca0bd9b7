"""The catalog in whole sessions of real clients through the unixODBC
Driver Manager against the host simulator: iusql's help lists the tables
of the job's libraries and the columns of a table, and pyodbc's tables(),
columns(), primaryKeys(), foreignKeys(), statistics() and getTypeInfo()
give the rows of the catalog fixture, and procedures() and procedureColumns() its
procedures on each road."""

import os
import subprocess
import sys
import tempfile
import unittest

_HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(_HERE), "support"))

from hostsim import HostSim  # noqa: E402

DRIVER = os.environ.get("ZEL_DRIVER_PATH", "")

FIXTURE = [
    "CREATE SCHEMA MYLIB",
    "CREATE SCHEMA OTHER",
    "CREATE TABLE MYLIB.T1 (ID INTEGER NOT NULL PRIMARY KEY, NAME CHAR(10), AMT DECIMAL(11, 2), "
    "G GRAPHIC(10) CCSID 13488, TS TIMESTAMP, D DOUBLE)",
    "CREATE INDEX MYLIB.T1_NAME ON MYLIB.T1 (NAME DESC)",
    "CREATE VIEW MYLIB.V1 AS SELECT ID, NAME FROM MYLIB.T1",
    "CREATE TABLE MYLIB.T2 (T1ID INTEGER REFERENCES MYLIB.T1 (ID) ON DELETE CASCADE)",
    "CREATE TABLE MYLIB.\"my tab\" (X INTEGER)",
    "CREATE TABLE OTHER.T1 (Y INTEGER)",
]


class Session:
    """A simulator at modification level 15 and private ini files with a
    data source SIM (its extra values from `dsn`)."""

    def __init__(self, dsn="", extra=""):
        self.sim = HostSim(host="mod_digits = 0015\n", extra=extra)
        self.dir = tempfile.TemporaryDirectory(prefix="zelcatalog-")
        d = self.dir.name
        with open(os.path.join(d, "odbcinst.ini"), "w") as f:
            f.write("[zelodbc]\nDriver = %s\nThreading = 0\n" % DRIVER)
        with open(os.path.join(d, "odbc.ini"), "w") as f:
            f.write("[SIM]\nDriver = zelodbc\nSystem = 127.0.0.1:%d\n%s" % (self.sim.port, dsn))
        self.env = dict(os.environ, ODBCSYSINI=d, ODBCINSTINI="odbcinst.ini", ODBCINI=os.path.join(d, "odbc.ini"))

    def close(self):
        self.dir.cleanup()
        self.sim.__exit__(None, None, None)

    def client(self, program, statements):
        p = subprocess.run([program, "-b", "-c", "-d|", "SIM", "TESTUSER", "test-pass-1"],
                           input=("\n".join(statements) + "\n").encode(), env=self.env, capture_output=True,
                           timeout=60)
        return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")

    def python(self, script):
        p = subprocess.run(["/usr/bin/python3", "-c", script], env=self.env, capture_output=True, text=True,
                           timeout=60)
        return p.returncode, p.stdout + p.stderr


class IusqlHelp(unittest.TestCase):
    def test_help_lists_tables_and_columns(self):
        s = Session()
        try:
            code, out, err = s.client("iusql", FIXTURE + ["help", "help T1"])
            self.assertEqual(code, 0, err)
            lines = out.rstrip("\n").split("\n")
            tables = [line.split("|") for line in lines if line.count("|") == 4]
            names = {(t[1], t[2], t[3]) for t in tables}
            for expected in [("MYLIB", "T1", "TABLE"), ("MYLIB", "V1", "VIEW"), ("MYLIB", "my tab", "TABLE"),
                             ("OTHER", "T1", "TABLE")]:
                self.assertIn(expected, names, out)
            columns = [line.split("|") for line in lines if line.count("|") == 17]
            t1 = [(c[1], c[3], c[5]) for c in columns if c[2] == "T1"]
            self.assertIn(("MYLIB", "ID", "INTEGER"), t1, out)
            self.assertIn(("MYLIB", "G", "GRAPHIC() CCSID 13488"), t1, out)
            self.assertIn(("OTHER", "Y", "INTEGER"), t1, out)
        finally:
            s.close()


PYODBC_SCRIPT = r"""
import pyodbc
c = pyodbc.connect('DSN=SIM;UID=TESTUSER;PWD=test-pass-1', autocommit=True)
cur = c.cursor()
for sql in FIXTURE:
    cur.execute(sql)
db = c.getinfo(pyodbc.SQL_DATABASE_NAME)
print(sorted((r.table_name, r.table_type) for r in cur.tables(schema='MYLIB')))
print(all(r.table_cat == db for r in cur.tables(schema='MYLIB')))
print([(r.column_name, r.data_type, r.type_name, r.column_size, r.is_nullable)
       for r in cur.columns(table='T1', schema='MYLIB')])
print([(r.column_name, r.key_seq, r.pk_name) for r in cur.primaryKeys('T1', schema='MYLIB')])
print([(r.fktable_name, r.fkcolumn_name, r.pkcolumn_name, r.update_rule, r.delete_rule, r.fk_name, r.pk_name)
       for r in cur.foreignKeys(table='T1', schema='MYLIB')])
print([(r.non_unique, r.index_name, r.column_name, r.asc_or_desc)
       for r in cur.statistics('T1', schema='MYLIB') if r.type != 0])
types = [r.type_name for r in cur.getTypeInfo()]
print(len(types), types[-1])
print([r.type_name for r in cur.getTypeInfo(pyodbc.SQL_WVARCHAR)])
c.close()
"""


PROCEDURES = """[procedure MYLIB.P_1]
parameter = IN A VARCHAR(30)
parameter = OUT B DECIMAL(11,2)
parameter = INOUT C TIMESTAMP
[procedure MYLIB.PX1]
parameter = IN G GRAPHIC(10) CCSID 13488
parameter = IN H INTEGER NOT NULL
"""

PYODBC_PROCEDURES = r"""
import pyodbc
c = pyodbc.connect('DSN=SIM;UID=TESTUSER;PWD=test-pass-1', autocommit=True)
cur = c.cursor()
for sql in FIXTURE:
    cur.execute(sql)
print([(r.procedure_schem, r.procedure_name, r.num_input_params, r.num_output_params, r.procedure_type)
       for r in cur.procedures(schema='MYLIB')])
print([(r.column_name, r.column_type, r.data_type, r.type_name, r.column_size)
       for r in cur.procedureColumns(procedure='P\\_1', schema='MYLIB')])
c.close()
"""


class PyodbcCatalog(unittest.TestCase):
    def test_procedures(self):
        for dsn in ["", "CatalogOptions = 19\n", "CatalogOptions = 23\n"]:
            s = Session(dsn=dsn, extra=PROCEDURES)
            try:
                code, out = s.python("FIXTURE = %r\n%s" % (FIXTURE[:2], PYODBC_PROCEDURES))
                self.assertEqual(code, 0, out)
                self.assertEqual(out.strip().split("\n"), [
                    str([("MYLIB", "PX1", 2, 0, 1), ("MYLIB", "P_1", 1, 1, 1)]),
                    str([("A", 1, 12, "VARCHAR", 30), ("B", 4, 3, "DECIMAL", 11), ("C", 2, 93, "TIMESTAMP", 26)]),
                ], dsn)
            finally:
                s.close()

    def test_catalog_methods(self):
        s = Session()
        try:
            code, out = s.python("FIXTURE = %r\n%s" % (FIXTURE, PYODBC_SCRIPT))
            self.assertEqual(code, 0, out)
            self.assertEqual(out.strip().split("\n"), [
                str(sorted([("T1", "TABLE"), ("V1", "VIEW"), ("T2", "TABLE"), ("my tab", "TABLE")])),
                "True",
                str([("ID", 4, "INTEGER", 10, "NO"), ("NAME", 1, "CHAR", 10, "YES"), ("AMT", 3, "DECIMAL", 11, "YES"),
                     ("G", -8, "GRAPHIC() CCSID 13488", 10, "YES"), ("TS", 93, "TIMESTAMP", 26, "YES"),
                     ("D", 8, "DOUBLE", 15, "YES")]),
                str([("ID", 1, "T1_PK")]),
                str([("T2", "T1ID", "ID", 3, 0, "T2_FK1", "T1_PK")]),
                str([(0, "T1_PK", "ID", "A"), (1, "T1_NAME", "NAME", "D")]),
                "24 XML",
                str(["VARGRAPHIC() CCSID 13488", "VARGRAPHIC() CCSID 1200"]),
            ])
        finally:
            s.close()


if __name__ == "__main__":
    unittest.main()
