#!/usr/bin/env python3
"""HTTPS in front of the Windows tests' plain HTTP servers, run on Linux beside Wine.

The Windows build of cpp-httplib has no TLS, so a Windows test that needs an HTTPS server starts
its plain server on 127.0.0.1 and asks this front for a TLS port in front of it: it connects to
the control port, sends the plain port and a line end, and reads back the TLS port. The TLS port
takes connections until the control connection closes (the test's server is gone).

Usage: tls_front.py CERT KEY PORT_FILE   (writes the control port to PORT_FILE once listening)
Everything listens on and connects to 127.0.0.1 only.
"""
import os
import socket
import ssl
import sys
import threading


def pipe(source, target):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            target.sendall(data)
    except OSError:
        pass
    finally:
        for s in (source, target):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def serve_connection(context, raw, backend_port):
    try:
        raw.settimeout(30)
        tls = context.wrap_socket(raw, server_side=True)
        tls.settimeout(None)
        plain = socket.create_connection(("127.0.0.1", backend_port), timeout=30)
        plain.settimeout(None)
    except (OSError, ssl.SSLError):
        raw.close()
        return
    threading.Thread(target=pipe, args=(plain, tls), daemon=True).start()
    pipe(tls, plain)


def serve_front(context, control):
    try:
        line = b""
        while not line.endswith(b"\n") and len(line) < 16:
            chunk = control.recv(16)
            if not chunk:
                return
            line += chunk
        backend_port = int(line.strip())
        if not 0 < backend_port < 65536:
            return
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("127.0.0.1", 0))
        listener.listen(64)
        control.sendall(b"%d\n" % listener.getsockname()[1])

        def accept():
            while True:
                try:
                    raw, _ = listener.accept()
                except OSError:
                    return
                threading.Thread(target=serve_connection, args=(context, raw, backend_port),
                                 daemon=True).start()

        threading.Thread(target=accept, daemon=True).start()
        # Until the test closes its end.
        while control.recv(16):
            pass
        listener.close()
    except (OSError, ValueError):
        pass
    finally:
        control.close()


def main():
    cert, key, port_file = sys.argv[1:4]
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    control = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    control.bind(("127.0.0.1", 0))
    control.listen(16)
    with open(port_file + ".tmp", "w") as f:
        f.write("%d\n" % control.getsockname()[1])
    os.rename(port_file + ".tmp", port_file)
    while True:
        connection, _ = control.accept()
        threading.Thread(target=serve_front, args=(context, connection), daemon=True).start()


if __name__ == "__main__":
    main()
