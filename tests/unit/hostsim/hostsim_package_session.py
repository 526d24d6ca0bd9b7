"""SQL packages of the simulator over the raw client: create (0x180F),
entries added by prepares whose request parameter block uses the package,
the package-information item (0x1815) in both descriptor-area forms,
checked byte by byte against the layout, and statements run from an entry
on another connection without a prepare."""

import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))

from hostsim import HostSim, SqlClient, parse_format, parse_result, parse_sqlca  # noqa: E402

PKG = ("QGPL", "ZELPKG")
PROCEDURE = """
[procedure QGPL.BUMP]
parameter = INOUT V INTEGER
step = set V = :V + 1
step = return 5
"""


def e(text):
    return text.encode("cp037")


def descriptor(fields):
    body = bytearray(struct.pack(">IIII", 0, len(fields), 0, sum(f["length"] for f in fields)))
    for f in fields:
        d = bytearray(64)
        struct.pack_into(">HHIHHH", d, 0, 64, f["type"] + (1 if f["nullable"] else 0), f["length"], f["at8"],
                         f["at10"], f["ccsid"])
        d[14] = f["direction"]
        body += d
    return bytes(body)


def parameter_data(values):
    record = sum(len(v) for _, v in values)
    out = bytearray(struct.pack(">IIHHII", 0, 1, len(values), 2, 0, record))
    for ind, _ in values:
        out += struct.pack(">h", ind)
    for _, v in values:
        out += v
    return bytes(out)


def area_entry(ftype, length, ccsid, name, direction=0, precision=None):
    """One 80-byte entry of the basic descriptor area, from the layout."""
    d = bytearray(80)
    struct.pack_into(">H", d, 0, ftype)
    if precision is not None:
        d[2], d[3] = precision
    else:
        struct.pack_into(">H", d, 2, length)
    struct.pack_into(">H", d, 18, ccsid)
    d[32] = direction
    struct.pack_into(">H", d, 48, len(name))
    d[50:80] = e(name).ljust(30, b"\x40")
    return bytes(d)


def area(entries, twins=None):
    n = len(entries)
    doubled = twins is not None
    head = b"\xE2\xD8\xD3\xC4\xC1\x40" + (b"\xF2" if doubled else b"\x40") + b"\x40"
    body = b"".join(entries) + (b"".join(twins) if doubled else b"")
    return head + struct.pack(">IHH", 16 + len(body), 2 * n if doubled else n, n) + body


def information(item):
    """The package-information item's data (after its 6-byte head) as
    (CCSID, [(name, data area, text, marker area)]), offsets read from the
    item start."""
    full = struct.pack(">IH", len(item) + 6, 0x380B) + item
    ccsid, = struct.unpack_from(">H", full, 10)
    count, = struct.unpack_from(">H", full, 30)
    out = []
    for i in range(count):
        at = 48 + 64 * i
        name = full[at + 3:at + 21].decode("cp037")
        parts = []
        for slot in (40, 48, 56):
            off, length = struct.unpack_from(">II", full, at + slot)
            parts.append(full[off:off + length])
        out.append((name, *parts))
    return ccsid, out


class PackageCase(unittest.TestCase):
    host = ""
    extra = PROCEDURE

    def setUp(self):
        self.sim = HostSim(host=self.host, extra=self.extra)
        self.addCleanup(self.finish)

    def finish(self):
        try:
            for c in getattr(self, "_clients", []):
                c.close()
            stopped, errors = self.sim.stop(), self.sim.stderr_text()
        finally:
            self.sim.__exit__(None, None, None)
        self.assertTrue(stopped, errors)

    def session(self):
        c = SqlClient()
        c.open_session(self.sim.port)
        self.assertEqual(c.attributes().error_class, 0)
        self._clients = getattr(self, "_clients", []) + [c]
        return c

    def ok(self, reply, cls=0, rc=0):
        self.assertEqual((reply.error_class, reply.return_code), (cls, rc), self.sim.stderr_text())
        return reply

    def package_request(self, c, request, stmt=1, bitmap=0x80000000, name=PKG[1]):
        items = [(0x3801, c.name(PKG[0])), (0x3804, c.name(name))]
        if request == 0x180F:
            items.append((0x3813, struct.pack(">H", 0)))
        return c.request(request, bitmap, items, stmt, rpb=False)

    def download(self, c, stmt=1):
        reply = self.ok(self.package_request(c, 0x1815, stmt, bitmap=0x80100000))
        return information(reply.item(0x380B))


