#!/usr/bin/env python3
"""A small HTTP server whose answers a test controls, for what a stock
server cannot do on demand.

Usage: fixture_server.py --routes FILE --log FILE --port-file FILE
                         [--tls CERT KEY] [--h2-reset]

Each request re-reads the routes file, a JSON object from path (without
query) to a route:
  status   status code (200)
  body     body text ("")
  etag     ETag header value, sent as given; a matching If-None-Match gets 304
  fresh    when true, If-None-Match is ignored (the full answer always)
  headers  further header fields
  cut      send only this many bytes of the body, then close the connection
  length   the Content-Length to announce in place of the body's; the
           connection is closed after the body
  drip     send the headers, then one byte at a time until the client leaves
  tsa      answer a time-stamp request as a time-stamp authority of the test
           PKI: an object with
             form     "rfc3161" (an RFC 3161 query, replied to by
                      openssl ts -reply) or "legacy" (the base64 legacy
                      Authenticode request, replied to with the base64
                      SignedData of openssl cms -sign over its content)
             cert, key, chain  the authority's certificate, key and the
                      certificates to add (PEM files)
             time     the time to state, in Unix seconds (faketime); now
                      when absent
             imprint  "wrong": countersign other bytes than those asked for
  repeat   send the body this many times over
  hold     send the headers and this many bytes of the body, then wait until
           the test releases the path (a file "released<path with / as _>"
           beside the routes file), then send the rest
  unsized  when true, announce no length: the body ends when the connection
           closes
A path without a route answers 404. Absolute-form request targets (a client
using this server as its proxy) are served by their path the same way.

Every request is appended to the log file as one JSON line with its method,
target, header fields, the client's port (the connection it came on) and the
body it posted. With --h2-reset the server offers HTTP/2 through
ALPN and resets every HTTP/2 stream, serving HTTP/1.1 normally.
"""
import argparse
import base64
import datetime
import json
import os
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ARGS = None
LOG_LOCK = threading.Lock()


def load_routes():
    try:
        with open(ARGS.routes, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def log_request(method, target, headers, peer=0, body=b""):
    with LOG_LOCK:
        with open(ARGS.log, "a", encoding="utf-8") as f:
            f.write(json.dumps({"method": method, "target": target, "headers": headers,
                                "peer": peer, "body": body.decode("utf-8", "replace")}) + "\n")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle(self):
        conn = self.request
        if isinstance(conn, ssl.SSLSocket) and conn.selected_alpn_protocol() == "h2":
            reset_h2(conn)
            return
        super().handle()

    def answer(self):
        target = self.path
        path = urllib.parse.urlsplit(target).path if "://" in target else target.split("?")[0]
        log_request(self.command, target, [[k, v] for k, v in self.headers.items()],
                    self.client_address[1], getattr(self, "posted", b""))
        route = load_routes().get(path)
        if route is not None and "tsa" in route:
            reply, content_type = time_stamp(route["tsa"], getattr(self, "posted", b""))
            self.send_response(200)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(reply)))
            self.end_headers()
            self.wfile.write(reply)
            return
        if route is None:
            self.send_response(404)
            self.send_header("Content-Length", "9")
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(b"not found")
            return
        body = route.get("body", "").encode() * route.get("repeat", 1)
        etag = route.get("etag")
        inm = self.headers.get("If-None-Match")
        if etag is not None and inm is not None and inm.strip() == etag and not route.get("fresh"):
            self.send_response(304)
            self.send_header("ETag", etag)
            self.end_headers()
            return
        self.send_response(route.get("status", 200))
        if etag is not None:
            self.send_header("ETag", etag)
        for k, v in route.get("headers", {}).items():
            self.send_header(k, v)
        if route.get("drip"):
            self.send_header("Content-Length", str(1 << 30))
            self.end_headers()
            try:
                while True:
                    self.wfile.write(b"x")
                    self.wfile.flush()
                    time.sleep(0.05)
            except OSError:
                pass
            self.close_connection = True
            return
        if route.get("unsized"):
            self.send_header("Connection", "close")
        else:
            self.send_header("Content-Length", str(route.get("length", len(body))))
        self.end_headers()
        if self.command == "HEAD":
            return
        if "hold" in route:
            self.wfile.write(body[:route["hold"]])
            self.wfile.flush()
            wait_for_release(path)
            body = body[route["hold"]:]
        if route.get("unsized"):
            self.send_and_close(body)
            return
        if "length" in route:
            self.send_and_close(body)
            return
        cut = route.get("cut")
        if cut is not None:
            self.send_and_close(body[:cut])
            return
        self.wfile.write(body)

    def send_and_close(self, data):
        self.wfile.write(data)
        self.wfile.flush()
        self.close_connection = True
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def do_GET(self):
        self.answer()

    def do_HEAD(self):
        self.answer()

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        self.posted = self.rfile.read(length)
        self.answer()


