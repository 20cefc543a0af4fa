# 200,000 string keys: inserted, each looked up twice (once missing), half erased,
# the rest counted.
import time


def run(n):
    keys = []
    for i in range(n):
        keys.append("k" + str(i))
    d = {}
    for i in range(n):
        d[keys[i]] = i
    s = 0
    for i in range(n):
        s += d[keys[i]]
        if ("x" + keys[i]) in d:
            s += 1
    for i in range(0, n, 2):
        del d[keys[i]]
    for i in range(n):
        if keys[i] in d:
            s += 3
    return s * 10 + len(d)


t0 = time.perf_counter()
result = run(200000)
t1 = time.perf_counter()
print("checksum", result)
print("usec", int((t1 - t0) * 1000000))
