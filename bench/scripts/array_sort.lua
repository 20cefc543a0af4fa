-- A million pseudo-random ints appended to an array, sorted, then summed by index
-- with weights, so that the order is part of the checksum.
local function run(n)
	local a = {}
	local x = 12345
	for i = 1, n do
		x = (x * 1103515245 + 12345) % 2147483648
		a[i] = x
	end
	table.sort(a)
	local s = 0
	for i = 1, n do
		s = (s + a[i] * i) % 1000000007
	end
	return s
end

local t0 = os.clock()
local result = run(1000000)
local t1 = os.clock()
print("checksum " .. result)
print(string.format("usec %d", math.floor((t1 - t0) * 1000000)))
