# A string built from a million pieces by appending, then read back.
import time


def run(n):
    s = ""
    for i in range(n):
        s += str(i)
    return len(s) * 1000 + ord(s[len(s) // 2])


t0 = time.perf_counter()
result = run(1000000)
t1 = time.perf_counter()
print("checksum", result)
print("usec", int((t1 - t0) * 1000000))
