#!/usr/bin/python3
"""The loopback servers of the Windows network tests, run by the Linux side.

  net_servers.py start DIR VXPUBLISH   starts them in the background, once up
  net_servers.py stop DIR              stops them

Everything listens on 127.0.0.1, on ports the system chooses; DIR/servers.env
names them, one "key=host:port" a line:

  publish    vxpublish serve over DIR/www (the patch server, plain HTTP)
  http       an HTTP server that misbehaves on request:
               /headers        the request line and header lines as the body
               /status/N       status N
               /redirect/P     302 to /P
               /bytes/N        N bytes of the pattern (byte i is i % 251)
               /chunked/N      N bytes of the pattern, chunked
               /short/N        Content-Length N, half of it, then the end
               /stall/N        Content-Length N, 10 bytes, then silence
               /silent         the request is read and never answered
  ftp        pyftpdlib over DIR/ftp: anonymous, read-only, active and passive
  ftp_stall  the same, except that a file sends 10 bytes and then nothing
  silent     a TCP port that takes connections and never says anything
  udp        a UDP port that answers "re:" + each datagram to its sender

DIR/www and DIR/ftp hold pattern.bin (3 MiB of the pattern); DIR/ftp holds it
as pub/pattern.bin too. The servers stop on SIGTERM, or when `stop` asks.
"""

import http.server
import logging
import os
import signal
import socket
import subprocess
import sys
import threading
import time

PATTERN_SIZE = 3 * 1024 * 1024


def time_scale():
    """VX_TEST_TIME_SCALE, which a slow machine raises: a positive number."""
    try:
        value = float(os.environ.get("VX_TEST_TIME_SCALE", "1"))
    except ValueError:
        return 1
    return value if 0 < value <= 1000 else 1


STARTUP_SECONDS = 60 * time_scale()

stopping = threading.Event()


