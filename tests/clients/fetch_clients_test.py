"""Result sets in whole sessions of real clients through the unixODBC
Driver Manager against the host simulator: isql and iusql print every host
type of the sample in both families of data formats and in every CCSID of
its text table, a CHAR column cut of its trailing blanks, and pyodbc's
fetchone, fetchmany, fetchall and skip across block boundaries give the
right Python values."""

import datetime
import decimal
import os
import subprocess
import sys
import tempfile
import unittest

_HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(_HERE), "support"))

from hostsim import HostSim  # noqa: E402

DRIVER = os.environ.get("ZEL_DRIVER_PATH", "")

# What isql prints (-b -c -d'|') for each query of the sample, in the
# simulator's basic and extended formats alike (SUB, U+001A, stands for
# a character the column's CCSID cannot hold).
SAMPLE = [
    ('SELECT * FROM ALLTYPES ORDER BY ID', [
        'ID|C_SMALLINT|C_INTEGER|C_BIGINT|C_REAL|C_DOUBLE|C_DEC15|C_DEC31|C_NUMERIC|C_DECFLOAT16|C_DECFLOAT34|C_CHAR|C_VARCHAR|C_CHARBIT|C_BINARY|C_VARBINARY|C_GRAPHIC|C_VARGRAPHIC|C_DATE|C_TIME|C_TIMESTAMP|C_DATALINK|C_ROWID',
        '1|12|123456|1234567890123|1.5|3.25|12345.67|1234.5678901234|12.300|1.0|3.141592653589793238462643383279503|Hello     |Hello, world|0102030405060708|0011223344556677|CAFE|Gr\xfc\xdfe     |\xdcn\xefc\xf6d\xe9 text|2024-03-05|13:05:09|2024-03-05 13:05:09.123456|http://zelhost.example/doc.txt|00000000000000000001',
        '2|-32768|2147483647|-9223372036854775808|3.402823E+38|-1.7976931348623157E+308|-9999999999999.99|999999999999999999999.9999999999|-999999.999|9.999999999999999E+384|-9.999999999999999999999999999999999E+6144|ZZZZZZZZZZ|0123456789012345678901234567890123456789|FFFFFFFFFFFFFFFF|FFFFFFFFFFFFFFFF|00112233445566778899AABBCCDDEEFF|\xc0\xc9\xce\xd5\xdc\xe0\xe9\xee\xf5\xfc|\u0100\u0101\u0102\u0103\u0104\u0105\u0106\u0107\u0108\u0109\u010a\u010b\u010c\u010d\u010e\u010f\u0110\u0111\u0112\u0113\u0114\u0115\u0116\u0117\u0118\u0119\u011a\u011b\u011c\u011d\u011e\u011f\u0120\u0121\u0122\u0123\u0124\u0125\u0126\u0127|2039-12-31|23:59:59|9999-12-31 23:59:59.999999|http://zelhost.example/abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefg|0102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F2021222324252627FF',
        '3||||||||||||||||||||||',
        '4|0|0|0|0|0|0|0|-0.000|0|0.00|          |abc   |0000000000000000|0000000000000000||          ||1970-01-01|00:00:00|1970-01-01 00:00:00.000000||',
    ]),
    ('SELECT ID, T37, T273, T1208, C37, G1200, G13488, TBIT FROM TEXTS ORDER BY ID', [
        'ID|T37|T273|T1208|C37|G1200|G13488|TBIT',
        '1|Hello World|Hello World|Hello World|Hello World         |Hello World|Hello World         |48656C6C6F20576F726C64',
        '2|[]{}!|~^@#$\\|[]{}!|~^@#$\\|[]{}!|~^@#$\\|[]{}!|~^@#$\\        |[]{}!|~^@#$\\|[]{}!|~^@#$\\        |5B5D7B7D217C7E5E4023245C',
        '3|Gr\xfc\xdfe, caf\xe9, \xd1and\xfa|Gr\xfc\xdfe, caf\xe9, \xd1and\xfa|Gr\xfc\xdfe, caf\xe9, \xd1and\xfa|Gr\xfc\xdfe, caf\xe9, \xd1and\xfa  |Gr\xfc\xdfe, caf\xe9, \xd1and\xfa|Gr\xfc\xdfe, caf\xe9, \xd1and\xfa  |4772C3BCC39F652C20636166C3A92C20C391616E64C3BA',
        '4|\x1a\x1a\x1a\x1a|\x1a\x1a\x1a\x1a|\u4e2d\u6587\u5b57\u4e32|\x1a\x1a\x1a\x1a                |\u4e2d\u6587\u5b57\u4e32|\u4e2d\u6587\u5b57\u4e32                |E4B8ADE69687E5AD97E4B8B2',
        '5|A\x1aB|A\x1aB|A\U0001d11eB|A\x1aB                 |A\U0001d11eB|A\U0001d11eB                |41F09D849E42',
        '6||||                    ||                    |',
        '7|||||||',
    ]),
    ('SELECT ID, T937 FROM TEXTS WHERE ID <> 5 ORDER BY ID', [
        'ID|T937',
        '1|Hello World',
        '2|[]{}!|~^@#$\\',
        '3|Gr\x1a\x1ae, caf\x1a, \x1aand\x1a',
        '4|\u4e2d\u6587\u5b57\u4e32',
        '6|',
        '7|',
    ]),
    ('SELECT * FROM LOBTYPES WHERE ID <> 2 ORDER BY ID', [
        'ID|C_LONGVARCHAR|C_LONGVARGRAPHIC|C_CLOB|C_CLOB1208|C_BLOB|C_DBCLOB|C_XML',
        '1|long text|graphic \xc4\xd6\xdc|clob text|clob 1208 \u20ac|00FF10|dbclob \u65e5\u672c|<doc>small</doc>',
        '3|||||||',
        '4|||||||',
    ]),
]


