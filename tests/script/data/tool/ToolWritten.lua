-- Enciphered by vhpack when the tests are built. Long enough for many cipher blocks, with a tail shorter
-- than a block, which stays plain.
local parts = {}
for i = 1, 3 do parts[#parts + 1] = "part" .. i end
gToolJoined = table.concat(parts, ",")
gToolNumber = 6 * 7
gToolTail = "ok"
