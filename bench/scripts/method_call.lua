-- A million method calls on an object, each adding its argument to a member.
local Counter = {}
Counter.__index = Counter

function Counter.new()
	return setmetatable({ total = 0 }, Counter)
end

function Counter:add(v)
	self.total = self.total + v
end

local function run(n)
	local c = Counter.new()
	for i = 0, n - 1 do
		c:add(i)
	end
	return c.total
end

local t0 = os.clock()
local result = run(1000000)
local t1 = os.clock()
print("checksum " .. result)
print(string.format("usec %d", math.floor((t1 - t0) * 1000000)))
