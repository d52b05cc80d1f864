-- The shell's minimal game: says it started; the window stays open until it is closed.
print("Vornholm shell: the minimal game booted; close the window to quit.")
