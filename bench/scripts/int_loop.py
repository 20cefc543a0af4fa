# Ten million iterations of integer arithmetic: dispatch and the integer operators.
import time


def run(n):
    s = 0
    for i in range(n):
        s = (s + (i ^ 5) * 3) % 1000000007
    return s


t0 = time.perf_counter()
result = run(10000000)
t1 = time.perf_counter()
print("checksum", result)
print("usec", int((t1 - t0) * 1000000))
