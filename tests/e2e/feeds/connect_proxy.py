"""An HTTP proxy on loopback that tunnels every CONNECT to one loopback
port, whatever host was asked for, so that the tool reaches the feeds under
their real names without any name being looked up.

Usage: connect_proxy.py TARGET_PORT LOG_FILE; prints its own port.
"""
import socket
import sys
import threading


def pipe(source, sink):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            sink.sendall(data)
    except OSError:
        pass
    finally:
        try:
            sink.shutdown(socket.SHUT_WR)
        except OSError:
            pass


def handle(client, target, log):
    head = b""
    while b"\r\n\r\n" not in head:
        data = client.recv(4096)
        if not data:
            client.close()
            return
        head += data
    request_line = head.split(b"\r\n", 1)[0].decode("latin-1")
    method, authority = (request_line.split(" ") + ["", ""])[:2]
    with log_lock:
        log.write(authority + "\n")
        log.flush()
    if method != "CONNECT":
        client.sendall(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n")
        client.close()
        return
    upstream = socket.create_connection(("127.0.0.1", target))
    client.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
    rest = head.split(b"\r\n\r\n", 1)[1]
    if rest:
        upstream.sendall(rest)
    threading.Thread(target=pipe, args=(upstream, client), daemon=True).start()
    pipe(client, upstream)


log_lock = threading.Lock()


def main():
    target = int(sys.argv[1])
    log = open(sys.argv[2], "a")
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(64)
    print(server.getsockname()[1], flush=True)
    while True:
        client, _ = server.accept()
        threading.Thread(target=handle, args=(client, target, log), daemon=True).start()


main()
