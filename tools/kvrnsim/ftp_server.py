#!/usr/bin/env python3
"""The device's FTP side for the simulator: serves a folder (the device root holding VARS.INI)
to one user on loopback, with Debian's python3-pyftpdlib.

    ftp_server.py --root DIR [--listen 127.0.0.1] [--port 2121] [--user kwq] [--password kwq]
    ftp_server.py --silent [--port N]     accepts connections and never answers

Prints "ftp listening on ADDRESS:PORT" once ready (port 0 picks a free one). SIGTERM and
SIGINT end it.
"""
import argparse
import signal
import socket
import sys


def silent(address, port):
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind((address, port))
    server.listen(16)
    print("ftp listening on %s:%d" % server.getsockname(), flush=True)
    held = []
    while True:
        connection, _ = server.accept()
        held.append(connection)  # kept open, never answered


def serve(args):
    import logging
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer

    logging.basicConfig(level=logging.WARNING)
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elr")
    handler = FTPHandler
    handler.authorizer = authorizer
    handler.banner = "kvrnsim ftp ready"
    handler.auth_failed_timeout = 0.2
    server = FTPServer((args.listen, args.port), handler)
    print("ftp listening on %s:%d" % server.socket.getsockname()[:2], flush=True)
    server.serve_forever(handle_exit=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root")
    parser.add_argument("--listen", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=2121)
    parser.add_argument("--user", default="kwq")
    parser.add_argument("--password", default="kwq")
    parser.add_argument("--silent", action="store_true")
    args = parser.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    try:
        if args.silent:
            silent(args.listen, args.port)
        elif not args.root:
            parser.error("--root is required")
        else:
            serve(args)
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