class Session:
    """A simulator with the given [sql] settings, and private ini files with
    a data source SIM (its extra values from `dsn`)."""

    def __init__(self, sql="", dsn=""):
        self.sim = HostSim(extra="[sql]\n" + sql if sql else "")
        self.dir = tempfile.TemporaryDirectory(prefix="zelfetch-")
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
        env = self.env
        if program == "iusql" and "ASAN_OPTIONS" in env:
            # iusql copies a statement's text onto itself (strncpy with one
            # buffer as source and target), which the sanitizer's string
            # checks stop before the driver is called.
            env = dict(env, ASAN_OPTIONS=env["ASAN_OPTIONS"] + ":replace_str=0")
        p = subprocess.run([program, "-b", "-c", "-d|", "SIM", "TESTUSER", "test-pass-1"],
                           input=("\n".join(statements) + "\n").encode(), env=env, capture_output=True,
                           timeout=60)
        return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")

    def python(self, script):
        p = subprocess.run(["/usr/bin/python3", "-c", script], env=self.env, capture_output=True, text=True,
                           timeout=60)
        return p.returncode, p.stdout + p.stderr


class IsqlPrintsTheSample(unittest.TestCase):
    def check(self, sql):
        # A maximum field length above the sample's LOB columns keeps their
        # values inline in the rows, as isql prints them.
        s = Session(sql, dsn="MaxFieldLength = 1024\n")
        try:
            code, out, err = s.client("isql", [q for q, _ in SAMPLE])
            self.assertEqual(code, 0, err)
            expected = [line for _, lines in SAMPLE for line in lines]
            self.assertEqual(out.rstrip("\n").split("\n"), expected)
        finally:
            s.close()

    def test_basic_formats(self):
        self.check("")

    def test_extended_formats(self):
        self.check("formats = extended\n")

    def test_iusql_prints_the_same_ascii_values(self):
        # iusql reads SQL_C_WCHAR and prints each UTF-16 unit as one byte:
        # the columns of ASCII text compare with isql's.
        s = Session()
        try:
            code, out, err = s.client(
                "iusql", ["SELECT ID, C_INTEGER, C_BIGINT, C_DEC15, C_NUMERIC, C_CHAR, C_VARCHAR, C_BINARY, C_DATE, "
                          "C_TIME, C_TIMESTAMP FROM ALLTYPES ORDER BY ID", "SELECT ID, T37, G1200 FROM TEXTS WHERE ID < 3"])
            self.assertEqual(code, 0, err)
            self.assertEqual(out.rstrip("\n").split("\n"), [
                "ID|C_INTEGER|C_BIGINT|C_DEC15|C_NUMERIC|C_CHAR|C_VARCHAR|C_BINARY|C_DATE|C_TIME|C_TIMESTAMP",
                "1|123456|1234567890123|12345.67|12.300|Hello     |Hello, world|0011223344556677|2024-03-05|13:05:09|"
                "2024-03-05 13:05:09.123456",
                "2|2147483647|-9223372036854775808|-9999999999999.99|-999999.999|ZZZZZZZZZZ|"
                "0123456789012345678901234567890123456789|FFFFFFFFFFFFFFFF|2039-12-31|23:59:59|9999-12-31 23:59:59.999999",
                "3||||||||||",
                "4|0|0|0|-0.000|          |abc   |0000000000000000|1970-01-01|00:00:00|1970-01-01 00:00:00.000000",
                "ID|T37|G1200",
                "1|Hello World|Hello World",
                "2|[]{}!|~^@#$\\|[]{}!|~^@#$\\",
            ])
        finally:
            s.close()

    def test_trailing_blanks_cut_from_char(self):
        # Debug bit 0x2000 cuts the trailing blanks of CHAR columns.
        s = Session(dsn="Debug = 8192\n")
        try:
            code, out, err = s.client("isql", ["SELECT ID, C_CHAR, C_VARCHAR FROM ALLTYPES ORDER BY ID"])
            self.assertEqual(code, 0, err)
            self.assertEqual(out.rstrip("\n").split("\n"), [
                "ID|C_CHAR|C_VARCHAR", "1|Hello|Hello, world", "2|ZZZZZZZZZZ|0123456789012345678901234567890123456789",
                "3||", "4||abc   "])
        finally:
            s.close()


