# The sanitizer trees of scripts/test, over the whole program:
#
#   ORVANTO_SANITIZE=address  AddressSanitizer with LeakSanitizer, and
#                             UndefinedBehaviorSanitizer; every test.
#   ORVANTO_SANITIZE=thread   ThreadSanitizer; only the tests of the code
#                             that runs on several threads (list below).
#
# Every report ends the process with a failure: undefined behaviour is not
# reported and carried on from. The suppressions of reports that lie wholly
# inside other projects' libraries are in tests/sanitizers/.

set(ORVANTO_SANITIZE "" CACHE STRING "Sanitizers over the whole build: empty, address or thread")
set_property(CACHE ORVANTO_SANITIZE PROPERTY STRINGS "" address thread)

if(NOT ORVANTO_SANITIZE STREQUAL "")
  # What the sanitizers' makers advise: -O1 keeps reports exact and the tree
  # quick to build (a third of the time of -O2 -g), line tables name every
  # frame of a report.
  set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
  # Every test executable links the same libraries: shared, each is linked
  # once, not into every test again (a tenth of the link time and the disk).
  set(ORVANTO_LIBRARY_TYPE SHARED)
endif()

if(ORVANTO_SANITIZE STREQUAL "address")
  # GCC leaves the conversion of an out-of-range real to an integer out of
  # "undefined"; it is undefined all the same.
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
  # GCC's flow analysis misreads the instrumented code: false alarms inside
  # libstdc++'s <regex> and <functional>. The optimised tree keeps the warning.
  add_compile_options($<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)
