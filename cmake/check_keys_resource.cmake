# Run after a launcher's link: the check of its keys resource, which says
# itself what is wrong. A program that fails it is removed, so that no later
# build step, test or copy takes it for a good build (a make-based build would
# otherwise find it up to date).
execute_process(COMMAND ${CHECK} ${PROGRAM} RESULT_VARIABLE failed)
if(failed)
  file(REMOVE ${PROGRAM})
  message(FATAL_ERROR "removed ${PROGRAM}")
endif()
