"""The simulator's XA server 0xE00F over the raw client: the branch table
(start, end, prepare, commit, rollback, recover, forget in every state),
the session's statements inside a branch, branches that outlive their
session, open options, the heuristic control command and the fault rules.
Requests are written here from docs/xa.md with Python's struct."""

import os
import struct
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))

from hostsim import HostSim, SqlClient, build_request  # noqa: E402

XA = 0xE00F
OPEN, START, END, PREPARE, COMMIT, ROLLBACK, FORGET, RECOVER = range(0x1A00, 0x1A08)
TMNOFLAGS, TMJOIN, TMENDRSCAN, TMSTARTRSCAN = 0, 0x00200000, 0x00800000, 0x01000000
TMSUSPEND, TMSUCCESS, TMRESUME, TMFAIL, TMONEPHASE = 0x02000000, 0x04000000, 0x08000000, 0x20000000, 0x40000000
XA_OK, XA_RDONLY, XA_HEURMIX, XA_HEURRB, XA_HEURCOM, XA_HEURHAZ = 0, 3, 5, 6, 7, 8
XA_RBROLLBACK, XA_RBTIMEOUT = 100, 106
XAER_RMERR, XAER_NOTA, XAER_INVAL, XAER_PROTO, XAER_RMFAIL, XAER_DUPID, XAER_OUTSIDE = -3, -4, -5, -6, -7, -8, -9
FORMAT = 0x5A445453


def xid_bytes(gtrid, bqual=b"", fmt=FORMAT):
    return struct.pack(">iii", fmt, len(gtrid), len(bqual)) + gtrid + bqual


def xid_text(gtrid, bqual=b"", fmt=FORMAT):
    return "%d:%s:%s" % (fmt, gtrid.hex().upper(), bqual.hex().upper())


def parse_xids(data):
    (n,), at, out = struct.unpack_from(">I", data, 0), 4, []
    for _ in range(n):
        fmt, g, b = struct.unpack_from(">iii", data, at)
        at += 12
        out.append((fmt, data[at:at + g], data[at + g:at + g + b]))
        at += g + b
    assert at == len(data)
    return out


class XaClient(SqlClient):
    def xa(self, verb, items):
        self.correlation += 1
        self.send(build_request(XA, verb, 0x80000000, items, 1, self.correlation))
        return self.receive()

    def verb(self, verb, gtrid, flags=TMNOFLAGS, bqual=b""):
        """The XA result of a branch verb."""
        r = self.xa(verb, [(0x3A01, xid_bytes(gtrid, bqual)), (0x3A02, struct.pack(">I", flags))])
        assert r.error_class == 0, (verb, r.error_class, r.return_code)
        return struct.unpack(">i", r.item(0x3A11))[0]

    def recover(self, flags, count=10):
        r = self.xa(RECOVER, [(0x3A02, struct.pack(">I", flags)), (0x3A04, struct.pack(">I", count))])
        result = struct.unpack(">i", r.item(0x3A11))[0]
        return result, parse_xids(r.item(0x3A12)) if result == XA_OK else None

    def open_options(self, mask=0, rdb=b"", txto=0, lkto=0):
        r = self.xa(OPEN, [(0x3A03, struct.pack(">I19sII", mask, rdb, txto, lkto))])
        return struct.unpack(">i", r.item(0x3A11))[0]


