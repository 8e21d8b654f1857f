# Fails when the image holds an instruction a 386 with a 387 cannot run: endbr32
# (an invalid opcode before the Pentium Pro) or any cmov/fcmov (P6 only).
execute_process(COMMAND objdump -d --no-show-raw-insn ${IMAGE} OUTPUT_VARIABLE listing
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${IMAGE}")
endif()
string(REGEX MATCHALL "\n[ ]*[0-9a-f]+:[ \t]+(endbr32|f?cmov[a-z]*|rdtsc|cpuid)[^\n]*" found "${listing}")
if(found)
  message(FATAL_ERROR "the image holds instructions a 386 lacks:${found}")
endif()
