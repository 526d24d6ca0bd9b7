"""The host simulator for Python tests.

HostSim starts build/bin/zelhostsim (or $ZEL_BIN_DIR/zelhostsim) on a free
loopback port with a throwaway configuration, optionally with a throwaway CA
and server certificate made with the openssl command line, waits for its
"LISTENING <port>" line, and stops it with SIGTERM:

    with HostSim(tls=True) as sim:
        client = Client()
        client.connect(sim.port)
        client.start_tls(sim.ca_file)
        assert client.sign_on("TESTUSER", "test-pass-1") == 0
        sim.control("fault 0x1806 class=1 rc=-204")
        print(sim.frames("in", "0x1F80"))

Client is a minimal client of the sign-on contract (docs/signon.md) and of
raw datastream frames, written for tests alone.
"""

import hashlib
import hmac
import json
import os
import secrets
import select
import shutil
import signal
import socket
import ssl
import struct
import subprocess
import tempfile
import time

_HERE = os.path.dirname(os.path.abspath(__file__))
_ROOT = os.path.dirname(os.path.dirname(_HERE))
CONTROL_USER = "SIMCTL"


def simulator_path():
    bin_dir = os.environ.get("ZEL_BIN_DIR") or os.path.join(_ROOT, "build", "bin")
    return os.path.join(bin_dir, "zelhostsim")


class Frame:
    """A received frame: header fields and items."""

    def __init__(self, data):
        self.data = data

    @property
    def length(self):
        return struct.unpack_from(">I", self.data, 0)[0]

    @property
    def correlation(self):
        return struct.unpack_from(">I", self.data, 12)[0]

    @property
    def request_id(self):
        return struct.unpack_from(">H", self.data, 18)[0]

    @property
    def flags(self):
        return self.data[24]

    @property
    def error_class(self):
        return struct.unpack_from(">H", self.data, 34)[0]

    @property
    def return_code(self):
        return struct.unpack_from(">i", self.data, 36)[0]

    def items(self):
        out, off = [], 40
        while off + 6 <= len(self.data):
            ll, cp = struct.unpack_from(">IH", self.data, off)
            if ll < 6 or off + ll > len(self.data):
                raise ValueError("broken item at offset %d" % off)
            out.append((cp, self.data[off + 6:off + ll]))
            off += ll
        return out

    def item(self, cp):
        found = None
        for c, d in self.items():
            if c == cp:
                found = d
        return found


def build_request(server, request, bitmap, items=(), handle=1, correlation=0, rpb=0, pmd=0):
    """A request frame; items are (code point, bytes) pairs. The return and
    fill handles are `handle`; `rpb` and `pmd` go to offsets 34 and 36."""
    body = b"".join(struct.pack(">IH", len(d) + 6, cp) + d for cp, d in items)
    header = struct.pack(">IHHIIHHIIHHHHHH", 40 + len(body), 0, server, 0, correlation, 20, request, bitmap, 0,
                         handle, handle, 0, rpb, pmd, len(items))
    return header + body


def text_item(cp, ccsid, data):
    return cp, struct.pack(">HH", ccsid, len(data)) + data


def long_text_item(cp, ccsid, data):
    return cp, struct.pack(">HI", ccsid, len(data)) + data


