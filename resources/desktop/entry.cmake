# Writes the desktop entry from its template for the program at EXEC, with ICON (a theme name
# or a picture file). Used when the build lays out the program folder, and at install time,
# when the prefix given to `cmake --install` is known.
function(trelvane_write_desktop_entry template out exec icon)
  set(arg "${exec}")
  if(arg MATCHES "[^A-Za-z0-9_./+:@,=-]")
    # A path with spaces or other reserved characters goes in double quotes, with ", `, $ and
    # \ escaped; the entry's own string escaping then doubles every backslash.
    string(REPLACE "\\" "\\\\" arg "${arg}")
    string(REPLACE "\"" "\\\"" arg "${arg}")
    string(REPLACE "`" "\\`" arg "${arg}")
    string(REPLACE "$" "\\$" arg "${arg}")
    set(arg "\"${arg}\"")
    string(REPLACE "\\" "\\\\" arg "${arg}")
  endif()
  string(REPLACE "%" "%%" arg "${arg}")
  set(TRELVANE_EXEC_ARG "${arg}")
  set(TRELVANE_TRY_EXEC "${exec}")
  set(TRELVANE_ICON "${icon}")
  configure_file("${template}" "${out}" @ONLY)
endfunction()
