# The settings of the downloaded knowledge list, checked when the build is configured: the signer's public key
# must be 44 characters of strict base64 for 32 bytes and no point of small order (with which a forged
# signature verifies), and the list's address must be https. Included by the build; also run on its own by
# the tests:
#
#   cmake -DOSTRELLE_LIST_PUBLIC_KEY=... -DOSTRELLE_LIST_BASE_URL=... -P cmake/ListSettings.cmake

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    cmake_minimum_required(VERSION 3.25)
endif()

# The 32-byte encodings of the points of small order in strict base64: the y values 0, 1, p - 1, the two of
# order 8 and the non-canonical p and p + 1, each with the sign bit clear and set.
set(OSTRELLE_SMALL_ORDER_KEYS
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAIA="
    "AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="
    "AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAIA="
    "JuiVj8KyJ7BFw/SJ8u+Y8NXfrAXTxjM5sTgCiG1T/AU="
    "JuiVj8KyJ7BFw/SJ8u+Y8NXfrAXTxjM5sTgCiG1T/IU="
    "xxdqcD1N2E+6PAt2DRBnDyogU/osOczGTsf9d5KsA3o="
    "xxdqcD1N2E+6PAt2DRBnDyogU/osOczGTsf9d5KsA/o="
    "7P///////////////////////////////////////38="
    "7P////////////////////////////////////////8="
    "7f///////////////////////////////////////38="
    "7f////////////////////////////////////////8="
    "7v///////////////////////////////////////38="
    "7v////////////////////////////////////////8=")

function(ostrelle_check_list_settings key url)
    # 43 characters and one "=": 32 bytes, the last character carrying 4 bits and 2 zero bits.
    if(NOT key MATCHES "^[A-Za-z0-9+/]+[AEIMQUYcgkosw048]=$")
        set(wrong TRUE)
    else()
        string(LENGTH "${key}" length)
        if(NOT length EQUAL 44)
            set(wrong TRUE)
        endif()
    endif()
    if(wrong)
        message(FATAL_ERROR "OSTRELLE_LIST_PUBLIC_KEY is \"${key}\": it must be the raw 32-byte Ed25519 public "
                            "key of the list's signer as 44 characters of base64, ending in \"=\".")
    endif()
    if(key IN_LIST OSTRELLE_SMALL_ORDER_KEYS)
        message(FATAL_ERROR "OSTRELLE_LIST_PUBLIC_KEY is \"${key}\", a point of small order: a signature "
                            "forged without the private key would verify against it. Use the signer's real "
                            "public key.")
    endif()
    # https, a host, an optional port and path, no final slash, and nothing that could leave the C text the
    # address is built into.
    if(NOT url MATCHES "^https://[A-Za-z0-9.-]+(:[0-9]+)?(/[A-Za-z0-9._~%!$&'()*+,;=:@-]+)*$")
        message(FATAL_ERROR "OSTRELLE_LIST_BASE_URL is \"${url}\": it must be an https address of the "
                            "repository that publishes the list, without a final slash, for example "
                            "https://raw.githubusercontent.com/owner/repository.")
    endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    ostrelle_check_list_settings("${OSTRELLE_LIST_PUBLIC_KEY}" "${OSTRELLE_LIST_BASE_URL}")
    message(STATUS "The list's key and address are usable.")
endif()
