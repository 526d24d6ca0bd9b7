"""The demo (demo/run_demo.sh) against this build tree, read as its user
reads it: the rows isql prints of the orders and of the sample, the
translation of the ODBC escape, the values, commit and rollback of the
pyodbc script, its tables and columns of the catalog, the host error's
SQLSTATE and text, and the lookup's one
request per execution in the host's wire log; and a failing step ends the
demo with status 1, also when isql reports the failure with status 0."""

import os
import re
import subprocess
import tempfile
import unittest

_HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(_HERE))
BUILD = os.environ.get("ZEL_BUILD_DIR") or os.path.join(ROOT, "build")


def run_demo(env=None):
    p = subprocess.run(["/bin/sh", os.path.join(ROOT, "demo", "run_demo.sh"), BUILD], env=env or dict(os.environ),
                       capture_output=True, timeout=90)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


def isql_tables(out):
    """The statements of the isql step and the cells of the rows isql
    printed for each: {statement: [[cell, ...], ...]} (heading first)."""
    step = out.split("\n== 2.", 1)[1].split("\n== 3.", 1)[0]
    tables, current = {}, None
    for line in step.split("\n"):
        if line.startswith("SQL> "):
            current = tables.setdefault(line[5:], [])
        elif line.startswith("| ") and current is not None:
            current.append([cell.strip() for cell in line.strip().strip("|").split("|")])
    return tables


def section(out, number):
    return out.split("\n== %d." % number, 1)[1].split("\n== ", 1)[0]


