# Fails unless the dynamic symbol table of LIBRARY defines exactly the
# functions of the public header and the members of the camera classes
# (linker-made symbols aside). EXPECTED, when given, names another library's
# functions, separated by commas.
if(DEFINED EXPECTED)
  string(REPLACE "," ";" expected "${EXPECTED}")
else()
set(expected
  auth_and_get_authcode auth_by_org_and_user authenticate authorization
  authorization_by_pwd business_handle cardno_exist ec_decode get_funid_list
  get_login_state read_cardnum read_cardnum_and_name settle_handle
  # CameraInterface: CameraInterface() and CameraInterface(const
  # CameraInterface&) (complete and base object), operator=, vtable,
  # typeinfo and its name.
  _ZN15CameraInterfaceC1Ev _ZN15CameraInterfaceC2Ev
  _ZN15CameraInterfaceC1ERKS_ _ZN15CameraInterfaceC2ERKS_
  _ZN15CameraInterfaceaSERKS_
  _ZTV15CameraInterface _ZTI15CameraInterface _ZTS15CameraInterface
  # ComputerCamera: ComputerCamera(const ComputerCamera&) and operator=; its
  # vtable lives with its first virtual function in libvarno-camera.so.
  _ZN14ComputerCameraC1ERKS_ _ZN14ComputerCameraC2ERKS_
  _ZN14ComputerCameraaSERKS_)
endif()
execute_process(COMMAND nm -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(found)
foreach(line ${lines})
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
  if(name STREQUAL "" OR name MATCHES "^(_init|_fini|_edata|_end|__bss_start)$")
    continue()
  endif()
  list(APPEND found ${name})
endforeach()
list(SORT found)
list(SORT expected)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "exported: ${found}\nexpected: ${expected}")
endif()
