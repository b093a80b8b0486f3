#!/usr/bin/env python3
"""A loopback web server for the net tests: serves one folder over http, or
https with the certificate given, and appends every request line it gets to
a log, so that a test can count what reached it. Writes its port to a file
once it listens."""
import argparse
import http.server
import os
import ssl
import time


def arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    # PATH=LOCATION: answers PATH with a redirect to LOCATION.
    parser.add_argument("--redirect", action="append", default=[])
    # PATH: sent without a length, the end marked by closing the connection.
    parser.add_argument("--unsized", action="append", default=[])
    # PATH: half the body, a pause, then the rest, so downloads overlap.
    parser.add_argument("--slow", action="append", default=[])
    return parser.parse_args()


def handler_for(options):
    redirects = dict(entry.split("=", 1) for entry in options.redirect)

    class Handler(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *args, **kwargs):
            super().__init__(*args, directory=options.root, **kwargs)

        def log_message(self, *args):
            pass

        def do_GET(self):
            with open(options.log, "a") as log:
                log.write(f"{self.command} {self.path}\n")
            if self.path in redirects:
                self.send_response(302)
                self.send_header("Location", redirects[self.path])
                self.send_header("Content-Length", "0")
                self.end_headers()
            elif self.path in options.unsized or self.path in options.slow:
                self.send_body(self.path in options.slow)
            else:
                super().do_GET()

        def send_body(self, slow):
            with open(os.path.join(options.root, self.path.lstrip("/")), "rb") as source:
                body = source.read()
            self.send_response(200)
            if slow:
                self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            half = len(body) // 2
            self.wfile.write(body[:half])
            self.wfile.flush()
            if slow:
                time.sleep(0.5)
            self.wfile.write(body[half:])
            self.close_connection = True

    return Handler


def main():
    options = arguments()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler_for(options))
    if options.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(options.cert, options.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    ready = options.port_file + ".part"
    with open(ready, "w") as port:
        port.write(str(server.server_address[1]))
    os.rename(ready, options.port_file)
    server.serve_forever()


main()