def pattern(size):
    base = bytes(range(251))
    return (base * (size // len(base) + 1))[:size]


def hold(connection):
    """Waits until the client closes the connection, or the servers stop."""
    connection.settimeout(0.2)
    while not stopping.is_set():
        try:
            if connection.recv(4096) == b"":
                return
        except socket.timeout:
            continue
        except OSError:
            return


class MisbehavingHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def head(self, status, length=None, extra=()):
        self.send_response(status)
        if length is not None:
            self.send_header("Content-Length", str(length))
        for name, value in extra:
            self.send_header(name, value)
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True

    def do_GET(self):
        what, _, arg = self.path.lstrip("/").partition("/")
        number = int(arg) if arg.isdigit() else 0
        if what.startswith("headers"):
            lines = [self.requestline] + ["%s: %s" % item for item in self.headers.items()]
            body = "".join(line + "\r\n" for line in lines).encode("latin-1")
            self.head(200, len(body))
            self.wfile.write(body)
        elif what == "status":
            body = b"status page"
            self.head(number, len(body))
            self.wfile.write(body)
        elif what == "redirect":
            self.head(302, 0, [("Location", "/" + arg)])
        elif what == "bytes":
            self.head(200, number)
            self.wfile.write(pattern(number))
        elif what == "chunked":
            self.head(200, None, [("Transfer-Encoding", "chunked")])
            data = pattern(number)
            for start in range(0, len(data), 1000):
                piece = data[start:start + 1000]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            self.wfile.write(b"0\r\n\r\n")
        elif what == "short":
            self.head(200, number)
            self.wfile.write(pattern(number // 2))
        elif what == "stall":
            self.head(200, number)
            self.wfile.write(pattern(10))
            self.wfile.flush()
            hold(self.connection)
        elif what == "silent":
            hold(self.connection)
        else:
            self.head(404, 0)


class QuietServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # a client that went away is no news here


def start_http():
    server = QuietServer(("127.0.0.1", 0), MisbehavingHandler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def start_silent():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)

    def serve():
        while not stopping.is_set():
            connection, _ = listener.accept()
            threading.Thread(target=hold, args=(connection,), daemon=True).start()

    threading.Thread(target=serve, daemon=True).start()
    return listener.getsockname()[1]


def start_udp():
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", 0))

    def serve():
        while not stopping.is_set():
            data, sender = sock.recvfrom(65535)
            sock.sendto(b"re:" + data, sender)

    threading.Thread(target=serve, daemon=True).start()
    return sock.getsockname()[1]


def start_ftp(folder):
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import DTPHandler, FTPHandler
    from pyftpdlib.ioloop import IOLoop
    from pyftpdlib.servers import FTPServer

    logging.basicConfig(level=logging.CRITICAL)

    class StallingDTPHandler(DTPHandler):
        """Sends the first 10 bytes of a file, then nothing; listings go whole."""

        def use_sendfile(self):
            return False

        def send(self, data):
            # A file's transfer has its file; a listing has none.
            if self.file_obj is None:
                return super().send(data)
            sent = super().send(data[:10])
            # Off the loop: nothing more is sent, and the connection stays open.
            self.del_channel()
            return sent

    def handler(dtp):
        authorizer = DummyAuthorizer()
        authorizer.add_anonymous(folder, perm="elr")
        return type("Handler", (FTPHandler,), {
            "authorizer": authorizer,
            "dtp_handler": dtp,
            "use_sendfile": False,
        })

    ioloop = IOLoop()
    plain = FTPServer(("127.0.0.1", 0), handler(DTPHandler), ioloop=ioloop)
    stalling = FTPServer(("127.0.0.1", 0), handler(StallingDTPHandler), ioloop=ioloop)
    threading.Thread(target=plain.serve_forever, daemon=True).start()
    return plain.address[1], stalling.address[1]


def start_publish(vxpublish, root):
    process = subprocess.Popen(
        [vxpublish, "serve", root, "--address", "127.0.0.1", "--http-port", "0", "--no-udp"],
        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    for line in process.stdout:
        if line.startswith("http "):
            port = int(line.rsplit(":", 1)[1])
            # Keep reading, so that the server's output never blocks it.
            threading.Thread(target=lambda: [None for _ in process.stdout], daemon=True).start()
            return process, port
    raise RuntimeError("vxpublish serve did not start")


def run(folder, vxpublish):
    data = pattern(PATTERN_SIZE)
    for sub in ("www", "ftp", "ftp/pub"):
        os.makedirs(os.path.join(folder, sub), exist_ok=True)
    for name in ("www/pattern.bin", "ftp/pattern.bin", "ftp/pub/pattern.bin"):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    publish, publish_port = start_publish(vxpublish, os.path.join(folder, "www"))
    ftp_port, ftp_stall_port = start_ftp(os.path.join(folder, "ftp"))
    ports = {
        "publish": publish_port,
        "http": start_http(),
        "ftp": ftp_port,
        "ftp_stall": ftp_stall_port,
        "silent": start_silent(),
        "udp": start_udp(),
    }
    text = "".join("%s=127.0.0.1:%d\n" % item for item in ports.items())
    ready = os.path.join(folder, "servers.env")
    with open(ready + ".new", "w") as f:
        f.write(text)
    os.rename(ready + ".new", ready)

    signal.signal(signal.SIGTERM, lambda *_: stopping.set())
    while not stopping.wait(0.5):
        pass
    publish.terminate()
    try:
        publish.wait(10)
    except subprocess.TimeoutExpired:
        publish.kill()


def start(folder, vxpublish):
    folder = os.path.abspath(folder)
    os.makedirs(folder, exist_ok=True)
    ready = os.path.join(folder, "servers.env")
    log = os.path.join(folder, "servers.log")
    if os.path.exists(ready):
        os.unlink(ready)
    pid = os.fork()
    if pid == 0:
        # The servers: on their own, holding none of the caller's output open.
        os.setsid()
        null = os.open(os.devnull, os.O_RDONLY)
        out = os.open(log, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
        os.dup2(null, 0)
        os.dup2(out, 1)
        os.dup2(out, 2)
        try:
            run(folder, vxpublish)
        finally:
            os._exit(0)
    with open(os.path.join(folder, "servers.pid"), "w") as f:
        f.write("%d\n" % pid)
    deadline = time.monotonic() + STARTUP_SECONDS
    while time.monotonic() < deadline:
        if os.path.exists(ready):
            sys.stdout.write(open(ready).read())
            return 0
        if os.waitpid(pid, os.WNOHANG) != (0, 0):
            break
        time.sleep(0.05)
    sys.stderr.write("the test servers did not start:\n" + open(log).read())
    stop(folder)
    return 1


def stop(folder):
    pid_file = os.path.join(os.path.abspath(folder), "servers.pid")
    try:
        pid = int(open(pid_file).read())
    except (OSError, ValueError):
        return 0
    try:
        os.kill(pid, signal.SIGTERM)
        for _ in range(200):
            time.sleep(0.05)
            os.kill(pid, 0)
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    os.unlink(pid_file)
    return 0


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "start":
        sys.exit(start(sys.argv[2], sys.argv[3]))
    if len(sys.argv) == 3 and sys.argv[1] == "stop":
        sys.exit(stop(sys.argv[2]))
    sys.stderr.write(__doc__)
    sys.exit(2)
