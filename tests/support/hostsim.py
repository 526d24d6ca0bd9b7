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


def build_request(server, request, bitmap, items=(), handle=1, correlation=0):
    """A request frame; items are (code point, bytes) pairs."""
    body = b"".join(struct.pack(">IH", len(d) + 6, cp) + d for cp, d in items)
    header = struct.pack(">IHHIIHHIIHHHHHH", 40 + len(body), 0, server, 0, correlation, 20, request, bitmap, 0,
                         handle, handle, 0, 0, 0, len(items))
    return header + body


def text_item(cp, ccsid, data):
    return cp, struct.pack(">HH", ccsid, len(data)) + data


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

    def exchange(self, server, request, bitmap, items=(), handle=1):
        self.correlation += 1
        self.send(build_request(server, request, bitmap, items, handle, self.correlation))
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

    def __init__(self, users=(("TESTUSER", "test-pass-1", ""),), tls=False, host="", extra=""):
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
        self.proc = subprocess.Popen([exe, "--config", config_path], stdout=subprocess.PIPE, stderr=self._stderr)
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


def wait_until(predicate, timeout=2.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.005)
    return predicate()
