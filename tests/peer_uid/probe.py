#!/usr/bin/python3
"""probe.py PORT [ipv6]: connect to 127.0.0.1:PORT, print what arrives within a second and
whether the server closed the connection: "received=<repr> closed=<0|1>". With "ipv6" the
client is an IPv6 socket that reaches 127.0.0.1 through its mapped address, as dual-stack
programs do."""
import socket
import sys
import time

port = int(sys.argv[1])
host = "::ffff:127.0.0.1" if sys.argv[2:] == ["ipv6"] else "127.0.0.1"
connection = socket.create_connection((host, port), timeout=2)
received = b""
closed = 0
deadline = time.monotonic() + 1.0
while time.monotonic() < deadline:
    connection.settimeout(max(0.01, deadline - time.monotonic()))
    try:
        piece = connection.recv(256)
    except socket.timeout:
        break
    except ConnectionResetError:
        closed = 1
        break
    if not piece:
        closed = 1
        break
    received += piece
print("received=%r closed=%d" % (received, closed))
