#!/usr/bin/env python3
"""Test servers for the updater, on 127.0.0.1 only.

serve.py files DIR PORT_FILE LOG_FILE   serves DIR, also as a proxy; logs
                                        "METHOD PATH STATUS proxy-auth|no-proxy-auth" per request.
                                        A few paths misbehave instead, whatever the file name:
                                          /endless/NAME  a body that never ends (no length)
                                          /huge/NAME     a body that says it is 16 GiB long
                                          /drip/NAME     2 bytes a second, for ever
                                          /loop/NAME     a redirect to itself
                                          /ftp/NAME      a redirect to ftp://127.0.0.1/NAME
                                          /file/NAME     a redirect to file:///NAME
serve.py stall PORT_FILE LOG_FILE       takes connections and never answers

The chosen port is written to PORT_FILE once the server listens.
"""
import http.server
import os
import socket
import sys
import time


def write_port(port_file, port):
    fresh = port_file + ".new"
    with open(fresh, "w") as out:
        out.write("%d\n" % port)
    os.rename(fresh, port_file)


def log_line(log_file, text):
    with open(log_file, "a") as out:
        out.write(text + "\n")


def serve_files(directory, port_file, log_file):
    class Handler(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *args, **kwargs):
            super().__init__(*args, directory=directory, **kwargs)

        # Plain HTTP through a proxy's tunnel: the tunnel's requests come on the same
        # connection and are served from DIR like any others.
        protocol_version = "HTTP/1.1"

        def do_CONNECT(self):
            self.send_response(200, "Connection established")
            self.end_headers()
            self.close_connection = False

        def do_GET(self):
            parts = self.path.split("/")
            kind = parts[1] if len(parts) == 3 else ""
            name = parts[-1]
            try:
                if kind in ("endless", "huge", "drip"):
                    self.send_response(200)
                    if kind == "huge":
                        self.send_header("Content-Length", str(16 << 30))
                    else:
                        self.send_header("Connection", "close")
                        self.close_connection = True
                    self.end_headers()
                    chunk = b"0" * (1 << 16)
                    while True:
                        if kind == "drip":
                            self.wfile.write(b"00")
                            self.wfile.flush()
                            time.sleep(1)
                        else:
                            self.wfile.write(chunk)
                elif kind in ("loop", "ftp", "file"):
                    where = {"loop": self.path, "ftp": "ftp://127.0.0.1/" + name, "file": "file:///" + name}[kind]
                    self.send_response(302)
                    self.send_header("Location", where)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                else:
                    super().do_GET()
            except (BrokenPipeError, ConnectionResetError):
                self.close_connection = True

        def log_request(self, code="-", size="-"):
            auth = "proxy-auth" if self.headers.get("Proxy-Authorization") else "no-proxy-auth"
            log_line(log_file, "%s %s %s %s" % (self.command, self.path, code, auth))

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    write_port(port_file, server.server_address[1])
    server.serve_forever()


def serve_stall(port_file, log_file):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    write_port(port_file, listener.getsockname()[1])
    held = []
    while True:
        connection, _ = listener.accept()
        held.append(connection)
        log_line(log_file, "connection held")


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "files":
        serve_files(sys.argv[2], sys.argv[3], sys.argv[4])
    elif len(sys.argv) == 4 and sys.argv[1] == "stall":
        serve_stall(sys.argv[2], sys.argv[3])
    else:
        sys.stderr.write(__doc__)
        sys.exit(2)


if __name__ == "__main__":
    main()