elseif(ORVANTO_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  # ThreadSanitizer does not model memory fences. asio fences around the
  # handlers that its queue, guarded by a mutex that it does model, already
  # hands from thread to thread; without the fence nothing goes unseen.
  add_compile_definitions(ASIO_DISABLE_FENCED_BLOCK)
  # Queues and timers, the global queue and the process's way out,
  # notifications and the desktop's notices, settings, capture, the encoder, the UDP sender, the pointer, the screen wake, the virtual display, the
  # sender session's frame path, the receiver engine, its UDP receiver and
  # Wi-Fi sink and its self-checks, the single instance, the assistants' local
  # channel (its queue and the main queue), discovery, and the
  # control link (cryptography, socket, channel, stored decisions, listener
  # and dial, the places of both listeners and both under a crowd), the input
  # layer (raw events, the tap, the window in front and the
  # keymap, read on their own queue; the record of held keys, written on its
  # own thread), the interceptor with the injector
  # (input queue and main queue), the user's presence and the X screen
  # saver's notices, the waiting holds
  # (answers on the caller's queue) and the standby (settings told on the
  # writer's thread), the return after sleep (the login
  # manager's events from its bus), the sound server's connection and
  # the system audio capture, its sending and the receiver's playback, the diagnostic log (the capture's
  # reader thread) and the session summary (recorders on the engines' threads), the clipboard (its own thread, answers
  # posted to the main queue), the screen engine over its listener, discovery
  # and links, and two control engines in two processes (the engine's link,
  # input and main queues), the file wire's chunk pipelines, cancel token and
  # cache mode, the safe writer's registry, and the file handshake with its
  # consent (the reply slot, the hang-up watch, the stored decisions), the
  # connector helper's relay beside a fake application on threads of their
  # own, the file listener (accept queue, session threads, chunk writes,
  # cancels; its two-process tests, gigabytes long, stay in the ASan tree),
  # the file sender against it (its chunk writes, a cancel from another
  # thread), the file discovery's route races (on the global queue, with
  # copies): the stages that the engines drive from several queues; the
  # capture devices (their reader, udev watch and sound threads), the
  # mirroring engine on its queue, the mirror window's frame work (its frame
  # queue beside the main thread, its capture stopped while frames pour in),
  # the start window's mirroring band over the engine's own listing, the
  # screen view's UDP sender (its
  # queue, frames handed over from other threads), the assistants' tool
  # provider beside a real virtual display (its host's event thread) and
  # over the engines' doubles (their settings' watch), and the
  # USB sticks and the file manager's call (a bus connection's queue beside a
  # fake service's), the opener (its reaper thread), and the send widget's
  # drag watch (raw events handed from the input queue to the main one), the
  # AI clients' installers (the extension's launcher reaped on a thread of its
  # own, a configuration written beside a folder's watcher), the mail
  # program's start and the stick's copy (worker threads answering on the
  # main queue) and the feedback sender (its request on a worker thread).
  set(ORVANTO_TESTS
    DispatchQueueTest DispatchTimerTest MainQueueTest ReadSourceTest WriteSourceTest GlobalQueueTest ProcessExitTest PresaTest
    NotificationCenterTest NotifierTest TracciaFotogrammiTest
    DefaultsTest PreferencesStoreTest
    CaptureStreamTest ScreenCaptureTest ScreenCaptureX11Test
    VideoEncoderBackendTest VideoEncoderTest
    UDPSenderTest UDPSenderFeedbackTest UDPSenderNamespaceTest InvioSchermoDelMacTest
    CodificaSchermoDelMacTest CodificaSchermoDelMacVideoTest CatturaSchermoDelMacTest CatturaSchermoDelMacX11Test
    VistaDelMacTest VistaDelMacXorgTest
    CursorTrackerTest CursorTrackerX11Test SvegliaSchermoTest
    LatestFrameEncodePumpTest SenderEngineTest VirtualDisplayTest VirtualDisplayRandRTest
    AmmissioneFotogrammiTest StadioEncoderTest RapportoFotogrammiTest SessioneMittenteTest SessioneMittenteXorgTest
    UnaSolaCopiaTest
    InProcessDirectoryTest BonjourBrowserTest AvahiDiscoveryTest BonjourBrowserAvahiTest
    ReceiverEngineTest DiagnosticCheckTest UDPReceiverTest PozzoWiFiTest
    AscoltatoreControlloTest AscoltatoreControlloArrivoTest ChiamanteTest SalutoSchermoTest ChiamanteSchermoTest
    AutorizzazioniSchermoTest AscoltatoreSchermoTest AscoltatoreSchermoArrivoTest AscoltatoriTest PeerSchermoTest
    PostiPerFonteTest FollaAscoltatoriTest
    RawInputTest EventTapTest ActiveWindowTest WireKeyCodesTest EventPosterTest PressRecordTest
    UserPresenceTest X11ScreenSaverStateTest AlimentazioneVeraTest AttesaSchermoTest RitornoDopoStopTest
    CifraturaTest CanaleControlloTest AutorizzazioniControlloTest ChiamatiControlloTest
    IntercettatoreTest IntercettatoreXorgTest MotoreControlloTest ControlloSessioniDueProcessiTest
    PulseSystemAudioTapTest CodaEventiAudioTest CatturaTapTest CatturaAudioTapTest CatturaAudioTapPulseTest
    ScopertaSchermoRicercaTest PuliziaAvanziTest ScopertaControlloTest
    MotoreSchermoTest MotoreSchermoChiamataTest MotoreSchermoSessioneTest
    ClipboardX11Test AppuntiXvfbTest
    PermessoAudioDiSistemaTest DisponibilitaAudioPulseTest InvioAudioTest AudioDiSessioneTest
    AudioDiSessionePulseTest
    ResaAudioTest AscoltiUscitaTest AudioOutputTest AudioOutputPulseTest
    CanaleLocaleTest RelayTest AttrezziOrvantoTest AttrezziOrvantoRegistriTest
    AttrezziOrvantoImpostazioniTest
    RiproduzioneAudioTest AudioDelRicevitorePulseTest ReceiverWiFiNamespaceTest
    FiloFileTest AnnullaTest ModoCacheTest ScritturaSicuraTest
    SalutaTest DecidiTest AutorizzazioniTest ConsensoAbbinamentoTest AscoltatoreTest
    AscoltatoreFileNamespaceTest MittenteTest ScopertaFileTest MotoreTrasferimentoTest NotificheTrasferimentoTest
    DiagnosticsLoggerTest RiepilogoSessioneTest
    CaptureDevicesTest CaptureDevicesBusTest CaptureDevicesPulseTest MotoreSpecchioTest
    ChiavetteTest MostraCartellaTest ApriConXdgOpenTest
    FotogrammiSpecchioTest SPRolePickerRowBusTest OsservatoreTrascinamentoTest
    CollegamentiClaudeTest CollegamentiCodexTest ComponiMailTest
    AzioniAssistentiSupportoTest AzioniAssistentiChiavettaTest
    HttpTest InvioFeedbackTest)
elseif(NOT ORVANTO_SANITIZE STREQUAL "")
  message(FATAL_ERROR "ORVANTO_SANITIZE is \"${ORVANTO_SANITIZE}\": empty, address or thread")
endif()

# The sanitizer trees' libraries are never installed: an installed copy of a
# program (a test's install prefix) finds them where they were built.
function(orvanto_install_runpath_of_build)
  set(folders "")
  set(executables "")
  set(pending "${PROJECT_SOURCE_DIR}")
  while(pending)
    list(POP_FRONT pending directory)
    get_property(children DIRECTORY "${directory}" PROPERTY SUBDIRECTORIES)
    list(APPEND pending ${children})
    get_property(targets DIRECTORY "${directory}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "SHARED_LIBRARY")
        get_property(binary DIRECTORY "${directory}" PROPERTY BINARY_DIR)
        list(APPEND folders "${binary}")
      elseif(type STREQUAL "EXECUTABLE")
        list(APPEND executables ${target})
      endif()
    endforeach()
  endwhile()
  list(REMOVE_DUPLICATES folders)
  if(executables)
    set_target_properties(${executables} PROPERTIES INSTALL_RPATH "${folders}")
  endif()
endfunction()
if(ORVANTO_LIBRARY_TYPE STREQUAL "SHARED")
  cmake_language(DEFER DIRECTORY "${PROJECT_SOURCE_DIR}" CALL orvanto_install_runpath_of_build)
endif()
