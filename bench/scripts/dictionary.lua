-- 200,000 string keys: inserted, each looked up twice (once missing), half erased,
-- the rest counted. Lua tables have no element count, so it is kept beside them.
local function run(n)
	local keys = {}
	for i = 0, n - 1 do
		keys[i + 1] = "k" .. tostring(i)
	end
	local d = {}
	local size = 0
	for i = 0, n - 1 do
		local k = keys[i + 1]
		if d[k] == nil then
			size = size + 1
		end
		d[k] = i
	end
	local s = 0
	for i = 1, n do
		s = s + d[keys[i]]
		if d["x" .. keys[i]] ~= nil then
			s = s + 1
		end
	end
	for i = 1, n, 2 do
		local k = keys[i]
		if d[k] ~= nil then
			size = size - 1
		end
		d[k] = nil
	end
	for i = 1, n do
		if d[keys[i]] ~= nil then
			s = s + 3
		end
	end
	return s * 10 + size
end

local t0 = os.clock()
local result = run(200000)
local t1 = os.clock()
print("checksum " .. result)
print(string.format("usec %d", math.floor((t1 - t0) * 1000000)))
