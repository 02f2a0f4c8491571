#!/usr/bin/env python3
"""A delay line for scripts/bench.sh: a TCP proxy on the loopback that makes a
server look far away.

Every piece that arrives from either side is handed on a fixed one-way time
later, as a link with that latency would hand it on. Opening a connection costs
a round trip of its own (the handshake), so the first piece a client sends
leaves only once that round trip is over. With a cap, each direction is one
link shared by every connection: a piece first waits for the link to be free,
occupies it for its length over the rate, then travels the one-way time.

    delay_line.py --upstream HOST:PORT --delay-ms 20 [--rate-mbit 100]
                  [--port-file FILE] [--count-file FILE]

Listens on 127.0.0.1 (and on [::1] where the loopback has IPv6, so that a
client that resolves "localhost" to either finds it) on a free port, which it
writes to --port-file; with --count-file it writes there, on SIGTERM, the bytes
it handed from the server to clients. Runs until it is terminated.
"""

import argparse
import asyncio
import signal
import socket
import sys

PIECE = 256 * 1024
# Bytes one direction of one connection may hold before it stops reading: a
# window large enough for any rate here over the delays used, so the line
# never throttles below its cap, and small enough to bound its memory.
WINDOW = 8 * 1024 * 1024


class Link:
    """One direction of the line, shared by all its connections."""

    def __init__(self, loop, delay, rate):
        self.loop = loop
        self.delay = delay
        self.rate = rate  # bytes a second, or 0 for no cap
        self.free_at = 0.0
        self.handed = 0

    def release_time(self, size, not_before):
        now = max(self.loop.time(), not_before)
        if self.rate:
            self.free_at = max(self.free_at, now) + size / self.rate
            return self.free_at + self.delay
        return now + self.delay


async def pump(reader, writer, link, not_before, count):
    """Copies reader to writer through link until either side ends."""
    queue = asyncio.Queue()
    held = 0
    room = asyncio.Event()
    room.set()

    async def send():
        nonlocal held
        while True:
            at, data = await queue.get()
            wait = at - link.loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            if data is None:
                if writer.can_write_eof():
                    writer.write_eof()
                return
            writer.write(data)
            await writer.drain()
            held -= len(data)
            if count:
                link.handed += len(data)
            if held < WINDOW:
                room.set()

    sender = asyncio.ensure_future(send())
    try:
        while True:
            await room.wait()
            data = await reader.read(PIECE)
            at = link.release_time(len(data), not_before)
            if not data:
                queue.put_nowait((at, None))
                break
            held += len(data)
            if held >= WINDOW:
                room.clear()
            queue.put_nowait((at, data))
        await sender
    except (ConnectionError, OSError):
        sender.cancel()
        raise


async def serve(args, loop, down, up):
    host, port = args.upstream.rsplit(":", 1)

    async def connection(client_reader, client_writer):
        # The handshake: the client's first bytes leave once a round trip has
        # passed since it connected.
        opened = loop.time() + 2 * up.delay
        try:
            server_reader, server_writer = await asyncio.open_connection(host, int(port))
        except OSError:
            client_writer.close()
            return
        for s in (client_writer, server_writer):
            sock = s.get_extra_info("socket")
            if sock is not None:
                sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        try:
            await asyncio.gather(
                pump(client_reader, server_writer, up, opened, False),
                pump(server_reader, client_writer, down, 0.0, True),
            )
        except (ConnectionError, OSError):
            pass
        finally:
            for w in (client_writer, server_writer):
                w.close()

    first = await asyncio.start_server(connection, "127.0.0.1", 0)
    port_number = first.sockets[0].getsockname()[1]
    servers = [first]
    if socket.has_ipv6:
        try:
            servers.append(await asyncio.start_server(connection, "::1", port_number))
        except OSError:
            pass
    if args.port_file:
        with open(args.port_file, "w") as f:
            f.write("%d\n" % port_number)
    else:
        print(port_number, flush=True)
    done = asyncio.Event()
    loop.add_signal_handler(signal.SIGTERM, done.set)
    loop.add_signal_handler(signal.SIGINT, done.set)
    await done.wait()
    for s in servers:
        s.close()
    if args.count_file:
        with open(args.count_file, "w") as f:
            f.write("%d\n" % down.handed)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--upstream", required=True, help="HOST:PORT of the server")
    p.add_argument("--delay-ms", type=float, required=True, help="one-way time")
    p.add_argument("--rate-mbit", type=float, default=0, help="cap of each direction")
    p.add_argument("--port-file")
    p.add_argument("--count-file")
    args = p.parse_args()
    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    rate = args.rate_mbit * 1e6 / 8
    delay = args.delay_ms / 1000
    down, up = Link(loop, delay, rate), Link(loop, delay, rate)
    loop.run_until_complete(serve(args, loop, down, up))
    return 0


if __name__ == "__main__":
    sys.exit(main())