def der_children(data, start, end):
    """The (start of content, end) of each DER element in data[start:end]."""
    out = []
    while start < end:
        length = data[start + 1]
        at = start + 2
        if length & 0x80:
            count = length & 0x7F
            length = int.from_bytes(data[at:at + count], "big")
            at += count
        out.append((at, at + length))
        start = at + length
    return out


def time_stamp(tsa, request):
    """The reply of the time-stamp authority `tsa` (a route's "tsa") to a
    request body, and its content type."""
    legacy = tsa.get("form") == "legacy"
    der = bytearray(base64.b64decode(request) if legacy else request)
    # The bytes to countersign: the legacy request's content (the signature
    # value), or the hashed message of the RFC 3161 query's imprint.
    (top,) = der_children(der, 0, len(der))
    if legacy:
        content_info = der_children(der, *top)[1]
        explicit = der_children(der, *content_info)[1]
        target = der_children(der, *explicit)[0]
    else:
        imprint = der_children(der, *top)[1]
        target = der_children(der, *imprint)[1]
    if tsa.get("imprint") == "wrong":
        der[target[0]] ^= 0x01
    clock = []
    env = dict(os.environ)
    if "time" in tsa:
        when = datetime.datetime.fromtimestamp(tsa["time"], datetime.timezone.utc)
        clock = ["faketime", "-f", when.strftime("@%Y-%m-%d %H:%M:%S")]
        env["TZ"] = "UTC"
    with tempfile.TemporaryDirectory() as work:
        def put(name, data):
            with open(os.path.join(work, name), "wb") as f:
                f.write(data)
            return os.path.join(work, name)
        out = os.path.join(work, "reply")
        if legacy:
            command = ["openssl", "cms", "-sign", "-binary", "-nodetach", "-nosmimecap", "-outform", "DER",
                       "-md", "sha256", "-in", put("content", bytes(der[target[0]:target[1]]))]
            if tsa.get("chain"):
                command += ["-certfile", tsa["chain"]]
        else:
            config = put("tsa.cnf", (
                "[tsa]\ndefault_tsa = tsa1\n[tsa1]\nserial = %s\ncrypto_device = builtin\n"
                "signer_digest = sha256\ndefault_policy = 1.3.6.1.4.1.99999.1\n"
                "digests = sha1, sha256, sha384, sha512\ness_cert_id_alg = sha256\n"
                % put("serial", b"01\n")).encode())
            command = ["openssl", "ts", "-reply", "-config", config, "-queryfile", put("query", bytes(der))]
            if tsa.get("chain"):
                command += ["-chain", tsa["chain"]]
        command += ["-signer", tsa["cert"], "-inkey", tsa["key"], "-out", out]
        subprocess.run(clock + command, check=True, env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        with open(out, "rb") as f:
            reply = f.read()
    if legacy:
        return base64.b64encode(reply), "application/octet-stream"
    return reply, "application/timestamp-reply"
def wait_for_release(path):
    marker = os.path.join(os.path.dirname(ARGS.routes), "released" + path.replace("/", "_"))
    deadline = time.monotonic() + 120
    while not os.path.exists(marker) and time.monotonic() < deadline:
        time.sleep(0.01)


def reset_h2(conn):
    import h2.config
    import h2.connection
    import h2.errors
    import h2.events

    h2conn = h2.connection.H2Connection(config=h2.config.H2Configuration(client_side=False))
    h2conn.initiate_connection()
    conn.sendall(h2conn.data_to_send())
    try:
        while True:
            data = conn.recv(65535)
            if not data:
                return
            for event in h2conn.receive_data(data):
                if isinstance(event, h2.events.RequestReceived):
                    headers = [[k.decode() if isinstance(k, bytes) else k,
                                v.decode() if isinstance(v, bytes) else v] for k, v in event.headers]
                    log_request("h2", "", headers)
                    h2conn.reset_stream(event.stream_id, error_code=h2.errors.ErrorCodes.PROTOCOL_ERROR)
            conn.sendall(h2conn.data_to_send())
    except OSError:
        return


def main():
    global ARGS
    p = argparse.ArgumentParser()
    p.add_argument("--routes", required=True)
    p.add_argument("--log", required=True)
    p.add_argument("--port-file", required=True)
    p.add_argument("--tls", nargs=2)
    p.add_argument("--h2-reset", action="store_true")
    ARGS = p.parse_args()

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if ARGS.tls:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(ARGS.tls[0], ARGS.tls[1])
        ctx.set_alpn_protocols(["h2", "http/1.1"] if ARGS.h2_reset else ["http/1.1"])
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    tmp = ARGS.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(tmp, ARGS.port_file)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