class Package(PackageCase):
    def test_entries_are_kept_and_run_on_another_connection(self):
        a, b = self.session(), self.session()
        a.create_rpb(9, kind=1)
        self.ok(a.execute_immediate(9, "CREATE TABLE PK (ID INTEGER NOT NULL, NAME VARCHAR(20), "
                                       "AMT DECIMAL(11, 2), L CLOB(64K))"))
        self.ok(a.execute_immediate(9, "INSERT INTO PK VALUES (1, 'one', 1.25, 'lob one')"))
        self.ok(self.package_request(a, 0x180F))
        reply = self.ok(self.package_request(a, 0x180F, stmt=2, bitmap=0x82000000), 1, -601)  # either handle
        self.assertEqual(parse_sqlca(reply.item(0x3807))["state"], "42710")
        text = "SELECT ID, NAME, AMT, L FROM PK WHERE ID = ?"
        a.create_rpb(2, package=PKG)
        r, df_a, mf_a = a.describe(2, text)
        self.ok(r)
        a.change_descriptor(2, descriptor(mf_a["fields"]))
        data = parameter_data([(0, struct.pack(">i", 1))])
        rows_a = self.ok(a.open(2, rows=5, data=data), 2, 700).item(0x380E)
        # A statement without the package flag adds nothing.
        a.create_rpb(3)
        self.ok(a.prepare(3, "SELECT ID FROM PK"))

        self.ok(self.package_request(b, 0x180F), 1, -601)
        ccsid, entries = self.download(b, stmt=4)
        self.assertEqual((ccsid, len(entries)), (13488, 1))
        name, data_area, entry_text, marker_area = entries[0]
        self.assertEqual(name, "QZPKG0000000000001")
        self.assertEqual(entry_text, text.encode("utf-16-be"))
        self.assertEqual(data_area.hex(), area([area_entry(496, 4, 0, "ID"), area_entry(449, 20, 37, "NAME"),
                                                area_entry(485, 0, 0, "AMT", precision=(11, 2)),
                                                area_entry(409, 65535, 37, "L")]).hex())
        self.assertEqual(marker_area.hex(), area([area_entry(496, 4, 0, "ID", 0xF0)]).hex())
        # B runs the entry: its name in the request parameter block, no prepare.
        b.create_rpb(5, package=PKG, name=name)
        b.change_descriptor(5, descriptor(mf_a["fields"]))
        rows_b = self.ok(b.open(5, rows=5, data=data, name=name), 2, 700).item(0x380E)
        self.assertEqual(rows_b, rows_a)
        sessions = {f["session"] for f in self.sim.frames("in", "0x1803")}
        self.assertEqual(len(sessions), 1)  # only A prepared
        used = [x for x in self.sim.events("package") if x["action"] == "entry_used"]
        self.assertEqual([x["entry"] for x in used], [name])
        # A text that differs in case is prepared on the host and kept apart;
        # the same text again is not kept twice.
        b.create_rpb(6, package=PKG)
        self.ok(b.prepare(6, text.replace("SELECT", "select")))
        self.ok(b.prepare(6, text))
        self.assertEqual([n for n, *_ in self.download(a)[1]], ["QZPKG0000000000001", "QZPKG0000000000002"])
        self.ok(self.package_request(b, 0x1815, bitmap=0x80100000, name="NOSUCH"), 1, -204)
        self.assertEqual(self.sim.frames("out", "0x1815")[0]["items"][0]["value"]["statements"], 1)

    def test_a_call_runs_from_its_entry(self):
        a, b = self.session(), self.session()
        self.ok(self.package_request(a, 0x180F))
        a.create_rpb(2, kind=3, package=PKG)
        r, df, mf = a.describe(2, "CALL BUMP(?)")
        self.ok(r)
        name, data_area, _, marker_area = self.download(a)[1][0]
        self.assertEqual(data_area, area([]))
        self.assertEqual(marker_area, area([area_entry(497, 4, 0, "V", 0xF2)]))
        b.create_rpb(3, kind=3, package=PKG, name=name)
        b.change_descriptor(3, descriptor(mf["fields"]))
        reply = self.ok(b.execute(3, parameter_data([(0, struct.pack(">i", 41))]), bitmap=0x86000000))
        self.assertEqual(parse_sqlca(reply.item(0x3807))["errd"][0], 5)
        self.assertEqual(parse_result(reply.item(0x380E), [4]), [[(0, struct.pack(">i", 42))]])


class DoubledForm(PackageCase):
    host = "mod_digits = 0008\n"

    def entries(self):
        a = self.session()
        a.create_rpb(9, kind=1)
        self.ok(a.execute_immediate(9, "CREATE TABLE DL (ID INTEGER NOT NULL, B BLOB(5M), D DBCLOB(70000))"))
        self.ok(self.package_request(a, 0x180F))
        a.create_rpb(2, package=PKG)
        self.ok(a.prepare(2, "SELECT ID, B, D FROM DL"))
        return self.download(a)[1][0]

    def test_lob_lengths_in_the_twin_table(self):
        _, data_area, _, _ = self.entries()
        twin = lambda n: struct.pack(">I", n) + b"\x00" * 76  # noqa: E731
        self.assertEqual(data_area.hex(), area(
            [area_entry(496, 4, 0, "ID"), area_entry(405, 65535, 65535, "B"), area_entry(413, 65535, 1200, "D")],
            [b"\x00" * 80, twin(5 << 20), twin(70000)]).hex())


class SingleFormByKey(DoubledForm):
    extra = PROCEDURE + "[sql]\npackage_doubled = 0\n"

    def test_lob_lengths_in_the_twin_table(self):
        _, data_area, _, _ = self.entries()
        self.assertEqual(data_area[6], 0x40)
        self.assertEqual(struct.unpack_from(">HH", data_area, 12), (3, 3))
        self.assertEqual(len(data_area), 16 + 3 * 80)


if __name__ == "__main__":
    unittest.main()