class XaSession(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="zelxa-")
        self.sim = HostSim(host="database = %s\nrdb_name = ZELXA1\n" % os.path.join(self.dir, "host.db"))
        self._clients = []
        self.addCleanup(self.finish)
        self.a = self.session()
        self.run_sql(self.a, "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(20))")

    def finish(self):
        try:
            for c in self._clients:
                c.close()
            stopped, errors = self.sim.stop(), self.sim.stderr_text()
        finally:
            self.sim.__exit__(None, None, None)
        self.assertTrue(stopped, errors)

    def session(self, autocommit=True):
        c = XaClient()
        c.open_session(self.sim.port)
        self.assertEqual(c.attributes().error_class, 0)
        self.assertEqual(c.set_commitment(2, autocommit).error_class, 0)
        c.create_rpb(9, kind=1)
        self._clients.append(c)
        return c

    def run_sql(self, c, sql, cls=0, rc=0):
        r = c.execute_immediate(9, sql)
        self.assertEqual((r.error_class, r.return_code), (cls, rc), sql)
        return r

    def ids(self):
        return [row[0] for row in self.sim.query("SELECT ID FROM T ORDER BY ID")]

    def branches(self):
        ok, answer = self.sim.control("xa list")
        self.assertTrue(ok, answer)
        return [line for line in answer.split("\n") if line]

    # --- the life of a branch -----------------------------------------------------------

    def test_a_branch_holds_its_work_apart_until_committed(self):
        a = self.a
        self.assertEqual(a.verb(START, b"g1", bqual=b"\x01"), XA_OK)
        self.run_sql(a, "INSERT INTO T VALUES (1, 'one')")
        # Inside the branch the session's own commit and rollback are refused.
        self.assertEqual((a.commit().error_class, a.commit().return_code), (1, -426))
        self.assertEqual(a.rollback().return_code, -427)
        self.run_sql(a, "COMMIT", 1, -426)
        self.assertEqual(self.ids(), [])
        self.assertEqual(a.verb(END, b"g1", TMSUCCESS, b"\x01"), XA_OK)
        self.assertEqual(a.verb(PREPARE, b"g1", bqual=b"\x01"), XA_OK)
        self.assertEqual(self.branches(), [xid_text(b"g1", b"\x01") + " prepared wrote"])
        self.assertEqual(a.verb(COMMIT, b"g1", bqual=b"\x01"), XA_OK)
        self.assertEqual(self.ids(), [1])
        self.assertEqual(self.branches(), [])
        # And its autocommit is in force again.
        self.run_sql(a, "INSERT INTO T VALUES (2, 'two')")
        self.assertEqual(self.ids(), [1, 2])

        # The wire log: each verb with its XID, flags and result, and the
        # branch's states.
        verbs = [(e["verb"], e.get("xid"), e["flags"], e["result"]) for e in self.sim.events("xa")]
        x = xid_text(b"g1", b"\x01")
        self.assertEqual(verbs, [("start", x, "0x00000000", 0), ("end", x, "0x04000000", 0),
                                 ("prepare", x, "0x00000000", 0), ("commit", x, "0x00000000", 0)])
        self.assertEqual([e["action"] for e in self.sim.events("xa_branch")], ["started", "ended", "prepared", "committed"])
        start = self.sim.frames("in", "0x1A01")[0]["items"]
        self.assertEqual([(i["name"], i["value"]) for i in start], [("xid", x), ("flags", "00000000")])
        self.assertEqual(self.sim.frames("out", "0x1A04")[0]["items"][0]["value"], 0)

    def test_verbs_answer_by_the_state_of_the_branch(self):
        """Each case runs on a fresh gtrid: the steps before it, then the verb
        and its expected result."""
        def started(c, g):
            return [(START, TMNOFLAGS, XA_OK)]

        write = ("sql", "INSERT INTO T VALUES (%d, 'x')")
        cases = [
            ("unknown XID", [(END, TMSUCCESS, XAER_NOTA), (PREPARE, 0, XAER_NOTA), (COMMIT, 0, XAER_NOTA),
                             (ROLLBACK, 0, XAER_NOTA), (FORGET, 0, XAER_NOTA), (START, TMJOIN, XAER_NOTA)]),
            ("duplicate", [(START, 0, XA_OK), (END, TMSUCCESS, XA_OK), (START, 0, XAER_DUPID), (ROLLBACK, 0, XA_OK)]),
            ("already associated", [(START, 0, XA_OK), (START, 0, XAER_PROTO), (END, TMSUCCESS, XA_OK),
                                    (ROLLBACK, 0, XA_OK)]),
            ("bad flags", [(START, TMSUCCESS, XAER_INVAL), (START, 0, XA_OK), (END, 0, XAER_INVAL),
                           (END, TMSUCCESS, XA_OK), (COMMIT, TMJOIN, XAER_INVAL), (ROLLBACK, 0, XA_OK)]),
            ("active branch", [(START, 0, XA_OK), (PREPARE, 0, XAER_PROTO), (COMMIT, TMONEPHASE, XAER_PROTO),
                               (ROLLBACK, 0, XAER_PROTO), (END, TMSUCCESS, XA_OK), (ROLLBACK, 0, XA_OK)]),
            ("one phase", [(START, 0, XA_OK), write, (END, TMSUCCESS, XA_OK), (COMMIT, 0, XAER_PROTO),
                           (COMMIT, TMONEPHASE, XA_OK), (COMMIT, TMONEPHASE, XAER_NOTA)]),
            ("prepared", [(START, 0, XA_OK), write, (END, TMSUCCESS, XA_OK), (PREPARE, 0, XA_OK),
                          (PREPARE, 0, XAER_PROTO), (COMMIT, TMONEPHASE, XAER_PROTO), (START, TMJOIN, XAER_PROTO),
                          (FORGET, 0, XAER_PROTO), (ROLLBACK, 0, XA_OK)]),
            ("read only", [(START, 0, XA_OK), ("sql", "SELECT COUNT(*) FROM T WHERE ID <> %d"),
                           (END, TMSUCCESS, XA_OK), (PREPARE, 0, XA_RDONLY), (COMMIT, 0, XAER_NOTA)]),
            ("rollback only", [(START, 0, XA_OK), write, (END, TMFAIL, XA_OK), (PREPARE, 0, XA_RBROLLBACK),
                               (ROLLBACK, 0, XAER_NOTA)]),
            ("rollback only, commit", [(START, 0, XA_OK), (END, TMFAIL, XA_OK), (COMMIT, TMONEPHASE, XA_RBROLLBACK)]),
            ("join and resume", [(START, 0, XA_OK), write, (END, TMSUSPEND, XA_OK), (PREPARE, 0, XAER_PROTO),
                                 (START, TMRESUME, XA_OK), (END, TMSUCCESS, XA_OK), (START, TMJOIN, XA_OK),
                                 (END, TMSUCCESS, XA_OK), (PREPARE, 0, XA_OK), (COMMIT, 0, XA_OK)]),
        ]
        committed = []
        for n, (what, steps) in enumerate(cases, 1):
            g = b"case%d" % n
            for step in steps:
                if step[0] == "sql":
                    r = self.a.execute_immediate(9, step[1] % n) if "INSERT" in step[1] else None
                    if r is not None:
                        self.assertEqual(r.error_class, 0, what)
                    continue
                verb, flags, expected = step
                self.assertEqual(self.a.verb(verb, g, flags), expected, "%s: %x %x" % (what, verb, flags))
            if what in ("one phase", "join and resume"):
                committed.append(n)
            self.assertEqual(self.branches(), [], what)
        self.assertEqual(self.ids(), committed)

    def test_uncommitted_local_work_keeps_a_branch_out(self):
        b = self.session(autocommit=False)
        self.run_sql(b, "INSERT INTO T VALUES (5, 'local')")
        self.assertEqual(b.verb(START, b"g5"), XAER_OUTSIDE)
        self.assertEqual(b.commit().error_class, 0)
        self.assertEqual(b.verb(START, b"g5"), XA_OK)
        self.run_sql(b, "INSERT INTO T VALUES (6, 'branch')")
        self.assertEqual(b.verb(END, b"g5", TMSUCCESS), XA_OK)
        self.assertEqual(b.verb(COMMIT, b"g5", TMONEPHASE), XA_OK)
        # The session's own unit of work goes on apart from the branch.
        self.run_sql(b, "INSERT INTO T VALUES (7, 'local')")
        self.assertEqual(b.rollback().error_class, 0)
        self.assertEqual(self.ids(), [5, 6])

    def test_a_prepared_branch_outlives_its_session_and_others_are_rolled_back(self):
        # One writer at a time on an SQLite file: the branch that writes
        # comes first, the others only read.
        b = self.session()
        self.assertEqual(b.verb(START, b"kept"), XA_OK)
        self.run_sql(b, "INSERT INTO T VALUES (10, 'x')")
        self.assertEqual(b.verb(END, b"kept", TMSUCCESS), XA_OK)
        self.assertEqual(b.verb(PREPARE, b"kept"), XA_OK)
        self.assertEqual(b.verb(START, b"idle"), XA_OK)
        self.assertEqual(b.verb(END, b"idle", TMSUCCESS), XA_OK)
        self.assertEqual(b.verb(START, b"open"), XA_OK)
        b.close()
        self.assertTrue(self.wait_for(lambda: len(self.branches()) == 1))
        self.assertEqual(self.branches(), [xid_text(b"kept") + " prepared wrote"])
        reasons = [e.get("reason") for e in self.sim.events("xa_branch") if e["action"] == "rolled_back"]
        self.assertEqual(reasons, ["session ended", "session ended"])

        # A later session finds it and commits it.
        c = self.session()
        self.assertEqual(c.recover(TMSTARTRSCAN | TMENDRSCAN), (XA_OK, [(FORMAT, b"kept", b"")]))
        self.assertEqual(c.verb(COMMIT, b"kept"), XA_OK)
        self.assertEqual(self.ids(), [10])
        self.assertEqual(c.recover(TMSTARTRSCAN | TMENDRSCAN), (XA_OK, []))
        # The work of a branch that was not prepared goes with its session.
        self.assertEqual(c.verb(START, b"gone"), XA_OK)
        self.run_sql(c, "INSERT INTO T VALUES (11, 'x')")
        self.assertEqual(c.verb(END, b"gone", TMSUCCESS), XA_OK)
        c.close()
        self.assertTrue(self.wait_for(lambda: self.branches() == []))
        self.assertEqual(self.ids(), [10])

    def test_a_prepared_branch_keeps_its_locks(self):
        self.assertEqual(self.a.verb(START, b"lk"), XA_OK)
        self.run_sql(self.a, "INSERT INTO T VALUES (20, 'x')")
        self.assertEqual(self.a.verb(END, b"lk", TMSUCCESS), XA_OK)
        self.assertEqual(self.a.verb(PREPARE, b"lk"), XA_OK)
        b = self.session()
        self.assertTrue(self.sim.control("set busy_timeout_ms 100")[0])
        self.run_sql(b, "INSERT INTO T VALUES (21, 'y')", 1, -913)
        self.assertEqual(b.verb(ROLLBACK, b"lk"), XA_OK)
        self.run_sql(b, "INSERT INTO T VALUES (21, 'y')")
        self.assertEqual(self.ids(), [21])

    def test_recover_scans_in_pieces(self):
        # Three branches that recover lists: two heuristically completed
        # (they hold no lock), one prepared.
        for n in range(3):
            g = b"r%d" % n
            self.assertEqual(self.a.verb(START, g), XA_OK)
            self.run_sql(self.a, "INSERT INTO T VALUES (%d, 'x')" % (30 + n))
            self.assertEqual(self.a.verb(END, g, TMSUCCESS), XA_OK)
            self.assertEqual(self.a.verb(PREPARE, g), XA_OK)
            if n < 2:
                self.assertEqual(self.sim.control("xa heuristic %s rollback" % xid_text(g)), (True, "ok"))
        b = self.session()
        self.assertEqual(b.recover(TMNOFLAGS), (XAER_INVAL, None))
        self.assertEqual(b.recover(TMSTARTRSCAN, 2), (XA_OK, [(FORMAT, b"r0", b""), (FORMAT, b"r1", b"")]))
        self.assertEqual(b.recover(TMNOFLAGS, 2), (XA_OK, [(FORMAT, b"r2", b"")]))
        self.assertEqual(b.recover(TMENDRSCAN, 2), (XA_OK, []))
        self.assertEqual(b.recover(TMNOFLAGS, 2), (XAER_INVAL, None))
        self.assertEqual(b.recover(TMSTARTRSCAN | TMENDRSCAN, 0), (XA_OK, []))
        self.assertEqual(b.recover(0x40000000), (XAER_INVAL, None))
        self.assertEqual([b.verb(ROLLBACK, b"r%d" % n) for n in range(3)], [XA_HEURRB, XA_HEURRB, XA_OK])

    # --- heuristics, options, faults ------------------------------------------------------

    def test_heuristic_outcomes_answer_until_forgotten(self):
        cases = [("commit", XA_HEURCOM, True), ("rollback", XA_HEURRB, False), ("mixed", XA_HEURMIX, True),
                 ("hazard", XA_HEURHAZ, False)]
        kept = []
        for n, (how, code, keeps) in enumerate(cases, 40):
            g = b"h%d" % n
            self.assertEqual(self.a.verb(START, g), XA_OK)
            self.run_sql(self.a, "INSERT INTO T VALUES (%d, 'x')" % n)
            self.assertEqual(self.a.verb(END, g, TMSUCCESS), XA_OK)
            ok, answer = self.sim.control("xa heuristic %s %s" % (xid_text(g), how))
            self.assertEqual((ok, answer), (False, "branch %s is idle, not prepared" % xid_text(g)))
            self.assertEqual(self.a.verb(PREPARE, g), XA_OK)
            self.assertEqual(self.sim.control("xa heuristic %s %s" % (xid_text(g), how)), (True, "ok"))
            if keeps:
                kept.append(n)
            self.assertEqual(self.ids(), kept, how)
            self.assertIn((FORMAT, g, b""), self.a.recover(TMSTARTRSCAN | TMENDRSCAN)[1])
            self.assertEqual(self.a.verb(COMMIT if n % 2 else ROLLBACK, g), code, how)
            self.assertEqual(self.a.verb(COMMIT, g), code, how)
            self.assertEqual(self.a.verb(FORGET, g), XA_OK, how)
            self.assertEqual(self.a.verb(FORGET, g), XAER_NOTA, how)
        for bad in ("xa heuristic 1:AA: sideways", "xa heuristic nonsense commit", "xa heuristic 1:AA: commit",
                    "xa"):
            self.assertFalse(self.sim.control(bad)[0], bad)

    def test_open_options(self):
        self.assertEqual(self.a.open_options(1, b"OTHER"), XAER_INVAL)
        self.assertEqual(self.a.open_options(1, b"zelxa1"), XA_OK)
        self.assertEqual(self.a.open_options(1, b"ZELXA1"), XA_OK)
        # Lock timeout: a branch waits one second for a lock another holds.
        b = self.session(autocommit=False)
        self.run_sql(b, "INSERT INTO T VALUES (50, 'held')")
        self.assertEqual(self.a.open_options(1 | 4 | 16, b"ZELXA1", 0, 1), XA_OK)
        self.assertEqual(self.a.verb(START, b"lt"), XA_OK)
        t = time.monotonic()
        self.run_sql(self.a, "INSERT INTO T VALUES (51, 'x')", 1, -913)
        self.assertGreaterEqual(time.monotonic() - t, 0.9)
        started = [e for e in self.sim.events("xa_branch") if e["action"] == "started"][0]
        self.assertTrue(started["loosely_coupled"])
        self.assertEqual(self.a.verb(END, b"lt", TMSUCCESS), XA_OK)
        self.assertEqual(self.a.verb(ROLLBACK, b"lt"), XA_OK)
        self.assertEqual(b.commit().error_class, 0)
        # Transaction timeout: a branch not prepared within it is rolled back.
        self.assertEqual(self.a.open_options(2, b"", 1, 0), XA_OK)
        # One idle branch that wrote, one that the session still holds.
        self.assertEqual(self.a.verb(START, b"t1"), XA_OK)
        self.run_sql(self.a, "INSERT INTO T VALUES (61, 'x')")
        self.assertEqual(self.a.verb(END, b"t1", TMSUCCESS), XA_OK)
        self.assertEqual(self.a.verb(START, b"t2"), XA_OK)
        time.sleep(1.2)
        self.assertEqual(self.a.verb(END, b"t2", TMSUCCESS), XA_RBTIMEOUT)
        self.assertEqual(self.a.verb(PREPARE, b"t1"), XA_RBTIMEOUT)
        self.assertEqual(self.a.verb(PREPARE, b"t1"), XAER_NOTA)
        self.assertEqual(self.ids(), [50])

    def test_fault_rules_force_results_and_drop_sessions(self):
        def prepared_branch(c, g, n):
            self.assertEqual(c.verb(START, g), XA_OK)
            self.run_sql(c, "INSERT INTO T VALUES (%d, 'x')" % n)
            self.assertEqual(c.verb(END, g, TMSUCCESS), XA_OK)

        # A forced rollback result rolls the branch back.
        prepared_branch(self.a, b"f1", 70)
        self.assertTrue(self.sim.control("fault 0x1A03 server=0xE00F xa_result=100 times=1")[0])
        self.assertEqual(self.a.verb(PREPARE, b"f1"), XA_RBROLLBACK)
        self.assertEqual(self.branches(), [])
        # Another forced value leaves it as it was.
        prepared_branch(self.a, b"f2", 71)
        self.assertTrue(self.sim.control("fault 0x1A03 xa_result=-8 times=1")[0])
        self.assertEqual(self.a.verb(PREPARE, b"f2"), XAER_DUPID)
        self.assertEqual(self.a.verb(PREPARE, b"f2"), XA_OK)
        self.assertEqual(self.a.verb(COMMIT, b"f2"), XA_OK)
        # XAER_RMFAIL: the reply comes, then the session goes; a prepared
        # branch stays, an active one is rolled back.
        b = self.session()
        prepared_branch(b, b"f3", 72)
        self.assertEqual(b.verb(PREPARE, b"f3"), XA_OK)
        self.assertEqual(b.verb(START, b"f4"), XA_OK)
        self.assertTrue(self.sim.control("fault 0x1A02 xa_result=-7 times=1")[0])
        self.assertEqual(b.verb(END, b"f4", TMSUCCESS), XAER_RMFAIL)
        with self.assertRaises(ConnectionError):
            b.verb(ROLLBACK, b"f3")
        self.assertTrue(self.wait_for(lambda: len(self.branches()) == 1))
        self.assertEqual(self.branches(), [xid_text(b"f3") + " prepared wrote"])
        self.assertEqual(self.a.verb(COMMIT, b"f3"), XA_OK)
        # drop=before: no reply and the verb never ran; drop=after: it ran.
        for when, g, n, left in (("before", b"f5", 73, False), ("after", b"f6", 74, True)):
            c = self.session()
            prepared_branch(c, g, n)
            self.assertTrue(self.sim.control("fault 0x1A03 drop=%s times=1" % when)[0])
            with self.assertRaises(ConnectionError):
                c.verb(PREPARE, g)
            want = [xid_text(g) + " prepared wrote"] if left else []
            self.assertTrue(self.wait_for(lambda: self.branches() == want), (when, self.branches()))
        self.assertEqual(self.a.verb(COMMIT, b"f6"), XA_OK)  # from another session
        self.assertEqual(self.ids(), [71, 72, 74])
        drops = [(e["request"], e["when"]) for e in self.sim.events("fault") if e.get("fault") == "drop"]
        self.assertEqual(drops, [("0x1A02", "replied"), ("0x1A03", "before"), ("0x1A03", "after")])

    def test_malformed_requests_are_not_served(self):
        r = self.a.xa(START, [(0x3A02, struct.pack(">I", 0))])
        self.assertEqual(r.error_class, 3)
        r = self.a.xa(START, [(0x3A01, struct.pack(">iii", 1, 65, 0) + b"x" * 65), (0x3A02, struct.pack(">I", 0))])
        self.assertEqual(r.error_class, 3)
        r = self.a.xa(0x1A09, [])
        self.assertEqual(r.error_class, 2)
        self.assertEqual(self.a.verb(START, b"ok"), XA_OK)
        self.assertEqual(self.a.verb(END, b"ok", TMSUCCESS), XA_OK)
        self.assertEqual(self.a.verb(ROLLBACK, b"ok"), XA_OK)

    def wait_for(self, predicate, timeout=3.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if predicate():
                return True
            time.sleep(0.01)
        return predicate()


if __name__ == "__main__":
    unittest.main()
