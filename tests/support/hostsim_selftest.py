"""The Python fixture of the host simulator, tried end to end."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from hostsim import Client, HostSim, text_item  # noqa: E402


class HostSimFixture(unittest.TestCase):
    def test_plain_sign_on_faults_and_wire_log(self):
        with HostSim(host="job_number = 4711\n") as sim:
            c = Client()
            c.connect(sim.port)
            self.assertEqual(c.sign_on("TESTUSER", "wrong"), 8002)
            self.assertEqual(c.sign_on("TESTUSER", "test-pass-1"), 0)
            self.assertEqual(c.host_level, 0x070100)
            code, job = c.start_database()
            self.assertEqual(code, 0)
            self.assertEqual(job[20:], bytes([0xF0, 0xF0, 0xF4, 0xF7, 0xF1, 0xF1]))
            self.assertEqual(c.exchange(0xE004, 0x0000, 0x80000000).error_class, 0)
            self.assertEqual(sim.control("fault 0x1806 class=1 rc=-204"), (True, "ok"))
            stmt = "SET TRANSACTION ISOLATION LEVEL CS".encode("utf-16-be")
            reply = c.exchange(0xE004, 0x1806, 0x82000000, [text_item(0x3807, 13488, stmt)])
            self.assertEqual((reply.error_class, reply.return_code), (1, -204))
            self.assertIsNotNone(reply.item(0x3807))
            c.sign_off()
            frames = sim.frames("in", "0x1806")
            self.assertEqual(frames[0]["items"][0]["value"], "SET TRANSACTION ISOLATION LEVEL CS")
            self.assertTrue(sim.stop())
            self.assertEqual(sim.wire_log()[-1]["event"], "stopped")

    def test_tls_sign_on(self):
        with HostSim(tls=True) as sim:
            c = Client()
            c.connect(sim.port)
            c.start_tls(sim.ca_file)
            self.assertEqual(c.sign_on("TESTUSER", "test-pass-1"), 0)
            self.assertTrue(sim.events("signon")[-1]["tls"])
            c.sign_off()


if __name__ == "__main__":
    unittest.main()
