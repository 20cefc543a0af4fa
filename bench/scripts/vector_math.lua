-- A ball under gravity bouncing in a box: a million steps of 2D vector arithmetic.
-- Every value stays a small multiple of 1/1024, so single- and double-precision
-- arithmetic give the same bits and one checksum fits every language. Lua has no
-- vector value type, so the two components are plain numbers.
local function run(n)
	local px, py = 1.0, 2.0
	local vx, vy = 0.75, 1.5
	local gx, gy = 0.0, -0.125
	local acc = 0.0
	for i = 0, n - 1 do
		vx = vx + gx
		vy = vy + gy
		px = px + vx * 0.5
		py = py + vy * 0.5
		if px < 0.0 then
			px = -px
			vx = -vx
		end
		if px > 64.0 then
			px = 128.0 - px
			vx = -vx
		end
		if py < 0.0 then
			py = -py
			vy = -vy
		end
		if py > 64.0 then
			py = 128.0 - py
			vy = -vy
		end
		local dx = px - vx
		local dy = py - vy
		acc = acc + (px * vx + py * vy) + (dx * dx + dy * dy) * 0.25
	end
	return math.floor(acc * 1024) + math.floor(px * 16) + math.floor(py * 16)
end

local t0 = os.clock()
local result = run(1000000)
local t1 = os.clock()
print("checksum " .. result)
print(string.format("usec %d", math.floor((t1 - t0) * 1000000)))
