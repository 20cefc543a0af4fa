# A ball under gravity bouncing in a box: a million steps of 2D vector arithmetic.
# Every value stays a small multiple of 1/1024, so single- and double-precision
# arithmetic give the same bits and one checksum fits every language. Python has no
# vector value type, so the two components are plain floats.
import time


def run(n):
    px, py = 1.0, 2.0
    vx, vy = 0.75, 1.5
    gx, gy = 0.0, -0.125
    acc = 0.0
    for i in range(n):
        vx += gx
        vy += gy
        px += vx * 0.5
        py += vy * 0.5
        if px < 0.0:
            px = -px
            vx = -vx
        if px > 64.0:
            px = 128.0 - px
            vx = -vx
        if py < 0.0:
            py = -py
            vy = -vy
        if py > 64.0:
            py = 128.0 - py
            vy = -vy
        dx = px - vx
        dy = py - vy
        acc += (px * vx + py * vy) + (dx * dx + dy * dy) * 0.25
    return int(acc * 1024) + int(px * 16) + int(py * 16)


t0 = time.perf_counter()
result = run(1000000)
t1 = time.perf_counter()
print("checksum", result)
print("usec", int((t1 - t0) * 1000000))