PYODBC_SCRIPT = r"""
import datetime, decimal, pyodbc
c = pyodbc.connect('DSN=SIM;UID=TESTUSER;PWD=test-pass-1', autocommit=True)
cur = c.cursor()
cur.execute('CREATE TABLE B (N INTEGER, D DECIMAL(15,2), T TIMESTAMP, V VARCHAR(20), G VARGRAPHIC(10) CCSID 1200)')
cur.execute('INSERT INTO B VALUES ' + ', '.join(
    "(%d, %d.25, '2024-01-%02d 10:00:00.%06d', 'R%d', 'G%d')" % (n, n, n, n * 11, n, n) for n in range(1, 24)))
cur.execute('SELECT N, D, T, V, G FROM B ORDER BY N')
rows = [cur.fetchone(), cur.fetchone(), cur.fetchone()]
rows += cur.fetchmany(5)
cur.skip(6)
rows += cur.fetchall()
print([r[0] for r in rows])
ok = all(r[1] == decimal.Decimal('%d.25' % r[0]) and r[2] == datetime.datetime(2024, 1, r[0], 10, 0, 0, r[0] * 11)
         and r[3] == 'R%d' % r[0] and r[4] == 'G%d' % r[0] for r in rows)
print('values', ok)
cur.execute('SELECT C_DEC15, C_DATE, C_TIMESTAMP, C_BINARY, C_VARGRAPHIC FROM ALLTYPES WHERE ID = 1')
r = cur.fetchone()
print(r[0] == decimal.Decimal('12345.67'), r[1] == datetime.date(2024, 3, 5),
      r[2] == datetime.datetime(2024, 3, 5, 13, 5, 9, 123456), r[3] == bytes.fromhex('0011223344556677'))
cur.execute('SELECT T1208, G1200, G13488 FROM TEXTS WHERE ID = 5')
r = cur.fetchone()
print(r[0] == 'A\U0001D11EB', r[1] == 'A\U0001D11EB', r[2].rstrip() == 'A\U0001D11EB')
c.close()
"""


class PyodbcValues(unittest.TestCase):
    def test_fetches_across_block_boundaries(self):
        # Blocks of at most 7 rows: every fetch method crosses them.
        s = Session("max_block_rows = 7\n")
        try:
            code, out = s.python(PYODBC_SCRIPT)
            self.assertEqual(code, 0, out)
            lines = out.strip().split("\n")
            self.assertEqual(lines[0], str([1, 2, 3, 4, 5, 6, 7, 8] + list(range(15, 24))))
            self.assertEqual(lines[1:], ["values True", "True True True True", "True True True"])
        finally:
            s.close()


if __name__ == "__main__":
    unittest.main()
