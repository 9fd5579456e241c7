# The layers of the build, lowest first. A target declares its layer with
#
#     tk4_layer(<target> <layer>)
#
# and once the whole project is configured every declared target's link graph is walked,
# transitively (its own links, then the INTERFACE_LINK_LIBRARIES of every target it reaches,
# imported and interface targets included). Configuration fails when a target reaches a target
# of a higher layer, or when a target of a QtCore layer reaches Qt Gui or Qt Widgets (also
# through another module, as Qt Charts brings Qt Widgets), or a target of the gui layer reaches
# Qt Widgets. A library or program of the project without a layer fails too, except under
# tests/, bench/, fuzz/ and sim/, which sit outside the layers and may link anything.
#
#   data       devicedata/, dialogs/, text/, fileio/: the number format, the questions and
#              messages, number text and the CSV dialects, whole files (QtCore)
#   link       link/: the protocol and the exchange over a serial port (QtCore)
#   functions  functions/: the transmitter's functions (QtCore)
#   core       the features' cores: calibration, configuration file, logbook, trend, monitor
#              (QtCore)
#   gui        Qt Gui without widgets: the certificate's pages, the PDF file (fileio/), and
#              tk4ctl
#   windows    the windows, the file choices, the feature host, app/ and the program TK4_KONF
#
# Generator expressions are read by name: $<LINK_ONLY:x>, $<BUILD_INTERFACE:x> and
# $<TARGET_NAME_IF_EXISTS:x> count as x; any other one (a condition on the configuration or
# the platform) is not followed.

include_guard(GLOBAL)

set(TK4_LAYERS data link functions core gui windows)
# What each layer may not reach (any spelling of the Qt module's target).
set(tk4_layer_forbids_data Gui Widgets)
set(tk4_layer_forbids_link Gui Widgets)
set(tk4_layer_forbids_functions Gui Widgets)
set(tk4_layer_forbids_core Gui Widgets)
set(tk4_layer_forbids_gui Widgets)
set(tk4_layer_forbids_windows)

# Folders whose targets sit outside the layers (relative to the top source folder).
set(TK4_UNLAYERED_FOLDERS tests bench fuzz sim)

function(tk4_layer target layer)
    if(NOT TARGET ${target})
        message(FATAL_ERROR "tk4_layer: ${target} is no target")
    endif()
    if(NOT layer IN_LIST TK4_LAYERS)
        message(FATAL_ERROR "tk4_layer: ${target}: unknown layer ${layer} (layers: ${TK4_LAYERS})")
    endif()
    set_property(TARGET ${target} PROPERTY TK4_LAYER ${layer})
    set_property(GLOBAL APPEND PROPERTY TK4_LAYERED_TARGETS ${target})
endfunction()

# The link items of `item` read by name: a target or library name, or nothing.
function(_tk4_link_item_name item out)
    set(name "")
    if(item MATCHES "^::@")
        # The directory markers CMake puts around links made from another folder.
    elseif(item MATCHES "^\\$<(LINK_ONLY|BUILD_INTERFACE|TARGET_NAME_IF_EXISTS):([^$<>]+)>$")
        set(name "${CMAKE_MATCH_2}")
    elseif(NOT item MATCHES "\\$<")
        set(name "${item}")
    endif()
    set(${out} "${name}" PARENT_SCOPE)
endfunction()

# The targets `target` links: its own links (for the target the walk starts from) or what it
# passes on to those that link it.
function(_tk4_links_of target own out)
    get_target_property(aliased ${target} ALIASED_TARGET)
    if(aliased)
        set(${out} ${aliased} PARENT_SCOPE)
        return()
    endif()
    set(items "")
    get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
    if(interface)
        list(APPEND items ${interface})
    endif()
    get_target_property(imported ${target} IMPORTED)
    get_target_property(type ${target} TYPE)
    if(own AND NOT imported AND NOT type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(direct ${target} LINK_LIBRARIES)
        if(direct)
            list(APPEND items ${direct})
        endif()
    endif()
    set(names "")
    foreach(item IN LISTS items)
        _tk4_link_item_name("${item}" name)
        if(name AND TARGET ${name})
            list(APPEND names ${name})
        endif()
    endforeach()
    list(REMOVE_DUPLICATES names)
    set(${out} ${names} PARENT_SCOPE)
endfunction()

# Fails unless every target `target` reaches keeps to its layer.
function(_tk4_check_target target)
    get_target_property(layer ${target} TK4_LAYER)
    list(FIND TK4_LAYERS ${layer} rank)
    set(forbidden "")
    foreach(module IN LISTS tk4_layer_forbids_${layer})
        list(APPEND forbidden Qt6::${module} Qt::${module})
    endforeach()

    _tk4_links_of(${target} TRUE queue)
    set(seen ${target} ${queue})
    foreach(next IN LISTS queue)
        set(_tk4_from_${next} ${target})
    endforeach()
    while(queue)
        list(POP_FRONT queue dep)
        # The way from the target to dep, for the message.
        set(way ${dep})
        set(step ${dep})
        while(NOT step STREQUAL target)
            set(step ${_tk4_from_${step}})
            list(PREPEND way ${step})
        endwhile()
        list(JOIN way " -> " way)

        if(dep IN_LIST forbidden)
            message(FATAL_ERROR "${target} (layer ${layer}) must not reach ${dep}: ${way}")
        endif()
        get_target_property(dep_layer ${dep} TK4_LAYER)
        if(dep_layer)
            list(FIND TK4_LAYERS ${dep_layer} dep_rank)
            if(dep_rank GREATER rank)
                message(FATAL_ERROR "${target} (layer ${layer}) links ${dep} of the higher "
                    "layer ${dep_layer}: ${way}")
            endif()
        endif()
        _tk4_links_of(${dep} FALSE links)
        foreach(next IN LISTS links)
            if(NOT next IN_LIST seen)
                list(APPEND seen ${next})
                list(APPEND queue ${next})
                set(_tk4_from_${next} ${dep})
            endif()
        endforeach()
    endwhile()
endfunction()

# Every library and program defined in `dir` and below it, outside the unlayered folders.
function(_tk4_project_targets dir out)
    set(found "")
    file(RELATIVE_PATH relative "${CMAKE_SOURCE_DIR}" "${dir}")
    foreach(folder IN LISTS TK4_UNLAYERED_FOLDERS)
        if(relative STREQUAL folder OR relative MATCHES "^${folder}/")
            set(${out} "" PARENT_SCOPE)
            return()
        endif()
    endforeach()
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|INTERFACE_LIBRARY|EXECUTABLE)$")
            list(APPEND found ${target})
        endif()
    endforeach()
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    foreach(subdir IN LISTS subdirs)
        _tk4_project_targets("${subdir}" more)
        list(APPEND found ${more})
    endforeach()
    set(${out} ${found} PARENT_SCOPE)
endfunction()

function(tk4_check_layers)
    _tk4_project_targets("${CMAKE_SOURCE_DIR}" targets)
    foreach(target IN LISTS targets)
        get_target_property(layer ${target} TK4_LAYER)
        if(NOT layer)
            message(FATAL_ERROR "${target} has no layer: declare it with tk4_layer(${target} "
                "<layer>) (layers, lowest first: ${TK4_LAYERS})")
        endif()
    endforeach()
    get_property(layered GLOBAL PROPERTY TK4_LAYERED_TARGETS)
    foreach(target IN LISTS layered)
        _tk4_check_target(${target})
    endforeach()
endfunction()

# At the end of the top folder's configuration, when every target and link is known.
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" ID tk4_check_layers CALL tk4_check_layers)
