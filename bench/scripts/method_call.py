# A million method calls on an object, each adding its argument to a member.
import time


class Counter:
    def __init__(self):
        self.total = 0

    def add(self, v):
        self.total += v


def run(n):
    c = Counter()
    for i in range(n):
        c.add(i)
    return c.total


t0 = time.perf_counter()
result = run(1000000)
t1 = time.perf_counter()
print("checksum", result)
print("usec", int((t1 - t0) * 1000000))
