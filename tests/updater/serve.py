#!/usr/bin/env python3
"""Test servers for the updater, on 127.0.0.1 only.

serve.py files DIR PORT_FILE LOG_FILE   serves DIR, also as a proxy; logs
                                        "METHOD PATH STATUS proxy-auth|no-proxy-auth" per request
serve.py stall PORT_FILE LOG_FILE       takes connections and never answers

The chosen port is written to PORT_FILE once the server listens.
"""
import http.server
import os
import socket
import sys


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
