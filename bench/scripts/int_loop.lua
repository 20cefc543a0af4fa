-- Ten million iterations of integer arithmetic: dispatch and the integer operators.
local function run(n)
	local s = 0
	for i = 0, n - 1 do
		s = (s + (i ~ 5) * 3) % 1000000007
	end
	return s
end

local t0 = os.clock()
local result = run(10000000)
local t1 = os.clock()
print("checksum " .. result)
print(string.format("usec %d", math.floor((t1 - t0) * 1000000)))
