# A million pseudo-random ints appended to an array, sorted, then summed by index
# with weights, so that the order is part of the checksum.
import time


def run(n):
    a = []
    x = 12345
    for i in range(n):
        x = (x * 1103515245 + 12345) % 2147483648
        a.append(x)
    a.sort()
    s = 0
    for i in range(n):
        s = (s + a[i] * (i + 1)) % 1000000007
    return s


t0 = time.perf_counter()
result = run(1000000)
t1 = time.perf_counter()
print("checksum", result)
print("usec", int((t1 - t0) * 1000000))
