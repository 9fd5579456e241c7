# Windows: the programs' icon and version resource, what they need beside them
# (cmake/windowsruntime.cmake), and CPack's NSIS installer and a zip for portable use.
# Included from packaging/CMakeLists.txt on Windows. docs/windows.md says how to build them.

# packaging/tk4-konf.ico holds the icon of tk4-konf.svg at 16 ... 256 pixels, each as PNG,
# made with Debian's librsvg2-bin and icoutils:
#   for s in 16 24 32 48 64 128 256; do rsvg-convert -w $s -h $s -o $s.png tk4-konf.svg; done
#   icotool -c -o tk4-konf.ico -r 16.png -r 24.png -r 32.png -r 48.png -r 64.png -r 128.png -r 256.png
# Remake it when the SVG changes.
set(tk4_ico ${CMAKE_CURRENT_SOURCE_DIR}/tk4-konf.ico)
foreach(program TK4_KONF tk4ctl)
    set(tk4_rc_program ${program})
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${program}.rc)
    configure_file(${CMAKE_CURRENT_SOURCE_DIR}/windows/tk4-konf.rc.in ${rc} @ONLY)
    target_sources(${program} PRIVATE ${rc})
endforeach()

set(CPACK_GENERATOR NSIS ZIP)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_PACKAGE_NAME TK4_KONF)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Not "QD": the installer keeps its own registry values under Software\<vendor>\<key>, and
# the uninstaller deletes that key; the user's settings (Software\QD\TK4) stay.
set(CPACK_PACKAGE_VENDOR "TK4_KONF developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Nastavení TK4: servisní nástroj převodníku vodivosti TK4")
set(CPACK_PACKAGE_FILE_NAME TK4_KONF-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY TK4_KONF)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY TK4_KONF)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

# NSIS: a per-user installer of its own (packaging/windows/NSIS.template.in): no
# administrator rights, %LOCALAPPDATA%\Programs\TK4_KONF, the Start menu entry, the entry in
# "Installed apps" under HKEY_CURRENT_USER, an uninstaller that removes the installed files
# alone.
list(PREPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_SOURCE_DIR}/windows)
set(CPACK_NSIS_PACKAGE_NAME "Nastavení TK4 ${PROJECT_VERSION}")
set(CPACK_NSIS_DISPLAY_NAME "Nastavení TK4")
set(CPACK_NSIS_MUI_ICON ${tk4_ico})
set(CPACK_NSIS_MUI_UNIICON ${tk4_ico})
set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")
set(CPACK_TK4_START_MENU_NAME "Nastavení TK4")

# The zip: the same files in TK4_KONF-<version>-win64\, to unpack anywhere and run.
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
include(CPack)
