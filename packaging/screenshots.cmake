# Makes the software centre's screenshots in OUT from the show itself: the show in SHOW run whole,
# headless on the virtual clock (a few seconds), its frames captured every half second into a
# scratch folder, and MAKER (velmor_screenshot_maker) choosing and scaling three of them.
set(work ${OUT}/capture)
file(REMOVE_RECURSE ${work})
execute_process(COMMAND env VELMOR_VIDEO=headless VELMOR_CLOCK=virtual SDL_AUDIODRIVER=dummy VELMOR_MACHINE_FD=
                        "VELMOR_KEYS=3.5:5 650:x" VELMOR_CAPTURE=${work} VELMOR_CAPTURE_EVERY=35 ./velmor.exe
                WORKING_DIRECTORY ${SHOW} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the show ended with status ${rc}: ${errors}")
endif()
execute_process(COMMAND ${MAKER} ${work} ${OUT} RESULT_VARIABLE rc)
file(REMOVE_RECURSE ${work})
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the screenshots could not be made")
endif()
