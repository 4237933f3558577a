# Run by `cmake --install`: writes the desktop entries of the two programs into the applications
# folder, each starting its program by the absolute path it was installed to (the prefix given to
# the install, which may differ from the one the build was configured with), quoted and escaped as
# desktop entries' Exec key needs when the path holds a character that key reserves.
# Expects NV_PROGRAM_DIR (relative to the prefix, or absolute) and NV_APPLICATIONS_DIR (likewise).
function(nv_absolute _out _dir)
    if(IS_ABSOLUTE "${_dir}")
        set(${_out} "${_dir}" PARENT_SCOPE)
    else()
        set(${_out} "${CMAKE_INSTALL_PREFIX}/${_dir}" PARENT_SCOPE)
    endif()
endfunction()

function(nv_exec_value _out _program)
    if(_program MATCHES "[\n\t\r]")
        message(FATAL_ERROR "a program path with a control character cannot stand in a desktop entry: ${_program}")
    endif()
    set(_arg "${_program}")
    if(_arg MATCHES "[] \"'\\\\><~|&;$*?#()`[]")
        string(REPLACE "\\" "\\\\" _arg "${_arg}")
        string(REPLACE "\"" "\\\"" _arg "${_arg}")
        string(REPLACE "`" "\\`" _arg "${_arg}")
        string(REPLACE "$" "\\$" _arg "${_arg}")
        set(_arg "\"${_arg}\"")
    endif()
    string(REPLACE "%" "%%" _arg "${_arg}")
    # The file format's own string escape: every backslash written twice.
    string(REPLACE "\\" "\\\\" _arg "${_arg}")
    set(${_out} "${_arg}" PARENT_SCOPE)
endfunction()

nv_absolute(_programs "${NV_PROGRAM_DIR}")
nv_absolute(_applications "${NV_APPLICATIONS_DIR}")
set(_dest "$ENV{DESTDIR}${_applications}")
file(MAKE_DIRECTORY "${_dest}")

nv_exec_value(_client "${_programs}/Norvane")
message(STATUS "Installing: ${_dest}/Norvane.desktop")
file(WRITE "${_dest}/Norvane.desktop"
"[Desktop Entry]
Type=Application
Name=Norvane
GenericName=VPN Client
Comment=Connect to the company network through an SSL VPN or L2TP/IPSec gateway
Exec=${_client}
Icon=norvane
Terminal=false
Categories=Network;
StartupWMClass=Norvane
")

# The updater is started by the background service, never from a menu: its entry only gives the
# task bar its name and icon.
nv_exec_value(_updater "${_programs}/NorvaneUpdate")
message(STATUS "Installing: ${_dest}/NorvaneUpdate.desktop")
file(WRITE "${_dest}/NorvaneUpdate.desktop"
"[Desktop Entry]
Type=Application
Name=Norvane Update
Exec=${_updater}
Icon=norvane
Terminal=false
NoDisplay=true
StartupWMClass=NorvaneUpdate
")
