# Build-time settings. Each is a cache variable so a release build can set it
# on the command line; the defaults suit a local development backend.
set(VEDURIX_BACKEND_URL "http://127.0.0.1:54321" CACHE STRING "Base URL of the backend")
set(VEDURIX_PUBLISHABLE_KEY "vedurix-local-development-key" CACHE STRING "Publishable API key of the backend")
set(VEDURIX_SIGNIN_EMAIL_DOMAIN "@machines.vedurix.local" CACHE STRING "Suffix that turns a user name into a sign-in e-mail address")
set(VEDURIX_WMS_URL "http://127.0.0.1:54321/wms/?" CACHE STRING "Base URL of the WMS 1.1.1 imagery service: ends in \"/wms/?\"; \"{s}\" in the host stands for the subdomains a to h")
set(VEDURIX_RELEASE_PUBLIC_KEYS "" CACHE STRING "Trusted release-signing public keys (PEM, separated by ';')")
set(VEDURIX_SECRET_ENTROPY "vedurix-entropy1" CACHE STRING "Entropy text of the secret sealing (16 characters)")
set(VEDURIX_BUILD_NUMBER_OVERRIDE "" CACHE STRING "Build number to use instead of the version resource's")
set(VEDURIX_PACKAGE_IDENTITY "Vedurix.Uploader" CACHE STRING "Package identity of a store installation")
set(VEDURIX_VERSION "0.0.0+26101101" CACHE STRING "Product version, build number after '+'")

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in
               ${CMAKE_BINARY_DIR}/generated/build_settings.h @ONLY)
