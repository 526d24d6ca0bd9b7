"""Whole sessions of real clients through the unixODBC Driver Manager
against the host simulator: isql with a data source and with a connection
string, iusql, and pyodbc reading getinfo values."""

import os
import subprocess
import sys
import tempfile
import time
import unittest

_HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(_HERE), "support"))

from hostsim import HostSim  # noqa: E402

DRIVER = os.environ.get("ZEL_DRIVER_PATH", "")


class PrivateIni:
    """odbcinst.ini with the driver and odbc.ini with a data source SIM."""

    def __init__(self, port):
        self.dir = tempfile.TemporaryDirectory(prefix="zelclients-")
        d = self.dir.name
        with open(os.path.join(d, "odbcinst.ini"), "w") as f:
            f.write("[zelodbc]\nDriver = %s\nSetup = %s\nThreading = 0\n" % (DRIVER, DRIVER))
        with open(os.path.join(d, "odbc.ini"), "w") as f:
            f.write("[SIM]\nDriver = zelodbc\nSystem = 127.0.0.1:%d\n" % port)
        self.env = dict(os.environ, ODBCSYSINI=d, ODBCINSTINI="odbcinst.ini", ODBCINI=os.path.join(d, "odbc.ini"))

    def close(self):
        self.dir.cleanup()


def run(args, env, stdin=""):
    p = subprocess.run(args, input=stdin, env=env, capture_output=True, text=True, timeout=30)
    return p.returncode, p.stdout + p.stderr


class Clients(unittest.TestCase):
    def setUp(self):
        self.sim = HostSim()
        self.sim.__enter__()
        self.ini = PrivateIni(self.sim.port)

    def tearDown(self):
        self.ini.close()
        self.sim.__exit__(None, None, None)

    def sign_offs(self, expected=1):
        # The simulator logs a sign-off after the client has gone, since a
        # sign-off gets no reply: give it a moment to arrive.
        deadline = time.monotonic() + 3
        while True:
            found = [e for e in self.sim.events("close") if e.get("reason") == "sign-off"]
            if len(found) >= expected or time.monotonic() >= deadline:
                return found
            time.sleep(0.01)

    def test_isql_with_a_data_source(self):
        code, out = run(["isql", "-v", "SIM", "TESTUSER", "test-pass-1"], self.ini.env, "echo hello\nquit\n")
        self.assertEqual(code, 0, out)
        self.assertIn("Connected!", out)
        self.assertIn("hello", out)
        self.assertEqual(len(self.sign_offs()), 1)

    def test_isql_with_a_connection_string(self):
        text = "DRIVER=zelodbc;SYSTEM=127.0.0.1:%d;UID=TESTUSER;PWD=test-pass-1" % self.sim.port
        code, out = run(["isql", "-k", text, "-v"], self.ini.env, "quit\n")
        self.assertEqual(code, 0, out)
        self.assertIn("Connected!", out)

    def test_isql_reports_a_wrong_password(self):
        code, out = run(["isql", "-v", "SIM", "TESTUSER", "wrong"], self.ini.env, "quit\n")
        self.assertNotEqual(code, 0)
        self.assertIn("[28000]", out)
        self.assertIn("Password given by the application", out)

    def test_iusql_with_a_data_source(self):
        code, out = run(["iusql", "-v", "SIM", "TESTUSER", "test-pass-1"], self.ini.env, "quit\n")
        self.assertEqual(code, 0, out)
        self.assertIn("Connected!", out)

    def test_pyodbc_connects_reads_getinfo_and_closes(self):
        script = (
            "import pyodbc\n"
            "c = pyodbc.connect('DSN=SIM;UID=TESTUSER;PWD=test-pass-1', autocommit=True)\n"
            "print(c.getinfo(pyodbc.SQL_DBMS_NAME))\n"
            "print(c.getinfo(pyodbc.SQL_DBMS_VER))\n"
            "print(c.getinfo(pyodbc.SQL_USER_NAME))\n"
            "print(c.getinfo(pyodbc.SQL_DRIVER_NAME))\n"
            "print(c.getinfo(pyodbc.SQL_MAX_COLUMN_NAME_LEN))\n"
            "c.close()\n"
        )
        code, out = run(["/usr/bin/python3", "-c", script], self.ini.env)
        self.assertEqual(code, 0, out)
        self.assertEqual(out.split(), ["VEX/HST", "SQL", "07.01.0005", "TESTUSER", "ZELODBC.DLL", "128"])
        self.assertEqual(len(self.sign_offs()), 1)


if __name__ == "__main__":
    unittest.main()
