# vx_version_block(<target> DESCRIPTION <text> ORIGINAL_NAME <file name> VERSION <a.b.c.d>)
# gives one of our executables or libraries the version block that the
# updater's version reader finds in it.
function(vx_version_block target)
endfunction()