class Client:
    def __init__(self):
        self.sock = None
        self.correlation = 0
        self.host_level = None
        self.host_ccsid = None
        self.server_signature_ok = False

    def connect(self, port, timeout=3.0):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.sock.settimeout(timeout)

    def start_tls(self, ca_file):
        ctx = ssl.create_default_context(cafile=ca_file)
        self.sock = ctx.wrap_socket(self.sock, server_hostname="localhost")

    def close(self):
        if self.sock:
            self.sock.close()
            self.sock = None

    def send(self, frame):
        self.sock.sendall(frame)

    def _read(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise ConnectionError("host closed the connection")
            data += chunk
        return data

    def receive(self):
        head = self._read(4)
        (length,) = struct.unpack(">I", head)
        return Frame(head + self._read(length - 4))

    def exchange(self, server, request, bitmap, items=(), handle=1, rpb=0, pmd=0):
        self.correlation += 1
        self.send(build_request(server, request, bitmap, items, handle, self.correlation, rpb, pmd))
        reply = self.receive()
        if reply.correlation != self.correlation:
            raise AssertionError("reply correlation %d for %d" % (reply.correlation, self.correlation))
        return reply

    def sign_on(self, user, password, new_password=None):
        """0, the class-8 refusal code, or raises on a broken exchange."""
        nonce = secrets.token_bytes(24)
        reply = self.exchange(0xE00A, 0x7001, 0x80000000,
                              [(0x7101, struct.pack(">H", 1)), (0x7102, user.encode()), (0x7103, nonce)], 0)
        if reply.error_class == 8:
            return reply.return_code
        server_nonce, salt = reply.item(0x7111), reply.item(0x7112)
        (iterations,) = struct.unpack(">I", reply.item(0x7113))
        salted = hashlib.pbkdf2_hmac("sha256", password.encode(), salt, iterations, 32)
        client_key = hmac.new(salted, b"Client Key", hashlib.sha256).digest()
        stored_key = hashlib.sha256(client_key).digest()
        server_key = hmac.new(salted, b"Server Key", hashlib.sha256).digest()

        def lp(b):
            return struct.pack(">H", len(b)) + b

        auth = b"zelsignon/1" + lp(user.encode()) + lp(nonce) + lp(server_nonce) + lp(salt) + \
            struct.pack(">I", iterations)
        signature = hmac.new(stored_key, auth, hashlib.sha256).digest()
        proof = bytes(a ^ b for a, b in zip(client_key, signature))
        items = [(0x7105, proof)]
        if new_password is not None:
            items.append((0x7106, new_password.encode()))
        reply = self.exchange(0xE00A, 0x7002, 0x80000000, items, 0)
        if reply.error_class == 8:
            return reply.return_code
        self.server_signature_ok = reply.item(0x7114) == hmac.new(server_key, auth, hashlib.sha256).digest()
        (self.host_level,) = struct.unpack(">I", reply.item(0x7115))
        (self.host_ccsid,) = struct.unpack(">H", reply.item(0x7116))
        if not self.server_signature_ok:
            raise AssertionError("the host did not prove it holds the verifier")
        return 0

    def start_database(self):
        """(0, 26-byte job identity) or (refusal code, None)."""
        reply = self.exchange(0xE00A, 0x7003, 0x80000000, [(0x7107, struct.pack(">H", 5))], 0)
        if reply.error_class != 0:
            return reply.return_code, None
        return 0, reply.item(0x7117)

    def control(self, command):
        reply = self.exchange(0xE0FF, 0x7F00, 0x80000000, [(0x7F01, command.encode())], 0)
        answer = reply.item(0x7F11)
        return reply.error_class == 0, (answer or b"").decode()

    def sign_off(self):
        self.correlation += 1
        try:
            self.send(build_request(0xE00A, 0x7004, 0, (), 0, self.correlation))
        finally:
            self.close()


def _run(args, stdin=""):
    return subprocess.run(args, input=stdin, capture_output=True, text=True, check=True, timeout=30).stdout


class HostSim:
    """users: (name, password, flags) with flags such as "expired"."""

    def __init__(self, users=(("TESTUSER", "test-pass-1", ""),), tls=False, host="", extra="", env=None):
        self.dir = tempfile.mkdtemp(prefix="zelhostsim-")
        self.wire_log_path = os.path.join(self.dir, "wire.jsonl")
        self.ca_file = None
        self.port = None
        self.proc = None
        self._control_password = secrets.token_hex(12)
        exe = simulator_path()
        if tls:
            self._make_certificates()
        lines = ["[users]"]
        for name, password, flags in list(users) + [(CONTROL_USER, self._control_password, "control")]:
            line = _run([exe, "--make-verifier", name, "-"], password + "\n").strip()
            lines.append(line + (" " + flags if flags else ""))
        config = ["[host]", "address = 127.0.0.1", "port = 0", "wire_log = " + self.wire_log_path]
        if tls:
            config += ["tls_cert = " + os.path.join(self.dir, "server.pem"),
                       "tls_key = " + os.path.join(self.dir, "server.key")]
        text = "\n".join(config) + "\n" + host + "\n" + "\n".join(lines) + "\n" + extra + "\n"
        config_path = os.path.join(self.dir, "hostsim.ini")
        with open(config_path, "w") as f:
            f.write(text)
        self._stderr = open(os.path.join(self.dir, "stderr.txt"), "w")
        self.proc = subprocess.Popen([exe, "--config", config_path], stdout=subprocess.PIPE, stderr=self._stderr,
                                     env=dict(os.environ, **(env or {})))
        ready, _, _ = select.select([self.proc.stdout], [], [], 10)
        line = self.proc.stdout.readline().decode() if ready else ""
        if not line.startswith("LISTENING "):
            self.stop()
            raise RuntimeError("zelhostsim did not start: " + self.stderr_text())
        self.port = int(line.split()[1])

    def _make_certificates(self):
        d = self.dir
        with open(os.path.join(d, "server.ext"), "w") as f:
            f.write("subjectAltName = DNS:localhost, IP:127.0.0.1\nbasicConstraints = CA:FALSE\n"
                    "keyUsage = digitalSignature, keyEncipherment\nextendedKeyUsage = serverAuth\n")
        ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
        _run(["openssl", "req", "-x509"] + ec + ["-keyout", d + "/ca.key", "-out", d + "/ca.pem", "-days", "2",
             "-subj", "/CN=zelodbc test CA", "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign"])
        _run(["openssl", "req"] + ec + ["-keyout", d + "/server.key", "-out", d + "/server.csr",
             "-subj", "/CN=localhost"])
        _run(["openssl", "x509", "-req", "-in", d + "/server.csr", "-CA", d + "/ca.pem", "-CAkey", d + "/ca.key",
              "-CAcreateserial", "-out", d + "/server.pem", "-days", "2", "-extfile", d + "/server.ext"])
        self.ca_file = d + "/ca.pem"

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
        shutil.rmtree(self.dir, ignore_errors=True)

    def stop(self):
        """SIGTERM and wait; True when it exited with status 0."""
        if not self.proc or self.proc.poll() is not None:
            return bool(self.proc) and self.proc.returncode == 0
        self.proc.send_signal(signal.SIGTERM)
        try:
            return self.proc.wait(timeout=5) == 0
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            return False
        finally:
            self.proc.stdout.close()
            self._stderr.close()

    def stderr_text(self):
        with open(os.path.join(self.dir, "stderr.txt")) as f:
            return f.read()

    def wire_log(self):
        if not os.path.exists(self.wire_log_path):
            return []
        with open(self.wire_log_path) as f:
            # A line still being written has no line feed yet.
            return [json.loads(line) for line in f if line.endswith("\n") and line.strip()]

    def events(self, name):
        return [j for j in self.wire_log() if j.get("event") == name]

    def frames(self, direction, request):
        return [j for j in self.wire_log() if j.get("dir") == direction and j.get("request") == request]

    def control(self, command):
        """(ok, answer) of a control request sent as the fixture's control user."""
        client = Client()
        client.connect(self.port, timeout=15)
        try:
            if client.sign_on(CONTROL_USER, self._control_password) != 0:
                return False, "control user refused"
            return client.control(command)
        finally:
            client.sign_off()


    def query(self, sql):
        """The rows of a read-only statement, run by the simulator on a
        connection of its own (SQLite's own SQL, no shim), as lists."""
        ok, answer = self.control("query " + sql)
        if not ok:
            raise RuntimeError("query refused: " + answer)
        return json.loads(answer)


def wait_until(predicate, timeout=2.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.005)
    return predicate()


# --- the SQL service -------------------------------------------------------------

SQL = 0xE004


def parse_sqlca(data):
    """The fields of an SQLCA item's data (136 bytes after the head)."""
    if len(data) != 136:
        raise ValueError("SQLCA of %d bytes" % len(data))
    errd = list(struct.unpack_from(">6i", data, 96))
    return {"sqlcode": struct.unpack_from(">i", data, 12)[0], "errml": struct.unpack_from(">H", data, 16)[0],
            "errmc": data[18:88], "errd": errd, "warn": data[120:131], "state": data[131:136].decode("cp037")}


def parse_format(data, sx=False):
    """A data or marker format's data: count, record length, date and time
    codes and the fields (type even, nullable, length, slots at 8 and 10,
    CCSID, direction, LOB maximum, name)."""
    count, = struct.unpack_from(">I", data, 4)
    record, = struct.unpack_from(">I", data, 12)
    fields, entry = [], 48 if sx else 64
    for i in range(count):
        at = 16 + i * entry
        f = data[at:at + entry]
        ftype, length, at8, at10, ccsid = struct.unpack_from(">HIHHH", f, 2)
        name = b""
        if sx:
            off, total = struct.unpack_from(">II", f, 32)
            sub = data[at + off:at + off + total]  # offsets count from the entry
            if len(sub) >= 8 and struct.unpack_from(">H", sub, 4)[0] == 0x3840:
                name = sub[8:struct.unpack_from(">I", sub, 0)[0]]
        else:
            n, = struct.unpack_from(">H", f, 30)
            name = f[34:34 + n]
        fields.append({"type": ftype & ~1, "nullable": bool(ftype & 1), "length": length, "at8": at8, "at10": at10,
                       "ccsid": ccsid, "direction": f[14], "locator": struct.unpack_from(">I", f, 17)[0],
                       "lob": struct.unpack_from(">I", f, 26)[0], "name": name.decode("cp037")})
    return {"count": count, "record": record, "codes": tuple(data[8:12]), "fields": fields}


def parse_result(data, lengths):
    """Result data: rows of (indicator, field bytes) by the field lengths."""
    rows, cols, isize = struct.unpack_from(">IHH", data, 4)
    row_length, = struct.unpack_from(">I", data, 16)
    assert isize == 2 and cols == len(lengths) and row_length == sum(lengths), (cols, row_length, lengths)
    ind_at, data_at = 20, 20 + rows * cols * 2
    out = []
    for r in range(rows):
        row, place = [], data_at + r * row_length
        for c, n in enumerate(lengths):
            ind, = struct.unpack_from(">h", data, ind_at + (r * cols + c) * 2)
            row.append((ind, data[place:place + n]))
            place += n
        out.append(row)
    return out


class SqlClient(Client):
    """Statement requests as the driver sends them: return, fill and RPB
    handles the statement id; the marker-descriptor handle with parameters."""

    def __init__(self, job_ccsid=37):
        super().__init__()
        self.job_ccsid = job_ccsid
        self.job_id = None

    def open_session(self, port, user="TESTUSER", password="test-pass-1"):
        self.connect(port, timeout=15)
        if self.sign_on(user, password) != 0:
            raise AssertionError("sign-on refused")
        code, self.job_id = self.start_database()
        if code != 0:
            raise AssertionError("no database service: %d" % code)

    def name(self, text):
        return struct.pack(">HH", self.job_ccsid, len(text)) + text.encode("cp037")

    def request(self, request, bitmap, items=(), stmt=1, rpb=True, pmd=False):
        return self.exchange(SQL, request, bitmap, items, stmt, stmt if rpb and stmt > 1 else 0, stmt if pmd else 0)

    def send_only(self, request, items=(), stmt=1, pmd=False):
        self.correlation += 1
        self.send(build_request(SQL, request, 0, items, stmt, self.correlation, stmt, stmt if pmd else 0))

    def attributes(self, date_format=5, date_separator=1, time_format=0, time_separator=0, extra=()):
        items = [(0x3802, struct.pack(">H", 37) + bytes([0xF2, 0xF9, 0xF2, 0xF4])),
                 (0x3803, struct.pack(">H", 37) + "V7R1M0    ".encode("cp037")),
                 (0x3807, struct.pack(">H", date_format)), (0x3808, struct.pack(">H", date_separator)),
                 (0x3809, struct.pack(">H", time_format)), (0x380A, struct.pack(">H", time_separator)),
                 (0x380B, struct.pack(">H", 0)), (0x380C, struct.pack(">H", 0)), (0x380E, struct.pack(">H", 0)),
                 (0x3806, struct.pack(">H", 1))] + list(extra)
        return self.exchange(SQL, 0x1F80, 0x81000000, items)

    def set_commitment(self, level, autocommit):
        return self.exchange(SQL, 0x1F80, 0x80000000,
                             [(0x3824, bytes([0xE8 if autocommit else 0xD5])), (0x380E, struct.pack(">H", level))])

    def create_rpb(self, stmt, kind=2, cursor=None, timeout=None, change=False, package=None, name=None):
        """package: (library, name) of the SQL package the statement uses;
        name: the statement name (a package entry's)."""
        items = [(0x3808, b"\x01" if package else b"\x00")]
        if package:
            items += [(0x3804, self.name(package[1])), (0x3801, self.name(package[0]))]
            if not change:
                items.append((0x3813, struct.pack(">H", 0)))
        elif change:
            items.append((0x3804, b""))
        items += [(0x3809, b"\xF0"), (0x3806, self.name(name or "STMT%04d" % stmt)),
                  (0x380B, self.name(cursor or "CRSR%04d" % stmt)), (0x3812, struct.pack(">H", kind))]
        if timeout is not None:
            items.append((0x3817, struct.pack(">I", timeout)))
        self.send_only(0x1D03 if change else 0x1D00, items, stmt)

    def prepare(self, stmt, sql, bitmap=0x8A800000, extended=False, ccsid=13488):
        text = sql.encode("utf-16-be") if ccsid in (1200, 13488) else sql.encode("cp037")
        items = [(0x3829, b"\xF1")] if extended else []
        items.append(text_item(0x3807, ccsid, text))
        return self.request(0x1803, bitmap | (0x00020000 if extended else 0), items, stmt)

    def describe(self, stmt, sql, **kw):
        """Prepares and answers (reply, data format, marker format)."""
        r = self.prepare(stmt, sql, **kw)
        df, mf = r.item(0x380C), r.item(0x380D)
        return r, parse_format(df) if df else None, parse_format(mf) if mf else None

    def change_descriptor(self, stmt, descriptor):
        self.send_only(0x1E00, [(0x381E, descriptor)], stmt, pmd=True)

    def execute(self, stmt, data=None, bitmap=0x82000000):
        items = [(0x381F, data)] if data is not None else []
        return self.request(0x1805, bitmap, items, stmt, pmd=data is not None)

    def execute_immediate(self, stmt, sql, bitmap=0x82000000):
        return self.request(0x1806, bitmap, [text_item(0x3807, 13488, sql.encode("utf-16-be"))], stmt)

    def open(self, stmt, fetch=True, rows=None, byte_size=None, sensitivity=None, max_rows=None, data=None,
             cursor=None, bitmap=None, name=None):
        items = [(0x3809, b"\x80")]
        if sensitivity is not None:
            items.append((0x380D, struct.pack(">H", sensitivity)))
            if max_rows is not None:
                items.append((0x3827, struct.pack(">I", max_rows)))
        if fetch:
            if byte_size is not None:
                items += [(0x3833, b"\xE8"), (0x3834, struct.pack(">I", byte_size))]
            else:
                items.append((0x380C, struct.pack(">I", rows or 0)))
        if data is not None:
            items.append((0x381F, data))
        items += [(0x380B, self.name(cursor or "CRSR%04d" % stmt)), (0x3806, self.name(name or "STMT%04d" % stmt))]
        if bitmap is None:
            bitmap = 0x86000000 if fetch else 0x82000000
        return self.request(0x180E if fetch else 0x1804, bitmap, items, stmt, pmd=data is not None)

    def fetch(self, stmt, rows=None, byte_size=None, orientation=None, offset=None, bitmap=0x86000000, cursor=None):
        items = []
        if orientation is not None:
            items.append((0x380E, struct.pack(">H", orientation) + (struct.pack(">i", offset) if offset is not None else b"")))
        if byte_size is not None:
            items += [(0x3833, b"\xE8"), (0x3834, struct.pack(">I", byte_size))]
        else:
            items.append((0x380C, struct.pack(">I", rows if rows is not None else 1)))
        if cursor is not None or orientation is not None:
            items.append((0x380B, self.name(cursor or "CRSR%04d" % stmt)))
        return self.request(0x180B, bitmap, items, stmt)

    def close_cursor(self, stmt, option=0xF1):
        self.send_only(0x180A, [(0x3810, bytes([option]))], stmt)

    def free(self, stmt):
        self.send_only(0x1E01, (), stmt, pmd=True)
        self.send_only(0x1F01, (), stmt)
        self.send_only(0x1D02, (), stmt)

    def commit(self, hold=1):
        return self.exchange(SQL, 0x1807, 0x80000000, [(0x380F, bytes([hold]))])

    def rollback(self, hold=1):
        return self.exchange(SQL, 0x1808, 0x80000000, [(0x380F, bytes([hold]))])

    def message(self, second=True):
        """(message id, first-level text, second-level text) of the last error."""
        r = self.exchange(SQL, 0x1F00, 0xF0000000 if second else 0xE0000000)
        mid, first, sec = r.item(0x3801), r.item(0x3802), r.item(0x3803)

        def text(item):
            if item is None:
                return None
            n, = struct.unpack_from(">H", item, 2)
            return item[4:4 + n].decode("cp037")
        return (mid[2:].decode("cp037") if mid else None), text(first), text(sec)
