# Windows: what windeployqt would put beside the programs, done by CMake itself so that the
# cross build (MinGW-w64 on Debian) and native builds (MinGW or MSVC with Qt's installer)
# deploy alike:
# - the Qt DLLs the programs link ($<TARGET_RUNTIME_DLLS:...>);
# - the plugins Qt loads at run time: the platforms (windows, and offscreen for tk4ctl's PDF
#   and for running without a desktop), the widget style, the image formats and the SVG icon
#   engine, the SQL drivers of the logbook;
# - qt.conf, which tells Qt that the plugins are in plugins\ beside the program;
# - the compiler's runtime: libstdc++-6.dll, libgcc_s_seh-1.dll and libwinpthread-1.dll for
#   MinGW, the Visual C++ runtime for MSVC;
# - Qt's own Czech texts (qtbase_cs.qm) when the kit has them.
# The build folder's bin\ gets the same as the install, so that the programs and the tests run
# from there (under Wine too). Included from the top-level CMakeLists.txt on Windows only.

set(tk4_runtime_dir ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${tk4_runtime_dir})

# The plugins by type; a plugin that this Qt lacks (the style changed its name in Qt 6.7, the
# PostgreSQL driver needs libpq) is left out.
set(tk4_qt_plugins
    platforms:QWindowsIntegrationPlugin
    platforms:QOffscreenIntegrationPlugin
    styles:QModernWindowsStylePlugin
    styles:QWindowsVistaStylePlugin
    imageformats:QSvgPlugin
    imageformats:QICOPlugin
    imageformats:QJpegPlugin
    imageformats:QGifPlugin
    iconengines:QSvgIconPlugin
    sqldrivers:QSQLiteDriverPlugin
    sqldrivers:QPSQLDriverPlugin)

set(tk4_runtime_files) # source|destination below bin, for the build folder and the install
foreach(entry ${tk4_qt_plugins})
    string(REPLACE ":" ";" entry ${entry})
    list(GET entry 0 type)
    list(GET entry 1 name)
    if(TARGET Qt6::${name})
        install(FILES $<TARGET_FILE:Qt6::${name}> DESTINATION ${CMAKE_INSTALL_BINDIR}/plugins/${type})
        list(APPEND tk4_runtime_files "$<TARGET_FILE:Qt6::${name}>|plugins/${type}")
    endif()
endforeach()

set(tk4_qt_conf ${CMAKE_BINARY_DIR}/qt.conf)
file(WRITE ${tk4_qt_conf} "[Paths]\nPrefix = .\nPlugins = plugins\nTranslations = translations\n")
install(FILES ${tk4_qt_conf} DESTINATION ${CMAKE_INSTALL_BINDIR})
list(APPEND tk4_runtime_files "${tk4_qt_conf}|.")

# The kit's translations folder: <kit>/translations beside <kit>/bin and <kit>/lib.
get_filename_component(tk4_qt_kit ${Qt6_DIR}/../../.. ABSOLUTE)
if(EXISTS ${tk4_qt_kit}/translations/qtbase_cs.qm)
    install(FILES ${tk4_qt_kit}/translations/qtbase_cs.qm DESTINATION ${CMAKE_INSTALL_BINDIR}/translations)
    list(APPEND tk4_runtime_files "${tk4_qt_kit}/translations/qtbase_cs.qm|translations")
endif()

if(MINGW)
    get_filename_component(tk4_compiler_dir ${CMAKE_CXX_COMPILER} DIRECTORY)
    foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
            OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
        # A native MinGW keeps them beside gcc.exe, where -print-file-name does not look.
        if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
            set(path ${tk4_compiler_dir}/${dll})
        endif()
        if(NOT EXISTS "${path}")
            message(FATAL_ERROR "${dll} of the compiler not found (looked with "
                "${CMAKE_CXX_COMPILER} -print-file-name and in ${tk4_compiler_dir})")
        endif()
        install(FILES ${path} DESTINATION ${CMAKE_INSTALL_BINDIR})
        # Debian's builds of them carry their debugging sections (libstdc++-6.dll: 23 MB, 2 MB
        # without): stripped like the programs when the install strips (CPack does).
        if(CMAKE_STRIP)
            install(CODE "
                if(CMAKE_INSTALL_DO_STRIP)
                    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug
                        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${dll}\"
                        COMMAND_ERROR_IS_FATAL ANY)
                endif()")
        endif()
        list(APPEND tk4_runtime_files "${path}|.")
    endforeach()
elseif(MSVC)
    set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION ${CMAKE_INSTALL_BINDIR})
    include(InstallRequiredSystemLibraries)
endif()

# The same files in the build folder's bin\.
set(tk4_stage_commands)
foreach(entry ${tk4_runtime_files})
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 source)
    list(GET entry 1 folder)
    list(APPEND tk4_stage_commands
        COMMAND ${CMAKE_COMMAND} -E make_directory ${tk4_runtime_dir}/${folder}
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${source} ${tk4_runtime_dir}/${folder})
endforeach()
add_custom_target(tk4_windows_runtime ALL ${tk4_stage_commands}
    COMMENT "Putting Qt's plugins, qt.conf and the compiler's runtime into bin"
    VERBATIM)

# The Qt DLLs of `target` beside it in the build folder, and for a program of the installer
# also in its bin folder.
function(tk4_windows_dlls target)
    cmake_parse_arguments(arg "INSTALL" "" "" ${ARGN})
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_RUNTIME_DLLS:${target}>
                $<TARGET_FILE_DIR:${target}>
        COMMAND_EXPAND_LISTS)
    if(arg_INSTALL)
        install(FILES $<TARGET_RUNTIME_DLLS:${target}> DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
endfunction()
