# Writes the README's example release description (its first TOML block) to
# a file of its own, for the installed examples. Run as:
#   cmake -DREADME=<README.md> -DOUT=<release.toml> -P readme_example.cmake
file(READ ${README} readme)
string(FIND "${readme}" "```toml\n" start)
if(start EQUAL -1)
  message(FATAL_ERROR "${README} holds no TOML example")
endif()
math(EXPR start "${start} + 8")
string(SUBSTRING "${readme}" ${start} -1 rest)
string(FIND "${rest}" "```" end)
string(SUBSTRING "${rest}" 0 ${end} example)
file(WRITE ${OUT} "${example}")