class Demo(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.code, cls.out, cls.err = run_demo()

    def test_runs_every_step(self):
        self.assertEqual(self.code, 0, self.out + self.err)
        self.assertTrue(self.out.rstrip().endswith("demo: every step succeeded"), self.out)
        headings = re.findall(r"^== (\d)\.", self.out, re.M)
        self.assertEqual(headings, ["1", "2", "3", "4", "5"])

    def test_isql_prints_the_orders_and_the_sample(self):
        t = isql_tables(self.out)
        find = lambda start: next(v for k, v in t.items() if k.startswith(start))
        self.assertEqual(find("SELECT * FROM ORDERS"), [
            ["ID", "ITEM", "NOTE", "QTY", "PRICE", "DUE", "PLACED"],
            ["1", "Widget", "Gr\xfc\xdfe", "3", "19.99", "2026-01-15", "2026-01-02 09:30:00.250000"],
            ["2", "Gadget", "", "1", "250.00", "", "2026-01-03 17:05:00.000000"],
        ])
        # Row 1 of each sample query, and row 3 (all NULL) as empty cells.
        expected = {
            "SELECT ID, C_SMALLINT": ["1", "12", "123456", "1234567890123", "12345.67", "1234.5678901234", "12.300"],
            "SELECT ID, C_REAL": ["1", "1.5", "3.25", "1.0", "3.141592653589793238462643383279503"],
            "SELECT ID, C_CHAR": ["1", "Hello", "Hello, world", "Gr\xfc\xdfe", "\xdcn\xefc\xf6d\xe9 text",
                                  "0102030405060708", "0011223344556677", "CAFE"],
            "SELECT ID, C_DATE": ["1", "2024-03-05", "13:05:09", "2024-03-05 13:05:09.123456",
                                  "http://zelhost.example/doc.txt", "00000000000000000001"],
            "SELECT ID, C_LONGVARCHAR": ["1", "long text", "graphic \xc4\xd6\xdc", "clob text", "clob 1208 \u20ac"],
            "SELECT ID, C_BLOB": ["1", "00FF10", "dbclob \u65e5\u672c", "<doc>small</doc>"],
        }
        for start, row1 in expected.items():
            rows = find(start)
            self.assertEqual(rows[1:], [row1, ["3"] + [""] * (len(row1) - 1)], start)
        self.assertEqual(find("SELECT ID, T37")[1:], [
            ["1"] + ["Hello World"] * 3, ["3"] + ["Gr\xfc\xdfe, caf\xe9, \xd1and\xfa"] * 3, ["7", "", "", ""]])
        self.assertEqual(find("SELECT {fn UCASE(ITEM)}"), [["ITEM", "QTY", "DUE"], ["WIDGET", "3", "2026-01-15"]])
        self.assertIn("\n  out  SELECT   UCASE(ITEM)  AS ITEM, QTY, DUE FROM ORDERS WHERE DUE >=   '2026-01-01' \n",
                      section(self.out, 4))

    def test_pyodbc_commits_rolls_back_fetches_python_values_and_reads_the_catalog(self):
        py = section(self.out, 3)
        self.assertIn("   rows inserted: 1\n", py)
        self.assertIn("-- commit\n   ORDERS holds 6 rows\n", py)
        self.assertIn("   before the rollback ORDERS holds 7 rows\n"
                      "   after the rollback ORDERS holds 6 rows; order 7: None\n", py)
        self.assertIn("   (1, 'Widget', 'Gr\xfc\xdfe', Decimal('19.99'), datetime.date(2026, 1, 15), "
                      "datetime.datetime(2026, 1, 2, 9, 30, 0, 250000))\n"
                      "   (3, 'Sprocket', 'clef \U0001d11e', Decimal('4.75'), datetime.date(2026, 2, 1), "
                      "datetime.datetime(2026, 1, 20, 8, 15, 0, 125000))\n"
                      "   (4, 'Washer', 'Unterlegscheibe', Decimal('0.02'), datetime.date(2026, 3, 1), None)\n", py)
        self.assertIn("UTF-8 'A\U0001d11eB', UTF-16 'A\U0001d11eB'\n   types: Decimal, date, datetime, str\n", py)
        self.assertIn("   tables: ALLTYPES, EMPTYT, LOBTYPES, ONEROW, ORDERS, TEXTS\n", py)
        catalog = py.split("-- the catalog", 1)[1].split("\n-- ", 1)[0].split("\n")[3:]
        self.assertEqual([line.split() for line in catalog], [
            ["ID", "INTEGER", "10", "0", "NO"], ["ITEM", "VARCHAR", "20", "YES"],
            ["NOTE", "VARGRAPHIC()", "CCSID", "1200", "20", "YES"], ["QTY", "SMALLINT", "5", "0", "YES"],
            ["PRICE", "DECIMAL", "9", "2", "YES"], ["DUE", "DATE", "10", "YES"], ["PLACED", "TIMESTAMP", "26", "6", "YES"]])
        self.assertRegex(py, r"SQLSTATE 42S02: \[42S02\] .*SQL0204 - NOSUCH not found\. \(-204\)")
        self.assertIn("   order 1: Widget x 3\n   order 3: Sprocket x 12\n   order 4: Washer x 75\n", py)

    def test_the_host_saw_one_request_per_execution_of_the_lookup(self):
        host = section(self.out, 5)
        self.assertIn("the lookup's requests in order, after its sign-on:\n"
                      "  set SQL attributes\n"
                      "  create SQL package\n"
                      "  create request parameter block\n"
                      "  prepare and describe\n"
                      "  change marker descriptor\n"
                      "  open, describe and fetch x 3\n", host)
        # The parameter array is one execute: the pyodbc session executes
        # three times (the INSERT, the array, order 7).
        execute = next(line for line in host.split("\n") if line.startswith("execute "))
        self.assertEqual(execute.split()[1:], ["2", "3", ".", "."])


class DemoFailures(unittest.TestCase):
    def test_a_failing_step_ends_the_demo_with_status_1(self):
        # isql answers 0 even when a statement failed: the demo reads its
        # output. A stand-in isql that fails either way stops the demo.
        for status in (0, 1):
            with tempfile.TemporaryDirectory(prefix="zeldemo-test-") as d:
                with open(os.path.join(d, "isql"), "w") as f:
                    f.write("#!/bin/sh\necho '[ISQL]ERROR: Could not SQLPrepare'\nexit %d\n" % status)
                os.chmod(os.path.join(d, "isql"), 0o755)
                env = dict(os.environ, PATH=d + os.pathsep + os.environ.get("PATH", ""))
                code, out, err = run_demo(env)
            self.assertEqual(code, 1, out + err)
            self.assertIn("demo: the isql session failed", err)
            self.assertNotIn("== 3.", out)
            self.assertNotIn("every step succeeded", out)


if __name__ == "__main__":
    unittest.main()
