# The starter bank "Velmora Starter.qd_vmbank": made by VelmoraStarterBankMaker (Velmora/starterbank)
# in a 64-bit tree, or taken from QD_STARTER_BANK_FILE (the 32-bit tree, which cannot run what it
# builds everywhere), and copied beside the standalone program and beside each plug-in library, where
# the first run's scan of the program's own folder finds it.
set(QD_STARTER_BANK_FILE "" CACHE FILEPATH "A starter bank made by another tree, to ship instead of making one")
set(QD_STARTER_BANK_NAME "Velmora Starter.qd_vmbank")

if(TARGET VelmoraStarterBankMaker)
    set(_qd_starter_bank "${PROJECT_BINARY_DIR}/starterbank/${QD_STARTER_BANK_NAME}")
    add_custom_command(OUTPUT "${_qd_starter_bank}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${PROJECT_BINARY_DIR}/starterbank"
        # A sanitizer tree's maker must not fail the build over the framework's lasting singletons.
        COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:VelmoraStarterBankMaker> "${_qd_starter_bank}"
        DEPENDS VelmoraStarterBankMaker
        COMMENT "Making the starter bank"
        VERBATIM)
elseif(QD_STARTER_BANK_FILE AND EXISTS "${QD_STARTER_BANK_FILE}")
    set(_qd_starter_bank "${QD_STARTER_BANK_FILE}")
else()
    message(STATUS "No starter bank in this tree: QD_STARTER_BANK_FILE names no bank made by a 64-bit tree")
    return()
endif()

set(_qd_starter_bank_folders)
if(TARGET VelmoraApp)
    list(APPEND _qd_starter_bank_folders "$<TARGET_FILE_DIR:VelmoraApp>")
endif()
foreach(plugin IN LISTS VELMORA_VST_PLUGINS)
    list(APPEND _qd_starter_bank_folders "$<TARGET_FILE_DIR:${plugin}>")
endforeach()
set(_qd_starter_bank_copies)
foreach(folder IN LISTS _qd_starter_bank_folders)
    list(APPEND _qd_starter_bank_copies
        COMMAND ${CMAKE_COMMAND} -E make_directory "${folder}"
        COMMAND ${CMAKE_COMMAND} -E copy_if_different "${_qd_starter_bank}" "${folder}/${QD_STARTER_BANK_NAME}")
endforeach()
add_custom_target(VelmoraStarterBank ALL ${_qd_starter_bank_copies}
    DEPENDS "${_qd_starter_bank}"
    COMMENT "Putting the starter bank beside the program and the plug-ins"
    VERBATIM)
