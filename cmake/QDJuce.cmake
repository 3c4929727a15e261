# JUCE, from the system's module sources, compiled once per build folder into one static library
# (QDJuce) that the interface library and its tests link. The modules' own sources are built only here;
# everything that links QDJuce gets the module headers (as system headers, so our warning flags do not
# apply to them) and the same configuration definitions.
#
# The plug-ins (plugin/CMakeLists.txt) link the same QDJuce: JUCE 7.0.5's modules never read
# JUCE_STANDALONE_APPLICATION, and no JucePlugin_* setting changes a class they compile, so one build of
# them serves both. Only the plug-in client module is compiled in the plug-in targets, with their
# JucePlugin_* settings and their own JUCE_STANDALONE_APPLICATION; those targets set the property
# QD_JUCE_PLUGIN_CLIENT, which keeps the program's definition below off them.
#
# The codecs and image libraries are the system's, found through pkg-config, not JUCE's bundled copies.

find_package(JUCE 7.0.5 CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(QD_JUCE_SYSTEM_LIBS REQUIRED IMPORTED_TARGET
    flac vorbis vorbisfile vorbisenc ogg libpng libjpeg zlib freetype2 fontconfig libcurl alsa gl)

set(QD_JUCE_MODULES
    juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra juce_opengl
    juce_audio_basics juce_audio_devices juce_audio_formats juce_audio_processors juce_audio_utils)

add_library(QDJuce STATIC)
foreach(module IN LISTS QD_JUCE_MODULES)
    target_link_libraries(QDJuce PRIVATE juce::${module})
endforeach()
target_compile_definitions(QDJuce PUBLIC
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    $<$<NOT:$<BOOL:$<TARGET_PROPERTY:QD_JUCE_PLUGIN_CLIENT>>>:JUCE_STANDALONE_APPLICATION=1>
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=1
    JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_USE_DARK_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_PLUGINHOST_VST3=0
    JUCE_PLUGINHOST_LV2=0
    JUCE_PLUGINHOST_LADSPA=0
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_INCLUDE_FLAC_CODE=0
    JUCE_INCLUDE_OGGVORBIS_CODE=0
    JUCE_INCLUDE_PNGLIB_CODE=0
    JUCE_INCLUDE_JPEGLIB_CODE=0
    JUCE_INCLUDE_ZLIB_CODE=0)
foreach(module IN LISTS QD_JUCE_MODULES)
    target_compile_definitions(QDJuce PUBLIC JUCE_MODULE_AVAILABLE_${module}=1)
endforeach()
# Debug builds get JUCE's assertions; optimised builds do not.
target_compile_definitions(QDJuce PUBLIC $<IF:$<CONFIG:Debug>,DEBUG=1,NDEBUG=1> $<IF:$<CONFIG:Debug>,_DEBUG=1,_NDEBUG=1>)
target_include_directories(QDJuce SYSTEM PUBLIC "${JUCE_MODULES_DIR}" ${QD_JUCE_SYSTEM_LIBS_INCLUDE_DIRS})
target_link_libraries(QDJuce PUBLIC PkgConfig::QD_JUCE_SYSTEM_LIBS ${CMAKE_DL_LIBS} rt Threads::Threads)
# JUCE's sources are not ours: our warning flags stay off them, and so does sanitizer instrumentation
# (our code that calls JUCE is instrumented; an uninstrumented JUCE builds in half the time on CI's two
# cores). Whatever links QDJuce still links the sanitizer runtime.
target_compile_options(QDJuce PRIVATE -w)
if(_qd_san)
    target_link_options(QDJuce PUBLIC ${_qd_san})
endif()
