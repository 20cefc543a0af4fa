# Recursive fib(27): the cost of a script function call.
import time


def fib(n):
    if n < 2:
        return n
    return fib(n - 1) + fib(n - 2)


t0 = time.perf_counter()
result = fib(27)
t1 = time.perf_counter()
print("checksum", result)
print("usec", int((t1 - t0) * 1000000))
