#!/usr/bin/env python3
"""Misbehaving HTTP peers on 127.0.0.1 for the client checks under Wine.

    http_peers.py DIR [TLS-NAME=CERT,KEY ...] [relay=PORT]

Starts one listener per behaviour on a port of the system's choice, writes
"name=port" lines to DIR/ports (once every listener is up) and serves until
SIGTERM. The recording proxy appends what it was sent to DIR/proxy.log, one
JSON object a line; the keep-alive peer a line a connection to
DIR/connections.log. Each TLS-NAME=CERT,KEY serves the "ok" answer over TLS
with that certificate; relay=PORT passes connections on to that port
until the file DIR/mute is made.
"""
import json
import os
import signal
import socket
import ssl
import struct
import sys
import threading
import zlib

OUT = sys.argv[1]
stopping = threading.Event()


def read_request(conn):
    """The head and the body (by Content-Length) of one request, or None."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return None
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    # A tunnel's request has no body, whatever its head says (Wine's WinHTTP
    # gives it the Content-Length of the request that follows).
    length = 0 if lines[0].startswith("CONNECT ") else int(headers.get("content-length", "0"))
    while len(body) < length:
        chunk = conn.recv(65536)
        if not chunk:
            return None
        body += chunk
    return lines[0], headers, body


def hold(conn):
    """Keeps the connection open, silent, until the peers stop."""
    stopping.wait()


def silent(conn):
    if read_request(conn):
        hold(conn)


def deaf(conn):
    # Never reads: the client's body fills the socket buffers and stops.
    hold(conn)


def half_head(conn):
    if read_request(conn):
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n")
        hold(conn)


def stall_body(conn):
    if read_request(conn):
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + b"x" * 5000)
        hold(conn)


def trickle(conn):
    # Ten bytes every half second: never quiet long enough for the read
    # time-out, never done.
    if read_request(conn):
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n")
        while not stopping.wait(0.5):
            conn.sendall(b"0123456789")


def endless(conn):
    if read_request(conn):
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n")
        block = b"y" * 65536
        while not stopping.is_set():
            conn.sendall(block)


PACKET = (b'<?xml version="1.0" standalone="yes"?><DATAPACKET Version="2.0"><METADATA>'
          b'<FIELDS><FIELD attrname="CODIGO" fieldtype="i4"/></FIELDS><PARAMS/></METADATA>'
          b'<ROWDATA><ROW CODIGO="1"/><ROW CODIGO="2"/></ROWDATA></DATAPACKET>')


def chunked(conn, data, last):
    conn.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
    for i in range(0, len(data), 40):
        part = data[i:i + 40]
        conn.sendall(b"%x\r\n%s\r\n" % (len(part), part))
    if last:
        conn.sendall(b"0\r\n\r\n")


def chunked_ok(conn):
    if read_request(conn):
        chunked(conn, PACKET, True)


def chunked_bad(conn):
    # Whole, but no packet: the load's own failure.
    if read_request(conn):
        chunked(conn, b'<?xml version="1.0"?><DATAPACKET Version="2.0"><ROWDATA/></DATAPACKET>\r\n', True)


def chunk_cut(conn):
    # The web server's way of reporting a failure after the first bytes:
    # the connection closes without the last chunk.
    if read_request(conn):
        chunked(conn, PACKET[:len(PACKET) // 2], False)


def chunk_cut_z(conn):
    if read_request(conn):
        z = zlib.compress(PACKET)
        chunked(conn, z[:len(z) // 2], False)


def length_cut(conn):
    if read_request(conn):
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nso o comeco")


def garbage(conn):
    if read_request(conn):
        conn.sendall(b"SSH-2.0-OpenSSH_9.2\r\n" + b"\x00\x01\x02" * 100)


def reset(conn):
    # Closed with a reset instead of an orderly end.
    if read_request(conn):
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))


def ok(conn):
    req = read_request(conn)
    if req:
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\nlinhas")


def big_error(conn):
    if read_request(conn):
        page = (b"<HTML><HEAD><TITLE>XIR.Net</TITLE></HEAD><BODY>"
                b"<p align=center><strong><font face=Arial color=#990000 size=6>"
                + b"Erro " * 400000 + b"</font></strong></p></BODY></HTML>")
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n"
                     % len(page) + page)


def keepalive(conn, idle=None, log_name="connections.log"):
    """Answers every request of a connection, which it closes after idle
    seconds without one; counts the connections."""
    with proxy_lock, open(os.path.join(OUT, log_name), "a") as log:
        log.write("connection\n")
    conn.settimeout(idle)
    try:
        while read_request(conn):
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nlinhas")
    except socket.timeout:
        pass


def keepalive_short(conn):
    keepalive(conn, 1, "connections-short.log")


proxy_lock = threading.Lock()


def proxy(conn):
    """A forward proxy for absolute-form http URLs and CONNECT tunnels;
    records every request."""
    req = read_request(conn)
    if not req:
        return
    line, headers, body = req
    with proxy_lock, open(os.path.join(OUT, "proxy.log"), "a") as log:
        log.write(json.dumps({"line": line, "auth": headers.get("proxy-authorization"),
                              "host": headers.get("host"), "body": body.decode("latin-1")}) + "\n")
    method, target, _ = line.split(" ", 2)
    if method == "CONNECT":
        # A tunnel for https, to a peer of ours only.
        host, _, port = target.rpartition(":")
        if host not in ("localhost", "127.0.0.1"):
            conn.sendall(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")
            return
        origin = socket.create_connection(("127.0.0.1", int(port)))
        conn.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")

        def pump(src, dst):
            try:
                while True:
                    chunk = src.recv(65536)
                    if not chunk:
                        break
                    dst.sendall(chunk)
            except OSError:
                pass
            for s in (src, dst):
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

        back = threading.Thread(target=pump, args=(origin, conn), daemon=True)
        back.start()
        pump(conn, origin)
        back.join()
        origin.close()
        return
    prefix = "http://127.0.0.1:"
    if not target.startswith(prefix):
        # What a forward proxy answers a request that names no server.
        conn.sendall(b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
        return
    rest = target[len(prefix):]
    port, _, path = rest.partition("/")
    origin = socket.create_connection(("127.0.0.1", int(port)))
    out = "%s /%s HTTP/1.1\r\n" % (method, path)
    for name, value in headers.items():
        if name not in ("proxy-authorization", "proxy-connection", "connection"):
            out += "%s: %s\r\n" % (name, value)
    origin.sendall(out.encode("latin-1") + b"connection: close\r\n\r\n" + body)
    while True:
        chunk = origin.recv(65536)
        if not chunk:
            break
        conn.sendall(chunk)
    origin.close()


def relay_to(port):
    """Passes connections on to 127.0.0.1:port, until DIR/mute exists: from
    then on what clients send is swallowed, on open connections too."""
    mute = os.path.join(OUT, "mute")

    def handler(conn):
        origin = socket.create_connection(("127.0.0.1", port))

        def back():
            try:
                while True:
                    chunk = origin.recv(65536)
                    if not chunk:
                        break
                    if not os.path.exists(mute):
                        conn.sendall(chunk)
            except OSError:
                pass
            # Muted, the client is left waiting even when the server goes.
            while os.path.exists(mute) and not stopping.wait(0.2):
                pass
            try:
                conn.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

        threading.Thread(target=back, daemon=True).start()
        try:
            while True:
                chunk = conn.recv(65536)
                if not chunk:
                    break
                if not os.path.exists(mute):
                    origin.sendall(chunk)
        except OSError:
            pass
        origin.close()

    return handler


def serve(name, handler, context=None, rcvbuf=None):
    lsock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    lsock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    if rcvbuf:
        lsock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    lsock.bind(("127.0.0.1", 0))
    lsock.listen(16)

    def one(conn):
        try:
            if context:
                conn.settimeout(10)
                conn = context.wrap_socket(conn, server_side=True)
                conn.settimeout(None)
            handler(conn)
        except (OSError, ssl.SSLError, ValueError):
            pass
        finally:
            try:
                conn.close()
            except OSError:
                pass

    def loop():
        while not stopping.is_set():
            try:
                conn, _ = lsock.accept()
            except OSError:
                return
            threading.Thread(target=one, args=(conn,), daemon=True).start()

    threading.Thread(target=loop, daemon=True).start()
    return name, lsock.getsockname()[1]


def main():
    signal.signal(signal.SIGTERM, lambda *_: stopping.set())
    ports = [
        serve("silent", silent),
        serve("deaf", deaf, rcvbuf=4096),
        serve("half_head", half_head),
        serve("stall_body", stall_body),
        serve("trickle", trickle),
        serve("endless", endless),
        serve("chunk_cut", chunk_cut),
        serve("chunk_cut_z", chunk_cut_z),
        serve("chunked_ok", chunked_ok),
        serve("chunked_bad", chunked_bad),
        serve("length_cut", length_cut),
        serve("ok", ok),
        serve("garbage", garbage),
        serve("reset", reset),
        serve("keepalive", keepalive),
        serve("keepalive_short", keepalive_short),
        serve("big_error", big_error),
        serve("proxy", proxy),
    ]
    for arg in sys.argv[2:]:
        name, _, files = arg.partition("=")
        if name == "relay":
            ports.append(serve(name, relay_to(int(files))))
            continue
        cert, key = files.split(",")
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        ports.append(serve(name, ok, context))
    tmp = os.path.join(OUT, "ports.tmp")
    with open(tmp, "w") as f:
        for name, port in ports:
            f.write("%s=%d\n" % (name, port))
    os.rename(tmp, os.path.join(OUT, "ports"))
    while not stopping.wait(1):
        pass


if __name__ == "__main__":
    main()
