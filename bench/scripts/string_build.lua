-- A string built from a million pieces, then read back. Lua strings are immutable,
-- so the pieces are gathered in a table and joined once (the language's idiom).
local function run(n)
	local parts = {}
	for i = 0, n - 1 do
		parts[i + 1] = tostring(i)
	end
	local s = table.concat(parts)
	return #s * 1000 + s:byte(#s // 2 + 1)
end

local t0 = os.clock()
local result = run(1000000)
local t1 = os.clock()
print("checksum " .. result)
print(string.format("usec %d", math.floor((t1 - t0) * 1000000)))
