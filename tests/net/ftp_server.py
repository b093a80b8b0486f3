#!/usr/bin/env python3
"""A loopback ftp server for the net tests: serves one folder read-only to
anonymous users and appends every file transfer it starts to a log. Writes
its port to a file once it listens."""
import argparse
import logging
import os

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--port-file", required=True)
    options = parser.parse_args()
    logging.basicConfig(level=logging.WARNING)

    class Handler(FTPHandler):
        def ftp_RETR(self, file):
            with open(options.log, "a") as log:
                log.write(f"RETR {file}\n")
            return super().ftp_RETR(file)

    authorizer = DummyAuthorizer()
    authorizer.add_anonymous(options.root)
    Handler.authorizer = authorizer
    server = FTPServer(("127.0.0.1", 0), Handler)
    ready = options.port_file + ".part"
    with open(ready, "w") as port:
        port.write(str(server.socket.getsockname()[1]))
    os.rename(ready, options.port_file)
    server.serve_forever(handle_exit=True)


main()
