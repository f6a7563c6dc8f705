# Microphone capture and speech recognition: the interfaces, the test backends, the sample
# format converter, the binding to libvosk's C functions, the Linux backends (PortAudio for
# capture, libvosk opened with dlopen) and the Windows ones (WASAPI, libvosk.dll opened with
# LoadLibraryExW).
target_sources(quorix_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/audio_capture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/speech_recognizer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pcm_converter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vosk_engine.cpp
)
target_sources(quorix_platform_test PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/test/audio/fake_audio_capture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test/audio/scripted_speech.cpp
)

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  pkg_check_modules(PORTAUDIO REQUIRED IMPORTED_TARGET portaudio-2.0)
  pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET alsa)
  add_library(quorix_platform_linux_audio STATIC
    ${CMAKE_CURRENT_LIST_DIR}/linux/audio/portaudio_capture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/audio/vosk_speech.cpp
  )
  target_link_libraries(quorix_platform_linux_audio
    PUBLIC quorix_platform
    PRIVATE PkgConfig::PORTAUDIO PkgConfig::ALSA ${CMAKE_DL_LIBS})
  # The folder that scripts/install-deps.sh fills with libvosk.so, searched after the
  # executable's own folder.
  target_compile_definitions(quorix_platform_linux_audio PRIVATE
    QUORIX_VOSK_INSTALL_DIR="${PROJECT_SOURCE_DIR}/third_party/vosk")
endif()

if(WIN32)
  add_library(quorix_platform_windows_audio STATIC
    ${CMAKE_CURRENT_LIST_DIR}/windows/wasapi_capture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/vosk_speech_windows.cpp
  )
  target_link_libraries(quorix_platform_windows_audio PUBLIC quorix_platform PRIVATE ole32 uuid)
  # The folder that scripts/install-deps.sh fills with libvosk.dll and its three runtime DLLs;
  # they are copied beside the programs that load them.
  set(QUORIX_VOSK_WINDOWS_DIR ${PROJECT_SOURCE_DIR}/third_party/vosk/win-x86_64
      CACHE INTERNAL "libvosk.dll and its runtime DLLs")
  # Copies libvosk.dll and its runtime DLLs, those that are there, beside `target` after each
  # build of it: the program looks for them in its own folder.
  function(quorix_copy_vosk_dlls target)
    foreach(dll libvosk.dll libgcc_s_seh-1.dll libstdc++-6.dll libwinpthread-1.dll)
      if(EXISTS ${QUORIX_VOSK_WINDOWS_DIR}/${dll})
        add_custom_command(TARGET ${target} POST_BUILD
          COMMAND ${CMAKE_COMMAND} -E copy_if_different ${QUORIX_VOSK_WINDOWS_DIR}/${dll}
                  $<TARGET_FILE_DIR:${target}>/${dll})
      endif()
    endforeach()
  endfunction()
endif()
